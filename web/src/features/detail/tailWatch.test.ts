import { describe, expect, it } from "vitest";
import type { SlicePos } from "../../api/detail";
import type { TurnMeta } from "../../api/types";
import type { LoaderState } from "./loaderHandle";
import { probePosition, startTailWatch } from "./tailWatch";

const flush = () => new Promise((r) => setTimeout(r, 0));

function rig(opts: { size: number; loading?: boolean; visible?: boolean; probeMs?: number }) {
  const pending: { fn: () => void; ms: number; id: number }[] = [];
  let nextId = 1;
  let clock = 0;
  const probes: SlicePos[] = [];
  let syncs = 0;
  let serverSize = opts.size;
  let fail = false;
  const state = {
    turns: [{ endLine: 41, endByte: 9000 } as TurnMeta],
    status: "complete",
    fileSize: opts.size,
  } as LoaderState;
  const watch = startTailWatch({
    probe: async (pos) => {
      probes.push(pos);
      clock += opts.probeMs ?? 10;
      if (fail) throw new Error("network");
      return { fileSize: serverSize };
    },
    loader: { getState: () => state, syncTail: () => void syncs++, isLoading: () => !!opts.loading },
    timers: {
      set: (fn, ms) => {
        const id = nextId++;
        pending.push({ fn, ms, id });
        return id;
      },
      clear: (id) => {
        const i = pending.findIndex((p) => p.id === id);
        if (i >= 0) pending.splice(i, 1);
      },
    },
    now: () => clock,
    visible: () => opts.visible ?? true,
  });
  const fire = async () => {
    const p = pending.shift();
    p?.fn();
    await flush();
    return p?.ms;
  };
  return {
    watch,
    pending,
    probes,
    fire,
    syncs: () => syncs,
    grow: (n: number) => void (serverSize += n),
    fail: (v: boolean) => void (fail = v),
  };
}

describe("tail watch", () => {
  it("probes just past the last turn with a one-line budget", () => {
    expect(probePosition({ turns: [{ endLine: 41, endByte: 9000 } as TurnMeta] })).toEqual({ fromLine: 42, fromByte: 9000, maxLines: 1 });
    expect(probePosition({ turns: [] })).toEqual({ fromLine: 1, fromByte: 0, maxLines: 1 });
  });

  it("syncs only when the transcript size changed", async () => {
    const r = rig({ size: 100 });
    expect(await r.fire()).toBe(500);
    expect(r.probes).toHaveLength(1);
    expect(r.syncs()).toBe(0);
    r.grow(50);
    await r.fire();
    expect(r.syncs()).toBe(1);
    r.watch.stop();
    expect(r.pending).toHaveLength(0);
  });

  it("stretches the interval with the probe's latency", async () => {
    const r = rig({ size: 100, probeMs: 300 });
    await r.fire();
    expect(r.pending[0].ms).toBe(1500);
  });

  it.each([
    ["hidden", { visible: false }],
    ["loading", { loading: true }],
  ])("does not probe while the page is %s", async (_n, o) => {
    const r = rig({ size: 100, ...o });
    await r.fire();
    expect(r.probes).toHaveLength(0);
    expect(r.pending).toHaveLength(1);
  });

  it("waits longer after a failed probe", async () => {
    const r = rig({ size: 100 });
    r.fail(true);
    await r.fire();
    expect(r.pending[0].ms).toBe(10_000);
    r.watch.wake();
    expect(r.pending.map((p) => p.ms)).toEqual([0]);
  });
});
