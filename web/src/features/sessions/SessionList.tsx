import { keepPreviousData, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useVirtualizer } from "@tanstack/react-virtual";
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useSearchParams } from "react-router";
import { fetchAnnotations } from "../../api/annotations";
import { fetchHealth } from "../../api/healthz";
import { queryKeys, type SessionFilter } from "../../api/keys";
import { postRefresh } from "../../api/refresh";
import { fetchRepos } from "../../api/repos";
import { fetchSessions } from "../../api/sessions";
import { t } from "../../i18n";
import { IconAgent, IconBranch, IconChevronDown, IconFolder, IconRefresh, IconSearch, IconSort, IconStar } from "../../shared/icons";
import { IconButton } from "../../shared/IconButton";
import { Menu } from "../../shared/Menu";
import { countBucket, durationBucket, track } from "../../telemetry/telemetry";
import { openSearchPalette } from "../search/openPalette";
import { narrowed, readListState, toFilter, withSort, withTitleQuery, type SortKey } from "./listState";
import { applyToggles, buildRows, isStarred, type Row } from "./rows";
import { SessionCard } from "./SessionCard";
import { useStar } from "./useStar";
import { useUrlText } from "./useUrlText";

const sortLabels: Record<SortKey, string> = { recent: "最近", tokens: "Token 最多", duration: "耗时最长" };

const shortcutHint = /Mac|iPhone|iPad/.test(navigator.platform) ? "⌘K" : "Ctrl K";

// Row heights are fixed so that ten thousand rows scroll without measuring.
const headerHeight = 36;
const cardHeight = 90;

// Each load of an unfiltered-by-title list reports its size and time.
async function loadSessions(f: SessionFilter, signal: AbortSignal) {
  const started = performance.now();
  const res = await fetchSessions(f, signal);
  if (!f.q) {
    track("perf.session_list_loaded", {
      sessionCountBucket: countBucket(res.total),
      durationMsBucket: durationBucket(performance.now() - started),
    });
  }
  return res;
}

export function SessionList({ header }: { header?: ReactNode }) {
  const [params, setParams] = useSearchParams();
  const state = readListState(params);
  const filter = toFilter(state);
  const [starredOnly, setStarredOnly] = useState(false);
  const [withAgents, setWithAgents] = useState(false);

  const sessions = useQuery({
    queryKey: queryKeys.sessions(filter),
    queryFn: ({ signal }) => loadSessions(filter, signal),
    placeholderData: keepPreviousData,
  });
  const annotations = useQuery({ queryKey: queryKeys.annotations, queryFn: ({ signal }) => fetchAnnotations(signal) });
  const { mutate: star } = useStar();
  const onStar = useCallback((id: string, starred: boolean) => star({ id, starred }), [star]);

  const [text, setText] = useUrlText(state.q, (q) => setParams((p) => withTitleQuery(p, q), { replace: true }));

  const all = sessions.data?.sessions;
  const shown = useMemo(() => applyToggles(all ?? [], annotations.data, { starredOnly, withAgents }), [all, annotations.data, starredOnly, withAgents]);
  const rows = useMemo(() => buildRows(shown, annotations.data, starredOnly), [shown, annotations.data, starredOnly]);

  const serverEmpty = sessions.isSuccess && !sessions.isPlaceholderData && !narrowed(state) && sessions.data.total === 0;
  const emptyReported = useRef(false);
  useEffect(() => {
    if (serverEmpty && !emptyReported.current) {
      emptyReported.current = true;
      track("empty_state.shown", { view: "sessions", reason: "no-data" });
    }
  }, [serverEmpty]);

  let body: ReactNode;
  if (sessions.isPending) body = <div className="state-msg">{t("加载会话…")}</div>;
  else if (sessions.isError && !sessions.data) body = <div className="state-msg is-error">{t("会话加载失败")}</div>;
  else if (serverEmpty) body = <EmptyFolder />;
  else if (rows.length === 0) body = <div className="state-msg">{t("无匹配会话")}</div>;
  else
    body = (
      <VirtualRows
        rows={rows}
        annotations={annotations.data}
        onStar={onStar}
        stale={sessions.isPlaceholderData}
        resetKey={JSON.stringify([filter, starredOnly, withAgents])}
      />
    );

  return (
    <section className="sessions-main">
      {header}
      <div className="sessions-toolbar">
        <label className="s-filter">
          <IconSearch size={14} className="s-filter-icon" />
          <input
            className="input"
            type="search"
            placeholder={t("搜索标题…")}
            aria-label={t("搜索标题…")}
            value={text}
            onChange={(e) => setText(e.target.value)}
          />
        </label>
        <Menu<SortKey>
          className="s-sort"
          label={t("排序")}
          value={state.sort}
          items={(Object.keys(sortLabels) as SortKey[]).map((k) => ({ value: k, label: t(sortLabels[k]) }))}
          onChange={(k) => setParams((p) => withSort(p, k))}
          trigger={
            <>
              <IconSort size={14} />
              <span>{t(sortLabels[state.sort])}</span>
              <IconChevronDown size={12} />
            </>
          }
        />
        <button type="button" className={`btn s-toggle${starredOnly ? " is-on" : ""}`} aria-pressed={starredOnly} onClick={() => setStarredOnly((v) => !v)}>
          <IconStar size={14} filled={starredOnly} />
          {t("仅星标")}
        </button>
        <button type="button" className={`btn s-toggle${withAgents ? " is-on" : ""}`} aria-pressed={withAgents} onClick={() => setWithAgents((v) => !v)}>
          <IconAgent size={14} />
          {t("仅含子 agent")}
        </button>
        <span className="s-toolbar-gap" />
        <IconButton label={t("搜索会话")} className="s-search-btn" onClick={openSearchPalette} aria-keyshortcuts="Control+K Meta+K">
          <IconSearch size={16} />
          <kbd className="s-kbd">{shortcutHint}</kbd>
        </IconButton>
      </div>
      {!serverEmpty && <CountLine count={sessions.data ? shown.length : null} repo={state.repo} branch={state.branch} />}
      {body}
    </section>
  );
}

function CountLine({ count, repo, branch }: { count: number | null; repo: string; branch: string }) {
  const repos = useQuery({ queryKey: queryKeys.repos, queryFn: ({ signal }) => fetchRepos(signal), enabled: repo !== "" });
  const name = repos.data?.repos?.find((r) => r.key === repo)?.name ?? repo;
  return (
    <div className="s-countline">
      <span className="s-count" aria-live="polite">
        {count === null ? "" : `${count} ${t("个会话")}`}
      </span>
      {repo && (
        <span className="s-scope">
          <span className="s-repo" title={repo}>
            <IconFolder size={12} />
            {name}
          </span>
          {branch && (
            <span className="s-branch">
              <IconBranch size={12} />
              {branch}
            </span>
          )}
        </span>
      )}
    </div>
  );
}

function VirtualRows({
  rows,
  annotations,
  onStar,
  stale,
  resetKey,
}: {
  rows: Row[];
  annotations: Parameters<typeof isStarred>[0];
  onStar: (id: string, starred: boolean) => void;
  stale: boolean;
  resetKey: string;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  // Stable per row list: a new function makes the virtualizer measure all
  // rows again, which for ten thousand rows is felt on every render.
  const estimateSize = useCallback((i: number) => (rows[i].kind === "header" ? headerHeight : cardHeight), [rows]);
  const getItemKey = useCallback((i: number) => rows[i].key, [rows]);
  const v = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize,
    getItemKey,
    overscan: 6,
    paddingStart: 4,
    paddingEnd: 24,
  });

  // A new filter starts at the top.
  useEffect(() => {
    scroller.current?.scrollTo({ top: 0 });
  }, [resetKey]);

  // Up and down arrows walk from card to card, scrolling rows into existence.
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    const card = (e.target as HTMLElement).closest<HTMLElement>("[data-index]");
    if (!card || !(e.target as HTMLElement).classList.contains("s-card-link")) return;
    const step = e.key === "ArrowDown" ? 1 : -1;
    let i = Number(card.dataset.index) + step;
    while (i >= 0 && i < rows.length && rows[i].kind !== "session") i += step;
    if (i < 0 || i >= rows.length) return;
    e.preventDefault();
    v.scrollToIndex(i, { align: "auto" });
    const focus = (tries: number) => {
      const el = scroller.current?.querySelector<HTMLElement>(`[data-index="${i}"] .s-card-link`);
      if (el) el.focus({ preventScroll: true });
      else if (tries > 0) requestAnimationFrame(() => focus(tries - 1));
    };
    focus(3);
  };

  return (
    <div className={`s-scroll${stale ? " is-stale" : ""}`} ref={scroller} onKeyDown={onKeyDown} data-list-scroll="">
      <div className="s-rows" style={{ height: v.getTotalSize() }}>
        {v.getVirtualItems().map((item) => {
          const row = rows[item.index];
          return (
            <div
              key={item.key}
              data-index={item.index}
              data-section={row.section}
              className={row.kind === "header" ? "s-row s-row-header" : "s-row"}
              style={{ height: item.size, transform: `translateY(${item.start}px)` }}
            >
              {row.kind === "header" ? (
                <h2 className="s-section">
                  {row.section === "favourites" && <IconStar size={13} filled />}
                  <span>{t(row.section === "favourites" ? "收藏" : "全部会话")}</span>
                  <span className="s-section-count">{row.count}</span>
                </h2>
              ) : (
                <SessionCard session={row.session} starred={isStarred(annotations, row.session.id)} onStar={onStar} />
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}

// The server reads no session and nothing narrows the list: say which folder
// it reads and how to point it at another one.
function EmptyFolder() {
  const health = useQuery({ queryKey: queryKeys.health, queryFn: ({ signal }) => fetchHealth(signal), staleTime: Infinity });
  const qc = useQueryClient();
  const rescan = useMutation({
    mutationFn: postRefresh,
    onSuccess: () => {
      for (const key of [queryKeys.repos, queryKeys.sessionsAll, queryKeys.dashboard, queryKeys.aggregateAll]) {
        void qc.invalidateQueries({ queryKey: key });
      }
    },
  });
  // Until the server says which folder it reads, no guess is shown.
  const dir = health.isPending ? "…" : health.data?.dir || "~/.claude/projects";
  const [before, after = ""] = t("在 {dir} 中没有找到会话。").split("{dir}");
  return (
    <div className="s-empty" role="status">
      <div className="s-empty-icon">
        <IconFolder size={28} />
      </div>
      <h2>{t("还没有会话")}</h2>
      <p>
        {before}
        <code className="s-empty-dir">{dir}</code>
        {after}
      </p>
      <p className="s-empty-hint">{t("使用 -dir <文件夹> 启动 ledgerlight，可读取其他 projects 文件夹。")}</p>
      <pre className="s-empty-cmd">ledgerlight -dir ~/path/to/projects</pre>
      <button type="button" className="btn" onClick={() => rescan.mutate()} disabled={rescan.isPending}>
        <IconRefresh size={14} className={rescan.isPending ? "s-spin" : undefined} />
        {t("重新扫描")}
      </button>
    </div>
  );
}
