import { useSyncExternalStore } from "react";

// Wide screens show the outline beside the timeline, compact tool rows and
// side-panel cards; narrower ones open the outline from the header.
export const WIDE_QUERY = "(min-width: 1024px)";

// One query list for the page: asking matchMedia on every render is not free.
let list: MediaQueryList | null = null;
const query = () => (list ??= window.matchMedia(WIDE_QUERY));

function subscribe(fn: () => void): () => void {
  const mq = query();
  mq.addEventListener("change", fn);
  return () => mq.removeEventListener("change", fn);
}

export function useWide(): boolean {
  return useSyncExternalStore(
    subscribe,
    () => query().matches,
    () => true,
  );
}
