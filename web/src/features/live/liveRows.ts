// The groups the page adds below the transcript while a message is on its way:
// the message just sent, and the answer as it streams (or a "responding"
// placeholder until its first text). Each gives way as soon as the transcript
// shows the real thing, so that a finished reply looks exactly like a reload.
import type { SemanticGroup, TurnMeta } from "../../api/types";
import type { ClientGroup } from "../detail/model";
import { visibleEvents, type StreamState } from "./stream";

export interface PendingMessage {
  text: string;
  // ISO time of the send.
  time: string;
  turnIndex: number;
  // How many turns the transcript had when the message was sent.
  turnsAtSend: number;
}

export interface LiveInput {
  state: string;
  // The turn the conversation last reported (0 when none).
  turnIndex: number;
  stream: StreamState;
  pending: PendingMessage | null;
  // The highest turn whose reply the transcript has shown; its live rows
  // never come back (not even while the page reloads the transcript).
  confirmedTurn: number;
  // 1…3 dots after the placeholder text.
  dots: number;
  // The placeholder's text ("AI 正在回应" in the page's language).
  waitingLabel: string;
}

export interface TranscriptView {
  groups: readonly SemanticGroup[];
  turns: readonly TurnMeta[];
}

// The transcript already holds the reply of `turn` (or of a later turn: the
// program may have recorded something of its own before the message).
// Groups come in turn order, so only the tail is looked at.
export function transcriptHasReply(t: TranscriptView, turn: number): boolean {
  for (let i = t.groups.length - 1; i >= 0; i--) {
    const g = t.groups[i];
    if (g.turnIndex < turn) return false;
    if (g.kind === "assistant") return true;
  }
  return false;
}

// Latches what the transcript has confirmed: the sent message once the
// transcript has a new turn, the reply once its assistant group is there.
export function settle(
  live: Pick<LiveInput, "pending" | "turnIndex" | "confirmedTurn">,
  t: TranscriptView,
): { pending: PendingMessage | null; confirmedTurn: number } {
  const pending = live.pending && t.turns.length > live.pending.turnsAtSend ? null : live.pending;
  const confirmedTurn =
    live.turnIndex > live.confirmedTurn && transcriptHasReply(t, live.turnIndex) ? live.turnIndex : live.confirmedTurn;
  return { pending, confirmedTurn };
}

export function buildLiveGroups(live: LiveInput, t: TranscriptView): ClientGroup[] {
  const out: ClientGroup[] = [];
  const p = live.pending;
  if (p && t.turns.length <= p.turnsAtSend) {
    out.push({
      kind: "user",
      turnIndex: p.turnIndex,
      events: [{ kind: "user", timestamp: p.time, text: p.text }],
      tokenDelta: 0,
      live: "pending-user",
    });
  }
  const turn = live.turnIndex;
  if (turn <= 0 || turn <= live.confirmedTurn || transcriptHasReply(t, turn)) return out;
  const shown = visibleEvents(live.stream);
  if (shown.length === 0 && live.state !== "running") return out;
  const timestamp = p?.time ?? "";
  if (shown.length > 0) {
    out.push({
      kind: "assistant",
      turnIndex: turn,
      events: shown.map((e) => ({ kind: e.kind, timestamp, text: e.text })),
      tokenDelta: 0,
      live: "streaming",
    });
  } else {
    out.push({
      kind: "assistant",
      turnIndex: turn,
      events: [{ kind: "assistant", timestamp, text: live.waitingLabel + "·".repeat(live.dots) }],
      tokenDelta: 0,
      live: "waiting",
    });
  }
  return out;
}
