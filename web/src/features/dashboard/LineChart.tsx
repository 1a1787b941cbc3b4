import { useId, useMemo, useState, type KeyboardEvent, type MouseEvent } from "react";
import type { DayPoint } from "../../api/types";
import { formatTokens } from "../../format/format";
import { t } from "../../i18n";
import { areaPath, labelIndices, linePath, nearestIndex, niceMax, plot, shortDate, tickLabel, ticks, view, xAt, yAt } from "./lineChart";
import { chartHovered } from "./track";

const accent = "#D97757";

// Tokens per day: an area under a line, a guide that snaps to the nearest day
// under the pointer, and the same guide on the arrow keys.
export function LineChart({ points, label }: { points: readonly DayPoint[]; label: string }) {
  const gradId = useId();
  const [hover, setHover] = useState<number | null>(null);
  const values = useMemo(() => points.map((p) => p.tokens), [points]);
  const yMax = useMemo(() => niceMax(Math.max(0, ...values)), [values]);
  if (points.length === 0) return <div className="dash-empty">{t("暂无数据")}</div>;

  const n = points.length;
  const total = values.reduce((s, v) => s + v, 0);
  const peak = values.reduce((best, v, i) => (v > values[best] ? i : best), 0);
  const summary = `${label}: ${t("合计")} ${formatTokens(total)}, ${t("峰值")} ${formatTokens(values[peak])} (${points[peak].date})`;

  const show = (i: number) => {
    setHover(i);
    chartHovered("line", "day");
  };
  const onMove = (e: MouseEvent<SVGSVGElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    if (r.width <= 0) return;
    const i = nearestIndex(((e.clientX - r.left) * view.width) / r.width, n);
    if (i !== hover) show(i);
  };
  const onKey = (e: KeyboardEvent) => {
    const cur = hover ?? n - 1;
    const next = { ArrowLeft: cur - 1, ArrowRight: cur + 1, Home: 0, End: n - 1 }[e.key];
    if (next === undefined) return;
    e.preventDefault();
    show(Math.min(Math.max(next, 0), n - 1));
  };
  const cur = hover === null ? null : points[hover];
  const tip = cur ? `${cur.date} · ${formatTokens(cur.tokens)}` : "";

  return (
    <div
      className="dash-line"
      role="group"
      tabIndex={0}
      aria-label={label}
      onKeyDown={onKey}
      onFocus={() => setHover((h) => h ?? n - 1)}
      onBlur={() => setHover(null)}
    >
      <svg data-chart="line" viewBox={`0 0 ${view.width} ${view.height}`} role="img" aria-label={summary} onMouseMove={onMove} onMouseLeave={() => setHover(null)}>
        <defs>
          <linearGradient id={gradId} x1="0" y1="0" x2="0" y2="1">
            <stop offset="0" stopColor={accent} stopOpacity={0.32} />
            <stop offset="1" stopColor={accent} stopOpacity={0.02} />
          </linearGradient>
        </defs>
        <g className="dash-grid">
          {ticks(yMax).map((v) => (
            <g key={v}>
              <line x1={plot.x0} x2={plot.x1} y1={yAt(v, yMax)} y2={yAt(v, yMax)} />
              <text x={plot.x0 - 8} y={yAt(v, yMax)} textAnchor="end" dominantBaseline="middle">
                {tickLabel(v, formatTokens)}
              </text>
            </g>
          ))}
        </g>
        <g className="dash-axis">
          {labelIndices(n).map((i) => (
            <text key={i} x={xAt(i, n)} y={view.height - 10} textAnchor="middle">
              {shortDate(points[i].date)}
            </text>
          ))}
        </g>
        <path d={areaPath(values, yMax)} fill={`url(#${gradId})`} />
        <path d={linePath(values, yMax)} fill="none" stroke={accent} strokeWidth={2} strokeLinejoin="round" strokeLinecap="round" />
        {hover !== null && (
          <g className="dash-guide">
            <line x1={xAt(hover, n)} x2={xAt(hover, n)} y1={plot.y0} y2={plot.y1} />
            <circle cx={xAt(hover, n)} cy={yAt(values[hover], yMax)} r={4} fill={accent} />
          </g>
        )}
        {/* Catches the pointer over the whole plot, not only over the line. */}
        <rect x={plot.x0} y={plot.y0} width={plot.width} height={plot.height} fill="transparent" />
      </svg>
      {hover !== null && (
        <div
          className={`dash-tip${hover > n * 0.75 ? " is-left" : ""}`}
          style={{ left: `${(xAt(hover, n) / view.width) * 100}%`, top: `${(yAt(values[hover], yMax) / view.height) * 100}%` }}
        >
          {tip}
        </div>
      )}
      <div className="visually-hidden" aria-live="polite">
        {tip}
      </div>
    </div>
  );
}
