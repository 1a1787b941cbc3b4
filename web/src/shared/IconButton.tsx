import { forwardRef, type ButtonHTMLAttributes, type ReactNode } from "react";

// An icon-only control: its label is both the accessible name and the tooltip.
export const IconButton = forwardRef<
  HTMLButtonElement,
  ButtonHTMLAttributes<HTMLButtonElement> & { label: string; children: ReactNode; active?: boolean }
>(function IconButton({ label, children, className, active, ...rest }, ref) {
  return (
    <button
      ref={ref}
      type="button"
      aria-label={label}
      title={label}
      className={`icon-btn${active ? " is-active" : ""}${className ? ` ${className}` : ""}`}
      {...rest}
    >
      {children}
    </button>
  );
});
