import type { SessionEvent } from "../../../api/types";

// The side panel's view of one tool call. (Placeholder until the renderers land.)
export function ToolPanel({ event }: { event: SessionEvent }) {
  return <pre className="mono">{JSON.stringify(event.tool, null, 2)}</pre>;
}
