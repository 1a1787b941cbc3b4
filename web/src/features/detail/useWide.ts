import { useSyncExternalStore } from "react";

// Wide screens show the outline beside the timeline, compact tool rows and
// side-panel cards; narrower ones open the outline from the header.
export const WIDE_QUERY = "(min-width: 1024px)";

function subscribe(fn: () => void): () => void {
  const mq = window.matchMedia(WIDE_QUERY);
  mq.addEventListener("change", fn);
  return () => mq.removeEventListener("change", fn);
}

export function useWide(): boolean {
  return useSyncExternalStore(
    subscribe,
    () => window.matchMedia(WIDE_QUERY).matches,
    () => true,
  );
}
