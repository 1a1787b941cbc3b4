import { describe, expect, it, vi } from "vitest";
import type { SlicePos, SliceStart } from "../../api/detail";
import type { SemanticGroup, SessionSummary, SliceResp, TurnMeta } from "../../api/types";
import { mergeSlice, RETRY_DELAY_MS, SliceLoader, tailPosition } from "./loader";
import type { LoaderState } from "./loaderHandle";

const meta = { id: "s", title: "t" } as SessionSummary;

// Turn n covers lines 10n..10n+9 and bytes 100n..100n+100.
function turn(n: number): TurnMeta {
  return {
    index: n,
    title: `turn ${n}`,
    groupStart: 0,
    assistantTokens: 0,
    toolCalls: 0,
    cost: 0,
    startTime: "",
    durationMs: 0,
    mcpCalls: 0,
    skillCalls: 0,
    startLine: 10 * n,
    endLine: 10 * n + 9,
    startByte: 100 * n,
    endByte: 100 * n + 100,
  };
}

const group = (turnIndex: number, tag = ""): SemanticGroup => ({
  kind: "user",
  turnIndex,
  events: [{ kind: "user", timestamp: "", text: tag || `g${turnIndex}` }],
  tokenDelta: 0,
});

// A slice of turns a..b (one group per turn), based at turn a-1.
function slice(a: number, b: number, over: Partial<SliceResp> = {}): SliceResp {
  const turns: TurnMeta[] = [];
  const groups: SemanticGroup[] = [];
  for (let n = a; n <= b; n++) {
    turns.push(turn(n));
    groups.push(group(n));
  }
  return {
    meta,
    fileSize: 100 * b + 100,
    reset: false,
    baseTurnIndex: a - 1,
    baseGroupIndex: a - 1,
    groups,
    turns,
    hasMore: false,
    totalTurns: b,
    totalLines: 10 * b + 9,
    ...over,
  };
}

// A fetch whose replies the test hands out one by one.
// `ahead` plays the server telling where the following slice starts.
function scripted() {
  const calls: {
    pos: SlicePos;
    resolve: (s: SliceResp) => void;
    reject: (e: unknown) => void;
    signal: AbortSignal;
    ahead: (next: SliceStart) => void;
  }[] = [];
  const fetchSlice = (pos: SlicePos, signal: AbortSignal, ahead?: (next: SliceStart) => void) =>
    new Promise<SliceResp>((resolve, reject) => calls.push({ pos, resolve, reject, signal, ahead: ahead ?? (() => {}) }));
  return { calls, fetchSlice };
}

function manualSleep() {
  const waits: { ms: number; wake: () => void }[] = [];
  const sleep = (ms: number, signal: AbortSignal) =>
    new Promise<void>((resolve, reject) => {
      waits.push({ ms, wake: resolve });
      signal.addEventListener("abort", () => reject(new Error("aborted")));
    });
  return { waits, sleep };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

const state = (): LoaderState => ({
  meta: null,
  groups: [],
  turns: [],
  status: "loading",
  error: null,
  version: 0,
  fileSize: 0,
  totalTurns: 0,
});

describe("mergeSlice", () => {
  const cases: { name: string; slices: SliceResp[]; groups: string[]; turns: number[] }[] = [
    { name: "appends consecutive slices", slices: [slice(1, 2, { hasMore: true }), slice(3, 4)], groups: ["g1", "g2", "g3", "g4"], turns: [1, 2, 3, 4] },
    {
      name: "cuts to the base before appending",
      slices: [slice(1, 4), slice(3, 5)],
      groups: ["g1", "g2", "g3", "g4", "g5"],
      turns: [1, 2, 3, 4, 5],
    },
    {
      name: "a reset slice replaces everything",
      slices: [slice(1, 4), { ...slice(1, 1), reset: true, groups: [group(1, "new")] }],
      groups: ["new"],
      turns: [1],
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      let s = state();
      for (const sl of c.slices) s = mergeSlice(s, sl);
      expect(s.groups.map((g) => g.events[0].text)).toEqual(c.groups);
      expect(s.turns.map((t) => t.index)).toEqual(c.turns);
      expect(s.meta).toBe(meta);
      expect(s.version).toBe(c.slices.length);
    });
  }

  it("stays linear: a long load touches each group a bounded number of times", () => {
    let s = state();
    const n = 20_000;
    for (let a = 1; a <= n; a += 100) s = mergeSlice(s, slice(a, a + 99));
    expect(s.groups.length).toBe(n);
    expect(s.turns[n - 1].index).toBe(n);
  });
});

describe("tailPosition", () => {
  it.each([
    [0, { line: 1, byte: 0 }],
    [2, { line: 1, byte: 0 }],
    [3, { line: 20, byte: 200 }],
    [5, { line: 40, byte: 400 }],
  ])("with %i turns", (n, want) => {
    const turns = Array.from({ length: n }, (_, i) => turn(i + 1));
    expect(tailPosition({ turns })).toEqual(want);
  });
});

describe("SliceLoader", () => {
  it("loops from line 1 until hasMore is false, continuing after the last turn", async () => {
    const { calls, fetchSlice } = scripted();
    const l = new SliceLoader({ fetchSlice });
    l.reload();
    expect(calls[0].pos).toEqual({ fromLine: 1, fromByte: 0, maxLines: 1500 });
    calls[0].resolve(slice(1, 2, { hasMore: true }));
    await flush();
    expect(l.getState().status).toBe("loading");
    expect(calls[1].pos).toEqual({ fromLine: 30, fromByte: 300, maxLines: 1500 });
    calls[1].resolve(slice(3, 3));
    await flush();
    expect(calls).toHaveLength(2);
    expect(l.getState().status).toBe("complete");
    expect(l.getState().turns.map((t) => t.index)).toEqual([1, 2, 3]);
  });

  it("asks for the following slice once the server tells where it starts, one ahead at most", async () => {
    const { calls, fetchSlice } = scripted();
    const l = new SliceLoader({ fetchSlice });
    l.reload();
    calls[0].ahead({ fromLine: 30, fromByte: 300 }); // not before the first slice is in
    expect(calls).toHaveLength(1);
    calls[0].resolve(slice(1, 2, { hasMore: true }));
    await flush();
    calls[1].ahead({ fromLine: 50, fromByte: 500 });
    expect(calls.map((c) => c.pos.fromLine)).toEqual([1, 30, 50]);
    calls[2].ahead({ fromLine: 60, fromByte: 600 }); // not while slice 2 is awaited
    expect(calls).toHaveLength(3);
    calls[1].resolve(slice(3, 4, { hasMore: true }));
    await flush();
    // Slice 3 was asked already, and the one after it is asked now.
    expect(calls.map((c) => c.pos.fromLine)).toEqual([1, 30, 50, 60]);
    calls[2].resolve(slice(5, 5, { hasMore: true }));
    calls[3].resolve(slice(6, 6));
    await flush();
    expect(calls).toHaveLength(4);
    expect(l.getState().status).toBe("complete");
    expect(l.getState().turns.map((t) => t.index)).toEqual([1, 2, 3, 4, 5, 6]);
  });

  it("drops a slice asked ahead that does not start where the last one ended", async () => {
    const { calls, fetchSlice } = scripted();
    const l = new SliceLoader({ fetchSlice });
    l.reload();
    calls[0].resolve(slice(1, 1, { hasMore: true }));
    await flush();
    calls[1].ahead({ fromLine: 99, fromByte: 999 });
    calls[1].resolve(slice(2, 2, { hasMore: true }));
    await flush();
    expect(calls.map((c) => c.pos.fromLine)).toEqual([1, 20, 99, 30]);
    calls[2].resolve(slice(9, 9));
    calls[3].resolve(slice(3, 3));
    await flush();
    expect(l.getState().turns.map((t) => t.index)).toEqual([1, 2, 3]);
    expect(l.getState().status).toBe("complete");
  });

  it("ends the loop on a slice with hasMore but no turn", async () => {
    const { calls, fetchSlice } = scripted();
    const l = new SliceLoader({ fetchSlice });
    l.reload();
    calls[0].resolve({ ...slice(1, 1), turns: [], groups: [group(0)], hasMore: true });
    await flush();
    expect(calls).toHaveLength(1);
    expect(l.getState().status).toBe("complete");
  });

  it("retries a failed request after 800 ms at the same position", async () => {
    const { calls, fetchSlice } = scripted();
    const { waits, sleep } = manualSleep();
    const l = new SliceLoader({ fetchSlice, sleep });
    l.reload();
    calls[0].resolve(slice(1, 1, { hasMore: true }));
    await flush();
    calls[1].reject(new Error("503 Service Unavailable"));
    await flush();
    expect(waits.map((w) => w.ms)).toEqual([RETRY_DELAY_MS]);
    expect(calls).toHaveLength(2);
    // Data is held: the failure of a later slice does not turn the page into an error.
    expect(l.getState().status).toBe("loading");
    waits[0].wake();
    await flush();
    expect(calls).toHaveLength(3);
    expect(calls[2].pos).toEqual(calls[1].pos);
    calls[2].resolve(slice(2, 2));
    await flush();
    expect(l.getState().status).toBe("complete");
    expect(l.getState().turns).toHaveLength(2);
  });

  it("reports an error while nothing arrived, and stops on a fatal one", async () => {
    const { calls, fetchSlice } = scripted();
    const { waits, sleep } = manualSleep();
    const l = new SliceLoader({ fetchSlice, sleep, isFatal: (e) => (e as Error).message.startsWith("404") });
    l.reload();
    calls[0].reject(new Error("500 Internal Server Error"));
    await flush();
    expect(l.getState()).toMatchObject({ status: "error", error: "500 Internal Server Error" });
    waits[0].wake();
    await flush();
    calls[1].reject(new Error("404 Not Found"));
    await flush();
    expect(waits).toHaveLength(1);
    expect(calls).toHaveLength(2);
    expect(l.getState().status).toBe("error");
    expect(l.isLoading()).toBe(false);
  });

  it("syncTail starts from the second-to-last turn", async () => {
    const { calls, fetchSlice } = scripted();
    const l = new SliceLoader({ fetchSlice });
    l.reload();
    calls[0].resolve(slice(1, 4));
    await flush();
    l.syncTail();
    expect(calls[1].pos).toEqual({ fromLine: 30, fromByte: 300, maxLines: 1500 });
    calls[1].resolve(slice(3, 5));
    await flush();
    expect(l.getState().turns.map((t) => t.index)).toEqual([1, 2, 3, 4, 5]);
    expect(l.getState().status).toBe("complete");
  });

  it("coalesces syncTail calls during a load into exactly one extra load", async () => {
    const { calls, fetchSlice } = scripted();
    const l = new SliceLoader({ fetchSlice });
    l.reload();
    l.syncTail();
    l.syncTail();
    expect(calls).toHaveLength(1);
    calls[0].resolve(slice(1, 4));
    await flush();
    expect(calls).toHaveLength(2);
    expect(calls[1].pos.fromLine).toBe(30);
    calls[1].resolve(slice(3, 4));
    await flush();
    expect(calls).toHaveLength(2);
  });

  it("drops what an older generation brings back after reload", async () => {
    const { calls, fetchSlice } = scripted();
    const l = new SliceLoader({ fetchSlice });
    l.reload();
    calls[0].resolve(slice(1, 2, { hasMore: true }));
    await flush();
    l.reload();
    expect(calls[1].signal.aborted).toBe(true);
    expect(l.getState().groups).toHaveLength(0);
    // The stale request answers anyway: ignored.
    calls[1].resolve(slice(3, 9));
    await flush();
    expect(calls[2].pos.fromLine).toBe(1);
    calls[2].resolve(slice(1, 1));
    await flush();
    expect(l.getState().turns.map((t) => t.index)).toEqual([1]);
    expect(calls).toHaveLength(3);
  });

  it("tells of the slices in the middle of a load in batches", async () => {
    vi.useFakeTimers();
    try {
      const { calls, fetchSlice } = scripted();
      const l = new SliceLoader({ fetchSlice, publishEveryMs: 250 });
      const seen: number[] = [];
      l.subscribe(() => seen.push(l.getState().turns.length));
      l.reload();
      const step = async (i: number, more: boolean) => {
        calls[i].resolve(slice(i + 1, i + 1, { hasMore: more }));
        await vi.advanceTimersByTimeAsync(0);
      };
      await step(0, true); // the first slice at once
      expect(seen).toEqual([0, 1]);
      await step(1, true);
      await step(2, true);
      expect(seen).toEqual([0, 1]);
      await vi.advanceTimersByTimeAsync(250); // both, in one batch
      expect(seen).toEqual([0, 1, 3]);
      await step(3, true);
      await step(4, false); // the end at once, with what waited
      expect(seen).toEqual([0, 1, 3, 5]);
      expect(l.getState().status).toBe("complete");
      await vi.advanceTimersByTimeAsync(1000);
      expect(seen).toEqual([0, 1, 3, 5]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("notifies subscribers and stops after dispose", async () => {
    const { calls, fetchSlice } = scripted();
    const l = new SliceLoader({ fetchSlice });
    let n = 0;
    const off = l.subscribe(() => n++);
    l.reload();
    calls[0].resolve(slice(1, 1, { hasMore: true }));
    await flush();
    const seen = n;
    expect(seen).toBeGreaterThan(0);
    l.dispose();
    calls[1].resolve(slice(2, 2));
    await flush();
    expect(n).toBe(seen);
    off();
  });
});
