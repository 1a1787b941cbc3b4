// The slice loader of one session: reads the transcript's detail in slices of
// whole turns, merges them, and re-reads the tail when asked (syncTail).
//
// A load loops from a position until the server has no more turns; a failed
// request waits and retries the same position. Every load carries a
// generation number, and anything an older generation brings back is dropped,
// so reload() and dispose() take effect at once.
import type { SlicePos, SliceStart } from "../../api/detail";
import type { SliceResp } from "../../api/types";
import type { LoaderHandle, LoaderState } from "./loaderHandle";

export const SLICE_MAX_LINES = 1500;
export const RETRY_DELAY_MS = 800;

// `ahead`, when given, hears where the following slice starts as soon as the
// server tells it (before this slice's body is read), so that the loader can
// ask for that slice while this one is still being read and merged. It is
// called once the reply's headers are in, never during the call itself.
export type FetchSlice = (
  pos: SlicePos,
  signal: AbortSignal,
  ahead?: (next: SliceStart) => void,
) => Promise<SliceResp>;

export type Sleep = (ms: number, signal: AbortSignal) => Promise<void>;

export interface SliceLoaderDeps {
  fetchSlice: FetchSlice;
  sleep?: Sleep;
  // A failure that retrying cannot mend (the session is gone): the load stops.
  isFatal?: (err: unknown) => boolean;
  // While a load runs, subscribers hear of new slices at most this often
  // (the first slice, the end and errors at once); 0 tells every slice.
  // Drawing a long session after each of its dozens of slices costs more
  // than the slices themselves.
  publishEveryMs?: number;
}

export const LOADING_PUBLISH_MS = 250;

export const abortableSleep: Sleep = (ms, signal) =>
  new Promise((resolve, reject) => {
    if (signal.aborted) {
      reject(signal.reason);
      return;
    }
    const timer = setTimeout(() => {
      signal.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    const onAbort = () => {
      clearTimeout(timer);
      reject(signal.reason);
    };
    signal.addEventListener("abort", onAbort, { once: true });
  });

const emptyState = (): LoaderState => ({
  meta: null,
  groups: [],
  turns: [],
  status: "loading",
  error: null,
  version: 0,
  fileSize: 0,
  totalTurns: 0,
});

function errorText(err: unknown): string {
  if (err instanceof Error) return err.message || err.name;
  return String(err);
}

// Merges one slice into the state, in place: groups are cut to the slice's
// base and the slice's own appended, so the cost is that of the slice (plus
// whatever was cut), never that of the whole session.
export function mergeSlice(state: LoaderState, slice: SliceResp): LoaderState {
  let groups = state.groups;
  let turns = state.turns;
  if (slice.reset) {
    groups = slice.groups.slice();
    turns = slice.turns.slice();
  } else {
    cutAndAppend(groups, slice.baseGroupIndex, slice.groups);
    cutAndAppend(turns, slice.baseTurnIndex, slice.turns);
  }
  return {
    ...state,
    meta: slice.meta,
    groups,
    turns,
    version: state.version + 1,
    fileSize: slice.fileSize,
    totalTurns: slice.totalTurns,
  };
}

function cutAndAppend<T>(list: T[], base: number, items: readonly T[]): void {
  const keep = Math.max(0, Math.min(list.length, base));
  if (keep < list.length) list.length = keep;
  // One at a time: a spread of a huge slice could overflow the stack.
  for (let i = 0; i < items.length; i++) list.push(items[i]);
}

// Where syncTail starts: the second-to-last known turn (the last one may have
// grown, and the one before it may still receive a late tool result).
export function tailPosition(state: Pick<LoaderState, "turns">): { line: number; byte: number } {
  const { turns } = state;
  if (turns.length > 2) {
    const t = turns[turns.length - 2];
    return { line: t.startLine, byte: t.startByte };
  }
  return { line: 1, byte: 0 };
}

interface SliceRequest {
  pos: SliceStart;
  next: SliceStart | null;
  reply: Promise<SliceResp>;
}

export class SliceLoader implements LoaderHandle {
  private state: LoaderState = emptyState();
  private listeners = new Set<() => void>();
  private gen = 0;
  private running = false;
  private syncWanted = false;
  private abort: AbortController | null = null;
  private publishTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly sleep: Sleep;

  constructor(private readonly deps: SliceLoaderDeps) {
    this.sleep = deps.sleep ?? abortableSleep;
  }

  getState = (): LoaderState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  isLoading(): boolean {
    return this.running;
  }

  // Starts over: drops what is held and loads from the first line.
  reload = (): void => {
    this.cancel();
    this.syncWanted = false;
    this.state = { ...emptyState(), meta: this.state.meta, version: this.state.version + 1 };
    this.emit();
    void this.load({ line: 1, byte: 0 });
  };

  syncTail = (): void => {
    if (this.running) {
      this.syncWanted = true;
      return;
    }
    void this.load(tailPosition(this.state));
  };

  // Stops every request; a later reload() starts afresh.
  dispose = (): void => {
    this.cancel();
    this.syncWanted = false;
  };

  private cancel(): void {
    this.holdBack();
    this.gen++;
    this.abort?.abort();
    this.abort = null;
    this.running = false;
  }

  // `later`: a slice in the middle of a load, told with the next batch.
  private set(next: LoaderState, later = false): void {
    this.state = next;
    const every = this.deps.publishEveryMs ?? 0;
    if (!later || every <= 0) {
      this.emit();
    } else if (this.publishTimer === null) {
      this.publishTimer = setTimeout(() => this.emit(), every);
    }
  }

  private holdBack(): void {
    if (this.publishTimer !== null) clearTimeout(this.publishTimer);
    this.publishTimer = null;
  }

  private emit(): void {
    this.holdBack();
    for (const l of [...this.listeners]) l();
  }

  // One request of a load: its reply, and where the following slice starts
  // once the server has said so.
  private request(pos: SliceStart, signal: AbortSignal, onNext: (r: SliceRequest) => void): SliceRequest {
    const told = (next: SliceStart) => {
      if (r.next !== null) return;
      r.next = next;
      onNext(r);
    };
    const r: SliceRequest = { pos, next: null, reply: this.deps.fetchSlice({ ...pos, maxLines: SLICE_MAX_LINES }, signal, told) };
    // Asked ahead and then not needed (or failed): nobody awaits it.
    r.reply.catch(() => {});
    return r;
  }

  private async load(from: { line: number; byte: number }): Promise<void> {
    const gen = ++this.gen;
    const ac = new AbortController();
    this.abort = ac;
    this.running = true;
    let first = true;
    // The request being awaited, and at most one asked for ahead of it: the
    // server reads the next slice while this page reads the current one. Not
    // before the first slice is in: the first turn on screen comes first, and
    // on a small machine the server's work would compete with drawing it.
    let current: SliceRequest;
    const pipe: { ahead: SliceRequest | null } = { ahead: null };
    const askAhead = (r: SliceRequest) => {
      if (gen !== this.gen || first || r !== current || pipe.ahead !== null || r.next === null) return;
      pipe.ahead = this.request(r.next, ac.signal, askAhead);
    };
    current = this.request({ fromLine: from.line, fromByte: from.byte }, ac.signal, askAhead);
    askAhead(current);
    for (;;) {
      let slice: SliceResp;
      try {
        slice = await current.reply;
      } catch (err) {
        if (gen !== this.gen) return;
        pipe.ahead = null;
        const fatal = this.deps.isFatal?.(err) ?? false;
        // Shown only while nothing arrived: a failing tail sync keeps the page.
        if (this.state.meta === null || fatal) {
          this.set({ ...this.state, status: "error", error: errorText(err), version: this.state.version + 1 });
        }
        if (fatal) {
          this.finish(gen);
          return;
        }
        try {
          await this.sleep(RETRY_DELAY_MS, ac.signal);
        } catch {
          return;
        }
        if (gen !== this.gen) return;
        current = this.request(current.pos, ac.signal, askAhead);
        askAhead(current);
        continue;
      }
      if (gen !== this.gen) return;
      const merged = mergeSlice(this.state, slice);
      const last = slice.turns[slice.turns.length - 1];
      const done = !slice.hasMore || !last;
      this.set(
        {
          ...merged,
          status: done ? "complete" : this.state.status === "complete" ? "complete" : "loading",
          error: null,
        },
        !first && !done && !slice.reset,
      );
      first = false;
      if (done) break;
      const pos = { fromLine: last.endLine + 1, fromByte: last.endByte };
      const next = pipe.ahead;
      pipe.ahead = null;
      const same = next !== null && next.pos.fromLine === pos.fromLine && next.pos.fromByte === pos.fromByte;
      current = same ? next : this.request(pos, ac.signal, askAhead);
      askAhead(current);
    }
    this.finish(gen);
  }

  private finish(gen: number): void {
    if (gen !== this.gen) return;
    this.running = false;
    this.abort = null;
    if (this.syncWanted) {
      this.syncWanted = false;
      this.syncTail();
    }
  }
}
