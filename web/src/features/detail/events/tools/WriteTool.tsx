import type { ToolCall } from "../../../../api/types";
import { CodeBlock } from "../CodeBlock";
import { langByPath } from "../language";
import { LINE_STEP } from "../textCap";
import { asRecord, str } from "../toolInfo";
import { ErrorText } from "./ErrorText";

// A file written whole: its content.
export function WriteTool({ tool }: { tool: ToolCall }) {
  const input = asRecord(tool.input);
  const content = typeof input.content === "string" ? input.content : str(asRecord(tool.result).content);
  return (
    <>
      {tool.isError ? <ErrorText tool={tool} /> : null}
      <CodeBlock code={content} lang={langByPath(str(input.file_path))} lineNumbers capLines={LINE_STEP} className="tool-code" />
    </>
  );
}
