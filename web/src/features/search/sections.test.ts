import { describe, expect, it } from "vitest";
import type { ContentHit, SearchHit } from "../../api/types";
import { paletteReducer, type PaletteState } from "./palette";
import { entryTarget, messagesStart, paletteEntries } from "./sections";

const session = (id: string): SearchHit => ({ id, title: `t-${id}`, repo: "r", branch: "main" });
const message = (id: string, turnIndex: number): ContentHit => ({
  id,
  title: `t-${id}`,
  repo: "r",
  branch: "main",
  turnIndex,
  role: "user",
  snippet: "x",
});

describe("palette sections", () => {
  it("lists sessions, then message hits once per turn", () => {
    const entries = paletteEntries([session("a"), session("b"), session("a")], [message("a", 3), message("c", 1), message("a", 3)]);
    expect(entries.map((e) => e.key)).toEqual(["s:a", "s:b", "m:a:3", "m:c:1"]);
    expect(messagesStart(entries)).toBe(2);
    expect(messagesStart(paletteEntries([session("a")], []))).toBe(-1);
    expect(messagesStart(paletteEntries([], [message("a", 1)]))).toBe(0);
  });

  it.each([
    [paletteEntries([session("a b")], [])[0], "/sessions/a%20b"],
    [paletteEntries([], [message("a/b", 7)])[0], "/sessions/a%2Fb?turn=7"],
    [paletteEntries([], [message("x", 0)])[0], "/sessions/x"],
  ])("%# leads to %s", (entry, want) => {
    expect(entryTarget(entry)).toBe(want);
  });

  it("moves through both sections as one list", () => {
    const entries = paletteEntries([session("a"), session("b")], [message("c", 1), message("d", 2)]);
    const count = entries.length;
    let s: PaletteState = { open: true, text: "x", active: 0 };
    const seen: string[] = [];
    for (let i = 0; i < 5; i++) {
      s = paletteReducer(s, { type: "move", delta: 1, count });
      seen.push(entries[s.active].key);
    }
    expect(seen).toEqual(["s:b", "m:c:1", "m:d:2", "s:a", "s:b"]);
    s = paletteReducer({ ...s, active: 2 }, { type: "move", delta: -1, count });
    expect(entries[s.active].key).toBe("s:b");
    s = paletteReducer({ ...s, active: 0 }, { type: "move", delta: -1, count });
    expect(entries[s.active].key).toBe("m:d:2");
  });
});
