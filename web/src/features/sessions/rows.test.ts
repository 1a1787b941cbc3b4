import { describe, expect, it } from "vitest";
import type { AnnotationMap, SessionCard } from "../../api/types";
import { applyToggles, buildRows, withStarred, type Row } from "./rows";

const s = (id: string, subagentCount = 0) => ({ id, subagentCount }) as SessionCard;
const list = [s("a", 2), s("b"), s("c", 1), s("d")];
const ann: AnnotationMap = {
  b: { starred: true, tags: null, note: "", updatedAt: "" },
  c: { starred: true, tags: null, note: "", updatedAt: "" },
  d: { starred: false, tags: ["x"], note: "", updatedAt: "" },
};

// A compact picture of the rows: headers as "#section:count", sessions as "section/id".
const shape = (rows: Row[]) => rows.map((r) => (r.kind === "header" ? `#${r.section}:${r.count}` : `${r.section[0]}/${r.session.id}`));

describe("session rows", () => {
  it.each([
    [{ starredOnly: false, withAgents: false }, ["a", "b", "c", "d"]],
    [{ starredOnly: true, withAgents: false }, ["b", "c"]],
    [{ starredOnly: false, withAgents: true }, ["a", "c"]],
    [{ starredOnly: true, withAgents: true }, ["c"]],
  ])("toggles %j keep %j", (tg, ids) => {
    expect(applyToggles(list, ann, tg).map((x) => x.id)).toEqual(ids);
  });

  it.each([
    ["starred come first and appear again in the whole list", list, ann, false, ["#favourites:2", "f/b", "f/c", "#all:4", "a/a", "a/b", "a/c", "a/d"]],
    ["starred-only draws no favourites section", [s("b"), s("c")], ann, true, ["a/b", "a/c"]],
    ["no starred session, no headers", list, {}, false, ["a/a", "a/b", "a/c", "a/d"]],
    ["annotations not loaded yet", list, undefined, false, ["a/a", "a/b", "a/c", "a/d"]],
    ["empty list", [], ann, false, []],
  ])("%s", (_name, shown, a, starredOnly, want) => {
    const rows = buildRows(shown, a, starredOnly);
    expect(shape(rows)).toEqual(want);
    expect(new Set(rows.map((r) => r.key)).size).toBe(rows.length);
  });

  it("a star toggle edits one annotation and keeps its other fields", () => {
    const next = withStarred(ann, "d", true);
    expect(next.d).toEqual({ starred: true, tags: ["x"], note: "", updatedAt: "" });
    expect(next.b).toBe(ann.b);
    expect(ann.d.starred).toBe(false);
    expect(withStarred(undefined, "z", true).z.starred).toBe(true);
  });
});
