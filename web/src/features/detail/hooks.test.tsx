// @vitest-environment jsdom
import { renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { SessionSummary, TurnMeta } from "../../api/types";
import { track } from "../../telemetry/telemetry";
import { useOpenedTelemetry } from "./hooks";
import type { LoaderState } from "./loaderHandle";

vi.mock("../../telemetry/telemetry", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../telemetry/telemetry")>()),
  track: vi.fn(),
}));

const loading = (turns: number, totalTurns: number): LoaderState => ({
  meta: { id: "s", subagentCount: 1 } as SessionSummary,
  groups: [],
  turns: Array.from({ length: turns }, (_, i) => ({ index: i }) as TurnMeta),
  status: "loading",
  error: null,
  version: 1,
  fileSize: 1,
  totalTurns,
});

describe("useOpenedTelemetry", () => {
  it("tells of the opening at the first slice and of the load, with the whole turn count, at the end", () => {
    const { rerender } = renderHook(({ state }) => useOpenedTelemetry("long", state), {
      initialProps: { state: loading(40, 60) },
    });
    // The first slice of a long transcript knows only the turns read so far.
    expect(vi.mocked(track).mock.calls).toEqual([["session.opened", { isSubAgent: false, hasAgents: true }]]);
    rerender({ state: loading(400, 420) });
    rerender({ state: { ...loading(800, 800), status: "complete", version: 9 } });
    rerender({ state: { ...loading(801, 801), status: "complete", version: 10 } });
    expect(vi.mocked(track).mock.calls.map((c) => c[0])).toEqual(["session.opened", "perf.detail_loaded"]);
    expect(vi.mocked(track).mock.calls[1][1]).toMatchObject({ turnCountBucket: ">500" });
  });
});
