import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { useSearchParams } from "react-router";
import { queryKeys } from "../../api/keys";
import { fetchRepos } from "../../api/repos";
import { t } from "../../i18n";
import { IconBranch, IconChevronDown, IconChevronRight, IconList } from "../../shared/icons";
import { IconButton } from "../../shared/IconButton";
import { readListState, withScope, type Scope } from "./listState";
import { isExpanded, onSelect, toggled, type Overrides } from "./tree";

// The repository tree: all sessions, then each repository with its branches.
// Selecting a row narrows the list through the URL; `onPicked` lets a drawer
// close after a choice.
export function RepoTree({ onPicked }: { onPicked?: () => void }) {
  const repos = useQuery({ queryKey: queryKeys.repos, queryFn: ({ signal }) => fetchRepos(signal) });
  const [params, setParams] = useSearchParams();
  const { repo, branch } = readListState(params);
  const [overrides, setOverrides] = useState<Overrides>({});

  const pick = (scope: Scope) => {
    if (scope.repo) setOverrides((o) => onSelect(scope.repo!, o));
    setParams((p) => withScope(p, scope));
    onPicked?.();
  };

  if (repos.isPending) return <div className="state-msg tree-state">{t("加载维度…")}</div>;
  if (repos.isError) return <div className="state-msg tree-state is-error">{t("维度加载失败")}</div>;

  const tree = repos.data;
  const list = tree.repos ?? [];
  const allSelected = !repo;
  return (
    <nav className="repo-tree" aria-label={t("筛选范围")} data-repo-tree="">
      <button
        type="button"
        className={`tree-row tree-all${allSelected ? " is-selected" : ""}`}
        aria-current={allSelected ? "true" : undefined}
        data-autofocus={allSelected ? "" : undefined}
        onClick={() => pick({})}
      >
        <IconList size={15} className="tree-icon" />
        <span className="tree-name">{t("全部会话")}</span>
        <span className="tree-count">{tree.totalSessions}</span>
      </button>
      <div className="tree-caption">
        {t("Repositories · ")}
        {list.length}
      </div>
      <ul className="tree-list">
        {list.map((r) => {
          const open = isExpanded(r.key, repo, overrides);
          const repoSelected = r.key === repo && !branch;
          return (
            <li key={r.key}>
              <div className={`tree-row tree-repo${repoSelected ? " is-selected" : ""}${r.key === repo ? " is-within" : ""}`}>
                <IconButton
                  className="tree-chevron"
                  label={t(open ? "折叠" : "展开")}
                  aria-expanded={open}
                  onClick={() => setOverrides((o) => toggled(r.key, repo, o))}
                >
                  {open ? <IconChevronDown size={14} /> : <IconChevronRight size={14} />}
                </IconButton>
                <button
                  type="button"
                  className="tree-pick"
                  title={r.key}
                  aria-current={repoSelected ? "true" : undefined}
                  data-autofocus={repoSelected ? "" : undefined}
                  onClick={() => pick({ repo: r.key })}
                >
                  <span className="tree-name">{r.name}</span>
                  <span className="tree-count">{r.sessionCount}</span>
                </button>
              </div>
              {open && (
                <ul className="tree-branches">
                  {(r.branches ?? []).map((b) => {
                    const sel = r.key === repo && b.name === branch;
                    return (
                      <li key={b.name}>
                        <button
                          type="button"
                          className={`tree-row tree-branch${sel ? " is-selected" : ""}`}
                          title={b.name}
                          aria-current={sel ? "true" : undefined}
                          data-autofocus={sel ? "" : undefined}
                          onClick={() => pick({ repo: r.key, branch: b.name })}
                        >
                          <IconBranch size={13} className="tree-icon" />
                          <span className="tree-name">{b.name}</span>
                          <span className="tree-count">{b.sessionCount}</span>
                        </button>
                      </li>
                    );
                  })}
                </ul>
              )}
            </li>
          );
        })}
      </ul>
    </nav>
  );
}
