// Helpers for opening one group's code changes: the editor's multi-file diff
// wants paths relative to the repository, the side panel one tab per group.
import { countBucket, track } from "../../telemetry/telemetry";
import type { ClientGroup, FileChange } from "./model";

// The path relative to the repository root when inside it, else unchanged.
export function repoRelative(path: string, repoRoot: string): string {
  if (!repoRoot) return path;
  const root = repoRoot.endsWith("/") ? repoRoot : `${repoRoot}/`;
  return path.startsWith(root) ? path.slice(root.length) : path;
}

export function hostDiffFiles(changes: readonly FileChange[], repoRoot: string) {
  return changes.map((c) => ({ path: repoRelative(c.path, repoRoot), before: c.beforeText, after: c.afterText }));
}

const ids = new WeakMap<ClientGroup, string>();
let nextId = 1;

// A tab id per group object, so the same group opens the same tab (groups of
// a page and of an inline sub-agent never share one).
export function diffTabId(g: ClientGroup): string {
  let id = ids.get(g);
  if (!id) {
    id = `diff-${nextId++}`;
    ids.set(g, id);
  }
  return id;
}

export function trackDiffOpened(surface: "native" | "panel", changes: readonly FileChange[]): void {
  track("diff.opened", { surface, fileCountBucket: countBucket(changes.length), hasDegraded: changes.some((c) => c.degraded) });
}
