import { describe, expect, it } from "vitest";
import { isExpanded, onSelect, toggled } from "./tree";

describe("repository row expansion", () => {
  it.each([
    ["the selected repository is open", "a", "a", {}, true],
    ["another repository is closed", "b", "a", {}, false],
    ["nothing selected, nothing open", "a", "", {}, false],
    ["closed by hand while selected", "a", "a", { a: false }, false],
    ["opened by hand while not selected", "b", "a", { b: true }, true],
  ])("%s", (_name, key, selected, overrides, want) => {
    expect(isExpanded(key, selected, overrides)).toBe(want);
  });

  it("a toggle flips what is shown and sticks across selection changes", () => {
    let o = toggled("a", "a", {});
    expect(isExpanded("a", "a", o)).toBe(false);
    expect(isExpanded("a", "b", o)).toBe(false);
    o = toggled("b", "a", o);
    expect(isExpanded("b", "a", o)).toBe(true);
    expect(isExpanded("b", "", o)).toBe(true);
  });

  it("selecting a repository drops its hand choice only", () => {
    const o = { a: false, b: true };
    expect(onSelect("a", o)).toEqual({ b: true });
    expect(onSelect("c", o)).toBe(o);
  });
});
