import type { SessionEvent } from "../../../api/types";
import type { FileChange } from "../model";

// Code changes of one assistant group's events, per file in first-seen order.
// (Placeholder until the builder lands.)
export function buildFileChanges(_events: readonly SessionEvent[]): FileChange[] {
  return [];
}

export interface ChangeTotals {
  files: number;
  additions: number;
  deletions: number;
}

export function changeTotals(changes: readonly FileChange[]): ChangeTotals {
  const files = new Set<string>();
  let additions = 0;
  let deletions = 0;
  for (const c of changes) {
    files.add(c.path);
    additions += c.additions;
    deletions += c.deletions;
  }
  return { files: files.size, additions, deletions };
}
