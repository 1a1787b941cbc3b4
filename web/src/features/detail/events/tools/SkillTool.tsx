import type { ToolCall } from "../../../../api/types";
import { t } from "../../../../i18n";
import { CappedPre } from "../CappedPre";
import { asRecord, resultText, str } from "../toolInfo";
import { ErrorText } from "./ErrorText";

// A skill call: the skill's name and what the call returned.
export function SkillTool({ tool }: { tool: ToolCall }) {
  const input = asRecord(tool.input);
  const r = asRecord(tool.result);
  const name = str(input.skill) || str(r.commandName);
  const args = str(input.args);
  const text = resultText(tool.result);
  return (
    <div className="tool-skill">
      <div className="tool-skill-name">
        <span className="chip">{name || "Skill"}</span>
        {args ? <span className="tool-skill-args mono">{args}</span> : null}
        {r.success === true ? <span className="chip is-ok">{t("完成")}</span> : null}
        {r.success === false ? <span className="chip is-err">{t("失败")}</span> : null}
      </div>
      {tool.isError ? <ErrorText tool={tool} /> : text ? <CappedPre text={text} /> : null}
    </div>
  );
}
