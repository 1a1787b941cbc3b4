import { useVirtualizer } from "@tanstack/react-virtual";
import {
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
  type Ref,
} from "react";
import { t } from "../../../i18n";
import { IconArrowDown, IconArrowUp } from "../../../shared/icons";
import { IconButton } from "../../../shared/IconButton";
import type { ClientGroup, Row } from "../model";
import { estimateRowHeight, rowTurn } from "../rows";
import { TimelineActionsContext, type TimelineActions } from "./actions";
import { RowView } from "./RowView";
import "./timeline.css";

export interface TimelineHandle {
  // Scrolls the turn's divider to the top; false when the turn has no
  // divider (yet).
  jumpToTurn(turn: number): boolean;
  scrollToTop(): void;
  scrollToBottom(): void;
}

export interface TimelineProps {
  rows: Row[];
  // The turn that groups before the first user message count toward.
  firstTurn: number;
  collapsed: ReadonlySet<number>;
  onToggleGroup: (groupIndex: number) => void;
  openDiff: ((group: ClientGroup, groupIndex: number) => void) | null;
  wide: boolean;
  // Keep the view at the end while it is there and rows are added (the
  // transcript grows); off while the first load is still arriving.
  follow: boolean;
  onCurrentTurn?: (turn: number) => void;
  // Shown in place of the rows when there are none.
  empty?: ReactNode;
  ref?: Ref<TimelineHandle>;
}

const TOP_MARGIN = 24;
const JUMP_QUIET_MS = 900;
const EDGE_PX = 80;
const NARROWING = 0.9;
const HOLD_MS = 700;

// The session's rows in a virtualised list: estimated heights until measured,
// 6 rows of overscan, a 24 px top margin. Reports the current turn (that of
// the first visible row, or of the last row at the bottom).
export function Timeline({ rows, firstTurn, collapsed, onToggleGroup, openDiff, wide, follow, onCurrentTurn, empty, ref }: TimelineProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const rowsRef = useRef(rows);
  rowsRef.current = rows;

  // Estimates per row object: rows survive rebuilds, so each is estimated once.
  const estimates = useMemo(() => ({ wide, heights: new WeakMap<Row, number>() }), [wide]);
  const estimateSize = useCallback(
    (i: number) => {
      const row = rows[i];
      if (!row) return 40;
      let h = estimates.heights.get(row);
      if (h === undefined) {
        h = estimateRowHeight(row, estimates.wide);
        estimates.heights.set(row, h);
      }
      return h;
    },
    [rows, estimates],
  );
  // A new function per row list tells the virtualizer to re-read keys.
  const getItemKey = useCallback((i: number) => rows[i]?.key ?? i, [rows]);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize,
    getItemKey,
    overscan: 6,
    paddingStart: TOP_MARGIN,
    paddingEnd: 32,
    onChange: (v) => afterLayout(v.measurementsCache),
  });

  const turnRowIndex = useMemo(() => {
    const m = new Map<number, number>();
    rows.forEach((r, i) => {
      if (r.kind === "turn") m.set(r.turn.index, i);
    });
    return m;
  }, [rows]);

  const [edges, setEdges] = useState({ top: false, bottom: false });
  const edgesRef = useRef(edges);
  const quietUntil = useRef(0);
  const lastTurn = useRef(-1);
  const stick = useRef(false);
  const followRef = useRef(follow);
  followRef.current = follow;
  // The first visible row and how far into it the view starts, for holding
  // the position while the pane narrows.
  const anchor = useRef<{ key: string; offset: number } | null>(null);
  const holdUntil = useRef(0);
  const onTurnRef = useRef(onCurrentTurn);
  onTurnRef.current = onCurrentTurn;

  const reportTurn = useCallback((turn: number) => {
    if (turn === lastTurn.current) return;
    lastTurn.current = turn;
    onTurnRef.current?.(turn);
  }, []);

  // `scrolled`: called for a scroll event, which alone decides whether the
  // view sits at the end (rows arriving must not undo that).
  const measure = useCallback((scrolled: boolean) => {
    const el = scroller.current;
    if (!el) return;
    const top = el.scrollTop;
    const fromEnd = el.scrollHeight - top - el.clientHeight;
    // A scroll this view made itself to follow growth says nothing about
    // where the user wants to be; the DOM may not have grown yet.
    if (scrolled && Math.abs(top - autoTop.current) > 1) stick.current = fromEnd <= 8;
    // Everything fits: growth below should stay in view.
    else if (el.scrollHeight <= el.clientHeight + 8) stick.current = true;
    // Only a real change is set: this runs after every commit, and while an
    // answer streams each frame commits synchronously, so even a no-op update
    // would queue one more render per commit until React gives up.
    const next = { top: top > EDGE_PX, bottom: fromEnd > EDGE_PX };
    if (next.top !== edgesRef.current.top || next.bottom !== edgesRef.current.bottom) {
      edgesRef.current = next;
      setEdges(next);
    }
    const list = rowsRef.current;
    if (list.length === 0) return;
    const items = virtualizer.getVirtualItems();
    const first = items.find((it) => it.end > top + 1) ?? items[0];
    if (first && performance.now() >= holdUntil.current) {
      anchor.current = { key: String(first.key), offset: top - first.start };
    }
    if (performance.now() < quietUntil.current) return;
    const idx = fromEnd <= 2 ? list.length - 1 : first?.index;
    if (idx !== undefined && list[idx]) reportTurn(rowTurn(list[idx], firstTurn));
  }, [virtualizer, reportTurn, firstTurn]);

  // Scrolls and row changes are measured once per frame: reading the layout
  // right after each commit would force one layout per streamed delta.
  const frame = useRef(0);
  const scrolledSince = useRef(false);
  const measureSoon = useCallback(
    (scrolled: boolean) => {
      if (scrolled) scrolledSince.current = true;
      if (frame.current) return;
      frame.current = requestAnimationFrame(() => {
        frame.current = 0;
        const s = scrolledSince.current;
        scrolledSince.current = false;
        measure(s);
      });
    },
    [measure],
  );
  const onScroll = useCallback(() => measureSoon(true), [measureSoon]);
  useEffect(() => () => cancelAnimationFrame(frame.current), []);

  // After each layout change: hold the anchor while narrowing, else stay at
  // the end when following.
  // Following happens after the render that gave the list its new height
  // (the layout effect below): here the DOM still has the old one.
  const autoTop = useRef(-1);
  function afterLayout(measured: readonly { start: number }[]) {
    const el = scroller.current;
    if (!el) return;
    if (performance.now() < holdUntil.current && anchor.current) {
      const i = rowsRef.current.findIndex((r) => r.key === anchor.current!.key);
      const item = i >= 0 ? measured[i] : undefined;
      if (item) {
        const want = item.start + anchor.current.offset;
        if (Math.abs(el.scrollTop - want) > 1) el.scrollTop = want;
      }
    }
  }
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el || !followRef.current || !stick.current || performance.now() < holdUntil.current) return;
    if (el.scrollHeight - el.scrollTop - el.clientHeight > 1) {
      el.scrollTop = el.scrollHeight;
      autoTop.current = el.scrollTop;
    }
  });

  // Rows added at the end while the view sits there: follow them.
  const prevCount = useRef(rows.length);
  useLayoutEffect(() => {
    const grew = rows.length > prevCount.current;
    prevCount.current = rows.length;
    if (grew && follow && stick.current && rows.length > 0) virtualizer.scrollToEnd();
  }, [rows.length, follow, virtualizer]);

  // The current turn may change without a scroll (rows arrive).
  useEffect(() => {
    measureSoon(false);
  }, [rows, measureSoon]);

  // The pane narrowing below 90 % of its last width re-wraps every row:
  // hold the first visible row where it was.
  useEffect(() => {
    const el = scroller.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    let lastWidth = el.clientWidth;
    const ro = new ResizeObserver(() => {
      const w = el.clientWidth;
      if (w > 0 && lastWidth > 0 && w < lastWidth * NARROWING) holdUntil.current = performance.now() + HOLD_MS;
      if (w > 0) lastWidth = w;
    });
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  useImperativeHandle(
    ref,
    () => ({
      jumpToTurn(turn: number) {
        const i = turnRowIndex.get(turn);
        if (i === undefined) return false;
        quietUntil.current = performance.now() + JUMP_QUIET_MS;
        stick.current = false;
        reportTurn(turn);
        virtualizer.scrollToIndex(i, { align: "start" });
        return true;
      },
      scrollToTop() {
        stick.current = false;
        virtualizer.scrollToOffset(0);
      },
      scrollToBottom() {
        if (rowsRef.current.length === 0) return;
        stick.current = true;
        virtualizer.scrollToEnd();
      },
    }),
    [turnRowIndex, virtualizer, reportTurn],
  );

  const actions = useMemo<TimelineActions>(() => ({ toggleGroup: onToggleGroup, openDiff }), [onToggleGroup, openDiff]);
  const items = virtualizer.getVirtualItems();

  return (
    <div className="tl">
      <div ref={scroller} className="tl-scroll" onScroll={onScroll} data-testid="timeline">
        {rows.length === 0 ? (
          empty
        ) : (
          <TimelineActionsContext.Provider value={actions}>
            <div className="tl-inner" style={{ height: virtualizer.getTotalSize() }}>
              {items.map((it) => {
                const row = rows[it.index];
                return (
                  <div
                    key={it.key}
                    data-index={it.index}
                    data-key={row.key}
                    ref={virtualizer.measureElement}
                    className={`tl-item tl-item-${row.kind}`}
                    style={{ transform: `translateY(${it.start}px)` }}
                  >
                    <div className="tl-cell">
                      <RowView row={row} collapsed={row.kind === "group" && collapsed.has(row.groupIndex)} />
                    </div>
                  </div>
                );
              })}
            </div>
          </TimelineActionsContext.Provider>
        )}
      </div>
      {edges.top && (
        <IconButton label={t("回到顶部")} className="tl-edge tl-edge-top" onClick={() => virtualizer.scrollToOffset(0)}>
          <IconArrowUp size={16} />
        </IconButton>
      )}
      {edges.bottom && (
        <IconButton
          label={t("滚动到底部")}
          className="tl-edge tl-edge-bottom"
          onClick={() => {
            stick.current = true;
            virtualizer.scrollToEnd();
          }}
        >
          <IconArrowDown size={16} />
        </IconButton>
      )}
    </div>
  );
}
