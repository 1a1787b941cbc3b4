import { useRef } from "react";

// A drag handle between two panes. `side` tells which edge of its pane it
// sits on: dragging away from the pane widens it. Arrow keys move it by 16 px.
export function Resizer({
  label,
  side,
  width,
  min,
  max,
  onResize,
  onCommit,
}: {
  label: string;
  side: "right" | "left";
  width: number;
  min: number;
  max: number;
  onResize: (w: number) => void;
  onCommit: (w: number) => void;
}) {
  const drag = useRef<{ x: number; w: number; last: number } | null>(null);
  const dir = side === "right" ? 1 : -1;
  return (
    <div
      className={`dt-resizer dt-resizer-${side}`}
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      title={label}
      aria-valuenow={width}
      aria-valuemin={min}
      aria-valuemax={max}
      tabIndex={0}
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        e.preventDefault();
        e.currentTarget.setPointerCapture(e.pointerId);
        drag.current = { x: e.clientX, w: width, last: width };
        document.body.classList.add("dt-resizing");
      }}
      onPointerMove={(e) => {
        const d = drag.current;
        if (!d) return;
        d.last = d.w + dir * (e.clientX - d.x);
        onResize(d.last);
      }}
      onPointerUp={(e) => {
        const d = drag.current;
        drag.current = null;
        document.body.classList.remove("dt-resizing");
        if (e.currentTarget.hasPointerCapture(e.pointerId)) e.currentTarget.releasePointerCapture(e.pointerId);
        if (d) onCommit(d.last);
      }}
      onPointerCancel={() => {
        const d = drag.current;
        drag.current = null;
        document.body.classList.remove("dt-resizing");
        if (d) onCommit(d.last);
      }}
      onKeyDown={(e) => {
        const step = e.shiftKey ? 48 : 16;
        if (e.key === "ArrowLeft" || e.key === "ArrowRight") {
          e.preventDefault();
          const grow = (e.key === "ArrowRight" ? 1 : -1) * dir;
          onCommit(width + grow * step);
        } else if (e.key === "Home") {
          e.preventDefault();
          onCommit(min);
        } else if (e.key === "End") {
          e.preventDefault();
          onCommit(max);
        }
      }}
    />
  );
}
