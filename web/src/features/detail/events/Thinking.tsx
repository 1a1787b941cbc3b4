import { useState } from "react";
import { t } from "../../../i18n";
import { IconChevronRight } from "../../../shared/icons";
import { Markdown } from "./Markdown";

// The model's thinking, collapsed under "思考过程".
export function Thinking({ text, caret }: { text: string; caret?: boolean }) {
  const [open, setOpen] = useState(false);
  const preview = text.length > 400 ? text.slice(0, 400) : text;
  return (
    <div className={`ev-thinking${open ? " is-open" : ""}`}>
      <button
        type="button"
        className="ev-thinking-toggle"
        aria-expanded={open}
        title={t("展开/折叠思考过程")}
        onClick={() => setOpen((o) => !o)}
      >
        <IconChevronRight size={14} className="ev-chevron" />
        <span className="ev-thinking-label">{t("思考过程")}</span>
        {!open ? <span className="ev-thinking-preview">{preview.replace(/\s+/g, " ")}</span> : null}
      </button>
      {open ? <Markdown text={text} caret={caret} className="ev-thinking-body" /> : null}
    </div>
  );
}
