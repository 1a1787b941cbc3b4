import type { ToolCall } from "../../../../api/types";
import { t } from "../../../../i18n";
import { CappedPre } from "../CappedPre";
import { stripAnsi } from "../terminal";
import { resultText } from "../toolInfo";

// The error a failed call reported, or "（工具执行出错）".
export function ErrorText({ tool }: { tool: ToolCall }) {
  const text = stripAnsi(resultText(tool.result) ?? "");
  return text ? <CappedPre text={text} className="tool-error" /> : <div className="tool-error">{t("（工具执行出错）")}</div>;
}
