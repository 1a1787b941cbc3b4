import { useEffect, useId, useRef, useState, type ReactNode } from "react";

export interface MenuItem<V extends string> {
  value: V;
  label: string;
  danger?: boolean;
}

// A button that opens a list of choices. Keyboard: Enter/Space/ArrowDown
// open it, arrows move, Enter or Space choose, Escape closes and returns focus.
export function Menu<V extends string>({
  items,
  value,
  onChange,
  trigger,
  label,
  className,
  align = "left",
}: {
  items: MenuItem<V>[];
  value?: V;
  onChange: (v: V) => void;
  trigger: ReactNode;
  label: string;
  className?: string;
  align?: "left" | "right";
}) {
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const btn = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const id = useId();

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node;
      if (!list.current?.contains(t) && !btn.current?.contains(t)) setOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open]);

  useEffect(() => {
    if (open) list.current?.focus();
  }, [open]);

  const openAt = () => {
    const i = items.findIndex((it) => it.value === value);
    setActive(i >= 0 ? i : 0);
    setOpen(true);
  };
  const close = () => {
    setOpen(false);
    btn.current?.focus();
  };
  const choose = (i: number) => {
    const it = items[i];
    if (it) onChange(it.value);
    close();
  };

  return (
    <div className={`menu${className ? ` ${className}` : ""}`}>
      <button
        ref={btn}
        type="button"
        className="menu-trigger"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? id : undefined}
        aria-label={label}
        title={label}
        onClick={() => (open ? setOpen(false) : openAt())}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown" || e.key === "ArrowUp") {
            e.preventDefault();
            openAt();
          }
        }}
      >
        {trigger}
      </button>
      {open && (
        <ul
          ref={list}
          id={id}
          role="listbox"
          tabIndex={-1}
          aria-label={label}
          aria-activedescendant={`${id}-${active}`}
          className={`menu-list menu-${align}`}
          onKeyDown={(e) => {
            if (e.key === "ArrowDown") {
              e.preventDefault();
              setActive((a) => (a + 1) % items.length);
            } else if (e.key === "ArrowUp") {
              e.preventDefault();
              setActive((a) => (a - 1 + items.length) % items.length);
            } else if (e.key === "Enter" || e.key === " ") {
              e.preventDefault();
              choose(active);
            } else if (e.key === "Escape" || e.key === "Tab") {
              e.preventDefault();
              close();
            }
          }}
        >
          {items.map((it, i) => (
            <li
              key={it.value}
              id={`${id}-${i}`}
              role="option"
              aria-selected={it.value === value}
              className={`menu-item${i === active ? " is-active" : ""}${it.danger ? " is-danger" : ""}`}
              onMouseEnter={() => setActive(i)}
              onClick={() => choose(i)}
            >
              {it.label}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
