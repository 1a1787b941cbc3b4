import "./messages";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useParams, useSearchParams } from "react-router";
import { fetchContext } from "../../api/context";
import { queryKeys } from "../../api/keys";
import { embedded } from "../../embed/embed";
import { t } from "../../i18n";
import { trackThrottled } from "../../telemetry/telemetry";
import { useLiveConversation } from "../live/useLiveConversation";
import { DetailContext, type DetailCtx } from "./context";
import "./detail.css";
import { openDiff as openChanges } from "./changes/openDiff";
import { diffTabId } from "./diffOpen";
import { preloadHighlighter } from "./events/highlight";
import { Figures } from "./Figures";
import { DetailHeader } from "./Header";
import { useOpenedTelemetry, useRename, useStarred, useTailWatch } from "./hooks";
import type { ClientGroup, SideTab } from "./model";
import { Outline } from "./Outline";
import { groupChanges } from "./outline";
import { Resizer } from "./Resizer";
import { SidePanel } from "./SidePanel";
import { Timeline, type TimelineHandle } from "./timeline/Timeline";
import { turnLabel } from "./timeline/RowView";
import { parseTurnParam, TurnJump } from "./turnJump";
import { useSliceLoader } from "./useSliceLoader";
import { useWide } from "./useWide";
import { outlineWidth, sidePanelWidth, useStoredWidth } from "./widths";
import { useTimelineRows } from "./useTimelineRows";

export default function DetailPage() {
  const { id = "" } = useParams();
  // A new session is a new page: nothing carries over.
  return <DetailView key={id} sessionId={id} />;
}

function DetailView({ sessionId }: { sessionId: string }) {
  const { loader, state } = useSliceLoader(sessionId);
  const live = useLiveConversation(sessionId, loader);
  useTailWatch(loader, sessionId);
  useOpenedTelemetry(sessionId, state);
  const qc = useQueryClient();
  const wide = useWide();
  useEffect(preloadHighlighter, []);

  const context = useQuery({
    queryKey: queryKeys.context(sessionId),
    queryFn: ({ signal }) => fetchContext(sessionId, signal),
    // The report parses the whole transcript: only once the slices are in.
    enabled: state.status === "complete",
  });

  // The transcript's groups (grown in place; `version` marks each change)
  // with the live conversation's below them, and the page's filters.
  const { groups: baseGroups, turns, version } = state;
  const groups = useMemo<ClientGroup[]>(
    () => (live.liveGroups.length > 0 ? baseGroups.concat(live.liveGroups) : baseGroups),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- version marks in-place growth
    [baseGroups, version, live.liveGroups],
  );
  const { rows, firstTurn, hidden, setHidden, conversationOnly, setConversationOnly, collapsed, toggleGroup } =
    useTimelineRows(groups, turns, version);

  // Side panel tabs.
  const [tabs, setTabs] = useState<SideTab[]>([]);
  const [activeTab, setActiveTab] = useState("");
  const openSideTab = useCallback((tab: SideTab) => {
    setTabs((prev) => {
      const i = prev.findIndex((x) => x.id === tab.id);
      if (i < 0) return [...prev, tab];
      const next = prev.slice();
      next[i] = tab;
      return next;
    });
    setActiveTab(tab.id);
  }, []);
  const closeTab = useCallback(
    (tabId: string) => {
      const i = tabs.findIndex((x) => x.id === tabId);
      const next = tabs.filter((x) => x.id !== tabId);
      setTabs(next);
      if (activeTab === tabId) setActiveTab(next[Math.min(i, next.length - 1)]?.id ?? "");
    },
    [tabs, activeTab],
  );

  const closeAllTabs = useCallback(() => {
    setTabs([]);
    setActiveTab("");
  }, []);

  // On narrow screens the panel lies over the timeline: Escape puts it away
  // (unless something in front of it, a menu or dialog, took the key).
  const overlay = !wide && tabs.length > 0;
  useEffect(() => {
    if (!overlay) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.defaultPrevented) closeAllTabs();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [overlay, closeAllTabs]);

  const repoRoot = state.meta?.repoRoot ?? "";
  const openDiff = useCallback(
    (g: ClientGroup) => {
      const changes = groupChanges(g).slice();
      const label = `${turnLabel(g.turnIndex || firstTurn)} · ${changes.length} ${t("文件")}`;
      openChanges(changes, { repoRoot, openSideTab, id: diffTabId(g), label, title: label });
    },
    [repoRoot, firstTurn, openSideTab],
  );

  const ctx = useMemo<DetailCtx>(
    () => ({ sessionId, repoRoot, isSubAgent: false, wide, openSideTab }),
    [sessionId, repoRoot, wide, openSideTab],
  );

  // Current turn, jumps, outline drawer.
  const timeline = useRef<TimelineHandle>(null);
  const [current, setCurrent] = useState(0);
  const [outlineOpen, setOutlineOpen] = useState(false);
  const openOutline = useCallback(() => setOutlineOpen(true), []);
  const closeOutline = useCallback(() => setOutlineOpen(false), []);
  const jump = useCallback(
    (turn: number) => {
      timeline.current?.jumpToTurn(turn);
      setOutlineOpen(false);
      trackThrottled("turn-jump", "ui.action", { action: "turn_jump", state: wide ? "outline" : "drawer" }, 10_000);
    },
    [wide],
  );

  // Opened at a turn (?turn=): land there once its slice is in.
  const [params] = useSearchParams();
  const turnParam = params.get("turn");
  const turnJump = useRef<TurnJump | null>(null);
  turnJump.current ??= new TurnJump();
  const tryTurnJump = useCallback(() => {
    turnJump.current?.attempt((turn) => timeline.current?.jumpToTurn(turn) ?? false);
  }, []);
  useEffect(() => {
    turnJump.current?.want(parseTurnParam(turnParam));
    tryTurnJump();
  }, [turnParam, tryTurnJump]);
  useEffect(() => {
    tryTurnJump();
  }, [rows, tryTurnJump]);

  // Refresh: reload the slices, re-read the context figure, and land at the
  // end once everything is back.
  const wantBottom = useRef(false);
  const refresh = useCallback(() => {
    wantBottom.current = true;
    loader.reload();
    void qc.invalidateQueries({ queryKey: queryKeys.context(sessionId) });
  }, [loader, qc, sessionId]);
  useEffect(() => {
    if (state.status === "complete" && wantBottom.current && rows.length > 0) {
      wantBottom.current = false;
      timeline.current?.scrollToBottom();
    }
  }, [state.status, rows.length]);

  // A message just sent shows at once, wherever the view was.
  const sending = live.liveGroups.some((g) => g.live === "pending-user");
  useEffect(() => {
    if (sending) timeline.current?.scrollToBottom();
  }, [sending]);

  // Title: the saved one shows until the transcript's summary has it.
  const [savedTitle, setSavedTitle] = useState<string | null>(null);
  const rename = useRename(sessionId, () => loader.syncTail());
  const metaTitle = state.meta?.title ?? "";
  useEffect(() => {
    if (savedTitle !== null && metaTitle === savedTitle) setSavedTitle(null);
  }, [metaTitle, savedTitle]);
  const saveTitle = useCallback(
    (title: string) => {
      setSavedTitle(title);
      rename.mutate(title, { onError: () => setSavedTitle(null) });
    },
    [rename],
  );
  const [starred, toggleStar] = useStarred(sessionId);

  const [leftW, setLeftW, storeLeftW] = useStoredWidth(outlineWidth);
  const [rightW, setRightW, storeRightW] = useStoredWidth(sidePanelWidth);

  if (!state.meta) {
    return (
      <div className="dt-page">
        {state.status === "error" ? (
          <div className="state-msg is-error" role="alert">
            {t("详情加载失败")}
            {state.error ? <span className="dt-error-detail mono">{state.error}</span> : null}
          </div>
        ) : (
          <div className="state-msg" role="status">
            {t("加载详情…")}
          </div>
        )}
      </div>
    );
  }

  const meta = state.meta;
  const outline = (
    <Outline
      turns={turns}
      groups={baseGroups}
      version={version}
      current={current}
      onJump={jump}
      onClose={wide ? undefined : closeOutline}
    />
  );
  const showSide = tabs.length > 0;

  return (
    <DetailContext.Provider value={ctx}>
      <div className="dt-page" data-load-status={state.status} data-total-turns={state.totalTurns} data-groups={state.groups.length}>
        <DetailHeader
          sessionId={sessionId}
          meta={meta}
          title={savedTitle ?? meta.title}
          savingTitle={rename.isPending}
          onSaveTitle={saveTitle}
          starred={starred}
          onStar={toggleStar}
          onOpenOutline={wide ? null : openOutline}
          onRefresh={refresh}
          refreshing={state.status === "loading"}
          conversationOnly={conversationOnly}
          onConversationOnly={setConversationOnly}
          hiddenTools={hidden}
          onHiddenTools={setHidden}
        />
        <Figures meta={meta} residentTokens={context.data?.residentTokens ?? null} />
        <div className="dt-body">
          {wide ? (
            <>
              <aside className="dt-outline" style={{ width: leftW }}>
                {outline}
              </aside>
              <Resizer
                label={t("轮次大纲")}
                side="right"
                width={leftW}
                min={outlineWidth.min}
                max={outlineWidth.max}
                onResize={setLeftW}
                onCommit={storeLeftW}
              />
            </>
          ) : (
            outlineOpen && (
              <div className="dt-drawer-wrap">
                <div className="dt-drawer-backdrop" onClick={() => setOutlineOpen(false)} />
                <aside
                  className="dt-drawer"
                  onKeyDown={(e) => {
                    if (e.key === "Escape") setOutlineOpen(false);
                  }}
                >
                  {outline}
                </aside>
              </div>
            )
          )}
          <main className="dt-main">
            <Timeline
              ref={timeline}
              rows={rows}
              firstTurn={firstTurn}
              collapsed={collapsed}
              onToggleGroup={toggleGroup}
              openDiff={openDiff}
              wide={wide}
              follow={state.status === "complete"}
              onCurrentTurn={setCurrent}
              empty={
                <div className="state-msg" role="status">
                  {state.status === "loading" ? t("加载详情…") : t("暂无数据")}
                </div>
              }
            />
            {!embedded && live.composer && <div className="dt-composer">{live.composer}</div>}
          </main>
          {showSide && (
            <>
              {wide && (
                <Resizer
                  label={t("在右侧查看")}
                  side="left"
                  width={rightW}
                  min={sidePanelWidth.min}
                  max={sidePanelWidth.max}
                  onResize={setRightW}
                  onCommit={storeRightW}
                />
              )}
              <aside
                className={`dt-side${wide ? "" : " is-overlay"}`}
                style={{ width: wide ? rightW : undefined }}
              >
                <SidePanel
                  tabs={tabs}
                  active={activeTab}
                  repoRoot={repoRoot}
                  onActivate={setActiveTab}
                  onClose={closeTab}
                  onCloseAll={closeAllTabs}
                />
              </aside>
            </>
          )}
        </div>
      </div>
    </DetailContext.Provider>
  );
}
