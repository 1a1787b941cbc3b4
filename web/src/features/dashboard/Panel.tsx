import { useId, type ReactNode } from "react";

// One titled card of the dashboard grid.
export function Panel({ title, className, aside, children }: { title: string; className?: string; aside?: ReactNode; children: ReactNode }) {
  const id = useId();
  return (
    <section className={`dash-card dash-panel${className ? ` ${className}` : ""}`} aria-labelledby={id}>
      <header className="dash-panel-head">
        <h2 id={id}>{title}</h2>
        {aside}
      </header>
      {children}
    </section>
  );
}
