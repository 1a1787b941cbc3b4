import { describe, expect, it } from "vitest";
import { detailRouteId } from "./prefetch";

describe("detailRouteId", () => {
  it.each([
    ["/sessions/abc", "abc"],
    ["/sessions/abc/", "abc"],
    ["/sessions/a%20b", "a b"],
    ["/sessions/abc/agents/x", null],
    ["/dashboard", null],
    ["/sessions/%E0%A4%A", null],
  ])("%s", (path, want) => expect(detailRouteId(path)).toBe(want));
});
