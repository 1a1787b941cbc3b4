// Per-turn figures of the outline and the code changes they need. Changes
// are built lazily, once per group object, only for turns that are shown.
import type { SemanticGroup, TurnMeta } from "../../api/types";
import { track } from "../../telemetry/telemetry";
import { buildFileChanges, type ChangeTotals } from "./changes/fileChanges";
import type { FileChange } from "./model";

const fileTools = new Set(["Edit", "Write", "MultiEdit"]);

// Cheap test before building: does the group hold a successful file edit?
export function hasFileEdits(g: SemanticGroup): boolean {
  if (g.kind !== "assistant") return false;
  for (const ev of g.events) {
    if (ev.kind === "tool_call" && ev.tool && !ev.tool.isError && fileTools.has(ev.tool.name)) return true;
  }
  return false;
}

export type ChangesOf = (g: SemanticGroup) => readonly FileChange[];

const none: readonly FileChange[] = [];

// A memo of each group's changes; a build failure yields no changes (and is
// reported once per group).
export function createChangesCache(
  build: (events: SemanticGroup["events"]) => FileChange[] = buildFileChanges,
  onError: () => void = () => track("error.occurred", { scope: "diff", code: "build_failed" }),
): ChangesOf {
  const memo = new WeakMap<SemanticGroup, readonly FileChange[]>();
  return (g) => {
    if (!hasFileEdits(g)) return none;
    let c = memo.get(g);
    if (c) return c;
    try {
      c = build(g.events);
    } catch {
      onError();
      c = none;
    }
    memo.set(g, c);
    return c;
  };
}

export const groupChanges: ChangesOf = createChangesCache();

// Groups [start, end) of turn k: from its first group up to the next turn's.
export function turnGroupRange(turns: readonly TurnMeta[], k: number, groupCount: number): [number, number] {
  const start = Math.max(0, Math.min(groupCount, turns[k]?.groupStart ?? groupCount));
  const next = turns[k + 1];
  const end = next ? Math.max(start, Math.min(groupCount, next.groupStart)) : groupCount;
  return [start, end];
}

export function changeTotalsOf(
  groups: readonly SemanticGroup[],
  start: number,
  end: number,
  changesOf: ChangesOf,
): ChangeTotals {
  const files = new Set<string>();
  let additions = 0;
  let deletions = 0;
  for (let i = start; i < end; i++) {
    for (const c of changesOf(groups[i])) {
      files.add(c.path);
      additions += c.additions;
      deletions += c.deletions;
    }
  }
  return { files: files.size, additions, deletions };
}

export interface TurnFigures {
  index: number;
  title: string;
  tokens: number;
  cost: number;
  durationMs: number;
  toolCalls: number;
  mcpCalls: number;
  skillCalls: number;
  files: number;
  additions: number;
  deletions: number;
}

export function turnFigures(
  turns: readonly TurnMeta[],
  k: number,
  groups: readonly SemanticGroup[],
  changesOf: ChangesOf = groupChanges,
): TurnFigures {
  const t = turns[k];
  const [start, end] = turnGroupRange(turns, k, groups.length);
  const c = changeTotalsOf(groups, start, end, changesOf);
  return {
    index: t.index,
    title: t.title,
    tokens: t.assistantTokens,
    cost: t.cost,
    durationMs: t.durationMs,
    toolCalls: t.toolCalls,
    mcpCalls: t.mcpCalls,
    skillCalls: t.skillCalls,
    files: c.files,
    additions: c.additions,
    deletions: c.deletions,
  };
}

// Position of the turn with this number in the list (turn numbers rise, so a
// binary search will do; gaps are allowed).
export function turnPosition(turns: readonly TurnMeta[], index: number): number {
  let lo = 0;
  let hi = turns.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    const v = turns[mid].index;
    if (v === index) return mid;
    if (v < index) lo = mid + 1;
    else hi = mid - 1;
  }
  return -1;
}
