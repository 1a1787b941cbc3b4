import "./sessions.css";
import "./messages";
import { useQuery } from "@tanstack/react-query";
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { queryKeys } from "../../api/keys";
import { fetchRepos } from "../../api/repos";
import { embedded } from "../../embed/embed";
import { t } from "../../i18n";
import { IconClose, IconMenu } from "../../shared/icons";
import { IconButton } from "../../shared/IconButton";
import { useDialogFocus } from "../search/dialogFocus";
import { RepoTree } from "./RepoTree";
import { SessionList } from "./SessionList";

// Below this width the repository tree leaves the page for a drawer.
const narrowQuery = "(max-width: 1023.98px)";

function subscribeNarrow(onChange: () => void): () => void {
  const mq = window.matchMedia(narrowQuery);
  mq.addEventListener("change", onChange);
  return () => mq.removeEventListener("change", onChange);
}

function useNarrow(): boolean {
  return useSyncExternalStore(subscribeNarrow, () => window.matchMedia(narrowQuery).matches);
}

// The list screen: the repository tree beside the session list, or in a
// drawer on narrow windows. An editor web view gets the list alone.
export function SessionsPage() {
  const narrow = useNarrow();
  if (embedded) {
    return (
      <div className="sessions-page">
        <SessionList />
      </div>
    );
  }
  return (
    <div className="sessions-page">
      {!narrow && (
        <aside className="tree-pane">
          <RepoTree />
        </aside>
      )}
      <SessionList header={narrow ? <NarrowHeader /> : undefined} />
    </div>
  );
}

function NarrowHeader() {
  const [open, setOpen] = useState(false);
  // The drawer opens on a tree that is already loaded.
  useQuery({ queryKey: queryKeys.repos, queryFn: ({ signal }) => fetchRepos(signal) });
  const opener = useRef<HTMLButtonElement>(null);
  return (
    <header className="sessions-head">
      <IconButton ref={opener} label={t("筛选范围")} aria-expanded={open} aria-haspopup="dialog" onClick={() => setOpen(true)}>
        <IconMenu size={18} />
      </IconButton>
      <span className="sessions-head-title">Ledgerlight</span>
      {open && <TreeDrawer onClose={() => setOpen(false)} />}
    </header>
  );
}

function TreeDrawer({ onClose }: { onClose: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  useDialogFocus(box, true);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        onClose();
      }
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [onClose]);
  return (
    <div
      className="tree-drawer-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="tree-drawer" role="dialog" aria-modal="true" aria-label={t("筛选范围")} ref={box}>
        <div className="tree-drawer-head">
          <span className="sessions-head-title">Ledgerlight</span>
          <IconButton label={t("关闭")} onClick={onClose}>
            <IconClose size={16} />
          </IconButton>
        </div>
        <RepoTree onPicked={onClose} />
      </div>
    </div>
  );
}
