import { describe, expect, it } from "vitest";
import { parseTurnParam, TurnJump } from "./turnJump";

describe("turn parameter", () => {
  it.each<[string | null, number | null]>([
    ["3", 3],
    ["1", 1],
    ["0", null],
    ["-2", null],
    ["2.5", null],
    ["3x", null],
    ["", null],
    [" 4", null],
    ["1e3", null],
    ["99999999999", null],
    [null, null],
  ])("%j → %j", (value, want) => {
    expect(parseTurnParam(value)).toBe(want);
  });
});

describe("TurnJump", () => {
  it("waits for the divider, then jumps once", () => {
    const j = new TurnJump();
    const tried: number[] = [];
    let loaded = new Set<number>([1, 2]);
    const jump = (t: number) => {
      tried.push(t);
      return loaded.has(t);
    };
    j.want(5);
    j.attempt(jump); // slices with turn 5 not loaded yet
    loaded = new Set([1, 2, 3, 4, 5, 6]);
    j.attempt(jump); // lands
    j.attempt(jump); // the reader scrolls on: no more jumps
    expect(tried).toEqual([5, 5]);
  });

  it("does nothing without a turn, and a new turn asks again", () => {
    const j = new TurnJump();
    const tried: number[] = [];
    const jump = (t: number) => (tried.push(t), true);
    j.attempt(jump);
    j.want(null);
    j.attempt(jump);
    j.want(2);
    j.attempt(jump);
    j.want(7);
    j.attempt(jump);
    j.attempt(jump);
    expect(tried).toEqual([2, 7]);
  });
});
