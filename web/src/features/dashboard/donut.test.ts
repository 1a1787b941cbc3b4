import { describe, expect, it } from "vitest";
import { formatShare, groupSlices, otherColour, otherName, ringArcs, sliceColours } from "./donut";

const entries = (n: number) => Array.from({ length: n }, (_, i) => ({ name: `m${i + 1}`, tokens: (n - i) * 100 }));

describe("groupSlices", () => {
  it.each([
    { n: 1, names: ["m1"] },
    { n: 7, names: ["m1", "m2", "m3", "m4", "m5", "m6", "m7"] },
    { n: 8, names: ["m1", "m2", "m3", "m4", "m5", "m6", otherName] },
    { n: 12, names: ["m1", "m2", "m3", "m4", "m5", "m6", otherName] },
  ])("$n entries → $names", ({ n, names }) => {
    const slices = groupSlices(entries(n));
    expect(slices.map((s) => s.name)).toEqual(names);
    expect(slices.reduce((s, x) => s + x.fraction, 0)).toBeCloseTo(1, 10);
  });

  it("sums the rest as a grey slice", () => {
    const slices = groupSlices(entries(8));
    const other = slices[6];
    // m7 = 200, m8 = 100 of a total 3600
    expect(other).toMatchObject({ tokens: 300, isOther: true, colour: otherColour });
    expect(other.fraction).toBeCloseTo(300 / 3600, 12);
  });

  it("colours the slices in a fixed cycle", () => {
    expect(groupSlices(entries(7)).map((s) => s.colour)).toEqual([...sliceColours]);
  });

  it("leaves out empty entries and gives nothing for a zero total", () => {
    expect(groupSlices([{ name: "a", tokens: 0 }])).toEqual([]);
    expect(groupSlices([])).toEqual([]);
    expect(groupSlices([{ name: "a", tokens: 5 }, { name: "b", tokens: 0 }]).map((s) => s.name)).toEqual(["a"]);
  });
});

describe("formatShare", () => {
  it.each([
    [0.2584, "25.8%"],
    [1, "100.0%"],
    [0.0004, "0.0%"],
    [1 / 3, "33.3%"],
  ])("%d → %s", (f, text) => expect(formatShare(f)).toBe(text));
});

describe("ringArcs", () => {
  it("lays the slices clockwise from twelve o'clock", () => {
    const r = 10;
    const c = 2 * Math.PI * r;
    const arcs = ringArcs([0.5, 0.25, 0.25], r);
    expect(arcs.map((a) => a.dash)).toEqual([c / 2, c / 4, c / 4]);
    expect(arcs.map((a) => a.offset)).toEqual([c / 4, c / 4 - c / 2, c / 4 - (3 * c) / 4]);
    for (const a of arcs) expect(a.dash + a.gap).toBeCloseTo(c, 10);
  });

  it("keeps a single slice whole", () => {
    const c = 2 * Math.PI * 10;
    expect(ringArcs([1], 10, 2)[0].dash).toBeCloseTo(c, 10);
  });
});
