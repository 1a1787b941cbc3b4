import type { PermissionMode } from "../../api/types";
import { t } from "../../i18n";
import { IconChevronDown } from "../../shared/icons";
import { Menu } from "../../shared/Menu";
import { modeChoice, permissionModes } from "./composerInput";
import { msgPermissionMode } from "./messages";

// The permission mode the `claude` program runs in for this conversation.
export function ModeMenu({ mode, onChange }: { mode: PermissionMode; onChange: (m: PermissionMode) => void }) {
  const current = modeChoice(mode);
  return (
    <Menu<PermissionMode>
      className={`live-mode${current.danger ? " is-danger" : ""}`}
      label={t(msgPermissionMode)}
      value={mode}
      onChange={onChange}
      items={permissionModes.map((m) => ({ value: m.value, label: t(m.label), danger: m.danger }))}
      trigger={
        <>
          <span className="live-mode-label">{t(current.label)}</span>
          <IconChevronDown size={14} />
        </>
      }
    />
  );
}
