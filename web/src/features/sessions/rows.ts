// From the server's list to the rows the list view draws: the local toggles
// first, then the favourites section ahead of the whole list.
import type { Annotation, AnnotationMap, SessionCard } from "../../api/types";

export interface Toggles {
  starredOnly: boolean;
  withAgents: boolean;
}

export type Section = "favourites" | "all";

export type Row =
  | { kind: "header"; section: Section; count: number; key: string }
  | { kind: "session"; section: Section; session: SessionCard; key: string };

export function isStarred(ann: AnnotationMap | undefined, id: string): boolean {
  return ann?.[id]?.starred === true;
}

export function applyToggles(sessions: readonly SessionCard[], ann: AnnotationMap | undefined, tg: Toggles): SessionCard[] {
  return sessions.filter((s) => (!tg.starredOnly || isStarred(ann, s.id)) && (!tg.withAgents || s.subagentCount > 0));
}

// Unless only starred sessions are shown, the starred ones come first under
// their own header and appear again in the whole list below it. Without any
// starred session there are no headers at all.
export function buildRows(shown: readonly SessionCard[], ann: AnnotationMap | undefined, starredOnly: boolean): Row[] {
  const all = (s: SessionCard): Row => ({ kind: "session", section: "all", session: s, key: `a:${s.id}` });
  const favs = starredOnly ? [] : shown.filter((s) => isStarred(ann, s.id));
  if (favs.length === 0) return shown.map(all);
  return [
    { kind: "header", section: "favourites", count: favs.length, key: "h:favourites" },
    ...favs.map((s): Row => ({ kind: "session", section: "favourites", session: s, key: `f:${s.id}` })),
    { kind: "header", section: "all", count: shown.length, key: "h:all" },
    ...shown.map(all),
  ];
}

// The annotation cache after a star toggle, before the server has answered.
export function withStarred(ann: AnnotationMap | undefined, id: string, starred: boolean): AnnotationMap {
  const prev: Annotation = ann?.[id] ?? { starred: false, tags: null, note: "", updatedAt: "" };
  return { ...ann, [id]: { ...prev, starred } };
}
