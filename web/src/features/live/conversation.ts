// The live conversation of one detail view: sends messages, follows the
// session's frames, streams the answer and decides which optimistic groups
// the timeline shows. Plain TypeScript; the view reads it through
// subscribe/getSnapshot.
import { ApiError } from "../../api/http";
import type { MessageRequest, PermissionMode } from "../../api/types";
import type { LoaderHandle } from "../detail/loaderHandle";
import type { ClientGroup } from "../detail/model";
import { buildLiveGroups, settle, type PendingMessage } from "./liveRows";
import type { FrameSink, Timers } from "./socket";
import { emptyStream, reduceStream, type StreamState } from "./stream";

export interface LiveSnapshot {
  // "none" at first, then whatever a status frame says ("idle", "running",
  // "closed", …), "error" after a failed send, "closed" when the socket gave up.
  state: string;
  // Shown above the composer; "" when none.
  error: string;
  running: boolean;
  liveGroups: ClientGroup[];
}

// The socket as the conversation sees it.
export interface SocketControl {
  open(): void;
  ensureOpen(): void;
  dispose(): void;
}

export interface ConversationDeps {
  sessionId: string;
  loader: Pick<LoaderHandle, "getState" | "syncTail">;
  socket: (sink: FrameSink) => SocketControl;
  postMessage: (id: string, req: MessageRequest) => Promise<unknown>;
  postInterrupt: (id: string) => Promise<unknown>;
  track: (name: string, data: Record<string, string>) => void;
  waitingLabel: () => string;
  timers: Timers;
  // Runs `fn` once before the next paint and returns a cancel. Streamed
  // deltas arrive far faster than frames: the page hears of them at most
  // once per frame. Without it every delta is published at once.
  frame?: (fn: () => void) => () => void;
  now?: () => Date;
}

export const dotsPeriodMs = 450;

// The message of a refused send.
export function sendErrorMessage(e: unknown): string {
  if (e instanceof ApiError) {
    if (e.serverMessage) return e.serverMessage;
    if (e.status > 0) return String(e.status);
  }
  return "send failed";
}

export class LiveClient {
  private state = "none";
  private error = "";
  private turnIndex = 0;
  private confirmedTurn = 0;
  private stream: StreamState = emptyStream;
  private pending: PendingMessage | null = null;
  private dots = 1;
  private dotsTimer: unknown = null;
  private socket: SocketControl | null = null;
  private disposed = false;
  private cancelFrame: (() => void) | null = null;
  private listeners = new Set<() => void>();
  private snap: LiveSnapshot = { state: "none", error: "", running: false, liveGroups: [] };

  constructor(private readonly deps: ConversationDeps) {}

  start(): void {
    if (this.socket || this.disposed) return;
    this.socket = this.deps.socket({
      raw: (payload) => {
        const next = reduceStream(this.stream, payload);
        if (next === this.stream) return;
        this.stream = next;
        this.changedSoon();
      },
      status: (s) => this.set({ state: s }),
      error: (message) => this.set({ error: message }),
      turn: (n) => {
        if (n !== this.turnIndex) this.set({ turnIndex: n });
      },
      syncTail: () => this.deps.loader.syncTail(),
      closed: () => this.set({ state: "closed" }),
      awaitingReply: () => this.pending !== null || this.state === "running",
    });
    this.socket.open();
    this.changed();
  }

  dispose(): void {
    this.disposed = true;
    this.cancelFrame?.();
    this.cancelFrame = null;
    this.stopDots();
    this.socket?.dispose();
    this.socket = null;
    this.listeners.clear();
  }

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  getSnapshot = (): LiveSnapshot => this.snap;

  // The transcript changed: recompute what is shown.
  refresh(): void {
    this.changed();
  }

  // Sends a message. Returns false when there is nothing to send or a reply
  // is still running.
  send(text: string, mode: PermissionMode): boolean {
    const body = text.trim();
    if (!body || this.disposed || this.state === "running") return false;
    const { turns } = this.deps.loader.getState();
    const last = turns[turns.length - 1];
    const turnIndex = (last ? last.index : 0) + 1;
    const now = this.deps.now?.() ?? new Date();
    this.stream = emptyStream;
    this.pending = { text: body, time: now.toISOString(), turnIndex, turnsAtSend: turns.length };
    this.error = "";
    this.state = "running";
    this.turnIndex = turnIndex;
    this.changed();
    this.deps.track("conversation.continued", { mode });
    this.deps
      .postMessage(this.deps.sessionId, { text: body, mode, model: "", turnIndex })
      .catch((e: unknown) => {
        if (!this.disposed) this.set({ state: "error", error: sendErrorMessage(e) });
      });
    this.socket?.ensureOpen();
    return true;
  }

  interrupt(mode: PermissionMode): void {
    if (this.disposed) return;
    this.deps.track("conversation.interrupted", { mode });
    this.deps.postInterrupt(this.deps.sessionId).catch(() => {});
  }

  private set(p: Partial<{ state: string; error: string; turnIndex: number }>): void {
    if (this.disposed) return;
    if (p.state !== undefined) this.state = p.state;
    if (p.error !== undefined) this.error = p.error;
    if (p.turnIndex !== undefined) this.turnIndex = p.turnIndex;
    this.changed();
  }

  private changedSoon(): void {
    const frame = this.deps.frame;
    if (!frame) return this.changed();
    if (this.cancelFrame || this.disposed) return;
    this.cancelFrame = frame(() => {
      this.cancelFrame = null;
      this.changed();
    });
  }

  private changed(): void {
    if (this.disposed) return;
    // Whatever a scheduled frame would publish goes out now.
    this.cancelFrame?.();
    this.cancelFrame = null;
    const { groups, turns } = this.deps.loader.getState();
    const t = { groups, turns };
    const s = settle({ pending: this.pending, turnIndex: this.turnIndex, confirmedTurn: this.confirmedTurn }, t);
    this.pending = s.pending;
    this.confirmedTurn = s.confirmedTurn;
    const liveGroups = buildLiveGroups(
      {
        state: this.state,
        turnIndex: this.turnIndex,
        confirmedTurn: this.confirmedTurn,
        stream: this.stream,
        pending: this.pending,
        dots: this.dots,
        waitingLabel: this.deps.waitingLabel(),
      },
      t,
    );
    const waiting = liveGroups.some((g) => g.live === "waiting");
    if (waiting) this.startDots();
    else this.stopDots();
    const prev = this.snap;
    const running = this.state === "running";
    if (
      prev.state === this.state &&
      prev.error === this.error &&
      prev.running === running &&
      sameGroups(prev.liveGroups, liveGroups)
    ) {
      return;
    }
    this.snap = { state: this.state, error: this.error, running, liveGroups };
    for (const fn of [...this.listeners]) fn();
  }

  private startDots(): void {
    if (this.dotsTimer !== null) return;
    this.dotsTimer = this.deps.timers.setTimeout(() => {
      this.dotsTimer = null;
      this.dots = (this.dots % 3) + 1;
      this.changed();
    }, dotsPeriodMs);
  }

  private stopDots(): void {
    if (this.dotsTimer !== null) this.deps.timers.clearTimeout(this.dotsTimer);
    this.dotsTimer = null;
    this.dots = 1;
  }
}

// Cheap equality for the few live groups, so an unchanged transcript does not
// re-render the timeline.
function sameGroups(a: ClientGroup[], b: ClientGroup[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i];
    const y = b[i];
    if (x.live !== y.live || x.turnIndex !== y.turnIndex || x.events.length !== y.events.length) return false;
    for (let j = 0; j < x.events.length; j++) {
      if (x.events[j].text !== y.events[j].text || x.events[j].kind !== y.events[j].kind) return false;
    }
  }
  return true;
}
