import { describe, expect, it } from "vitest";
import { narrowed, readListState, toFilter, withScope, withSort, withTitleQuery } from "./listState";

const p = (s: string) => new URLSearchParams(s);

describe("list state in the URL", () => {
  it.each([
    ["", { repo: "", branch: "", sort: "recent", q: "" }, {}],
    ["sort=tokens&q=fix", { repo: "", branch: "", sort: "tokens", q: "fix" }, { sort: "tokens", q: "fix" }],
    ["sort=recent", { repo: "", branch: "", sort: "recent", q: "" }, {}],
    ["sort=bogus&repo=r1&branch=main", { repo: "r1", branch: "main", sort: "recent", q: "" }, { repo: "r1", branch: "main" }],
    ["sort=duration&q=", { repo: "", branch: "", sort: "duration", q: "" }, { sort: "duration" }],
  ])("%j reads as state and filter", (search, state, filter) => {
    const s = readListState(p(search));
    expect(s).toEqual(state);
    expect(toFilter(s)).toEqual(filter);
  });

  it("only repo, branch and title text narrow the list", () => {
    expect(narrowed(readListState(p("sort=tokens")))).toBe(false);
    expect(narrowed(readListState(p("q=x")))).toBe(true);
    expect(narrowed(readListState(p("repo=r")))).toBe(true);
  });

  it.each([
    ["sort=tokens&q=a", "recent", "q=a"],
    ["q=a", "duration", "q=a&sort=duration"],
    ["", "tokens", "sort=tokens"],
  ] as const)("sort on %j to %s gives %j", (from, sort, want) => {
    expect(withSort(p(from), sort).toString()).toBe(want);
  });

  it("title text is written as typed and dropped when empty", () => {
    expect(withTitleQuery(p("repo=r"), "a b").toString()).toBe("repo=r&q=a+b");
    expect(withTitleQuery(p("repo=r&q=x"), "").toString()).toBe("repo=r");
  });

  it.each([
    ["all sessions clears both", "repo=r&branch=b&sort=tokens&q=x", {}, "sort=tokens&q=x"],
    ["a repository clears the branch", "repo=r&branch=b&q=x", { repo: "s" }, "repo=s&q=x"],
    ["a branch sets both", "sort=duration", { repo: "r", branch: "(no branch)" }, "sort=duration&repo=r&branch=%28no+branch%29"],
    ["a branch without a repository is nothing", "repo=r&branch=b", { branch: "b" }, ""],
  ])("tree selection: %s", (_name, from, scope, want) => {
    expect(withScope(p(from), scope).toString()).toBe(want);
  });
});
