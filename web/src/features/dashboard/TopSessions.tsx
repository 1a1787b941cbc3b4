import type { TopSession } from "../../api/types";
import { openSession } from "../../embed/embed";
import { formatMoney } from "../../format/format";
import { t } from "../../i18n";

// The costliest sessions; each opens through the host when embedded, else in
// a new tab.
export function TopSessions({ sessions }: { sessions: readonly TopSession[] }) {
  if (sessions.length === 0) return <div className="dash-empty">{t("暂无数据")}</div>;
  return (
    <ol className="dash-top">
      {sessions.map((s, i) => {
        const title = s.title.trim() || t("（无标题）");
        return (
          <li key={s.id}>
            <button type="button" className="dash-top-row" title={`${t("打开会话")}: ${title}`} onClick={() => openSession(s.id, title)}>
              <span className="dash-rank">{i + 1}</span>
              <span className="dash-top-main">
                <span className="dash-top-title">{title}</span>
                <span className="dash-top-repo">{s.repo}</span>
              </span>
              <span className="dash-top-cost">{formatMoney(s.costUSD)}</span>
            </button>
          </li>
        );
      })}
    </ol>
  );
}
