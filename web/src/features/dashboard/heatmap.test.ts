import { describe, expect, it } from "vitest";
import { calendarMonths, levelOf, mondayIndex, parseDate, weekdayHeads, type DayCountInput } from "./heatmap";

// Consecutive days ending with `last`, counting calendar days (no instants).
function daysEnding(last: string, n: number, count: (i: number) => number = () => 0): DayCountInput[] {
  const d = parseDate(last)!;
  const out: DayCountInput[] = [];
  for (let i = n - 1; i >= 0; i--) {
    const x = new Date(d.year, d.month - 1, d.day - i);
    const date = `${x.getFullYear()}-${String(x.getMonth() + 1).padStart(2, "0")}-${String(x.getDate()).padStart(2, "0")}`;
    out.push({ date, count: count(n - 1 - i) });
  }
  return out;
}

describe("levelOf", () => {
  it.each([
    [0, 0],
    [1, 1],
    [2, 2],
    [3, 2],
    [4, 3],
    [6, 3],
    [7, 4],
    [40, 4],
  ])("%d sessions → level %d", (n, level) => expect(levelOf(n)).toBe(level));
});

describe("calendarMonths", () => {
  it.each([
    { last: "2026-12-15", months: ["2026-11", "2026-12"] },
    { last: "2027-01-03", months: ["2026-12", "2027-01"] },
    { last: "2026-03-31", months: ["2026-02", "2026-03"] },
  ])("last day $last shows $months", ({ last, months }) => {
    const got = calendarMonths(daysEnding(last, 105))!;
    expect(got.map((m) => `${m.year}-${String(m.month).padStart(2, "0")}`)).toEqual(months);
  });

  it("starts weeks on Monday", () => {
    // 1 Dec 2026 is a Tuesday, 1 Nov 2026 a Sunday.
    expect(mondayIndex(2026, 12, 1)).toBe(1);
    expect(mondayIndex(2026, 11, 1)).toBe(6);
    const [nov, dec] = calendarMonths(daysEnding("2026-12-15", 105))!;
    expect(dec.weeks[0].map((c) => c?.day ?? null)).toEqual([null, 1, 2, 3, 4, 5, 6]);
    expect(nov.weeks[0].map((c) => c?.day ?? null)).toEqual([null, null, null, null, null, null, 1]);
    // November 2026 needs six rows; December is padded to match.
    expect(nov.weeks.length).toBe(6);
    expect(dec.weeks.length).toBe(6);
    for (const m of [nov, dec]) for (const w of m.weeks) expect(w.length).toBe(7);
  });

  it("dims the days after the last date and keeps the counts", () => {
    const days = daysEnding("2026-12-15", 105, (i) => (i % 3 === 0 ? i % 9 : 0));
    const byDate = new Map(days.map((d) => [d.date, d.count]));
    const [nov, dec] = calendarMonths(days)!;
    const cells = [nov, dec].flatMap((m) => m.weeks.flat()).filter((c) => c !== null);
    expect(cells.length).toBe(61);
    for (const c of cells) {
      expect(c.dimmed).toBe(c.date > "2026-12-15");
      expect(c.count).toBe(byDate.get(c.date) ?? 0);
      expect(c.level).toBe(levelOf(c.count));
    }
    expect(cells.filter((c) => c.dimmed).map((c) => c.day)).toEqual(Array.from({ length: 16 }, (_, i) => 16 + i));
    expect(nov.total + dec.total).toBe(cells.reduce((s, c) => s + c.count, 0));
  });

  it("gives nothing without a usable last date", () => {
    expect(calendarMonths([])).toBeNull();
    expect(calendarMonths([{ date: "nope", count: 1 }])).toBeNull();
  });
});

describe("weekdayHeads", () => {
  it.each([
    ["zh", "一"],
    ["ja", "月"],
    ["ko", "월"],
    ["es", "L"],
    ["en", "Mo"],
    ["xx", "Mo"],
  ])("%s starts with %s", (lang, head) => {
    const heads = weekdayHeads(lang);
    expect(heads.length).toBe(7);
    expect(heads[0]).toBe(head);
  });
});
