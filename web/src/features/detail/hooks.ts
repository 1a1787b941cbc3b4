// The detail page's small data hooks: starring, renaming, following the
// transcript's growth, and the once-per-session telemetry.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useRef } from "react";
import { fetchAnnotations, putAnnotation } from "../../api/annotations";
import { fetchSlice } from "../../api/detail";
import { queryKeys } from "../../api/keys";
import { putTitle } from "../../api/title";
import type { AnnotationMap } from "../../api/types";
import { countBucket, durationBucket, track } from "../../telemetry/telemetry";
import type { SliceLoader } from "./loader";
import type { LoaderState } from "./loaderHandle";
import { startTailWatch } from "./tailWatch";

export function useStarred(sessionId: string): [boolean, () => void] {
  const qc = useQueryClient();
  const q = useQuery({ queryKey: queryKeys.annotations, queryFn: ({ signal }) => fetchAnnotations(signal) });
  const starred = !!q.data?.[sessionId]?.starred;
  const m = useMutation({
    mutationFn: (next: boolean) => putAnnotation(sessionId, { starred: next }),
    onMutate: async (next) => {
      await qc.cancelQueries({ queryKey: queryKeys.annotations });
      const before = qc.getQueryData<AnnotationMap>(queryKeys.annotations);
      qc.setQueryData<AnnotationMap>(queryKeys.annotations, (map) => {
        const cur = map?.[sessionId] ?? { starred: false, tags: null, note: "", updatedAt: "" };
        return { ...(map ?? {}), [sessionId]: { ...cur, starred: next } };
      });
      return { before };
    },
    onError: (_e, _v, ctx) => {
      if (ctx) qc.setQueryData(queryKeys.annotations, ctx.before);
    },
    onSuccess: (_r, next) => track("annotation.updated", { kind: "favorite", action: next ? "add" : "remove" }),
    onSettled: () => qc.invalidateQueries({ queryKey: queryKeys.annotations }),
  });
  const { mutate } = m;
  const toggle = useCallback(() => mutate(!starred), [mutate, starred]);
  return [starred, toggle];
}

// Renaming: the new title shows at once and stays until the transcript's
// summary carries it (or the request fails).
export function useRename(sessionId: string, onSaved: () => void) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (title: string) => putTitle(sessionId, title),
    onSuccess: () => {
      track("annotation.updated", { kind: "title", action: "edit" });
      for (const key of [queryKeys.session(sessionId), queryKeys.sessionsAll, queryKeys.repos]) {
        void qc.invalidateQueries({ queryKey: key });
      }
      onSaved();
    },
  });
}

// Follows growth that no live conversation reports (see tailWatch).
export function useTailWatch(loader: SliceLoader, sessionId: string): void {
  useEffect(() => {
    const w = startTailWatch({
      probe: (pos, signal) => fetchSlice(sessionId, pos, signal),
      loader,
      timers: { set: (fn, ms) => window.setTimeout(fn, ms), clear: (h) => window.clearTimeout(h as number) },
      now: () => performance.now(),
      visible: () => document.visibilityState !== "hidden",
    });
    const onVisible = () => {
      if (document.visibilityState === "visible") w.wake();
    };
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      document.removeEventListener("visibilitychange", onVisible);
      w.stop();
    };
  }, [loader, sessionId]);
}

const reported = new Set<string>();

// "session.opened" and "perf.detail_loaded", once per session (or sub-agent):
// the first when its first data arrives, the second when all of it is in, so
// that the turn count is the whole session's (a long transcript's first
// slice knows only the turns read so far).
export function reportOpened(key: string, isSubAgent: boolean, hasAgents: boolean): void {
  if (reported.has(`opened:${key}`)) return;
  reported.add(`opened:${key}`);
  track("session.opened", { isSubAgent, hasAgents });
}

export function reportLoaded(key: string, turnCount: number, tookMs: number): void {
  if (reported.has(`loaded:${key}`)) return;
  reported.add(`loaded:${key}`);
  track("perf.detail_loaded", { turnCountBucket: countBucket(turnCount), durationMsBucket: durationBucket(tookMs) });
}

export function useOpenedTelemetry(sessionId: string, state: LoaderState): void {
  const started = useRef(performance.now());
  const arrived = state.meta !== null && state.version > 0;
  const hasAgents = (state.meta?.subagentCount ?? 0) > 0;
  const complete = state.status === "complete";
  const turns = state.turns.length;
  useEffect(() => {
    if (arrived) reportOpened(sessionId, false, hasAgents);
  }, [arrived, sessionId, hasAgents]);
  useEffect(() => {
    if (complete) reportLoaded(sessionId, turns, performance.now() - started.current);
  }, [complete, sessionId, turns]);
}
