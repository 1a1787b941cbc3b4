import type { ToolCall } from "../../../../api/types";
import { t } from "../../../../i18n";
import { hunksOf } from "../../changes/fileChanges";
import { HunkView } from "../../changes/HunkView";
import { CappedPre } from "../CappedPre";
import { asArray, asRecord, str } from "../toolInfo";
import { ErrorText } from "./ErrorText";

function OldNew({ oldStr, newStr }: { oldStr: string; newStr: string }) {
  return (
    <div className="ev-oldnew">
      <div className="ev-oldnew-label is-del">{t("删除：")}</div>
      <CappedPre text={oldStr} className="ev-oldnew-text is-del" />
      <div className="ev-oldnew-label is-add">{t("新增：")}</div>
      <CappedPre text={newStr} className="ev-oldnew-text is-add" />
    </div>
  );
}

// An edit: the hunks of its result, else what it removed and added.
export function EditTool({ tool }: { tool: ToolCall }) {
  if (tool.isError) return <ErrorText tool={tool} />;
  const hunks = hunksOf(asRecord(tool.result).structuredPatch);
  if (hunks.length > 0) return <HunkView hunks={hunks} />;
  const input = asRecord(tool.input);
  const edits = Array.isArray(input.edits) ? asArray(input.edits) : [input];
  return (
    <div className="ev-edits">
      {edits.slice(0, 200).map((e, i) => (
        <OldNew key={i} oldStr={str(asRecord(e).old_string)} newStr={str(asRecord(e).new_string)} />
      ))}
    </div>
  );
}
