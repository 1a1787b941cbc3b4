import { describe, expect, it } from "vitest";
import type { SemanticGroup, SessionEvent, TurnMeta } from "../../api/types";
import type { FileChange } from "./model";
import { createChangesCache, hasFileEdits, turnFigures, turnGroupRange, turnPosition } from "./outline";

const turn = (index: number, groupStart: number, extra: Partial<TurnMeta> = {}): TurnMeta => ({
  index,
  title: `T${index}`,
  groupStart,
  assistantTokens: 100 * index,
  toolCalls: index,
  cost: 0.5 * index,
  startTime: "",
  durationMs: 1000 * index,
  mcpCalls: 0,
  skillCalls: 1,
  startLine: 0,
  endLine: 0,
  startByte: 0,
  endByte: 0,
  ...extra,
});

const edit = (path: string, isError = false): SessionEvent => ({
  kind: "tool_call",
  timestamp: "",
  tool: { id: path, name: "Edit", input: { file_path: path }, isError },
});
const g = (kind: SemanticGroup["kind"], turnIndex: number, events: SessionEvent[] = []): SemanticGroup => ({ kind, turnIndex, events, tokenDelta: 0 });

// A fake builder: one change per edit event, 2 additions and 1 deletion each.
function fakeBuild(events: readonly SessionEvent[]): FileChange[] {
  return events
    .filter((e) => e.tool?.name === "Edit")
    .map((e) => ({
      path: (e.tool!.input as { file_path: string }).file_path,
      changeKind: "update",
      patch: [],
      additions: 2,
      deletions: 1,
      editCount: 1,
      beforeText: "",
      afterText: "",
      lang: "",
      degraded: false,
    }));
}

const groups = [
  g("assistant", 0, [edit("/r/pre.ts")]),
  g("user", 1),
  g("assistant", 1, [edit("/r/a.ts"), edit("/r/b.ts")]),
  g("assistant", 1, [edit("/r/a.ts")]),
  g("user", 2),
  g("assistant", 2, [{ kind: "assistant", timestamp: "" }]),
  g("user", 3),
];
const turns = [turn(1, 0), turn(2, 4), turn(3, 6)];

describe("turnGroupRange", () => {
  it.each<[number, number, [number, number]]>([
    [0, 7, [0, 4]],
    [1, 7, [4, 6]],
    [2, 7, [6, 7]],
    // Groups not yet loaded: clamped.
    [1, 5, [4, 5]],
    [5, 7, [7, 7]],
  ])("turn %i of %i groups", (k, n, want) => {
    expect(turnGroupRange(turns, k, n)).toEqual(want);
  });
});

describe("turnFigures", () => {
  it("takes the turn's own figures and sums distinct files and lines over its groups", () => {
    const changesOf = createChangesCache(fakeBuild, () => {});
    expect(turnFigures(turns, 0, groups, changesOf)).toEqual({
      index: 1,
      title: "T1",
      tokens: 100,
      cost: 0.5,
      durationMs: 1000,
      toolCalls: 1,
      mcpCalls: 0,
      skillCalls: 1,
      files: 3,
      additions: 8,
      deletions: 4,
    });
    expect(turnFigures(turns, 1, groups, changesOf)).toMatchObject({ files: 0, additions: 0, deletions: 0 });
  });

  it("builds each group's changes once and treats a failing build as no changes", () => {
    let builds = 0;
    let errors = 0;
    const changesOf = createChangesCache(
      (events) => {
        builds++;
        if (events.length === 1) throw new Error("bad");
        return fakeBuild(events);
      },
      () => errors++,
    );
    turnFigures(turns, 0, groups, changesOf);
    turnFigures(turns, 0, groups, changesOf);
    expect(builds).toBe(3);
    expect(errors).toBe(2);
    expect(turnFigures(turns, 0, groups, changesOf)).toMatchObject({ files: 2, additions: 4, deletions: 2 });
  });
});

describe("hasFileEdits", () => {
  it.each<[string, SemanticGroup, boolean]>([
    ["an edit", g("assistant", 1, [edit("/x")]), true],
    ["a failed edit only", g("assistant", 1, [edit("/x", true)]), false],
    ["no tools", g("assistant", 1, [{ kind: "assistant", timestamp: "" }]), false],
    ["a user group", g("user", 1, [edit("/x")]), false],
  ])("%s", (_n, group, want) => {
    expect(hasFileEdits(group)).toBe(want);
  });
});

describe("turnPosition", () => {
  const ts = [turn(1, 0), turn(2, 0), turn(5, 0), turn(9, 0)];
  it.each([
    [1, 0],
    [5, 2],
    [9, 3],
    [3, -1],
    [10, -1],
  ])("turn %i at %i", (n, want) => {
    expect(turnPosition(ts, n)).toBe(want);
  });
});
