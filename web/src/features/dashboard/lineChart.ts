// Geometry of the daily token chart: the scale, grid, labels, hover snapping
// and the paths, all in view-box units.

export const view = { width: 660, height: 228, left: 52, right: 14, top: 16, bottom: 30 } as const;

export const plot = {
  x0: view.left,
  x1: view.width - view.right,
  y0: view.top,
  y1: view.height - view.bottom,
  width: view.width - view.left - view.right,
  height: view.height - view.top - view.bottom,
} as const;

// The largest value rounded up at its leading digit (3.4M → 4M, 4M → 4M,
// 12 → 20), at least 1.
export function niceMax(max: number): number {
  if (!Number.isFinite(max) || max <= 1) return 1;
  const digits = String(Math.ceil(max)).length;
  const mag = 10 ** (digits - 1);
  const lead = Math.ceil(max / mag - 1e-9);
  return lead * mag;
}

// Five grid lines: 0, ¼, ½, ¾ and the whole of the maximum.
export function ticks(yMax: number): number[] {
  return [0, 0.25, 0.5, 0.75, 1].map((q) => q * yMax);
}

export function xAt(i: number, n: number): number {
  if (n <= 1) return plot.x0 + plot.width / 2;
  return plot.x0 + (i * plot.width) / (n - 1);
}

export function yAt(v: number, yMax: number): number {
  return plot.y1 - (Math.max(v, 0) / yMax) * plot.height;
}

// Indices that carry a date label: the first, every 7th and the last; a weekly
// label within 3 points of the last one is dropped so the two do not collide.
export function labelIndices(n: number): number[] {
  if (n <= 0) return [];
  const last = n - 1;
  const out: number[] = [];
  for (let i = 0; i < last; i += 7) {
    if (i > 0 && last - i <= 3) continue;
    out.push(i);
  }
  out.push(last);
  return out;
}

// "YYYY-MM-DD" → "MM-DD".
export function shortDate(date: string): string {
  return date.length >= 10 ? date.slice(5, 10) : date;
}

// The point nearest to a horizontal view-box position.
export function nearestIndex(x: number, n: number): number {
  if (n <= 1) return 0;
  const step = plot.width / (n - 1);
  const i = Math.round((x - plot.x0) / step);
  return Math.min(Math.max(i, 0), n - 1);
}

const r2 = (v: number) => Math.round(v * 100) / 100;

export function linePath(values: readonly number[], yMax: number): string {
  return values.map((v, i) => `${i === 0 ? "M" : "L"}${r2(xAt(i, values.length))},${r2(yAt(v, yMax))}`).join(" ");
}

// The line closed along the base line.
export function areaPath(values: readonly number[], yMax: number): string {
  if (values.length === 0) return "";
  const n = values.length;
  return `${linePath(values, yMax)} L${r2(xAt(n - 1, n))},${r2(plot.y1)} L${r2(xAt(0, n))},${r2(plot.y1)} Z`;
}

// Axis text: token counts with "k"/"M" and without a trailing ".0" (2M, 2.5M);
// fractions only on the tiny scale of an all-zero chart.
export function tickLabel(v: number, formatTokens: (n: number) => string): string {
  if (v > 0 && v < 1) return String(Math.round(v * 100) / 100);
  return formatTokens(v).replace(/\.0(?=[kM]$)/, "");
}
