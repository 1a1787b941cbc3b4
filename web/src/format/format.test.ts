import { describe, expect, it } from "vitest";
import { displayPath, formatCount, formatDuration, formatInstant, formatMoney, formatTokens, shortModel, visibleModels } from "./format";

describe("format", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [1000, "1.0k"],
    [15_432, "15.4k"],
    [999_949, "999.9k"],
    [1_000_000, "1.0M"],
    [3_456_789, "3.5M"],
  ])("tokens %d → %s", (n, want) => expect(formatTokens(n)).toBe(want));

  it.each([
    [0, "-"],
    [-5, "-"],
    [400, "0s"],
    [9_000, "9s"],
    [252_000, "4m 12s"],
    [3_900_000, "1h 5m"],
    [59_600, "1m 0s"],
  ])("duration %d → %s", (ms, want) => expect(formatDuration(ms)).toBe(want));

  it("instants: empty and zero time are a dash; others local MM-DD HH:mm", () => {
    expect(formatInstant("")).toBe("-");
    expect(formatInstant("0001-01-01T00:00:00Z")).toBe("-");
    const d = new Date(2026, 2, 7, 14, 5);
    expect(formatInstant(d.toISOString())).toBe("03-07 14:05");
  });

  it("money, models and paths", () => {
    expect(formatMoney(1.234)).toBe("$1.23");
    expect(formatMoney(0)).toBe("$0.00");
    expect(shortModel("claude-opus-4-5")).toBe("opus-4-5");
    expect(visibleModels(["<synthetic>"])).toEqual([]);
    expect(visibleModels(["claude-sonnet-4-5", "<synthetic>"])).toEqual(["sonnet-4-5"]);
    expect(displayPath("/srv/proj/src/a.ts", "/srv/proj")).toBe("src/a.ts");
    expect(displayPath("/home/ann/x/y.ts", "/srv/proj")).toBe("~/x/y.ts");
    expect(displayPath("/Users/bo/z", undefined)).toBe("~/z");
    expect(displayPath("/etc/hosts")).toBe("/etc/hosts");
  });
});

describe("formatCount", () => {
  it.each([
    [0, "0"],
    [7, "7"],
    [999, "999"],
    [1000, "1,000"],
    [1234567.4, "1,234,567"],
    [-98765, "-98,765"],
    [-0.4, "0"],
    [1673240155, "1,673,240,155"],
  ])("%s", (n, want) => {
    expect(formatCount(n)).toBe(want);
    expect(formatCount(n)).toBe(Math.round(n).toLocaleString("en-US").replace("-0", "0"));
  });
});
