import { describe, expect, it } from "vitest";
import { outlineWidth, parseWidth, sidePanelWidth } from "./widths";

describe("stored widths", () => {
  it.each([
    [outlineWidth, null, 300],
    [outlineWidth, "", 300],
    [outlineWidth, "abc", 300],
    [outlineWidth, "250", 250],
    [outlineWidth, "90", 160],
    [outlineWidth, "900", 400],
    [sidePanelWidth, null, 460],
    [sidePanelWidth, "100", 320],
    [sidePanelWidth, "1200", 800],
    [sidePanelWidth, "512.6", 513],
  ])("%#: %s → %s", (p, raw, want) => {
    expect(parseWidth(p, raw)).toBe(want);
  });
});
