// Donut slices: which entries get a slice of their own, their shares and
// colours, and where each slice sits on the ring.

export const sliceColours = ["#D97757", "#E8A06E", "#6C9BD1", "#72B891", "#C488D4", "#D1C26C", "#91B5D1"] as const;
export const otherColour = "#BAB4AA";
export const otherName = "~other";

// Up to this many entries are all shown; beyond it the first (maxSlices - 1)
// are shown and the rest are summed as one grey slice.
export const maxSlices = 7;

export interface DonutInput {
  name: string;
  tokens: number;
}

export interface Slice {
  name: string;
  tokens: number;
  // Fraction of the total, 0…1.
  fraction: number;
  colour: string;
  isOther: boolean;
}

export function groupSlices(entries: readonly DonutInput[]): Slice[] {
  const list = entries.filter((e) => Number.isFinite(e.tokens) && e.tokens > 0);
  const total = list.reduce((s, e) => s + e.tokens, 0);
  if (total <= 0) return [];
  const frac = (n: number) => n / total;
  if (list.length <= maxSlices) {
    return list.map((e, i) => ({
      name: e.name,
      tokens: e.tokens,
      fraction: frac(e.tokens),
      colour: sliceColours[i % sliceColours.length],
      isOther: false,
    }));
  }
  const head = list.slice(0, maxSlices - 1);
  const rest = list.slice(maxSlices - 1).reduce((s, e) => s + e.tokens, 0);
  return [
    ...head.map((e, i) => ({
      name: e.name,
      tokens: e.tokens,
      fraction: frac(e.tokens),
      colour: sliceColours[i % sliceColours.length],
      isOther: false,
    })),
    { name: otherName, tokens: rest, fraction: frac(rest), colour: otherColour, isOther: true },
  ];
}

// A share as a percentage with one decimal: 0.2584 → "25.8%".
export function formatShare(fraction: number): string {
  return `${(fraction * 100).toFixed(1)}%`;
}

export interface Arc {
  // Length of the visible stroke and its offset along the circle, both in the
  // circle's own units (the circumference is 2πr).
  dash: number;
  gap: number;
  offset: number;
}

// Each slice as a dashed stroke of one circle starting at twelve o'clock and
// running clockwise; `spacing` is left empty between neighbouring slices
// (not when a slice would vanish or there is only one).
export function ringArcs(fractions: readonly number[], radius: number, spacing = 0): Arc[] {
  const c = 2 * Math.PI * radius;
  const arcs: Arc[] = [];
  let start = 0;
  for (const f of fractions) {
    const len = f * c;
    const sp = fractions.length > 1 && len > spacing * 2 ? spacing : 0;
    const dash = Math.max(len - sp, 0);
    // SVG dashes start at three o'clock: a quarter turn back puts them at twelve.
    arcs.push({ dash, gap: c - dash, offset: c / 4 - start });
    start += len;
  }
  return arcs;
}
