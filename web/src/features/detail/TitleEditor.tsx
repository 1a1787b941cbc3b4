import { useState } from "react";
import { t } from "../../i18n";
import { IconButton } from "../../shared/IconButton";
import { IconPencil } from "./icons";

// The session title, editable in place: Enter saves a changed, non-blank
// title (trimmed); Escape or leaving the box cancels.
export function TitleEditor({ title, onSave, saving }: { title: string; onSave: (title: string) => void; saving: boolean }) {
  const [draft, setDraft] = useState<string | null>(null);
  const shown = title.trim() || t("（无标题）");
  if (draft === null) {
    return (
      <div className="dt-title">
        <h1 className={`dt-title-text${title.trim() ? "" : " is-empty"}`} title={shown} onDoubleClick={() => setDraft(title)}>
          {shown}
        </h1>
        <IconButton label={t("编辑标题")} className="dt-title-edit" onClick={() => setDraft(title)} disabled={saving}>
          <IconPencil size={14} />
        </IconButton>
      </div>
    );
  }
  return (
    <div className="dt-title">
      <input
        className="input dt-title-input"
        aria-label={t("编辑标题")}
        value={draft}
        autoFocus
        onFocus={(e) => e.currentTarget.select()}
        onChange={(e) => setDraft(e.target.value)}
        onBlur={() => setDraft(null)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.nativeEvent.isComposing) {
            e.preventDefault();
            const next = draft.trim();
            if (next && next !== title.trim()) onSave(next);
            setDraft(null);
          } else if (e.key === "Escape") {
            e.preventDefault();
            setDraft(null);
          }
        }}
      />
    </div>
  );
}
