import { useMutation, useQueryClient } from "@tanstack/react-query";
import { NavLink, Outlet } from "react-router";
import { queryKeys } from "../api/keys";
import { postRefresh } from "../api/refresh";
import { embedded } from "../embed/embed";
import { t } from "../i18n";
import { LanguagePicker } from "../i18n/LanguagePicker";
import { IconChart, IconList, IconRefresh } from "../shared/icons";
import { IconButton } from "../shared/IconButton";
import { ThemeControl } from "../theme/ThemeControl";

// The page frame of the list and the dashboard: a narrow rail on the left
// (not in embedded mode) and the view beside it.
export function Shell() {
  if (embedded) {
    return (
      <div className="shell shell-embedded">
        <main className="shell-main">
          <Outlet />
        </main>
      </div>
    );
  }
  return (
    <div className="shell">
      <Rail />
      <main className="shell-main">
        <Outlet />
      </main>
    </div>
  );
}

function Rail() {
  const qc = useQueryClient();
  const refresh = useMutation({
    mutationFn: postRefresh,
    onSuccess: () => {
      for (const key of [queryKeys.repos, queryKeys.sessionsAll, queryKeys.dashboard, queryKeys.aggregateAll]) {
        void qc.invalidateQueries({ queryKey: key });
      }
    },
  });
  return (
    <nav className="rail" aria-label="Ledgerlight">
      <div className="rail-logo" title="Ledgerlight" aria-label="Ledgerlight" role="img">
        <img src="/favicon.svg" alt="" width={28} height={28} />
      </div>
      <NavLink to="/" end className={({ isActive }) => `rail-btn${isActive ? " is-active" : ""}`} aria-label={t("列表")} title={t("列表")}>
        <IconList size={18} />
      </NavLink>
      <NavLink
        to="/dashboard"
        className={({ isActive }) => `rail-btn${isActive ? " is-active" : ""}`}
        aria-label={t("仪表盘")}
        title={t("仪表盘")}
      >
        <IconChart size={18} />
      </NavLink>
      <IconButton
        label={t("重新扫描 ~/.claude/projects")}
        className={`rail-btn${refresh.isPending ? " is-spinning" : ""}`}
        onClick={() => refresh.mutate()}
        disabled={refresh.isPending}
        aria-busy={refresh.isPending}
      >
        <IconRefresh size={18} />
      </IconButton>
      <div className="rail-spacer" />
      <ThemeControl compact />
      <LanguagePicker />
    </nav>
  );
}
