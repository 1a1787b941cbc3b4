import { memo } from "react";
import { Link } from "react-router";
import type { SessionCard as CardData } from "../../api/types";
import { formatDuration, formatInstant, formatMoney, formatTokens, visibleModels } from "../../format/format";
import { t } from "../../i18n";
import { IconAgent, IconBranch, IconChat, IconFolder, IconStar } from "../../shared/icons";
import { IconButton } from "../../shared/IconButton";

export function sessionPath(id: string): string {
  return `/sessions/${encodeURIComponent(id)}`;
}

// One session in the list. The title is a link stretched over the whole card,
// so a click anywhere (or Enter on it) opens the session; the star sits above it.
export const SessionCard = memo(function SessionCard({
  session: s,
  starred,
  onStar,
}: {
  session: CardData;
  starred: boolean;
  onStar: (id: string, starred: boolean) => void;
}) {
  const models = visibleModels(s.models);
  const title = s.title.trim() || t("（无标题）");
  return (
    <article className={`s-card${starred ? " is-starred" : ""}`} data-session-id={s.id}>
      <div className="s-card-top">
        <Link to={sessionPath(s.id)} className="s-card-link" title={title}>
          {title}
        </Link>
        {s.subagentCount > 0 && (
          <span className="s-agents">
            <IconAgent size={13} />
            {s.subagentCount}
            {t(" agents")}
          </span>
        )}
        <IconButton
          className="s-star"
          label={t(starred ? "取消星标" : "加星标")}
          aria-pressed={starred}
          active={starred}
          onClick={() => onStar(s.id, !starred)}
        >
          <IconStar size={15} filled={starred} />
        </IconButton>
      </div>
      <div className="s-card-where">
        <span className="s-repo" title={s.repoRoot || s.repoName}>
          <IconFolder size={13} />
          {s.repoName}
        </span>
        <span className={`s-branch${s.branch ? "" : " is-none"}`}>
          <IconBranch size={13} />
          {s.branch || t("(no branch)")}
        </span>
        {models.map((m) => (
          <span key={m} className="chip s-model">
            {m}
          </span>
        ))}
      </div>
      <div className="s-card-stats">
        <span className="s-tok">
          {formatTokens(s.totalTokens)}
          {t(" tok")}
        </span>
        <span title={t("总耗时")}>{formatDuration(s.totalDurationMs)}</span>
        <span className="s-msgs" title={t("消息")}>
          <IconChat size={12} />
          {s.messageCount}
        </span>
        <span className="s-cost" title={t("估算")}>
          {formatMoney(s.estimatedCostUSD)}
        </span>
        <span className="s-end mono">{formatInstant(s.endedAt)}</span>
      </div>
    </article>
  );
});
