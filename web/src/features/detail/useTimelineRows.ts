import { useCallback, useMemo, useState } from "react";
import type { TurnMeta } from "../../api/types";
import type { ClientGroup, Row, ToolCategory } from "./model";
import { buildRows, createRowCache, firstTurnIndex } from "./rows";
import { useHiddenTools } from "./toolFilter";

export interface TimelineRows {
  rows: Row[];
  firstTurn: number;
  hidden: ReadonlySet<ToolCategory>;
  setHidden: (next: ReadonlySet<ToolCategory>) => void;
  conversationOnly: boolean;
  setConversationOnly: (on: boolean) => void;
  collapsed: ReadonlySet<number>;
  toggleGroup: (groupIndex: number) => void;
}

// The rows of a timeline with the page's filters: the shared hidden tool
// categories, conversation-only mode and the groups the user collapsed.
// `version` changes whenever groups or turns grew in place.
export function useTimelineRows(groups: readonly ClientGroup[], turns: readonly TurnMeta[], version: number): TimelineRows {
  const [hidden, setHidden] = useHiddenTools();
  const [conversationOnly, setConversationOnly] = useState(false);
  const [collapsed, setCollapsed] = useState<ReadonlySet<number>>(() => new Set());
  const toggleGroup = useCallback((gi: number) => {
    setCollapsed((prev) => {
      const next = new Set(prev);
      if (!next.delete(gi)) next.add(gi);
      return next;
    });
  }, []);
  const cache = useMemo(createRowCache, []);
  const rows = useMemo(
    () => buildRows(groups, turns, { collapsed, conversationOnly, hiddenTools: hidden }, cache),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- version marks in-place growth
    [groups, turns, version, collapsed, conversationOnly, hidden, cache],
  );
  // eslint-disable-next-line react-hooks/exhaustive-deps -- version marks in-place growth
  const firstTurn = useMemo(() => firstTurnIndex(groups), [groups, version]);
  return { rows, firstTurn, hidden, setHidden, conversationOnly, setConversationOnly, collapsed, toggleGroup };
}
