import { memo } from "react";
import type { SessionEvent, TurnMeta } from "../../../api/types";
import { formatDuration, formatInstant, formatMoney, formatTokens, shortModel } from "../../../format/format";
import { t } from "../../../i18n";
import { IconChevronDown, IconChevronRight } from "../../../shared/icons";
import { IconButton } from "../../../shared/IconButton";
import { changeTotals } from "../changes/fileChanges";
import { EventView } from "../events/EventView";
import { IconFileDiff } from "../icons";
import type { ClientGroup, Row } from "../model";
import { groupChanges } from "../outline";
import { useTimelineActions } from "./actions";
import { RowBoundary } from "./RowBoundary";

// "Claude · <model>" ("claude-task" for a task group; never "<synthetic>").
export function groupLabel(g: ClientGroup): string {
  if (g.kind === "task") return "Claude · claude-task";
  if (g.model && g.model !== "<synthetic>") return `Claude · ${shortModel(g.model)}`;
  return "Claude";
}

export function turnLabel(n: number): string {
  return `${t("第 ")}${n}${t(" 轮")}`;
}

function TurnDivider({ turn }: { turn: TurnMeta }) {
  return (
    <div className="tl-turn" data-turn={turn.index} data-turn-row="">
      <span className="tl-turn-no">{turnLabel(turn.index)}</span>
      <span className="tl-turn-title" title={turn.title}>
        {turn.title || t("（无标题轮）")}
      </span>
      {turn.startTime && !turn.startTime.startsWith("0001") && <span className="tl-turn-time mono">{formatInstant(turn.startTime)}</span>}
    </div>
  );
}

function CompactDivider() {
  return (
    <div className="tl-compact" role="separator">
      <span>{t("上下文压缩边界")}</span>
    </div>
  );
}

function ChangesButton({ group, groupIndex }: { group: ClientGroup; groupIndex: number }) {
  const { openDiff } = useTimelineActions();
  const changes = groupChanges(group);
  if (changes.length === 0) return null;
  const tot = changeTotals(changes);
  const body = (
    <>
      <IconFileDiff size={13} />
      <span>{tot.files}</span>
      <span className="tl-add">+{tot.additions}</span>
      <span className="tl-del">−{tot.deletions}</span>
    </>
  );
  if (!openDiff) {
    return (
      <span className="tl-changes is-static" title={t("查看本组代码变更")}>
        {body}
      </span>
    );
  }
  return (
    <button
      type="button"
      className="tl-changes"
      aria-label={`${t("查看本组代码变更")} (${tot.files} · +${tot.additions} −${tot.deletions})`}
      title={t("查看本组代码变更")}
      onClick={() => openDiff(group, groupIndex)}
    >
      {body}
    </button>
  );
}

function GroupHeader({ row, collapsed }: { row: Extract<Row, { kind: "group" }>; collapsed: boolean }) {
  const { toggleGroup } = useTimelineActions();
  const g = row.group;
  const turn = g.live ? undefined : row.turn;
  const label = collapsed ? t("展开") : t("折叠");
  return (
    <div className={`tl-group${collapsed ? " is-collapsed" : ""}${g.live ? " is-live" : ""}`}>
      <IconButton label={label} aria-expanded={!collapsed} className="tl-group-toggle" onClick={() => toggleGroup(row.groupIndex)}>
        {collapsed ? <IconChevronRight size={14} /> : <IconChevronDown size={14} />}
      </IconButton>
      <span className="tl-group-who">{groupLabel(g)}</span>
      <span className="tl-group-figs">
        {turn && turn.cost > 0 && <span title={t("成本（估算）")}>{formatMoney(turn.cost)}</span>}
        {turn && turn.durationMs > 0 && <span>{formatDuration(turn.durationMs)}</span>}
        {turn && turn.toolCalls > 0 && (
          <span>
            {t("工具")} {turn.toolCalls}
          </span>
        )}
        {turn && turn.mcpCalls > 0 && <span>MCP {turn.mcpCalls}</span>}
        {turn && turn.skillCalls > 0 && <span>Skill {turn.skillCalls}</span>}
        {g.tokenDelta > 0 && (
          <span className="tl-tok" title={t("本组全部响应的生成量合计（输入+输出）")}>
            {formatTokens(g.tokenDelta)} tok
          </span>
        )}
      </span>
      {!g.live && <ChangesButton group={g} groupIndex={row.groupIndex} />}
    </div>
  );
}

function OneEvent({ event, group }: { event: SessionEvent; group: ClientGroup }) {
  return (
    <RowBoundary resetKey={event}>
      <EventView event={event} group={group} />
    </RowBoundary>
  );
}

function ResponseRow({ row }: { row: Extract<Row, { kind: "response" }> }) {
  const opener = row.events.find((e) => e.event.usage)?.event.usage;
  return (
    <div className="tl-response">
      {row.events.map((e) => (
        <OneEvent key={e.eventIndex} event={e.event} group={row.group} />
      ))}
      {row.promptSize > 0 && (
        <div className="tl-prompt mono">
          <span title={t("本次 API 响应的上下文规模（prompt 大小＝输入＋缓存写＋缓存读，与头部「上下文」同口径）")}>
            {t("上下文")} {formatTokens(row.promptSize)}
          </span>
          {opener && opener.output > 0 && (
            <span title={t("本次 API 响应的生成量（思考+文本+工具调用；不含工具返回，Claude 按响应返回一次）")}>
              ↓ {formatTokens(opener.output)}
            </span>
          )}
        </div>
      )}
    </div>
  );
}

// One row of a timeline. Rows are memoised by identity: the row builder hands
// back the same object while its group is unchanged.
export const RowView = memo(function RowView({ row, collapsed }: { row: Row; collapsed: boolean }) {
  switch (row.kind) {
    case "turn":
      return <TurnDivider turn={row.turn} />;
    case "compact":
      return <CompactDivider />;
    case "group":
      return <GroupHeader row={row} collapsed={collapsed} />;
    case "event":
      return (
        <div className={`tl-event tl-event-${row.event.kind}${row.group.live ? " is-live" : ""}`}>
          <OneEvent event={row.event} group={row.group} />
        </div>
      );
    case "response":
      return <ResponseRow row={row} />;
  }
});
