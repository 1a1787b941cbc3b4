import { describe, expect, it } from "vitest";
import { buildTree, matchesFilter, sortedByPath, treeRows } from "./diffTree";
import { pairLines, wordSegments } from "./wordDiff";

const paths = ["src/b.ts", "README.md", "src/app/z.ts", "src/a.ts", "docs/x.md", "a.txt"];
const names = (rows: ReturnType<typeof treeRows>) => rows.map((r) => `${"  ".repeat(r.depth)}${r.node.name}`);

describe("diff tree", () => {
  it("puts directories first, then names in locale order", () => {
    expect(names(treeRows(buildTree(paths), new Set(), false))).toEqual([
      "docs",
      "  x.md",
      "src",
      "  app",
      "    z.ts",
      "  a.ts",
      "  b.ts",
      "a.txt",
      "README.md",
    ]);
  });

  it("hides a collapsed directory's children unless every directory is open", () => {
    const tree = buildTree(paths);
    expect(names(treeRows(tree, new Set(["src"]), false))).toEqual(["docs", "  x.md", "src", "a.txt", "README.md"]);
    expect(treeRows(tree, new Set(["src"]), true)).toHaveLength(9);
  });

  it("keeps only matching files, case-insensitively", () => {
    const keep = (i: number) => matchesFilter(paths[i], "A.T");
    expect(names(treeRows(buildTree(paths, keep), new Set(), true))).toEqual(["src", "  a.ts", "a.txt"]);
    expect(sortedByPath(paths, keep).map((i) => paths[i])).toEqual(["a.txt", "src/a.ts"]);
  });

  it("sorts the flat list by path", () => {
    expect(sortedByPath(paths).map((i) => paths[i])).toEqual(["README.md", "a.txt", "docs/x.md", "src/a.ts", "src/app/z.ts", "src/b.ts"]);
  });
});

describe("word diff", () => {
  it("pairs the i-th removed line with the i-th added line of a run", () => {
    const p = pairLines([" a", "-b", "-c", "+B", " d", "-e", "+E", "+F"]);
    expect([...p.entries()].sort((x, y) => x[0] - y[0])).toEqual([
      [1, 3],
      [3, 1],
      [5, 6],
      [6, 5],
    ]);
  });

  it("marks the changed words on both sides", () => {
    const w = wordSegments("teh first note", "the first note")!;
    expect(w.old.filter((s) => s.changed).map((s) => s.text)).toEqual(["teh"]);
    expect(w.new.filter((s) => s.changed).map((s) => s.text)).toEqual(["the"]);
    expect(wordSegments("x".repeat(5000), "y")).toBeNull();
  });
});
