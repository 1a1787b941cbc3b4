import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FrameSocket, reconnectDelay, type FrameSink, type SocketLike } from "./socket";

class FakeSocket implements SocketLike {
  readyState = 0;
  onopen: SocketLike["onopen"] = null;
  onmessage: SocketLike["onmessage"] = null;
  onclose: SocketLike["onclose"] = null;
  onerror: SocketLike["onerror"] = null;
  closed = false;
  constructor(readonly url: string) {}
  close() {
    this.closed = true;
    this.readyState = 3;
  }
  serverOpen() {
    this.readyState = 1;
    this.onopen?.(new Event("open"));
  }
  serverClose() {
    this.readyState = 3;
    this.onerror?.(new Event("error"));
    this.onclose?.({} as CloseEvent);
  }
  send(frame: unknown) {
    this.onmessage?.({ data: typeof frame === "string" ? frame : JSON.stringify(frame) } as MessageEvent);
  }
}

function setup(awaiting = false) {
  const sockets: FakeSocket[] = [];
  const calls: string[] = [];
  const sink: FrameSink = {
    raw: (p) => calls.push(`raw:${JSON.stringify(p)}`),
    status: (s) => calls.push(`status:${s}`),
    error: (m) => calls.push(`error:${m}`),
    turn: (n) => calls.push(`turn:${n}`),
    syncTail: () => calls.push(`sync@${Date.now()}`),
    closed: () => calls.push(`closed@${Date.now()}`),
    awaitingReply: () => awaiting,
  };
  const timers = {
    setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms),
    clearTimeout: (h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>),
  };
  const fs = new FrameSocket(
    "ws://h/api/sessions/s/ws",
    sink,
    (url) => {
      const s = new FakeSocket(url);
      sockets.push(s);
      return s;
    },
    timers,
  );
  const last = () => sockets[sockets.length - 1];
  return { fs, sockets, calls, last };
}

describe("frame socket", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(0);
  });
  afterEach(() => vi.useRealTimers());

  it.each([1000, 2000, 4000, 8000, 10000, 10000, 10000].map((ms, i) => [i, ms]))(
    "waits %i earlier failures → %i ms",
    (attempt, ms) => expect(reconnectDelay(attempt)).toBe(ms),
  );

  it.each<[string, unknown[], string[]]>([
    ["raw goes to the reducer", [{ frameKind: "raw", raw: { type: "x" } }], ["raw:{\"type\":\"x\"}"]],
    ["status takes the state", [{ frameKind: "status", state: "running", turnIndex: 4 }], ["turn:4", "status:running"]],
    ["status without state is ignored", [{ frameKind: "status" }], []],
    ["error keeps its message", [{ frameKind: "error", message: "boom" }, { frameKind: "error" }], ["error:boom", "error:error"]],
    ["turn 0 or non-numbers are not remembered", [{ frameKind: "session", turnIndex: 0 }, { frameKind: "session", turnIndex: "3" }], []],
    ["unparsable and non-object frames are ignored", ["{oops", "null", "42"], []],
  ])("%s", (_name, frames, want) => {
    const { fs, calls, last } = setup();
    fs.open();
    last().serverOpen();
    for (const f of frames) last().send(f);
    expect(calls).toEqual(want);
  });

  it("folds changed frames within 250 ms into one sync", () => {
    const { fs, calls, last } = setup();
    fs.open();
    last().serverOpen();
    last().send({ frameKind: "changed" });
    vi.advanceTimersByTime(100);
    last().send({ frameKind: "changed" });
    vi.advanceTimersByTime(100);
    last().send({ frameKind: "changed" });
    vi.advanceTimersByTime(1000);
    expect(calls).toEqual(["sync@250"]);
  });

  it("runs a scheduled sync at once, and only once, on done", () => {
    const { fs, calls, last } = setup();
    fs.open();
    last().serverOpen();
    last().send({ frameKind: "changed", turnIndex: 2 });
    vi.advanceTimersByTime(100);
    last().send({ frameKind: "done", turnIndex: 2 });
    vi.advanceTimersByTime(1000);
    expect(calls).toEqual(["turn:2", "turn:2", "sync@100"]);
  });

  it("reconnects with back-off and gives up after six failed attempts", () => {
    const { fs, sockets, calls, last } = setup();
    fs.open();
    last().serverOpen();
    last().serverClose();
    const opens: number[] = [];
    for (let i = 0; i < 6; i++) {
      const n = sockets.length;
      vi.advanceTimersToNextTimer();
      expect(sockets.length).toBe(n + 1);
      opens.push(Date.now());
      last().serverClose();
    }
    expect(opens).toEqual([1000, 3000, 7000, 15000, 25000, 35000]);
    expect(calls).toEqual(["closed@35000"]);
    vi.advanceTimersByTime(60_000);
    expect(sockets.length).toBe(7);
  });

  it("resets the budget on open and syncs after a reconnect", () => {
    const { fs, sockets, calls, last } = setup();
    fs.open();
    last().serverOpen();
    last().serverClose();
    vi.advanceTimersByTime(1000);
    last().serverClose();
    vi.advanceTimersByTime(2000);
    last().serverOpen(); // third socket, at 3000 ms
    expect(calls).toEqual([]);
    vi.advanceTimersByTime(250);
    expect(calls).toEqual(["sync@3250"]);
    last().serverClose();
    vi.advanceTimersByTime(999);
    expect(sockets.length).toBe(3);
    vi.advanceTimersByTime(1); // the first delay again
    expect(sockets.length).toBe(4);
  });

  it.each([
    [false, []],
    [true, ["sync@250"]],
  ])("syncs on the first open only while a reply is awaited (%s)", (awaiting, want) => {
    const { fs, calls, last } = setup(awaiting);
    fs.open();
    last().serverOpen();
    vi.advanceTimersByTime(1000);
    expect(calls).toEqual(want);
  });

  it("opens again at once on ensureOpen after giving up", () => {
    const { fs, sockets, calls, last } = setup();
    fs.open();
    for (let i = 0; i < 7; i++) {
      last().serverClose();
      vi.advanceTimersToNextTimer();
    }
    expect(calls.at(-1)).toMatch(/^closed/);
    const n = sockets.length;
    fs.ensureOpen();
    expect(sockets.length).toBe(n + 1);
    fs.ensureOpen(); // connecting: nothing more
    expect(sockets.length).toBe(n + 1);
  });

  it("closes the socket and cancels every timer when the view goes", () => {
    const { fs, sockets, calls, last } = setup();
    fs.open();
    last().serverOpen();
    last().send({ frameKind: "changed" });
    const first = last();
    fs.dispose();
    expect(first.closed).toBe(true);
    first.serverClose();
    vi.advanceTimersByTime(60_000);
    expect(sockets.length).toBe(1);
    expect(calls).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });
});
