import { useEffect, useId, useRef, useState, type ReactNode } from "react";

// A button that shows a small panel of details. Enter, Space or a click opens
// it; Escape, a second click or a click outside closes it and focus returns
// to the button.
export function Popover({
  label,
  trigger,
  children,
  className,
  align = "left",
  triggerLabel,
  triggerClassName = "dt-pop-trigger",
}: {
  label: string;
  trigger: ReactNode;
  // The button's accessible name when it shows only an icon.
  triggerLabel?: string;
  triggerClassName?: string;
  children: ReactNode;
  className?: string;
  align?: "left" | "right";
}) {
  const [open, setOpen] = useState(false);
  const btn = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const id = useId();

  useEffect(() => {
    if (!open) return;
    panel.current?.focus();
    const onDown = (e: MouseEvent) => {
      const tgt = e.target as Node;
      if (!panel.current?.contains(tgt) && !btn.current?.contains(tgt)) setOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open]);

  const close = () => {
    setOpen(false);
    btn.current?.focus();
  };

  return (
    <span className={`dt-pop${className ? ` ${className}` : ""}`}>
      <button
        ref={btn}
        type="button"
        className={triggerClassName}
        aria-label={triggerLabel}
        aria-expanded={open}
        aria-haspopup="dialog"
        aria-controls={open ? id : undefined}
        title={label}
        onClick={() => setOpen((o) => !o)}
      >
        {trigger}
      </button>
      {open && (
        <div
          ref={panel}
          id={id}
          role="dialog"
          aria-label={label}
          tabIndex={-1}
          className={`dt-pop-panel dt-pop-${align}`}
          onKeyDown={(e) => {
            if (e.key === "Escape") {
              e.preventDefault();
              e.stopPropagation();
              close();
            }
          }}
        >
          <div className="dt-pop-title">{label}</div>
          {children}
        </div>
      )}
    </span>
  );
}
