// Opening a session page: the first slice is asked for as soon as the page
// boots, while the detail view's code is still loading; the slice loader then
// takes that reply instead of asking again. The server parses a large
// transcript for its first slice, so this overlaps the two waits. index.html
// asks for it even earlier, before this code has loaded.
import { fetchSlice } from "../../api/detail";
import type { SliceResp } from "../../api/types";
import { earlyJSON, type EarlyReply } from "../../api/unpack";
import { SLICE_MAX_LINES } from "./loader";

let pending: { id: string; promise: Promise<SliceResp> } | null = null;

// The session id of a detail route (not a sub-agent page), else null.
export function detailRouteId(pathname: string): string | null {
  const m = /^\/sessions\/([^/]+)\/?$/.exec(pathname);
  if (!m) return null;
  try {
    return decodeURIComponent(m[1]);
  } catch {
    return null;
  }
}

declare global {
  interface Window {
    // The first slice asked for by index.html, before this code loaded.
    __llSlice?: { id: string; reply: Promise<EarlyReply> };
  }
}

export function prefetchFirstSlice(pathname: string): void {
  const id = detailRouteId(pathname);
  if (id === null) return;
  const first = { fromLine: 1, fromByte: 0, maxLines: SLICE_MAX_LINES };
  const early = typeof window === "undefined" ? undefined : window.__llSlice;
  if (early) window.__llSlice = undefined;
  // A failed early request is simply asked again.
  const promise =
    early && early.id === id
      ? early.reply.then(
          (r) => earlyJSON<SliceResp>(r),
          () => fetchSlice(id, first),
        )
      : fetchSlice(id, first);
  promise.catch(() => {});
  pending = { id, promise };
}

// The prefetched first slice of this session, handed out once.
export function takePrefetchedSlice(id: string): Promise<SliceResp> | null {
  if (pending === null || pending.id !== id) return null;
  const p = pending.promise;
  pending = null;
  return p;
}
