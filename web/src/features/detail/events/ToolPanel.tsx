import { useMemo } from "react";
import type { SessionEvent } from "../../../api/types";
import { DetailContext, useDetailCtx } from "../context";
import { RenderGuard } from "./RenderGuard";
import { ToolCard, toolHead } from "./tools/ToolView";
import "./events.css";

// The side panel's view of one tool call: the whole card, drawn as on a
// narrow screen.
export function ToolPanel({ event }: { event: SessionEvent }) {
  const ctx = useDetailCtx();
  const inner = useMemo(() => ({ ...ctx, wide: false }), [ctx]);
  const tool = event.tool;
  const head = useMemo(() => (tool ? toolHead(tool, ctx.repoRoot) : null), [tool, ctx.repoRoot]);
  if (!tool || !head) return null;
  return (
    <DetailContext.Provider value={inner}>
      <RenderGuard>
        <div className="tool-panel">
          <ToolCard tool={tool} head={head} />
        </div>
      </RenderGuard>
    </DetailContext.Provider>
  );
}
