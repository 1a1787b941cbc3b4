import { useState, type ReactNode } from "react";
import { IconChevronRight } from "../../../../shared/icons";
import { CappedPre } from "../CappedPre";
import { CopyButton } from "../CopyButton";
import { prettyJSON } from "../json";
import { JsonView } from "../JsonView";

// A titled, collapsible JSON value ("Input", "Result").
export function JsonSection({ title, value, open: initial = true, extra }: { title: string; value: unknown; open?: boolean; extra?: ReactNode }) {
  const [open, setOpen] = useState(initial);
  return (
    <div className="tool-section">
      <div className="tool-section-head">
        <button type="button" className="tool-section-toggle" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
          <IconChevronRight size={12} className="ev-chevron" />
          {title}
        </button>
        {extra}
        <CopyButton
          text={() => (typeof value === "string" ? value : prettyJSON(value, { maxDepth: 64, maxChars: 8 << 20 }))}
          label="复制内容"
          target="json"
        />
      </div>
      {open ? typeof value === "string" ? <CappedPre text={value} /> : <JsonView value={value} /> : null}
    </div>
  );
}
