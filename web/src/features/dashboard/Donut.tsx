import { useMemo, useState } from "react";
import { formatTokens } from "../../format/format";
import { t } from "../../i18n";
import { formatShare, groupSlices, ringArcs, type DonutInput } from "./donut";
import { chartHovered } from "./track";

const size = 132;
const radius = 50;
const ring = 16;

// Tokens by model or by repository: a ring with a legend beside it. The hovered
// or focused entry shows its tokens and share in the middle of the ring.
export function Donut({ label, entries, dimension }: { label: string; entries: readonly DonutInput[]; dimension: string }) {
  const slices = useMemo(() => groupSlices(entries), [entries]);
  const arcs = useMemo(() => ringArcs(slices.map((s) => s.fraction), radius, 1.5), [slices]);
  const [active, setActive] = useState<number | null>(null);
  if (slices.length === 0) return <div className="dash-empty">{t("暂无数据")}</div>;

  const total = slices.reduce((s, x) => s + x.tokens, 0);
  const cur = active === null ? null : slices[active];
  const enter = (i: number) => {
    setActive(i);
    chartHovered("donut", dimension);
  };
  const leave = () => setActive(null);
  const summary = `${label}: ${slices.map((s) => `${s.name} ${formatShare(s.fraction)}`).join(", ")}`;

  return (
    <div className="dash-donut">
      <div className="dash-donut-ring">
        <svg viewBox={`0 0 ${size} ${size}`} role="img" aria-label={summary}>
          <circle cx={size / 2} cy={size / 2} r={radius} fill="none" stroke="rgb(var(--c-surf2))" strokeWidth={ring} />
          {slices.map((s, i) => (
            <circle
              key={`${i}:${s.name}`}
              className={`dash-slice${active === i ? " is-active" : ""}${active !== null && active !== i ? " is-faded" : ""}`}
              cx={size / 2}
              cy={size / 2}
              r={radius}
              fill="none"
              stroke={s.colour}
              strokeWidth={active === i ? ring + 5 : ring}
              strokeDasharray={`${arcs[i].dash} ${arcs[i].gap}`}
              strokeDashoffset={arcs[i].offset}
              onMouseEnter={() => enter(i)}
              onMouseLeave={leave}
            >
              <title>{`${s.name}: ${formatTokens(s.tokens)} · ${formatShare(s.fraction)}`}</title>
            </circle>
          ))}
        </svg>
        <div className="dash-donut-centre" aria-hidden="true">
          {cur ? (
            <>
              <strong>{formatShare(cur.fraction)}</strong>
              <span>{formatTokens(cur.tokens)}</span>
            </>
          ) : (
            <>
              <strong>{formatTokens(total)}</strong>
              <span>{t("合计")}</span>
            </>
          )}
        </div>
      </div>
      <ul className="dash-legend">
        {slices.map((s, i) => (
          <li
            key={`${i}:${s.name}`}
            className={`dash-legend-row${active === i ? " is-active" : ""}`}
            tabIndex={0}
            onMouseEnter={() => enter(i)}
            onMouseLeave={leave}
            onFocus={() => enter(i)}
            onBlur={leave}
          >
            <span className="dash-swatch" style={{ background: s.colour }} />
            <span className="dash-legend-name" title={s.name}>
              {s.name}
            </span>
            <span className="dash-legend-value">
              {active === i ? `${formatTokens(s.tokens)} · ${formatShare(s.fraction)}` : formatTokens(s.tokens)}
            </span>
          </li>
        ))}
      </ul>
    </div>
  );
}
