import { useVirtualizer } from "@tanstack/react-virtual";
import { memo, useCallback, useEffect, useRef } from "react";
import type { SemanticGroup, TurnMeta } from "../../api/types";
import { formatDuration, formatMoney, formatTokens } from "../../format/format";
import { t } from "../../i18n";
import { IconClose } from "../../shared/icons";
import { IconButton } from "../../shared/IconButton";
import { turnFigures, turnPosition } from "./outline";

interface OutlineProps {
  turns: readonly TurnMeta[];
  groups: readonly SemanticGroup[];
  // Changes whenever groups or turns do (they grow in place).
  version: number;
  current: number;
  onJump: (turn: number) => void;
  onClose?: () => void;
}

const OutlineItem = memo(function OutlineItem({
  turns,
  k,
  groups,
  active,
  onJump,
}: {
  turns: readonly TurnMeta[];
  k: number;
  groups: readonly SemanticGroup[];
  // Re-render keys: the turn object and, for the last turn, how many groups exist.
  turn: TurnMeta;
  tail: number;
  active: boolean;
  onJump: (turn: number) => void;
}) {
  const f = turnFigures(turns, k, groups);
  const tools = f.toolCalls + f.mcpCalls + f.skillCalls;
  return (
    <button
      type="button"
      className={`dt-ol-item${active ? " is-current" : ""}`}
      aria-current={active ? "true" : undefined}
      onClick={() => onJump(f.index)}
    >
      <span className="dt-ol-head">
        <span className="dt-ol-no mono">{f.index}</span>
        <span className={`dt-ol-title${f.title ? "" : " is-empty"}`}>{f.title || t("（无标题轮）")}</span>
      </span>
      <span className="dt-ol-figs">
        {f.tokens > 0 && <span className="dt-ol-tok">{formatTokens(f.tokens)}</span>}
        {f.cost > 0 && <span>{formatMoney(f.cost)}</span>}
        {f.durationMs > 0 && <span>{formatDuration(f.durationMs)}</span>}
        {tools > 0 && (
          <span title={`${t("工具")} ${f.toolCalls} · MCP ${f.mcpCalls} · Skill ${f.skillCalls}`}>
            {t("工具")} {tools}
          </span>
        )}
        {f.files > 0 && (
          <span className="dt-ol-chg" title={t("文件")}>
            {f.files} {t("文件")} <span className="tl-add">+{f.additions}</span> <span className="tl-del">−{f.deletions}</span>
          </span>
        )}
      </span>
    </button>
  );
});

const outlineEntryHeight = () => 52;

// The turn list: one entry per turn with its figures; the current turn is
// highlighted and kept in view. Virtualised (sessions reach 20,000 turns).
export const Outline = memo(function Outline({ turns, groups, version, current, onJump, onClose }: OutlineProps) {
  const scroller = useRef<HTMLDivElement>(null);
  // Stable per turn list, so that the current turn moving does not make the
  // virtualizer measure every entry again.
  const getItemKey = useCallback((i: number) => turns[i]?.index ?? i, [turns]);
  const virtualizer = useVirtualizer({
    count: turns.length,
    getScrollElement: () => scroller.current,
    estimateSize: outlineEntryHeight,
    overscan: 8,
    getItemKey,
    paddingStart: 4,
    paddingEnd: 8,
  });

  const pos = turnPosition(turns, current);
  useEffect(() => {
    if (pos >= 0) virtualizer.scrollToIndex(pos, { align: "auto" });
  }, [pos, virtualizer]);

  const last = turns.length - 1;
  return (
    <nav className="dt-outline-nav" aria-label={t("轮次大纲")} data-version={version}>
      <div className="dt-ol-header">
        <span>
          {t("轮次（")}
          {turns.length}
          {t("）")}
        </span>
        {onClose && (
          <IconButton label={t("关闭")} onClick={onClose}>
            <IconClose size={15} />
          </IconButton>
        )}
      </div>
      <div ref={scroller} className="dt-ol-scroll">
        <div className="dt-ol-inner" style={{ height: virtualizer.getTotalSize() }}>
          {virtualizer.getVirtualItems().map((it) => (
            <div
              key={it.key}
              data-index={it.index}
              ref={virtualizer.measureElement}
              className="dt-ol-row"
              style={{ transform: `translateY(${it.start}px)` }}
            >
              <OutlineItem
                turns={turns}
                k={it.index}
                groups={groups}
                turn={turns[it.index]}
                tail={it.index === last ? groups.length + version : 0}
                active={it.index === pos}
                onJump={onJump}
              />
            </div>
          ))}
        </div>
      </div>
    </nav>
  );
});
