// The palette's two sections as one list for the keyboard: the sessions whose
// title, repository or branch match, then the turns whose messages hold the
// words ("in messages"). Arrow keys move through both as one list, so the
// highlight passes from the last session to the first message hit and wraps
// around at the ends.
import type { ContentHit, SearchHit } from "../../api/types";

export type PaletteEntry =
  | { section: "sessions"; key: string; hit: SearchHit }
  | { section: "messages"; key: string; hit: ContentHit };

// Entries in display order. A message hit names a turn of a session; the
// same turn is listed once even if an answer repeats it.
export function paletteEntries(sessions: readonly SearchHit[], messages: readonly ContentHit[]): PaletteEntry[] {
  const out: PaletteEntry[] = [];
  const seen = new Set<string>();
  for (const hit of sessions) {
    const key = `s:${hit.id}`;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push({ section: "sessions", key, hit });
  }
  for (const hit of messages) {
    const key = `m:${hit.id}:${hit.turnIndex}`;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push({ section: "messages", key, hit });
  }
  return out;
}

// Where choosing an entry leads: the session, or the session at the turn.
export function entryTarget(e: PaletteEntry): string {
  const path = `/sessions/${encodeURIComponent(e.hit.id)}`;
  if (e.section === "sessions" || e.hit.turnIndex <= 0) return path;
  return `${path}?turn=${e.hit.turnIndex}`;
}

// The index of the first entry of the messages section, or -1 without one.
export function messagesStart(entries: readonly PaletteEntry[]): number {
  return entries.findIndex((e) => e.section === "messages");
}
