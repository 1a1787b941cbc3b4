import { useMemo, useState } from "react";
import { MoreButton } from "./MoreButton";
import { capText, LINE_STEP, TEXT_STEP } from "./textCap";

// Plain text in a <pre>, the first lines first: "展开更多" shows the next step.
export function CappedPre({
  text,
  className,
  lineStep = LINE_STEP,
  charStep = TEXT_STEP,
}: {
  text: string;
  className?: string;
  lineStep?: number;
  charStep?: number;
}) {
  const [steps, setSteps] = useState(1);
  const { shown, more } = useMemo(() => capText(text, lineStep * steps, charStep * steps), [text, lineStep, charStep, steps]);
  return (
    <>
      <pre className={`ev-pre${className ? ` ${className}` : ""}`}>{shown}</pre>
      {more ? <MoreButton onClick={() => setSteps((s) => s + 1)} /> : null}
    </>
  );
}
