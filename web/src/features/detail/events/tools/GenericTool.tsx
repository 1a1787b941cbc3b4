import type { ToolCall } from "../../../../api/types";
import { resultText } from "../toolInfo";
import { JsonSection } from "./JsonSection";

export function GenericResult({ tool, open = true }: { tool: ToolCall; open?: boolean }) {
  if (tool.result === undefined || tool.result === null) return null;
  const text = Array.isArray(tool.result) ? resultText(tool.result) : null;
  return <JsonSection title="Result" value={text ?? tool.result} open={open} />;
}

// Any other tool: its input and result as collapsible JSON.
export function GenericTool({ tool, open = true }: { tool: ToolCall; open?: boolean }) {
  return (
    <div className={`tool-generic${tool.isError ? " is-error" : ""}`}>
      {tool.input !== undefined ? <JsonSection title="Input" value={tool.input} open={open} /> : null}
      <GenericResult tool={tool} open={open} />
    </div>
  );
}
