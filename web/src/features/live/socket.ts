// The session's frame socket: one per detail view. It parses frames, hands
// them to the conversation, folds bursts of "transcript changed" frames into
// one tail sync, and reconnects with back-off when the connection drops.
import type { Frame } from "../../api/types";

// The part of a browser WebSocket this client uses.
export interface SocketLike {
  readonly readyState: number;
  onopen: ((ev: Event) => void) | null;
  onmessage: ((ev: MessageEvent) => void) | null;
  onclose: ((ev: CloseEvent) => void) | null;
  onerror: ((ev: Event) => void) | null;
  close(): void;
}

export type Connect = (url: string) => SocketLike;

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const browserTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof globalThis.setTimeout>),
};

export const browserConnect: Connect = (url) => new WebSocket(url);

// What the conversation does with the frames.
export interface FrameSink {
  raw(payload: unknown): void;
  status(state: string): void;
  error(message: string): void;
  // The turn the conversation reported (always > 0).
  turn(index: number): void;
  syncTail(): void;
  // The reconnect budget is spent.
  closed(): void;
  // A message of this page may still be on its way into the transcript.
  awaitingReply(): boolean;
}

export const syncDelayMs = 250;
export const maxReconnects = 6;

// Delay before the reconnect that follows `attempt` earlier failed ones.
export function reconnectDelay(attempt: number): number {
  return Math.min(1000 * 2 ** attempt, 10_000);
}

const CONNECTING = 0;
const OPEN = 1;

export class FrameSocket {
  private ws: SocketLike | null = null;
  private attempts = 0;
  private opened = false;
  private reconnectTimer: unknown = null;
  private syncTimer: unknown = null;
  private disposed = false;

  constructor(
    private readonly url: string,
    private readonly sink: FrameSink,
    private readonly connect: Connect = browserConnect,
    private readonly timers: Timers = browserTimers,
  ) {}

  open(): void {
    if (this.disposed || this.ws) return;
    this.cancelReconnect();
    let ws: SocketLike;
    try {
      ws = this.connect(this.url);
    } catch {
      this.ws = null;
      this.onClose();
      return;
    }
    this.ws = ws;
    ws.onopen = () => {
      this.attempts = 0;
      // Frames may have been missed while the connection was down (or
      // before it first came up, right after a send).
      if (this.opened || this.sink.awaitingReply()) this.scheduleSync();
      this.opened = true;
    };
    ws.onmessage = (ev) => this.handle(ev.data);
    ws.onerror = () => {};
    ws.onclose = () => {
      if (this.ws !== ws) return;
      this.ws = null;
      this.onClose();
    };
  }

  // Before a send: a socket that is down (or gave up) is opened again at once
  // with a fresh budget.
  ensureOpen(): void {
    if (this.disposed) return;
    const rs = this.ws?.readyState;
    if (rs === CONNECTING || rs === OPEN) return;
    this.detach();
    this.attempts = 0;
    this.open();
  }

  dispose(): void {
    this.disposed = true;
    this.cancelReconnect();
    if (this.syncTimer !== null) this.timers.clearTimeout(this.syncTimer);
    this.syncTimer = null;
    this.detach();
  }

  private detach(): void {
    const ws = this.ws;
    this.ws = null;
    if (!ws) return;
    ws.onopen = ws.onmessage = ws.onclose = ws.onerror = null;
    try {
      ws.close();
    } catch {
      // already closed
    }
  }

  private onClose(): void {
    if (this.disposed) return;
    if (this.attempts >= maxReconnects) {
      this.sink.closed();
      return;
    }
    const delay = reconnectDelay(this.attempts);
    this.attempts++;
    this.reconnectTimer = this.timers.setTimeout(() => {
      this.reconnectTimer = null;
      this.open();
    }, delay);
  }

  private cancelReconnect(): void {
    if (this.reconnectTimer !== null) this.timers.clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
  }

  private scheduleSync(): void {
    if (this.syncTimer !== null) return;
    this.syncTimer = this.timers.setTimeout(() => {
      this.syncTimer = null;
      this.sink.syncTail();
    }, syncDelayMs);
  }

  private handle(data: unknown): void {
    if (this.disposed || typeof data !== "string") return;
    let f: Frame;
    try {
      f = JSON.parse(data) as Frame;
    } catch {
      return;
    }
    if (typeof f !== "object" || f === null) return;
    if (typeof f.turnIndex === "number" && f.turnIndex > 0) this.sink.turn(f.turnIndex);
    switch (f.frameKind) {
      case "raw":
        this.sink.raw(f.raw);
        break;
      case "changed":
        this.scheduleSync();
        break;
      case "status":
        if (typeof f.state === "string" && f.state) this.sink.status(f.state);
        break;
      case "error":
        this.sink.error(typeof f.message === "string" && f.message ? f.message : "error");
        break;
      case "done":
        if (this.syncTimer !== null) this.timers.clearTimeout(this.syncTimer);
        this.syncTimer = null;
        this.sink.syncTail();
        break;
    }
  }
}
