import { useEffect, useMemo, useSyncExternalStore } from "react";
import { fetchSlice } from "../../api/detail";
import { ApiError } from "../../api/http";
import { LOADING_PUBLISH_MS, SliceLoader } from "./loader";
import { takePrefetchedSlice } from "./prefetch";
import type { LoaderState } from "./loaderHandle";

export function makeSliceLoader(sessionId: string): SliceLoader {
  return new SliceLoader({
    fetchSlice: (pos, signal, ahead) =>
      (pos.fromLine === 1 && pos.fromByte === 0 ? takePrefetchedSlice(sessionId) : null) ??
      fetchSlice(sessionId, pos, signal, ahead),
    isFatal: (err) => err instanceof ApiError && err.status === 404,
    publishEveryMs: LOADING_PUBLISH_MS,
  });
}

// One loader per session id, started on mount and stopped on unmount.
export function useSliceLoader(sessionId: string): { loader: SliceLoader; state: LoaderState } {
  const loader = useMemo(() => makeSliceLoader(sessionId), [sessionId]);
  useEffect(() => {
    loader.reload();
    return () => loader.dispose();
  }, [loader]);
  const state = useSyncExternalStore(loader.subscribe, loader.getState, loader.getState);
  return { loader, state };
}
