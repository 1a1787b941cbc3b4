import { useCallback, useMemo, useState } from "react";
import type { SemanticGroup, TurnMeta } from "../../../api/types";
import { t } from "../../../i18n";
import type { Row } from "../model";
import { buildRows, createRowCache } from "../rows";
import { useHiddenTools } from "../toolFilter";
import { TimelineActionsContext, useTimelineActions, type TimelineActions } from "./actions";
import { RowView } from "./RowView";
import "./timeline.css";

export interface SubTimelineProps {
  // The sub-agent's groups and turns (a SessionDetail's).
  groups: readonly SemanticGroup[];
  turns?: readonly TurnMeta[];
  // Rows drawn at first and added by each "展开更多" (default 200).
  pageSize?: number;
}

// A sub-agent's timeline drawn inline (inside a tool card): the same rows as
// the page's timeline, not virtualised, shown a page at a time. Group headers
// collapse locally; code changes open wherever the surrounding timeline opens
// them.
export function SubTimeline({ groups, turns = [], pageSize = 200 }: SubTimelineProps) {
  const parent = useTimelineActions();
  const [hidden] = useHiddenTools();
  const [collapsed, setCollapsed] = useState<ReadonlySet<number>>(() => new Set());
  const [limit, setLimit] = useState(pageSize);
  const cache = useMemo(createRowCache, []);
  const rows: Row[] = useMemo(
    () => buildRows(groups, turns, { collapsed, conversationOnly: false, hiddenTools: hidden }, cache),
    [groups, turns, collapsed, hidden, cache],
  );
  const toggleGroup = useCallback((gi: number) => {
    setCollapsed((prev) => {
      const next = new Set(prev);
      if (!next.delete(gi)) next.add(gi);
      return next;
    });
  }, []);
  const actions = useMemo<TimelineActions>(() => ({ toggleGroup, openDiff: parent.openDiff }), [toggleGroup, parent.openDiff]);
  return (
    <TimelineActionsContext.Provider value={actions}>
      <div className="tl-sub">
        {rows.slice(0, limit).map((row) => (
          <div key={row.key} className={`tl-item tl-item-${row.kind}`}>
            <RowView row={row} collapsed={row.kind === "group" && collapsed.has(row.groupIndex)} />
          </div>
        ))}
        {rows.length > limit && (
          <button type="button" className="btn tl-sub-more" onClick={() => setLimit((l) => l + pageSize)}>
            {t("展开更多")} ({rows.length - limit})
          </button>
        )}
      </div>
    </TimelineActionsContext.Provider>
  );
}
