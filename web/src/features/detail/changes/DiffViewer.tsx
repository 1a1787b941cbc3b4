import type { FileChange } from "../model";

// One group's code changes. (Placeholder until the viewer lands.)
export function DiffViewer({ changes }: { changes: FileChange[]; repoRoot: string }) {
  return <div>{changes.map((c) => c.path).join(", ")}</div>;
}
