// The list's filter lives in the page URL: `repo`, `branch`, `sort` and `q`.
// "recent" is the default order and is written as no parameter at all.
import type { SessionFilter } from "../../api/keys";

export type SortKey = "recent" | "tokens" | "duration";

export const sortKeys: readonly SortKey[] = ["recent", "tokens", "duration"];

export interface ListState {
  repo: string;
  branch: string;
  sort: SortKey;
  q: string;
}

export function readListState(p: URLSearchParams): ListState {
  const sort = p.get("sort");
  return {
    repo: p.get("repo") ?? "",
    branch: p.get("branch") ?? "",
    sort: sort === "tokens" || sort === "duration" ? sort : "recent",
    q: p.get("q") ?? "",
  };
}

// The request filter: only the parameters that narrow or order the list.
export function toFilter(s: ListState): SessionFilter {
  const f: SessionFilter = {};
  if (s.repo) f.repo = s.repo;
  if (s.branch) f.branch = s.branch;
  if (s.sort !== "recent") f.sort = s.sort;
  if (s.q) f.q = s.q;
  return f;
}

// True when the server was asked for less than everything.
export function narrowed(s: ListState): boolean {
  return s.repo !== "" || s.branch !== "" || s.q !== "";
}

function edit(p: URLSearchParams, changes: Record<string, string>): URLSearchParams {
  const next = new URLSearchParams(p);
  for (const [k, v] of Object.entries(changes)) {
    if (v) next.set(k, v);
    else next.delete(k);
  }
  return next;
}

export function withSort(p: URLSearchParams, sort: SortKey): URLSearchParams {
  return edit(p, { sort: sort === "recent" ? "" : sort });
}

export function withTitleQuery(p: URLSearchParams, q: string): URLSearchParams {
  return edit(p, { q });
}

// What the repository tree selects: everything, one repository, or one of its
// branches. Every other parameter is kept.
export type Scope = { repo?: string; branch?: string };

export function withScope(p: URLSearchParams, scope: Scope): URLSearchParams {
  const repo = scope.repo ?? "";
  return edit(p, { repo, branch: repo ? (scope.branch ?? "") : "" });
}
