import type { ReactNode } from "react";
import type { LoaderHandle } from "../detail/loaderHandle";
import type { ClientGroup } from "../detail/model";

export interface LiveConversation {
  // Groups to append below the transcript's own before rows are built.
  liveGroups: ClientGroup[];
  // The composer below the timeline, or null (embedded mode, sub-agents).
  composer: ReactNode;
}

// Continues the session from the page. (Placeholder until the live client lands.)
export function useLiveConversation(_sessionId: string, _loader: LoaderHandle): LiveConversation {
  return { liveGroups: [], composer: null };
}
