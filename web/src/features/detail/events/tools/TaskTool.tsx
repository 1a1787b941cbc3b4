import type { ToolCall } from "../../../../api/types";
import { Markdown } from "../Markdown";
import { asRecord, str, taskInfo } from "../toolInfo";
import { ErrorText } from "./ErrorText";
import { JsonSection } from "./JsonSection";

export function TaskStatus({ status }: { status: string }) {
  if (!status) return null;
  return <span className={`chip tool-task-status is-${status.replace(/[^a-z_]/gi, "").toLowerCase()}`}>{status}</span>;
}

// Task-list tools: the task's subject (or "#" and its id), its status, the details.
export function TaskTool({ tool }: { tool: ToolCall }) {
  const info = taskInfo(tool.input, tool.result);
  const description = str(asRecord(tool.input).description);
  return (
    <div className="tool-task">
      <div className="tool-task-line">
        <span className="tool-task-subject">{info.subject || (info.id ? `#${info.id}` : tool.name)}</span>
        {info.subject && info.id ? <span className="tool-task-id">#{info.id}</span> : null}
        <TaskStatus status={info.status} />
      </div>
      {description ? <Markdown text={description} className="tool-task-desc" /> : null}
      {tool.isError ? <ErrorText tool={tool} /> : null}
      {tool.input !== undefined ? <JsonSection title="Input" value={tool.input} open={false} /> : null}
      {tool.result !== undefined && tool.result !== null ? <JsonSection title="Result" value={tool.result} open={false} /> : null}
    </div>
  );
}
