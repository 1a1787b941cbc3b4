import { t } from "../../i18n";
import { IconClose } from "../../shared/icons";
import { IconButton } from "../../shared/IconButton";
import { DiffViewer } from "./changes/DiffViewer";
import { ToolPanel } from "./events/ToolPanel";
import type { SideTab } from "./model";

// The right-hand panel: one tab per tool call or group diff opened from the
// timeline; one is shown at a time.
export function SidePanel({
  tabs,
  active,
  repoRoot,
  onActivate,
  onClose,
  onCloseAll,
}: {
  tabs: SideTab[];
  active: string;
  repoRoot: string;
  onActivate: (id: string) => void;
  onClose: (id: string) => void;
  onCloseAll: () => void;
}) {
  const tab = tabs.find((x) => x.id === active) ?? tabs[tabs.length - 1];
  if (!tab) return null;
  return (
    <div className="dt-side-inner">
      <div className="dt-tabs">
        <div className="dt-tablist" role="tablist">
          {tabs.map((x) => (
            <div key={x.id} className={`dt-tab${x.id === tab.id ? " is-active" : ""}`}>
              <button
                type="button"
                role="tab"
                id={`tab-${x.id}`}
                aria-selected={x.id === tab.id}
                aria-controls={`panel-${x.id}`}
                className="dt-tab-btn"
                title={x.label}
                onClick={() => onActivate(x.id)}
              >
                {x.label}
              </button>
              <IconButton label={t("关闭标签")} className="dt-tab-close" onClick={() => onClose(x.id)}>
                <IconClose size={12} />
              </IconButton>
            </div>
          ))}
        </div>
        <IconButton label={t("关闭全部")} onClick={onCloseAll}>
          <IconClose size={15} />
        </IconButton>
      </div>
      <div className="dt-tabpanel" role="tabpanel" id={`panel-${tab.id}`} aria-labelledby={`tab-${tab.id}`}>
        {tab.type === "tool" ? <ToolPanel key={tab.id} event={tab.event} /> : <DiffViewer key={tab.id} changes={tab.changes} repoRoot={repoRoot} />}
      </div>
    </div>
  );
}
