import { diffWordsWithSpace } from "diff";

// Word-level highlighting between paired removed and added lines of a hunk:
// within each run of "-" lines followed by "+" lines, the i-th removed line
// pairs with the i-th added line.

export function pairLines(lines: readonly string[]): Map<number, number> {
  const pairs = new Map<number, number>();
  let i = 0;
  while (i < lines.length) {
    if (lines[i][0] !== "-") {
      i++;
      continue;
    }
    const delStart = i;
    while (i < lines.length && lines[i][0] === "-") i++;
    const addStart = i;
    while (i < lines.length && lines[i][0] === "+") i++;
    const n = Math.min(addStart - delStart, i - addStart);
    for (let k = 0; k < n; k++) {
      pairs.set(delStart + k, addStart + k);
      pairs.set(addStart + k, delStart + k);
    }
  }
  return pairs;
}

export interface Seg {
  text: string;
  changed: boolean;
}

// Lines longer than this are shown without word highlighting.
export const WORD_DIFF_MAX = 2000;

export function wordSegments(oldLine: string, newLine: string): { old: Seg[]; new: Seg[] } | null {
  if (oldLine.length > WORD_DIFF_MAX || newLine.length > WORD_DIFF_MAX) return null;
  const parts = diffWordsWithSpace(oldLine, newLine);
  const o: Seg[] = [];
  const n: Seg[] = [];
  for (const p of parts) {
    if (p.added) n.push({ text: p.value, changed: true });
    else if (p.removed) o.push({ text: p.value, changed: true });
    else {
      o.push({ text: p.value, changed: false });
      n.push({ text: p.value, changed: false });
    }
  }
  return { old: o, new: n };
}
