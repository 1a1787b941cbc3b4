// The tool categories the user chose to hide, kept in local storage as a JSON
// array and shared live between open pages (the storage event).
import { useSyncExternalStore } from "react";
import type { ToolCategory } from "./model";
import { TOOL_CATEGORIES } from "./rows";

export const TOOL_FILTER_KEY = "detail.toolFilter.hidden";

export function parseHidden(raw: string | null): ReadonlySet<ToolCategory> {
  if (!raw) return new Set();
  try {
    const v: unknown = JSON.parse(raw);
    if (!Array.isArray(v)) return new Set();
    return new Set(TOOL_CATEGORIES.filter((c) => v.includes(c)));
  } catch {
    return new Set();
  }
}

export function serializeHidden(hidden: ReadonlySet<ToolCategory>): string {
  return JSON.stringify(TOOL_CATEGORIES.filter((c) => hidden.has(c)));
}

interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

interface StorageEventSource {
  addEventListener(type: "storage", fn: (e: { key: string | null; newValue: string | null }) => void): void;
}

export interface ToolFilterStore {
  get(): ReadonlySet<ToolCategory>;
  set(hidden: ReadonlySet<ToolCategory>): void;
  subscribe(fn: () => void): () => void;
}

const sameSet = (a: ReadonlySet<ToolCategory>, b: ReadonlySet<ToolCategory>) =>
  a.size === b.size && [...a].every((c) => b.has(c));

export function createToolFilterStore(storage: StorageLike | null, events: StorageEventSource | null): ToolFilterStore {
  const read = () => {
    try {
      return parseHidden(storage?.getItem(TOOL_FILTER_KEY) ?? null);
    } catch {
      return new Set<ToolCategory>();
    }
  };
  let current = read();
  const listeners = new Set<() => void>();
  const update = (next: ReadonlySet<ToolCategory>) => {
    if (sameSet(next, current)) return;
    current = next;
    for (const l of [...listeners]) l();
  };
  events?.addEventListener("storage", (e) => {
    // key null: the whole storage was cleared.
    if (e.key === TOOL_FILTER_KEY || e.key === null) update(parseHidden(e.newValue));
  });
  return {
    get: () => current,
    set(hidden) {
      const next = new Set(hidden);
      try {
        storage?.setItem(TOOL_FILTER_KEY, serializeHidden(next));
      } catch {
        // storage refused: the choice holds for this page
      }
      update(next);
    },
    subscribe(fn) {
      listeners.add(fn);
      return () => {
        listeners.delete(fn);
      };
    },
  };
}

function browserStorage(): StorageLike | null {
  try {
    return typeof window === "undefined" ? null : window.localStorage;
  } catch {
    return null;
  }
}

let shared: ToolFilterStore | null = null;

export function toolFilterStore(): ToolFilterStore {
  shared ??= createToolFilterStore(browserStorage(), typeof window === "undefined" ? null : window);
  return shared;
}

export function useHiddenTools(): [ReadonlySet<ToolCategory>, (hidden: ReadonlySet<ToolCategory>) => void] {
  const store = toolFilterStore();
  const hidden = useSyncExternalStore(store.subscribe, store.get, store.get);
  return [hidden, store.set];
}
