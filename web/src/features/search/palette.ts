// State of the search palette: open or not, the typed text and the highlighted
// hit. Arrow keys wrap around the hit list; new text or new hits put the
// highlight back on the first hit. Hits of the second section ("in messages")
// arrive on their own: they move the highlight only when it sits among them,
// so keys pressed in the first section are not undone.

export interface PaletteState {
  open: boolean;
  text: string;
  active: number;
}

export type PaletteAction =
  | { type: "toggle" }
  | { type: "open" }
  | { type: "close" }
  | { type: "text"; text: string }
  | { type: "move"; delta: number; count: number }
  | { type: "point"; index: number }
  // New hits from the list's entry `from` on (0: the whole list).
  | { type: "hits"; from?: number };

export const closedPalette: PaletteState = { open: false, text: "", active: 0 };

export function paletteReducer(s: PaletteState, a: PaletteAction): PaletteState {
  switch (a.type) {
    case "toggle":
      return s.open ? closedPalette : { ...closedPalette, open: true };
    case "open":
      return s.open ? s : { ...closedPalette, open: true };
    case "close":
      return s.open ? closedPalette : s;
    case "text":
      return { ...s, text: a.text, active: 0 };
    case "move":
      if (a.count <= 0) return s.active === 0 ? s : { ...s, active: 0 };
      return { ...s, active: (((s.active + a.delta) % a.count) + a.count) % a.count };
    case "point":
      return a.index === s.active ? s : { ...s, active: a.index };
    case "hits":
      return s.active === 0 || s.active < (a.from ?? 0) ? s : { ...s, active: 0 };
  }
}

// Ctrl+K, or ⌘+K on a Mac keyboard.
export function isPaletteKey(e: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey">): boolean {
  return (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === "k";
}
