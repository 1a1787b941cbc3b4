// Stored pane widths: the outline and the side panel keep their dragged
// width in local storage, clamped to their range.
import { useCallback, useState } from "react";

export interface PaneWidth {
  key: string;
  initial: number;
  min: number;
  max: number;
}

export const outlineWidth: PaneWidth = { key: "detail.leftW2", initial: 300, min: 160, max: 400 };
export const sidePanelWidth: PaneWidth = { key: "detail.rightW", initial: 460, min: 320, max: 800 };

export function clampWidth(p: PaneWidth, w: number): number {
  if (!Number.isFinite(w)) return p.initial;
  return Math.round(Math.min(p.max, Math.max(p.min, w)));
}

export function parseWidth(p: PaneWidth, raw: string | null): number {
  if (raw === null || raw.trim() === "") return p.initial;
  const n = Number(raw);
  return Number.isFinite(n) ? clampWidth(p, n) : p.initial;
}

function readStored(p: PaneWidth): number {
  try {
    return parseWidth(p, localStorage.getItem(p.key));
  } catch {
    return p.initial;
  }
}

// [width, set while dragging, store]
export function useStoredWidth(p: PaneWidth): [number, (w: number) => void, (w: number) => void] {
  const [width, setWidth] = useState(() => readStored(p));
  const set = useCallback((w: number) => setWidth(clampWidth(p, w)), [p]);
  const store = useCallback(
    (w: number) => {
      const v = clampWidth(p, w);
      setWidth(v);
      try {
        localStorage.setItem(p.key, String(v));
      } catch {
        // storage refused: the width holds for this page
      }
    },
    [p],
  );
  return [width, set, store];
}
