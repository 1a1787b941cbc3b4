import type { SemanticGroup, SessionSummary, TurnMeta } from "../../api/types";

export type LoadStatus = "loading" | "complete" | "error";

export interface LoaderState {
  meta: SessionSummary | null;
  groups: SemanticGroup[];
  turns: TurnMeta[];
  status: LoadStatus;
  error: string | null;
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
