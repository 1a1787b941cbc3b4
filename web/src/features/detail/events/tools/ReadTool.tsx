import type { ToolCall } from "../../../../api/types";
import { CappedPre } from "../CappedPre";
import { CodeBlock } from "../CodeBlock";
import { langByPath } from "../language";
import { LINE_STEP } from "../textCap";
import { asRecord, num, parseNumberedLines, resultText, str } from "../toolInfo";
import { ErrorText } from "./ErrorText";
import { GenericResult } from "./GenericTool";

// The line range a Read asked for: "L" + (offset + 1) + "–" + (offset + limit).
export function readRange(input: unknown, result: unknown): string {
  const i = asRecord(input);
  const offset = num(i.offset);
  const limit = num(i.limit);
  if (offset === undefined && limit === undefined) return "";
  const from = offset ?? 0;
  const count = limit ?? num(asRecord(asRecord(result).file).numLines);
  return count === undefined ? `L${from + 1}–` : `L${from + 1}–${from + count}`;
}

// A file read: its content with line numbers, the first lines first.
export function ReadTool({ tool }: { tool: ToolCall }) {
  if (tool.isError) return <ErrorText tool={tool} />;
  const input = asRecord(tool.input);
  const file = asRecord(asRecord(tool.result).file);
  const path = str(input.file_path) || str(file.filePath);
  if (typeof file.content === "string") {
    const offset = num(input.offset);
    const start = num(file.startLine) ?? (offset !== undefined ? offset + 1 : 1);
    return <CodeBlock code={file.content} lang={langByPath(path)} lineNumbers startLine={start} capLines={LINE_STEP} className="tool-code" />;
  }
  const text = resultText(tool.result);
  if (text !== null) {
    const numbered = parseNumberedLines(text);
    if (numbered) {
      return <CodeBlock code={numbered.code} lang={langByPath(path)} lineNumbers startLine={numbered.start} capLines={LINE_STEP} className="tool-code" />;
    }
    return <CappedPre text={text} />;
  }
  return <GenericResult tool={tool} />;
}
