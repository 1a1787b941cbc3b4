import { describe, expect, it } from "vitest";
import { Throttle, categoryOf, countBucket, durationBucket } from "./telemetry";

describe("telemetry", () => {
  it.each([
    ["/", "/sessions"],
    ["/dashboard", "/dashboard"],
    ["/sessions/abc", "/session/detail"],
    ["/sessions/abc/agents/x1", "/session/agent"],
    ["/nowhere", "/other"],
  ])("category of %s", (p, want) => expect(categoryOf(p)).toBe(want));

  it.each([
    [0, "<200"],
    [199, "<200"],
    [200, "200-1000"],
    [999, "200-1000"],
    [1000, "1-5s"],
    [4999, "1-5s"],
    [5000, ">5s"],
  ])("duration bucket %d", (ms, want) => expect(durationBucket(ms)).toBe(want));

  it.each([
    [0, "0"],
    [1, "1-20"],
    [20, "1-20"],
    [21, "21-100"],
    [100, "21-100"],
    [101, "101-500"],
    [500, "101-500"],
    [501, ">500"],
  ])("count bucket %d", (n, want) => expect(countBucket(n)).toBe(want));

  it("throttles per key within the window", () => {
    const t = new Throttle();
    expect(t.allow("a", 15_000, 0)).toBe(true);
    expect(t.allow("a", 15_000, 14_999)).toBe(false);
    expect(t.allow("b", 15_000, 100)).toBe(true);
    expect(t.allow("a", 15_000, 15_000)).toBe(true);
  });
});
