import { useMemo, useState } from "react";
import { CopyButton } from "./CopyButton";
import { useHighlight } from "./highlight";
import { MoreButton } from "./MoreButton";
import { capText, TEXT_STEP } from "./textCap";

// Code with highlighting by language (loaded on demand), optional line
// numbers and a copy button. Long code shows its first lines first.
export function CodeBlock({
  code,
  lang,
  label,
  lineNumbers = false,
  startLine = 1,
  capLines = Infinity,
  className,
}: {
  code: string;
  lang: string;
  label?: string;
  lineNumbers?: boolean;
  startLine?: number;
  capLines?: number;
  className?: string;
}) {
  const [steps, setSteps] = useState(1);
  const text = code.endsWith("\n") ? code.slice(0, -1) : code;
  const { shown, more } = useMemo(
    () => capText(text, Number.isFinite(capLines) ? capLines * steps : Infinity, TEXT_STEP * steps),
    [text, capLines, steps],
  );
  const html = useHighlight(shown, lang);
  const gutter = useMemo(() => {
    if (!lineNumbers) return "";
    const n = shown === "" ? 1 : shown.split("\n").length;
    const nums: string[] = [];
    for (let i = 0; i < n; i++) nums.push(String(startLine + i));
    return nums.join("\n");
  }, [lineNumbers, shown, startLine]);
  return (
    <div className={`ev-code${className ? ` ${className}` : ""}`}>
      {label ? (
        <div className="ev-code-head">
          <span className="ev-code-lang">{label}</span>
          <CopyButton text={code} label="复制代码" target="code" />
        </div>
      ) : (
        <CopyButton text={code} label="复制代码" target="code" className="ev-code-copy" />
      )}
      <div className="ev-code-body">
        {lineNumbers ? (
          <pre className="ev-code-gutter" aria-hidden="true">
            {gutter}
          </pre>
        ) : null}
        <pre className="ev-code-pre">
          {html !== null ? (
            <code className="hljs" dangerouslySetInnerHTML={{ __html: html }} />
          ) : (
            <code className="hljs">{shown}</code>
          )}
        </pre>
      </div>
      {more ? <MoreButton onClick={() => setSteps((s) => s + 1)} /> : null}
    </div>
  );
}
