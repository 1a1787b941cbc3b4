import type { Totals } from "../../api/types";
import { formatCount, formatDuration, formatMoney, formatTokens } from "../../format/format";
import { t } from "../../i18n";

interface CardDef {
  id: string;
  label: string;
  value: (s: Totals) => string;
  note: string;
  badge?: string;
}

const cards: CardDef[] = [
  { id: "sessions", label: "总会话数", value: (s) => formatCount(s.sessions), note: "个对话会话" },
  { id: "tokens", label: "总 Token", value: (s) => formatTokens(s.tokens), note: "含缓存的全部 Token" },
  { id: "cost", label: "总成本", value: (s) => formatMoney(s.costUSD), note: "估算累计花费", badge: "估算" },
  { id: "duration", label: "总耗时", value: (s) => formatDuration(s.durationMs), note: "所有会话累计" },
];

export function StatCards({ totals }: { totals: Totals }) {
  return (
    <div className="dash-cards">
      {cards.map((c) => (
        <section key={c.id} className="dash-card dash-stat" data-card={c.id} aria-labelledby={`dash-stat-${c.id}`}>
          <div className="dash-stat-label" id={`dash-stat-${c.id}`}>
            {t(c.label)}
            {c.badge && <span className="dash-badge">{t(c.badge)}</span>}
          </div>
          <div className="dash-stat-value">{c.value(totals)}</div>
          <div className="dash-stat-note">{t(c.note)}</div>
        </section>
      ))}
    </div>
  );
}
