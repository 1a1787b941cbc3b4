import { describe, expect, it } from "vitest";
import type { SessionEvent } from "../../../api/types";
import { applyOp, buildFileChanges, changeTotals, collectFileChanges } from "./fileChanges";

const call = (name: string, input: unknown, result?: unknown, isError = false): SessionEvent => ({
  kind: "tool_call",
  timestamp: "2026-01-01T00:00:00Z",
  tool: { id: Math.random().toString(36), name, input, result, isError },
});

const F = "/repo/src/a.ts";
const realPatch = [{ oldStart: 1, oldLines: 2, newStart: 1, newLines: 2, lines: ["-teh first note", "+the first note", " second note"] }];

describe("collectFileChanges", () => {
  it("uses the structured patch of a single edit as is", () => {
    const [c] = collectFileChanges([
      call(
        "Edit",
        { file_path: F, old_string: "teh first note", new_string: "the first note" },
        { filePath: F, originalFile: "teh first note\nsecond note\n", structuredPatch: realPatch },
      ),
    ]);
    expect(c).toMatchObject({
      path: F,
      changeKind: "update",
      patch: realPatch,
      additions: 1,
      deletions: 1,
      editCount: 1,
      beforeText: "teh first note\nsecond note\n",
      afterText: "the first note\nsecond note\n",
      lang: "typescript",
      degraded: false,
    });
  });

  it("rebuilds texts from the hunks of a single patch without baseline", () => {
    const [c] = collectFileChanges([call("Edit", { file_path: F, old_string: "teh", new_string: "the" }, { structuredPatch: realPatch })]);
    expect(c.degraded).toBe(true);
    expect(c.beforeText).toBe("teh first note\nsecond note");
    expect(c.afterText).toBe("the first note\nsecond note");
  });

  it("degrades an edit with neither baseline nor patch to empty texts", () => {
    const [c] = collectFileChanges([call("Edit", { file_path: F, old_string: "a", new_string: "b" }, {})]);
    expect(c).toMatchObject({ degraded: true, patch: [], beforeText: "", afterText: "", additions: 0, deletions: 0 });
  });

  it("concatenates the hunks of several calls without baseline", () => {
    const h2 = [{ oldStart: 9, oldLines: 1, newStart: 9, newLines: 1, lines: ["-x", "+y"] }];
    const [c] = collectFileChanges([
      call("Edit", { file_path: F, old_string: "teh", new_string: "the" }, { structuredPatch: realPatch }),
      call("Edit", { file_path: F, old_string: "x", new_string: "y" }, { structuredPatch: h2 }),
    ]);
    expect(c.degraded).toBe(true);
    expect(c.patch).toEqual([...realPatch, ...h2]);
    expect(c.editCount).toBe(2);
    expect([c.additions, c.deletions]).toEqual([2, 2]);
  });

  it("applies several edits to the baseline and diffs with 3 lines of context", () => {
    const base = "abcdefghijklmnop".split("").join("\n") + "\n";
    const [c] = collectFileChanges([
      call("Edit", { file_path: F, old_string: "b", new_string: "B" }, { originalFile: base, structuredPatch: [] }),
      call("Edit", { file_path: F, old_string: "o", new_string: "O" }, { originalFile: "ignored", structuredPatch: [] }),
    ]);
    expect(c.degraded).toBe(false);
    expect(c.afterText).toBe("aBcdefghijklmnOp".split("").join("\n") + "\n");
    expect(c.patch).toHaveLength(2);
    expect(c.patch[0].lines).toEqual([" a", "-b", "+B", " c", " d", " e"]);
    expect(c.patch[1]).toMatchObject({ oldStart: 12, oldLines: 5, lines: [" l", " m", " n", "-o", "+O", " p"] });
  });

  it("groups by path in first-seen order and skips failed and other calls", () => {
    const out = collectFileChanges([
      call("Write", { file_path: "/r/z.py", content: "x\n" }, { type: "create" }),
      call("Read", { file_path: "/r/q.py" }, {}),
      call("Edit", { file_path: "/r/a.go", old_string: "x", new_string: "y" }, "boom", true),
      call("Edit", { file_path: "/r/a.go", old_string: "1", new_string: "2" }, { originalFile: "1\n" }),
      call("Edit", { file_path: "/r/z.py", old_string: "x", new_string: "y" }, { originalFile: "x\n" }),
      call("Edit", { old_string: "x" }, { filePath: "/r/from-result.sh", originalFile: "x" }),
    ]);
    expect(out.map((c) => c.path)).toEqual(["/r/z.py", "/r/a.go", "/r/from-result.sh"]);
    expect(out[0]).toMatchObject({ changeKind: "create", beforeText: "", afterText: "y\n", editCount: 2, lang: "python" });
    expect(out[2].lang).toBe("bash");
  });

  it("diffs a created file against an empty baseline", () => {
    const [c] = collectFileChanges([
      call("Write", { file_path: "/r/n.md", content: "# T\n\nbody\n" }, { type: "create", structuredPatch: [], originalFile: null }),
    ]);
    expect(c).toMatchObject({ changeKind: "create", additions: 3, deletions: 0, degraded: false, beforeText: "" });
  });

  it("takes MultiEdit's edits and originalFileContents", () => {
    const [c] = collectFileChanges([
      call(
        "MultiEdit",
        { file_path: F, edits: [{ old_string: "x", new_string: "y" }, { old_string: "foo()", new_string: "bar()", replace_all: true }] },
        { originalFileContents: "let x = 1;\nfoo();\nfoo();\n" },
      ),
    ]);
    expect(c.afterText).toBe("let y = 1;\nbar();\nbar();\n");
    expect([c.additions, c.deletions, c.editCount]).toEqual([3, 3, 1]);
  });

  it("never throws on malformed input", () => {
    const odd = [call("Edit", null, null), call("Write", "str", 5), call("MultiEdit", { file_path: F, edits: "no" }, { structuredPatch: [{ lines: [1, "+a", "zz"] }] })];
    expect(() => buildFileChanges(odd)).not.toThrow();
    expect(buildFileChanges(odd)[0].patch[0].lines).toEqual(["+a"]);
  });
});

describe("applyOp", () => {
  const cases: [string, Parameters<typeof applyOp>[1], string][] = [
    ["a b a", { kind: "edit", oldStr: "a", newStr: "c", all: false }, "c b a"],
    ["a b a", { kind: "edit", oldStr: "a", newStr: "c", all: true }, "c b c"],
    ["a b a", { kind: "edit", oldStr: "z", newStr: "c", all: false }, "a b a"],
    ["a b a", { kind: "edit", oldStr: "", newStr: "c", all: false }, "a b a"],
    ["a b a", { kind: "edit", oldStr: "", newStr: "c", all: true }, "a b a"],
    ["a $ a", { kind: "edit", oldStr: "$", newStr: "$&$'", all: false }, "a $&$' a"],
    ["old", { kind: "write", content: "new" }, "new"],
  ];
  it.each(cases)("%s with %o gives %s", (text, op, want) => expect(applyOp(text, op)).toBe(want));
});

describe("changeTotals", () => {
  it("counts distinct files", () => {
    const out = collectFileChanges([
      call("Write", { file_path: "/a", content: "1\n2\n" }, { type: "create" }),
      call("Write", { file_path: "/b", content: "1\n" }, { type: "create" }),
    ]);
    expect(changeTotals([...out, out[0]])).toEqual({ files: 2, additions: 5, deletions: 0 });
  });
});
