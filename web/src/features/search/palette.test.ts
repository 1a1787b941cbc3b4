import { describe, expect, it } from "vitest";
import { closedPalette, isPaletteKey, paletteReducer, type PaletteAction, type PaletteState } from "./palette";

const open = (text = "", active = 0): PaletteState => ({ open: true, text, active });

describe("search palette state", () => {
  it.each<[string, PaletteState, PaletteAction, PaletteState]>([
    ["toggle opens empty", { open: false, text: "old", active: 3 }, { type: "toggle" }, open()],
    ["toggle closes and forgets", open("x", 2), { type: "toggle" }, closedPalette],
    ["open keeps an open palette", open("x", 1), { type: "open" }, open("x", 1)],
    ["close", open("x", 1), { type: "close" }, closedPalette],
    ["typing resets the highlight", open("a", 2), { type: "text", text: "ab" }, open("ab", 0)],
    ["down", open("a", 0), { type: "move", delta: 1, count: 3 }, open("a", 1)],
    ["down wraps to the first", open("a", 2), { type: "move", delta: 1, count: 3 }, open("a", 0)],
    ["up wraps to the last", open("a", 0), { type: "move", delta: -1, count: 3 }, open("a", 2)],
    ["no hits, no move", open("a", 0), { type: "move", delta: 1, count: 0 }, open("a", 0)],
    ["pointer", open("a", 0), { type: "point", index: 4 }, open("a", 4)],
    ["new hits reset the highlight", open("a", 4), { type: "hits" }, open("a", 0)],
    ["second-section hits keep a highlight above them", open("a", 2), { type: "hits", from: 3 }, open("a", 2)],
    ["second-section hits reset a highlight among them", open("a", 4), { type: "hits", from: 3 }, open("a", 0)],
  ])("%s", (_name, from, action, want) => {
    expect(paletteReducer(from, action)).toEqual(want);
  });

  it.each([
    [{ key: "k", ctrlKey: true }, true],
    [{ key: "K", metaKey: true }, true],
    [{ key: "k" }, false],
    [{ key: "k", ctrlKey: true, shiftKey: true }, false],
    [{ key: "j", ctrlKey: true }, false],
  ])("%j is the palette key: %s", (e, want) => {
    expect(isPaletteKey({ ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...e })).toBe(want);
  });
});
