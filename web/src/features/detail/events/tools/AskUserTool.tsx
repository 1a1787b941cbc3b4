import { useMemo } from "react";
import type { ToolCall } from "../../../../api/types";
import { t } from "../../../../i18n";
import { IconCheck } from "../../../../shared/icons";
import { classifyAnswer, parseAnswers, parseQuestions } from "../answers";
import { ErrorText } from "./ErrorText";

// Questions put to the user, their options and the answers given.
export function AskUserTool({ tool }: { tool: ToolCall }) {
  const questions = useMemo(() => parseQuestions(tool.input), [tool.input]);
  const answers = useMemo(() => parseAnswers(tool.result), [tool.result]);
  if (questions.length === 0) {
    return (
      <>
        <div className="tool-empty">{t("（无可解析的问题）")}</div>
        {tool.isError ? <ErrorText tool={tool} /> : null}
      </>
    );
  }
  return (
    <div className="tool-ask">
      {questions.slice(0, 50).map((q, qi) => {
        const a = classifyAnswer(q, answers.get(q.question));
        const chosen = new Set(a?.selected ?? []);
        return (
          <div key={qi} className="tool-ask-q">
            <div className="tool-ask-title">
              {q.header ? <span className="chip">{q.header}</span> : null}
              <span>{q.question}</span>
            </div>
            <ul className="tool-ask-options">
              {q.options.slice(0, 50).map((o, oi) => (
                <li key={oi} className={chosen.has(o.label) ? "is-chosen" : undefined}>
                  <span className="tool-ask-mark">{chosen.has(o.label) ? <IconCheck size={13} /> : null}</span>
                  <span className="tool-ask-label">{o.label}</span>
                  {o.description ? <span className="tool-ask-desc">{o.description}</span> : null}
                </li>
              ))}
            </ul>
            {a?.custom ? (
              <div className="tool-ask-custom">
                <span className="tool-ask-custom-label">{t("自定义输入：")}</span>
                <span>{a.custom}</span>
              </div>
            ) : null}
          </div>
        );
      })}
      {tool.isError ? <ErrorText tool={tool} /> : null}
    </div>
  );
}
