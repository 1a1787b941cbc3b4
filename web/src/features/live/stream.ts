// The answer as it streams: each `raw` frame carries one output line of the
// `claude` program, and the partial-message events among them build up the
// text and thinking blocks of the reply before the transcript has them.

export type LiveEventKind = "assistant" | "thinking";

export interface LiveEvent {
  kind: LiveEventKind;
  text: string;
}

export interface StreamState {
  events: LiveEvent[];
  // The block being filled by deltas; -1 when none.
  current: number;
  // The last reply finished (a `result` line was seen).
  ended: boolean;
}

export const emptyStream: StreamState = { events: [], current: -1, ended: false };

type Obj = Record<string, unknown>;

function obj(v: unknown): Obj | null {
  return typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Obj) : null;
}

function str(v: unknown): string | null {
  return typeof v === "string" ? v : null;
}

// Applies one output line (already parsed). Returns the same object when
// nothing changed, so callers can skip re-rendering.
export function reduceStream(s: StreamState, payload: unknown): StreamState {
  const p = obj(payload);
  if (!p) return s;
  if (p.type === "result") {
    const text = str(p.result);
    const last = s.events[s.events.length - 1];
    const events = text && text !== last?.text ? [...s.events, { kind: "assistant" as const, text }] : s.events;
    return { ...s, events, ended: true };
  }
  if (p.type !== "stream_event") return s;
  const ev = obj(p.event);
  if (!ev) return s;
  switch (ev.type) {
    case "message_start":
      // A reply of several model calls keeps what it streamed so far; only a
      // new reply after a finished one starts over.
      return s.ended ? { events: [], current: -1, ended: false } : s;
    case "content_block_start": {
      const type = obj(ev.content_block)?.type;
      if (type === "text" || type === "thinking") {
        const kind: LiveEventKind = type === "text" ? "assistant" : "thinking";
        return { ...s, events: [...s.events, { kind, text: "" }], current: s.events.length };
      }
      return s.current === -1 ? s : { ...s, current: -1 };
    }
    case "content_block_delta": {
      const target = s.events[s.current];
      const delta = obj(ev.delta);
      if (!target || !delta) return s;
      const piece =
        delta.type === "text_delta" ? str(delta.text) : delta.type === "thinking_delta" ? str(delta.thinking) : null;
      if (!piece) return s;
      const events = s.events.slice();
      events[s.current] = { ...target, text: target.text + piece };
      return { ...s, events };
    }
    case "content_block_stop":
      return s.current === -1 ? s : { ...s, current: -1 };
    default:
      return s;
  }
}

// Only events that have some text are shown.
export function visibleEvents(s: StreamState): LiveEvent[] {
  return s.events.filter((e) => e.text !== "");
}
