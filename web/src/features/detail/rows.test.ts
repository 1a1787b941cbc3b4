import { describe, expect, it } from "vitest";
import type { EventUsage, SessionEvent, TurnMeta } from "../../api/types";
import type { ClientGroup, Row, RowOptions, ToolCategory } from "./model";
import { buildRows, createRowCache, estimateRowHeight, rowTurn, toolCategory } from "./rows";

const usage = (input: number, output = 0, cacheCreation = 0, cacheRead = 0): EventUsage => ({ input, output, cacheCreation, cacheRead });
const ev = (kind: SessionEvent["kind"], extra: Partial<SessionEvent> = {}): SessionEvent => ({ kind, timestamp: "", ...extra });
const tool = (name: string, u?: EventUsage) => ev("tool_call", { tool: { id: name, name }, usage: u });
const g = (kind: ClientGroup["kind"], turnIndex: number, events: SessionEvent[]): ClientGroup => ({ kind, turnIndex, events, tokenDelta: 0 });
const turn = (index: number): TurnMeta => ({
  index,
  title: `T${index}`,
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
});

const opts = (o: Partial<RowOptions> = {}): RowOptions => ({
  collapsed: new Set(),
  conversationOnly: false,
  hiddenTools: new Set(),
  ...o,
});

const keys = (rows: Row[]) => rows.map((r) => r.key);

// A small session: turn 1 (user, assistant with two responses), a compaction
// and a task notification in turn 1, turn 2 (user, assistant).
const session: ClientGroup[] = [
  g("user", 1, [ev("user", { text: "hi" })]),
  g("assistant", 1, [
    ev("thinking", { usage: usage(10, 5) }),
    ev("assistant", { text: "a" }),
    tool("Bash"),
    ev("assistant", { text: "b", usage: usage(0, 0, 0, 500) }),
    tool("mcp__gh__list"),
    tool("Task"),
  ]),
  g("system", 1, [ev("compact_boundary")]),
  g("task", 1, [ev("task", { text: "done" })]),
  g("user", 2, [ev("user", { text: "again" })]),
  g("assistant", 2, [ev("assistant", { text: "c", usage: usage(1, 1) })]),
];
const turns = [turn(1), turn(2)];

describe("toolCategory", () => {
  it.each<[string, ToolCategory | null]>([
    ["Bash", "Bash"],
    ["Edit", "Edit"],
    ["Read", "Read"],
    ["Write", "Write"],
    ["Grep", "Grep"],
    ["ToolSearch", "MCP"],
    ["mcp__github__create_issue", "MCP"],
    ["plugin__x", "MCP"],
    ["MultiEdit", null],
    ["Task", null],
    ["bash", null],
    ["", null],
  ])("%s → %s", (name, want) => {
    expect(toolCategory(name)).toBe(want);
  });
});

describe("buildRows", () => {
  const cases: { name: string; groups?: ClientGroup[]; o: RowOptions; want: string[] }[] = [
    {
      name: "turn rows, group header, responses split by usage, compaction, no task row",
      o: opts(),
      want: ["t1", "e0-0", "g1", "r1-0", "r1-1", "c2", "t2", "e4-0", "g5", "r5-0"],
    },
    { name: "a collapsed group shows only its header", o: opts({ collapsed: new Set([1]) }), want: ["t1", "e0-0", "g1", "c2", "t2", "e4-0", "g5", "r5-0"] },
    { name: "conversation only keeps user, assistant and task events", o: opts({ conversationOnly: true }), want: ["t1", "e0-0", "g1", "r1-0", "r1-1", "c2", "t2", "e4-0", "g5", "r5-0"] },
    {
      name: "a run emptied by the filter disappears, keeping the others' keys",
      groups: [g("assistant", 1, [tool("Bash", usage(1)), tool("Read"), ev("assistant", { text: "x", usage: usage(2) })])],
      o: opts({ hiddenTools: new Set<ToolCategory>(["Bash", "Read"]) }),
      want: ["t1", "g0", "r0-1"],
    },
    {
      name: "groups before the first user message count toward the first turn",
      groups: [g("assistant", 0, [ev("assistant", { text: "x" })]), g("user", 1, [ev("user")])],
      o: opts(),
      want: ["t1", "g0", "r0-0", "e1-0"],
    },
    {
      name: "a turn the transcript lacks (the message just sent) still gets its divider",
      groups: [g("user", 1, [ev("user")]), g("user", 3, [ev("user", { text: "new" })])],
      o: opts(),
      want: ["t1", "e0-0", "t3", "e1-0"],
    },
    {
      name: "no usage at all: one run",
      groups: [g("assistant", 1, [ev("thinking"), ev("assistant")])],
      o: opts(),
      want: ["t1", "g0", "r0-0"],
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      expect(keys(buildRows(c.groups ?? session, turns, c.o))).toEqual(c.want);
    });
  }

  it("remembers each run's prompt size and its events", () => {
    const rows = buildRows(session, turns, opts());
    const resp = rows.filter((r): r is Extract<Row, { kind: "response" }> => r.kind === "response");
    expect(resp.map((r) => [r.promptSize, r.events.map((e) => e.eventIndex)])).toEqual([
      [10, [0, 1, 2]],
      [500, [3, 4, 5]],
      [1, [0]],
    ]);
  });

  it("drops hidden tool categories; other tools stay", () => {
    const rows = buildRows(session, turns, opts({ hiddenTools: new Set<ToolCategory>(["Bash", "MCP"]) }));
    const resp = rows.filter((r): r is Extract<Row, { kind: "response" }> => r.kind === "response");
    expect(resp.map((r) => r.events.map((e) => e.event.tool?.name ?? e.event.kind))).toEqual([
      ["thinking", "assistant"],
      ["assistant", "Task"],
      ["assistant"],
    ]);
  });

  it("conversation only drops thinking and tool calls", () => {
    const rows = buildRows(session, turns, opts({ conversationOnly: true }));
    const resp = rows.filter((r): r is Extract<Row, { kind: "response" }> => r.kind === "response");
    expect(resp.map((r) => r.events.map((e) => e.event.kind))).toEqual([["assistant"], ["assistant"], ["assistant"]]);
  });

  it("brings a collapsed group's responses back when expanded, reusing cached rows", () => {
    const cache = createRowCache();
    const open = buildRows(session, turns, opts(), cache);
    const shut = buildRows(session, turns, opts({ collapsed: new Set([1]) }), cache);
    expect(keys(shut)).not.toContain("r1-0");
    const again = buildRows(session, turns, opts(), cache);
    expect(keys(again)).toEqual(keys(open));
    // Unchanged groups hand back the same row objects.
    expect(again[again.length - 1]).toBe(shut[shut.length - 1]);
  });

  it("rows of a new group object are rebuilt", () => {
    const cache = createRowCache();
    const before = buildRows(session, turns, opts(), cache);
    const grown = [...session.slice(0, 5), g("assistant", 2, [ev("assistant", { text: "c", usage: usage(1, 1) }), ev("assistant", { text: "d" })])];
    const after = buildRows(grown, turns, opts(), cache);
    expect(after[1]).toBe(before[1]);
    const last = after[after.length - 1] as Extract<Row, { kind: "response" }>;
    expect(last.events).toHaveLength(2);
  });

  it("rowTurn gives each row its turn", () => {
    const rows = buildRows(session, turns, opts());
    expect(rows.map((r) => rowTurn(r, 1))).toEqual([1, 1, 1, 1, 1, 1, 2, 2, 2, 2]);
  });

  it("is fast and linear for 20,000 turns", () => {
    const big: ClientGroup[] = [];
    const bigTurns: TurnMeta[] = [];
    for (let i = 1; i <= 20_000; i++) {
      bigTurns.push(turn(i));
      big.push(g("user", i, [ev("user")]));
      big.push(g("assistant", i, [ev("assistant", { usage: usage(1) }), tool("Bash"), ev("assistant", { usage: usage(2) })]));
    }
    const cache = createRowCache();
    const rows = buildRows(big, bigTurns, opts(), cache);
    expect(rows).toHaveLength(20_000 * 5);
    const again = buildRows(big, bigTurns, opts({ conversationOnly: true }), cache);
    expect(again).toHaveLength(20_000 * 5);
  });
});

describe("estimateRowHeight", () => {
  const row = (events: SessionEvent[]): Row => ({
    kind: "response",
    key: "r0-0",
    group: g("assistant", 1, events),
    groupIndex: 0,
    run: 0,
    events: events.map((event, eventIndex) => ({ event, eventIndex })),
    promptSize: 0,
  });
  it.each<[string, Row, boolean, number]>([
    ["turn", { kind: "turn", key: "t1", turn: turn(1) }, true, 40],
    ["compact", { kind: "compact", key: "c0", group: g("system", 1, []), groupIndex: 0 }, true, 44],
    ["group", { kind: "group", key: "g0", group: g("assistant", 1, []), groupIndex: 0 }, true, 40],
    ["user event", { kind: "event", key: "e0-0", group: g("user", 1, []), groupIndex: 0, event: ev("user"), eventIndex: 0 }, true, 96],
    ["response, wide", row([ev("thinking"), tool("Bash"), tool("Task"), ev("assistant"), tool("mcp__a__b")]), true, 24 + 52 + 64 + 180 + 160 + 64],
    ["response, narrow", row([tool("Bash"), ev("compact_boundary")]), false, 24 + 180 + 80],
  ])("%s", (_n, r, wide, want) => {
    expect(estimateRowHeight(r, wide)).toBe(want);
  });
});
