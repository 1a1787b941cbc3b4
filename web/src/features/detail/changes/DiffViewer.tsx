import { useMemo, useState } from "react";
import { displayPath } from "../../../format/format";
import { t } from "../../../i18n";
import { IconButton } from "../../../shared/IconButton";
import { IconChevronRight, IconFolder, IconList, IconSearch } from "../../../shared/icons";
import { track, trackThrottled } from "../../../telemetry/telemetry";
import { IconFile } from "../events/icons";
import { RenderGuard } from "../events/RenderGuard";
import type { FileChange } from "../model";
import { buildTree, matchesFilter, sortedByPath, treeRows } from "./diffTree";
import { HunkView } from "./HunkView";
import "./changes.css";

// Texts longer than this fold their diff until asked.
const LARGE_TEXT = 500 * 1024;

type View = "tree" | "list";

function Counts({ c }: { c: FileChange }) {
  return (
    <span className="dv-counts">
      <span className="is-add">+{c.additions}</span>
      <span className="is-del">−{c.deletions}</span>
    </span>
  );
}

function FileDiff({ change, repoRoot }: { change: FileChange; repoRoot: string }) {
  const [showLarge, setShowLarge] = useState(false);
  const large = change.beforeText.length > LARGE_TEXT || change.afterText.length > LARGE_TEXT;
  return (
    <div className="dv-file">
      <div className="dv-file-head">
        <span className="dv-file-path mono" title={change.path}>
          {displayPath(change.path, repoRoot)}
        </span>
        {change.changeKind === "create" ? <span className="chip is-new">{t("新建")}</span> : null}
        <Counts c={change} />
      </div>
      {change.degraded ? <div className="dv-note">{t("基线不可用,按操作序列展示")}</div> : null}
      {large && !showLarge ? (
        <div className="dv-note">
          {t("文件较大,已折叠 diff。")}
          <button type="button" className="btn btn-sm" onClick={() => setShowLarge(true)}>
            {t("展开")}
          </button>
        </div>
      ) : change.patch.length === 0 ? (
        <div className="dv-empty">{t("（无差异信息）")}</div>
      ) : (
        <RenderGuard>
          <HunkView hunks={change.patch} />
        </RenderGuard>
      )}
    </div>
  );
}

// One group's code changes: the files as a tree or a list, a filter, and the
// selected file's diff.
export function DiffViewer({ changes, repoRoot }: { changes: FileChange[]; repoRoot: string }) {
  const [view, setView] = useState<View>("tree");
  const [filter, setFilter] = useState("");
  const [selected, setSelected] = useState(0);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(() => new Set());
  const paths = useMemo(() => changes.map((c) => displayPath(c.path, repoRoot)), [changes, repoRoot]);
  const searching = filter.trim() !== "";
  const keep = useMemo(() => (i: number) => matchesFilter(paths[i], filter), [paths, filter]);
  const tree = useMemo(() => buildTree(paths, keep), [paths, keep]);
  const rows = useMemo(() => treeRows(tree, collapsed, searching), [tree, collapsed, searching]);
  const list = useMemo(() => sortedByPath(paths, keep), [paths, keep]);
  const visible = view === "tree" ? rows.filter((r) => r.node.kind === "file").length : list.length;
  const current = changes[selected] ?? changes[0];

  const choose = (i: number) => {
    setSelected(i);
    track("diff.file_selected", { view });
  };
  const switchView = (v: View) => {
    if (v === view) return;
    setView(v);
    track("diff.view_changed", { view: v });
  };
  const toggleDir = (path: string) =>
    setCollapsed((s) => {
      const n = new Set(s);
      if (n.has(path)) n.delete(path);
      else n.add(path);
      return n;
    });

  if (changes.length === 0) return <div className="dv-empty">{t("（无差异信息）")}</div>;

  return (
    <div className="dv">
      <div className="dv-layout">
      <div className="dv-side">
        <div className="dv-tools">
          <label className="dv-search">
            <IconSearch size={14} />
            <input
              className="input"
              type="text"
              value={filter}
              placeholder={t("搜索文件…")}
              aria-label={t("搜索文件…")}
              onChange={(e) => {
                const v = e.target.value;
                setFilter(v);
                if (v.trim()) {
                  const any = paths.some((p) => matchesFilter(p, v));
                  trackThrottled("diff.searched", "diff.searched", { hasResults: any });
                }
              }}
            />
          </label>
          <IconButton label={t("树形视图")} active={view === "tree"} aria-pressed={view === "tree"} onClick={() => switchView("tree")}>
            <IconFolder size={15} />
          </IconButton>
          <IconButton label={t("列表视图")} active={view === "list"} aria-pressed={view === "list"} onClick={() => switchView("list")}>
            <IconList size={15} />
          </IconButton>
        </div>
        <nav className="dv-files" aria-label={t("文件")}>
          {visible === 0 ? <div className="dv-nomatch">{t("未找到匹配文件")}</div> : null}
          {view === "tree"
            ? rows.map(({ node, depth }) =>
                node.kind === "dir" ? (
                  <button
                    key={`d:${node.path}`}
                    type="button"
                    className="dv-item is-dir"
                    style={{ paddingLeft: 8 + depth * 14 }}
                    aria-expanded={searching || !collapsed.has(node.path)}
                    onClick={() => toggleDir(node.path)}
                  >
                    <IconChevronRight size={12} className="ev-chevron" />
                    <IconFolder size={13} />
                    <span className="dv-item-name">{node.name}</span>
                  </button>
                ) : (
                  <button
                    key={`f:${node.index}`}
                    type="button"
                    className={`dv-item is-file${changes[node.index] === current ? " is-selected" : ""}`}
                    style={{ paddingLeft: 22 + depth * 14 }}
                    aria-current={changes[node.index] === current ? "true" : undefined}
                    title={node.path}
                    onClick={() => choose(node.index)}
                  >
                    <IconFile size={13} />
                    <span className="dv-item-name">{node.name}</span>
                    <Counts c={changes[node.index]} />
                  </button>
                ),
              )
            : list.map((i) => (
                <button
                  key={`l:${i}`}
                  type="button"
                  className={`dv-item is-file${changes[i] === current ? " is-selected" : ""}`}
                  aria-current={changes[i] === current ? "true" : undefined}
                  title={paths[i]}
                  onClick={() => choose(i)}
                >
                  <span className="dv-item-name mono">{paths[i]}</span>
                  <Counts c={changes[i]} />
                </button>
              ))}
        </nav>
      </div>
      <div className="dv-main">{current ? <FileDiff key={selected} change={current} repoRoot={repoRoot} /> : null}</div>
      </div>
    </div>
  );
}
