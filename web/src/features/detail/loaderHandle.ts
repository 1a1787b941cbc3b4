import type { SemanticGroup, SessionSummary, TurnMeta } from "../../api/types";

export type LoadStatus = "loading" | "complete" | "error";

export interface LoaderState {
  meta: SessionSummary | null;
  // Appended to in place as slices arrive (a whole session of tens of
  // thousands of groups is never copied per slice); `version` changes with
  // every update, so derive from it rather than from the arrays' identity.
  groups: SemanticGroup[];
  turns: TurnMeta[];
  status: LoadStatus;
  error: string | null;
  version: number;
  // The transcript size the last slice saw (0 before the first one).
  fileSize: number;
  totalTurns: number;
}

// What other features (the live conversation client) may use of a detail
// page's slice loader.
export interface LoaderHandle {
  getState(): LoaderState;
  // Re-read the end of the transcript from the second-to-last turn; calls
  // during a load coalesce into one extra run after it.
  syncTail(): void;
  subscribe(listener: () => void): () => void;
}
