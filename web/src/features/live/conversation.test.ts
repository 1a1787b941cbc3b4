import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../api/http";
import type { SemanticGroup, TurnMeta } from "../../api/types";
import type { LoaderState } from "../detail/loaderHandle";
import { LiveClient, sendErrorMessage } from "./conversation";
import type { FrameSink } from "./socket";

const turn = (index: number) => ({ index }) as TurnMeta;
const group = (kind: SemanticGroup["kind"], turnIndex: number, text: string = kind): SemanticGroup => ({
  kind,
  turnIndex,
  events: [{ kind: kind === "assistant" ? "assistant" : "user", timestamp: "", text }],
  tokenDelta: 0,
});
const se = (event: unknown) => ({ type: "stream_event", event });
const textBlock = se({ type: "content_block_start", content_block: { type: "text" } });
const delta = (text: string) => se({ type: "content_block_delta", delta: { type: "text_delta", text } });

const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

function setup(
  turns: number[] = [1, 2],
  post: () => Promise<unknown> = () => Promise.resolve({ state: "running" }),
  frame?: (fn: () => void) => () => void,
) {
  const state: LoaderState = {
    meta: null,
    groups: turns.flatMap((n) => [group("user", n), group("assistant", n)]),
    turns: turns.map(turn),
    status: "complete",
    error: null,
    version: 1,
    fileSize: 0,
    totalTurns: turns.length,
  };
  let sink: FrameSink | null = null;
  const socket = { open: vi.fn(), ensureOpen: vi.fn(), dispose: vi.fn() };
  const deps = {
    sessionId: "s1",
    loader: { getState: () => state, syncTail: vi.fn() },
    socket: (s: FrameSink) => {
      sink = s;
      return socket;
    },
    postMessage: vi.fn(post),
    postInterrupt: vi.fn(() => Promise.reject(new Error("ignored"))),
    track: vi.fn(),
    waitingLabel: () => "AI 正在回应",
    timers: {
      setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms),
      clearTimeout: (h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>),
    },
    now: () => new Date("2026-01-02T03:04:05Z"),
    frame,
  };
  const c = new LiveClient(deps);
  c.start();
  // The transcript as the loader would read it after the reply.
  const transcript = (groups: SemanticGroup[], more: number[]) => {
    state.groups = [...state.groups, ...groups];
    state.turns = [...state.turns, ...more.map(turn)];
    c.refresh();
  };
  // The live rows as kind/text pairs.
  const live = () => c.getSnapshot().liveGroups.map((g) => `${g.live}#${g.turnIndex}:${g.events.map((e) => e.text).join("|")}`);
  return { c, deps, socket, state, sink: () => sink!, transcript, live };
}

describe("live conversation", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each<[string, number[], number]>([
    ["no turns yet", [], 1],
    ["after turn 2", [1, 2], 3],
    ["after the last known index", [1, 2, 7], 8],
  ])("sends with the next turn index: %s", async (_n, turns, want) => {
    const { c, deps, socket, live, sink } = setup(turns);
    expect(c.send("  hello \n", "plan")).toBe(true);
    expect(deps.postMessage).toHaveBeenCalledWith("s1", { text: "hello", mode: "plan", model: "", turnIndex: want });
    expect(deps.track).toHaveBeenCalledWith("conversation.continued", { mode: "plan" });
    expect(socket.ensureOpen).toHaveBeenCalled();
    expect(sink().awaitingReply()).toBe(true);
    expect(c.getSnapshot()).toMatchObject({ state: "running", running: true, error: "" });
    expect(live()).toEqual([`pending-user#${want}:hello`, `waiting#${want}:AI 正在回应·`]);
    expect(c.getSnapshot().liveGroups[0].events[0].timestamp).toBe("2026-01-02T03:04:05.000Z");
  });

  it("sends nothing blank, and nothing while a reply runs", () => {
    const { c, deps, sink } = setup();
    expect(sink().awaitingReply()).toBe(false);
    expect(c.send("   ", "default")).toBe(false);
    sink().status("running");
    expect(c.send("hi", "default")).toBe(false);
    expect(deps.postMessage).not.toHaveBeenCalled();
  });

  it.each<[string, unknown, string]>([
    ["the server's message", new ApiError(400, "400 Bad Request", "workspace not on this machine: /x"), "workspace not on this machine: /x"],
    ["the status code without one", new ApiError(502, "502 Bad Gateway"), "502"],
    ["a network failure", new ApiError(0, "network error"), "send failed"],
    ["anything else", new Error("x"), "send failed"],
  ])("a failed send shows %s", async (_n, err, want) => {
    expect(sendErrorMessage(err)).toBe(want);
    const { c, live } = setup([1], () => Promise.reject(err));
    c.send("hi", "default");
    await flush();
    expect(c.getSnapshot()).toMatchObject({ state: "error", error: want, running: false });
    expect(live()).toEqual(["pending-user#2:hi"]);
    // the next send clears it
    c.send("again", "default");
    expect(c.getSnapshot().error).toBe("");
  });

  it("cycles the placeholder dots every 450 ms while waiting", () => {
    const { c, live, sink } = setup();
    c.send("hi", "default");
    const seen = [live()[1]];
    for (let i = 0; i < 3; i++) {
      vi.advanceTimersByTime(450);
      seen.push(live()[1]);
    }
    expect(seen).toEqual(["waiting#3:AI 正在回应·", "waiting#3:AI 正在回应··", "waiting#3:AI 正在回应···", "waiting#3:AI 正在回应·"]);
    sink().raw(textBlock);
    sink().raw(delta("Hi"));
    expect(live()).toEqual(["pending-user#3:hi", "streaming#3:Hi"]);
    expect(vi.getTimerCount()).toBe(0);
  });

  // The whole reply, with the transcript catching up in between: at the end
  // the page shows exactly what a reload shows.
  it("lets the live rows give way to the transcript", () => {
    const { c, deps, sink, transcript, live, state } = setup();
    c.send("hi", "default");
    sink().turn(3);
    sink().status("running");
    sink().raw(se({ type: "message_start" }));
    sink().raw(textBlock);
    sink().raw(delta("echo: "));
    expect(live()).toEqual(["pending-user#3:hi", "streaming#3:echo: "]);
    // the user record reached the transcript first
    transcript([group("user", 3, "hi")], [3]);
    expect(live()).toEqual(["streaming#3:echo: "]);
    sink().raw(delta("hi"));
    sink().raw({ type: "result", result: "echo: hi" });
    sink().status("idle");
    sink().syncTail();
    expect(deps.loader.syncTail).toHaveBeenCalledTimes(1);
    expect(live()).toEqual(["streaming#3:echo: hi"]);
    expect(c.getSnapshot().running).toBe(false);
    transcript([group("assistant", 3, "echo: hi")], []);
    expect(live()).toEqual([]);
    // a reload of the transcript does not bring them back while it loads
    const full = { groups: state.groups, turns: state.turns };
    state.groups = [];
    state.turns = [];
    c.refresh();
    expect(live()).toEqual([]);
    state.groups = full.groups;
    state.turns = full.turns;
    c.refresh();
    expect(live()).toEqual([]);
  });

  type Ctx = ReturnType<typeof setup>;
  it.each<[string, (x: Ctx) => void, string[]]>([
    ["an idle conversation with nothing streamed shows no reply row", (x) => x.sink().status("idle"), ["pending-user#3:hi"]],
    [
      "a reply recorded under a later turn still replaces the live rows",
      (x) => x.transcript([group("user", 3), group("user", 4), group("assistant", 4)], [3, 4]),
      [],
    ],
    [
      "the user record alone keeps the placeholder",
      (x) => x.transcript([group("user", 3)], [3]),
      ["waiting#3:AI 正在回应·"],
    ],
  ])("%s", (_name, act, want) => {
    const x = setup();
    x.c.send("hi", "default");
    act(x);
    expect(x.live()).toEqual(want);
  });

  it("keeps the last frame's turn, error frames and the closed state", () => {
    const { c, sink, live } = setup();
    sink().turn(5);
    sink().status("running");
    expect(live()).toEqual(["waiting#5:AI 正在回应·"]);
    sink().error("boom");
    expect(c.getSnapshot().error).toBe("boom");
    sink().closed();
    expect(c.getSnapshot()).toMatchObject({ state: "closed", running: false });
    expect(live()).toEqual([]);
  });

  it("interrupts and ignores the result", async () => {
    const { c, deps } = setup();
    c.interrupt("acceptEdits");
    await flush();
    expect(deps.postInterrupt).toHaveBeenCalledWith("s1");
    expect(deps.track).toHaveBeenCalledWith("conversation.interrupted", { mode: "acceptEdits" });
  });

  it("notifies only on change and stops everything on dispose", () => {
    const { c, socket, sink } = setup();
    const fn = vi.fn();
    c.subscribe(fn);
    sink().raw({ type: "system" });
    c.refresh();
    expect(fn).not.toHaveBeenCalled();
    c.send("hi", "default");
    expect(fn).toHaveBeenCalledTimes(1);
    c.dispose();
    expect(socket.dispose).toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
    sink().status("idle");
    expect(fn).toHaveBeenCalledTimes(1);
  });

  it("publishes streamed deltas at most once per frame, other news at once", () => {
    const frames: (() => void)[] = [];
    const cancelled = vi.fn();
    const frame = (fn: () => void) => {
      frames.push(fn);
      return cancelled;
    };
    const { c, sink, live } = setup([1, 2], undefined, frame);
    c.send("go", "default");
    sink().turn(3);
    const fn = vi.fn();
    c.subscribe(fn);
    sink().raw(textBlock);
    for (const piece of ["a", "b", "c"]) sink().raw(delta(piece));
    expect(fn).not.toHaveBeenCalled();
    expect(frames).toHaveLength(1);
    frames[0]();
    expect(fn).toHaveBeenCalledTimes(1);
    expect(live()).toEqual(["pending-user#3:go", "streaming#3:abc"]);

    // A status frame does not wait for the scheduled frame: it publishes
    // the deltas too, and the frame is dropped.
    sink().raw(delta("d"));
    expect(frames).toHaveLength(2);
    sink().status("idle");
    expect(cancelled).toHaveBeenCalledTimes(1);
    expect(fn).toHaveBeenCalledTimes(2);
    expect(live()).toEqual(["pending-user#3:go", "streaming#3:abcd"]);

    sink().raw(delta("e"));
    c.dispose();
    expect(cancelled).toHaveBeenCalledTimes(2);
  });
});
