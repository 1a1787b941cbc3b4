import { useMemo } from "react";
import type { ToolCall } from "../../../../api/types";
import { t } from "../../../../i18n";
import { CappedPre } from "../CappedPre";
import { CopyButton } from "../CopyButton";
import { stripAnsi } from "../terminal";
import { asRecord, resultText, str } from "../toolInfo";

export function bashParts(tool: ToolCall): { command: string; stdout: string; error: string } {
  const command = str(asRecord(tool.input).command);
  const r = tool.result;
  if (r !== null && typeof r === "object" && !Array.isArray(r)) {
    const o = asRecord(r);
    const stdout = str(o.stdout);
    const stderr = str(o.stderr);
    const text = !stdout && !stderr && tool.isError ? resultText(r) ?? "" : "";
    return { command, stdout: stripAnsi(stdout), error: stripAnsi(stderr || text) };
  }
  const text = resultText(r) ?? "";
  return tool.isError ? { command, stdout: "", error: stripAnsi(text) } : { command, stdout: stripAnsi(text), error: "" };
}

// A shell command: "$" and the command, its output, its error.
export function BashTool({ tool }: { tool: ToolCall }) {
  const { command, stdout, error } = useMemo(() => bashParts(tool), [tool]);
  const answered = tool.result !== undefined && tool.result !== null;
  return (
    <div className="ev-term">
      <div className="ev-term-in">
        <CappedPre text={command} className="ev-term-cmd" lineStep={40} />
        <CopyButton text={command} label="复制命令" target="command" className="ev-term-copy" />
      </div>
      {stdout ? <CappedPre text={stdout} className="ev-term-out" /> : null}
      {error ? <CappedPre text={error} className="ev-term-out is-err" /> : null}
      {tool.isError && !error ? <div className="ev-term-out is-err">{t("（工具执行出错）")}</div> : null}
      {answered && !tool.isError && !stdout && !error ? <div className="ev-term-empty">{t("（无输出）")}</div> : null}
    </div>
  );
}
