// Follows a transcript that grows while no live conversation of this page
// reports changes (Claude Code running in a terminal, say). About twice a
// second, while the page is visible and the loader idle, it asks for the
// slice just past the last known turn with a budget of one line: the reply is
// empty but carries the transcript's current size, and the server answers a
// repeated one from what it kept. Only when that size differs from what the
// loader last saw does it call syncTail. Should the probe be slow all the
// same (a busy server), the interval stretches with its latency (5×, at
// least 0.5 s).
import type { SlicePos } from "../../api/detail";
import type { LoaderState } from "./loaderHandle";

export interface TailWatchDeps {
  probe: (pos: SlicePos, signal: AbortSignal) => Promise<{ fileSize: number }>;
  loader: { getState(): LoaderState; syncTail(): void; isLoading(): boolean };
  timers: { set(fn: () => void, ms: number): unknown; clear(handle: unknown): void };
  now: () => number;
  visible: () => boolean;
  minIntervalMs?: number;
  latencyFactor?: number;
  errorIntervalMs?: number;
}

export interface TailWatch {
  // Probe soon (the page became visible again).
  wake(): void;
  stop(): void;
}

export function probePosition(state: Pick<LoaderState, "turns">): SlicePos {
  const last = state.turns[state.turns.length - 1];
  return last ? { fromLine: last.endLine + 1, fromByte: last.endByte, maxLines: 1 } : { fromLine: 1, fromByte: 0, maxLines: 1 };
}

export function startTailWatch(deps: TailWatchDeps): TailWatch {
  const minMs = deps.minIntervalMs ?? 500;
  const factor = deps.latencyFactor ?? 5;
  const errorMs = deps.errorIntervalMs ?? 10_000;
  let timer: unknown = null;
  let stopped = false;
  let inFlight: AbortController | null = null;

  const schedule = (ms: number) => {
    if (stopped) return;
    if (timer !== null) deps.timers.clear(timer);
    timer = deps.timers.set(tick, ms);
  };

  async function tick() {
    timer = null;
    if (stopped) return;
    const state = deps.loader.getState();
    if (!deps.visible() || deps.loader.isLoading() || state.status !== "complete") {
      schedule(minMs);
      return;
    }
    const ac = new AbortController();
    inFlight = ac;
    const started = deps.now();
    try {
      const r = await deps.probe(probePosition(state), ac.signal);
      if (stopped) return;
      const took = deps.now() - started;
      // Compare with what the loader holds now (a sync may have run meanwhile).
      if (r.fileSize !== deps.loader.getState().fileSize && !deps.loader.isLoading()) deps.loader.syncTail();
      schedule(Math.max(minMs, took * factor));
    } catch {
      if (stopped) return;
      schedule(errorMs);
    } finally {
      if (inFlight === ac) inFlight = null;
    }
  }

  schedule(minMs);
  return {
    wake() {
      if (inFlight === null) schedule(0);
    },
    stop() {
      stopped = true;
      if (timer !== null) deps.timers.clear(timer);
      timer = null;
      inFlight?.abort();
    },
  };
}
