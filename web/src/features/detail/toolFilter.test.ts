import { describe, expect, it } from "vitest";
import type { ToolCategory } from "./model";
import { createToolFilterStore, parseHidden, serializeHidden, TOOL_FILTER_KEY } from "./toolFilter";

describe("parseHidden", () => {
  it.each<[string | null, ToolCategory[]]>([
    [null, []],
    ["", []],
    ["not json", []],
    ['{"Bash":true}', []],
    ['["Bash","MCP"]', ["Bash", "MCP"]],
    ['["Grep","Nope",3]', ["Grep"]],
  ])("%s", (raw, want) => {
    expect([...parseHidden(raw)]).toEqual(want);
  });
});

describe("tool filter store", () => {
  function memory() {
    const data = new Map<string, string>();
    return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v), data };
  }
  function bus() {
    let fn: ((e: { key: string | null; newValue: string | null }) => void) | null = null;
    return {
      addEventListener: (_t: "storage", f: typeof fn) => void (fn = f),
      fire: (key: string | null, newValue: string | null) => fn?.({ key, newValue }),
    };
  }

  it("writes a JSON array and notifies", () => {
    const s = memory();
    const store = createToolFilterStore(s, null);
    let n = 0;
    store.subscribe(() => n++);
    store.set(new Set<ToolCategory>(["Read", "Bash"]));
    expect(s.data.get(TOOL_FILTER_KEY)).toBe('["Bash","Read"]');
    expect(n).toBe(1);
    store.set(new Set<ToolCategory>(["Bash", "Read"]));
    expect(n).toBe(1);
  });

  it("follows another page's change through the storage event", () => {
    const s = memory();
    const b = bus();
    const store = createToolFilterStore(s, b);
    const before = store.get();
    let n = 0;
    store.subscribe(() => n++);
    b.fire("other", "x");
    expect(n).toBe(0);
    b.fire(TOOL_FILTER_KEY, serializeHidden(new Set<ToolCategory>(["MCP"])));
    expect([...store.get()]).toEqual(["MCP"]);
    expect(store.get()).not.toBe(before);
    expect(n).toBe(1);
  });
});
