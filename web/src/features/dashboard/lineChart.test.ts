import { describe, expect, it } from "vitest";
import { formatTokens } from "../../format/format";
import { areaPath, labelIndices, linePath, nearestIndex, niceMax, plot, shortDate, tickLabel, ticks, xAt, yAt } from "./lineChart";

describe("niceMax", () => {
  it.each([
    [0, 1],
    [-5, 1],
    [1, 1],
    [2, 2],
    [7, 7],
    [12, 20],
    [100, 100],
    [101, 200],
    [999, 1000],
    [4_000_000, 4_000_000],
    [3_400_000, 4_000_000],
    [3_000_001, 4_000_000],
    [9_500_000, 10_000_000],
    [11_626_920, 20_000_000],
  ])("%d → %d", (max, want) => expect(niceMax(max)).toBe(want));
});

describe("scale", () => {
  it("puts five grid lines at quarters", () => {
    expect(ticks(4_000_000)).toEqual([0, 1_000_000, 2_000_000, 3_000_000, 4_000_000]);
    expect(ticks(4_000_000).map((v) => tickLabel(v, formatTokens))).toEqual(["0", "1M", "2M", "3M", "4M"]);
    expect(ticks(10_000).map((v) => tickLabel(v, formatTokens))).toEqual(["0", "2.5k", "5k", "7.5k", "10k"]);
    expect(ticks(1).map((v) => tickLabel(v, formatTokens))).toEqual(["0", "0.25", "0.5", "0.75", "1"]);
  });

  it("maps values into the plot area", () => {
    expect(plot).toMatchObject({ x0: 52, x1: 646, y0: 16, y1: 198 });
    expect(yAt(0, 10)).toBe(198);
    expect(yAt(10, 10)).toBe(16);
    expect(xAt(0, 30)).toBe(52);
    expect(xAt(29, 30)).toBe(646);
  });
});

describe("labelIndices", () => {
  it.each([
    { n: 30, want: [0, 7, 14, 21, 29] },
    { n: 29, want: [0, 7, 14, 21, 28] },
    { n: 26, want: [0, 7, 14, 21, 25] },
    { n: 25, want: [0, 7, 14, 24] },
    { n: 8, want: [0, 7] },
    { n: 2, want: [0, 1] },
    { n: 1, want: [0] },
    { n: 0, want: [] },
  ])("$n points → $want", ({ n, want }) => expect(labelIndices(n)).toEqual(want));

  it("writes dates as MM-DD", () => expect(shortDate("2026-12-09")).toBe("12-09"));
});

describe("nearestIndex", () => {
  const step = plot.width / 29;
  it.each([
    [0, 0],
    [52, 0],
    [52 + step * 0.49, 0],
    [52 + step * 0.51, 1],
    [52 + step * 14.2, 14],
    [646, 29],
    [700, 29],
  ])("x %d → day %d", (x, i) => expect(nearestIndex(x, 30)).toBe(i));
  it("has one answer for one point", () => expect(nearestIndex(300, 1)).toBe(0));
});

describe("paths", () => {
  it("draws the line and closes the area on the base line", () => {
    expect(linePath([0, 5, 10], 10)).toBe("M52,198 L349,107 L646,16");
    expect(areaPath([0, 5, 10], 10)).toBe("M52,198 L349,107 L646,16 L646,198 L52,198 Z");
    expect(areaPath([], 10)).toBe("");
  });
});
