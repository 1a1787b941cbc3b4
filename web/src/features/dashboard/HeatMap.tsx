import { useMemo, useState, type KeyboardEvent } from "react";
import type { DayCount } from "../../api/types";
import { currentLang, t } from "../../i18n";
import { calendarMonths, monthTitle, weekdayHeads, type DayCell } from "./heatmap";
import { chartHovered } from "./track";

const levels = [0, 1, 2, 3, 4] as const;

// Sessions per day over the last two calendar months, one small calendar per
// month; arrow keys walk the days (up and down by a week).
export function HeatMap({ days, label }: { days: readonly DayCount[]; label: string }) {
  const months = useMemo(() => calendarMonths(days), [days]);
  const cells = useMemo(() => (months ?? []).flatMap((m) => m.weeks.flat().filter((c): c is DayCell => c !== null)), [months]);
  const lastIndex = useMemo(() => {
    let i = cells.length - 1;
    while (i > 0 && cells[i].dimmed) i--;
    return i;
  }, [cells]);
  const [active, setActive] = useState<string | null>(null);
  if (!months) return <div className="dash-empty">{t("暂无数据")}</div>;

  const lang = currentLang();
  const heads = weekdayHeads(lang);
  const captions = [t("上月"), t("当月")];
  const summary = `${label}: ${months.map((m) => `${monthTitle(lang, m.year, m.month)} ${m.total} ${t("个会话")}`).join(", ")}`;
  const show = (date: string) => {
    setActive(date);
    chartHovered("heatmap", "day");
  };
  const onKey = (e: KeyboardEvent) => {
    const at = active === null ? lastIndex : cells.findIndex((c) => c.date === active);
    const step = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 }[e.key];
    if (step === undefined) return;
    e.preventDefault();
    show(cells[Math.min(Math.max(at + step, 0), cells.length - 1)].date);
  };
  const activeCell = active === null ? null : cells.find((c) => c.date === active);
  const tipOf = (c: DayCell) => `${c.date} · ${c.count} ${t("个会话")}`;

  return (
    <div
      className="dash-heat"
      role="group"
      tabIndex={0}
      aria-label={label}
      onKeyDown={onKey}
      onFocus={() => setActive((a) => a ?? cells[lastIndex]?.date ?? null)}
      onBlur={() => setActive(null)}
    >
      <div className="dash-heat-months" role="img" aria-label={summary}>
        {months.map((m, mi) => (
          <div key={`${m.year}-${m.month}`} className="dash-heat-month">
            <div className="dash-heat-title">
              <span>{monthTitle(lang, m.year, m.month)}</span>
              <span className="dash-heat-caption">{captions[mi]}</span>
            </div>
            <div className="dash-heat-grid">
              {heads.map((h, i) => (
                <div key={`h${i}`} className="dash-heat-head">
                  {h}
                </div>
              ))}
              {m.weeks.flat().map((c, i) =>
                c === null ? (
                  <div key={`e${i}`} className="dash-heat-cell is-blank" />
                ) : (
                  <div
                    key={c.date}
                    className={`dash-heat-cell lv-${c.level}${c.dimmed ? " is-dimmed" : ""}${c.date === active ? " is-active" : ""}`}
                    onMouseEnter={() => show(c.date)}
                    onMouseLeave={() => setActive(null)}
                  >
                    <span className="dash-heat-day">{c.day}</span>
                    {c.date === active && <div className="dash-heat-tip">{tipOf(c)}</div>}
                  </div>
                ),
              )}
            </div>
          </div>
        ))}
      </div>
      <div className="visually-hidden" aria-live="polite">
        {activeCell ? tipOf(activeCell) : ""}
      </div>
    </div>
  );
}

// Colour key from no sessions to many.
export function HeatLegend() {
  return (
    <div className="dash-heat-legend" aria-hidden="true">
      <span>{t("少")}</span>
      {levels.map((l) => (
        <span key={l} className={`dash-heat-cell lv-${l}`} />
      ))}
      <span>{t("多")}</span>
    </div>
  );
}
