// The timeline's rows, derived from groups and turns. Rebuilt whenever a
// slice arrives or a filter changes, so the per-group work is memoised: with
// a cache, an unchanged group hands back the very rows it gave last time.
import type { EventUsage, SessionEvent, TurnMeta } from "../../api/types";
import type { ClientGroup, Row, RowOptions, ToolCategory } from "./model";

export const TOOL_CATEGORIES: readonly ToolCategory[] = ["Bash", "Edit", "Read", "Write", "Grep", "MCP"];

const namedCategories = new Set<string>(["Bash", "Edit", "Read", "Write", "Grep"]);

// The filter category of a tool; null for tools that are never hidden.
export function toolCategory(name: string | undefined): ToolCategory | null {
  if (!name) return null;
  if (namedCategories.has(name)) return name as ToolCategory;
  if (name === "ToolSearch" || name.includes("__")) return "MCP";
  return null;
}

export function promptSize(u: EventUsage | undefined): number {
  if (!u) return 0;
  return (u.input || 0) + (u.cacheCreation || 0) + (u.cacheRead || 0);
}

// An event that carries a model response's usage opens that response.
export function opensResponse(ev: SessionEvent): boolean {
  const u = ev.usage;
  return !!u && (promptSize(u) > 0 || (u.output || 0) > 0);
}

const conversationKinds = new Set<string>(["user", "assistant", "task"]);

export function eventVisible(ev: SessionEvent, opts: Pick<RowOptions, "conversationOnly" | "hiddenTools">): boolean {
  if (opts.conversationOnly && !conversationKinds.has(ev.kind)) return false;
  if (ev.kind === "tool_call" && opts.hiddenTools.size > 0) {
    const cat = toolCategory(ev.tool?.name);
    if (cat && opts.hiddenTools.has(cat)) return false;
  }
  return true;
}

// The turn a group counts toward: groups before the first user message
// (turn 0) belong to the first turn.
export function firstTurnIndex(groups: readonly ClientGroup[]): number {
  for (let i = 0; i < groups.length; i++) if (groups[i].turnIndex !== 0) return groups[i].turnIndex;
  return 0;
}

// A turn the transcript does not have yet (the message just sent).
function pendingTurn(index: number, g: ClientGroup): TurnMeta {
  const text = (g.events[0]?.text ?? "").trim();
  const nl = text.indexOf("\n");
  const line = nl >= 0 ? text.slice(0, nl).trim() : text;
  const chars = Array.from(line.slice(0, 400));
  return {
    index,
    title: chars.length > 80 ? `${chars.slice(0, 80).join("")}…` : line,
    groupStart: 0,
    assistantTokens: 0,
    toolCalls: 0,
    cost: 0,
    startTime: "",
    durationMs: 0,
    mcpCalls: 0,
    skillCalls: 0,
    startLine: 0,
    endLine: 0,
    startByte: 0,
    endByte: 0,
  };
}

interface GroupEntry {
  index: number;
  turn: TurnMeta | undefined;
  collapsed: boolean;
  filter: string;
  rows: Row[];
}

// Memo of rows per group object (and of turn rows per turn object); one per
// timeline, since it remembers the options it was last asked with.
export interface RowCache {
  groups: WeakMap<ClientGroup, GroupEntry>;
  turns: WeakMap<TurnMeta, Row>;
}

export function createRowCache(): RowCache {
  return { groups: new WeakMap(), turns: new WeakMap() };
}

function filterKey(o: RowOptions): string {
  if (!o.conversationOnly && o.hiddenTools.size === 0) return "";
  return `${o.conversationOnly ? "c" : ""}|${TOOL_CATEGORIES.filter((c) => o.hiddenTools.has(c)).join(",")}`;
}

function rowsOfGroup(g: ClientGroup, gi: number, turn: TurnMeta | undefined, collapsed: boolean, o: RowOptions): Row[] {
  switch (g.kind) {
    case "system":
      return [{ kind: "compact", key: `c${gi}`, group: g, groupIndex: gi }];
    case "task":
      return [];
    case "assistant": {
      const rows: Row[] = [{ kind: "group", key: `g${gi}`, group: g, groupIndex: gi, turn }];
      if (collapsed) return rows;
      let run = 0;
      let seen = 0; // events of the current run, hidden ones included
      let shown: { event: SessionEvent; eventIndex: number }[] = [];
      let prompt = 0;
      const close = () => {
        if (shown.length > 0) {
          rows.push({ kind: "response", key: `r${gi}-${run}`, group: g, groupIndex: gi, run, events: shown, promptSize: prompt });
        }
      };
      g.events.forEach((ev, ei) => {
        if (opensResponse(ev)) {
          if (seen > 0) {
            close();
            run++;
            shown = [];
            seen = 0;
          }
          prompt = promptSize(ev.usage);
        }
        seen++;
        if (eventVisible(ev, o)) shown.push({ event: ev, eventIndex: ei });
      });
      close();
      return rows;
    }
    default: {
      const rows: Row[] = [];
      g.events.forEach((ev, ei) => {
        if (eventVisible(ev, o)) rows.push({ kind: "event", key: `e${gi}-${ei}`, group: g, groupIndex: gi, event: ev, eventIndex: ei });
      });
      return rows;
    }
  }
}

function turnRow(turn: TurnMeta, cache: RowCache | undefined): Row {
  const hit = cache?.turns.get(turn);
  if (hit) return hit;
  const row: Row = { kind: "turn", key: `t${turn.index}`, turn };
  cache?.turns.set(turn, row);
  return row;
}

// Rows in group order: a turn row wherever the turn changes; a compaction
// row per system group; no row for a task group; an assistant group's header
// and (unless collapsed) its responses; one row per event of any other group.
export function buildRows(
  groups: readonly ClientGroup[],
  turns: readonly TurnMeta[],
  options: RowOptions,
  cache?: RowCache,
): Row[] {
  const byIndex = new Map<number, TurnMeta>();
  for (const t of turns) byIndex.set(t.index, t);
  const first = firstTurnIndex(groups);
  const fk = filterKey(options);
  const rows: Row[] = [];
  let prevTurn = -1;
  for (let gi = 0; gi < groups.length; gi++) {
    const g = groups[gi];
    const ti = g.turnIndex || first;
    let turn = byIndex.get(ti);
    if (ti !== prevTurn) {
      prevTurn = ti;
      if (!turn && ti > 0) {
        turn = pendingTurn(ti, g);
        byIndex.set(ti, turn);
      }
      if (turn) rows.push(turnRow(turn, cache));
    }
    const collapsed = options.collapsed.has(gi);
    let own: Row[];
    const hit = cache?.groups.get(g);
    if (hit && hit.index === gi && hit.turn === turn && hit.collapsed === collapsed && hit.filter === fk) {
      own = hit.rows;
    } else {
      own = rowsOfGroup(g, gi, turn, collapsed, options);
      cache?.groups.set(g, { index: gi, turn, collapsed, filter: fk, rows: own });
    }
    for (let i = 0; i < own.length; i++) rows.push(own[i]);
  }
  return rows;
}

// The turn each row belongs to (turn rows their own).
export function rowTurn(row: Row, first: number): number {
  if (row.kind === "turn") return row.turn.index;
  return row.group.turnIndex || first;
}

// Tools drawn as compact rows on wide screens.
export function isCompactTool(name: string | undefined): boolean {
  if (!name) return false;
  return name === "Bash" || name === "Read" || name === "Write" || name === "Edit" || toolCategory(name) === "MCP";
}

export function estimateEventHeight(ev: SessionEvent, wide: boolean): number {
  switch (ev.kind) {
    case "thinking":
      return 52;
    case "tool_call":
      return wide && isCompactTool(ev.tool?.name) ? 64 : 180;
    case "user":
      return 96;
    case "assistant":
    case "task":
      return 160;
    default:
      return 80;
  }
}

export function estimateRowHeight(row: Row, wide: boolean): number {
  switch (row.kind) {
    case "turn":
      return 40;
    case "compact":
      return 44;
    case "group":
      return 40;
    case "event":
      return estimateEventHeight(row.event, wide);
    case "response": {
      let h = 24;
      for (const e of row.events) h += estimateEventHeight(e.event, wide);
      return h;
    }
  }
}
