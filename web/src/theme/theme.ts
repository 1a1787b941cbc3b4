// Theme mode: stored under `lgl-theme` (system, light, dark; default system).
// A `theme` page parameter wins over the stored mode. In system mode the page
// follows the browser's dark-scheme preference live.

export type ThemeMode = "system" | "light" | "dark";
export type Resolved = "light" | "dark";

export const themeStorageKey = "lgl-theme";

export function parseMode(s: string | null | undefined): ThemeMode {
  return s === "light" || s === "dark" || s === "system" ? s : "system";
}

export function resolve(mode: ThemeMode, systemDark: boolean): Resolved {
  if (mode === "system") return systemDark ? "dark" : "light";
  return mode;
}

// The compact control cycles system → light → dark.
export function nextMode(mode: ThemeMode): ThemeMode {
  return mode === "system" ? "light" : mode === "light" ? "dark" : "system";
}

export function forcedTheme(search: string): Resolved | null {
  const p = new URLSearchParams(search).get("theme");
  return p === "dark" || p === "light" ? p : null;
}

export function readStoredMode(): ThemeMode {
  try {
    return parseMode(localStorage.getItem(themeStorageKey));
  } catch {
    return "system";
  }
}

export function storeMode(mode: ThemeMode): void {
  try {
    localStorage.setItem(themeStorageKey, mode);
  } catch {
    // ignored
  }
}

function systemPrefersDark(): boolean {
  try {
    return window.matchMedia("(prefers-color-scheme: dark)").matches;
  } catch {
    return true;
  }
}

export function applyTheme(theme: Resolved): void {
  for (const el of [document.documentElement, document.body]) {
    el.classList.toggle("theme-dark", theme === "dark");
    el.classList.toggle("theme-light", theme === "light");
  }
}

interface ViewTransitionLike {
  ready: Promise<unknown>;
  finished: Promise<unknown>;
}
type DocWithTransition = Document & { startViewTransition?: (cb: () => void) => ViewTransitionLike };

// Switches with a view transition where the browser has one and the user has
// not asked for reduced motion; colour transitions are held off meanwhile.
export function switchTheme(theme: Resolved): void {
  const root = document.documentElement;
  root.classList.add("theme-switching");
  const done = () => window.setTimeout(() => root.classList.remove("theme-switching"), 50);
  const doc = document as DocWithTransition;
  let reduce = false;
  try {
    reduce = window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  } catch {
    reduce = false;
  }
  if (doc.startViewTransition && !reduce) {
    // A transition overtaken by the next switch is skipped: nothing to report.
    const vt = doc.startViewTransition(() => applyTheme(theme));
    vt.ready.catch(() => {});
    vt.finished.catch(() => {});
  } else {
    applyTheme(theme);
  }
  done();
}

export function currentResolved(mode: ThemeMode): Resolved {
  return forcedTheme(window.location.search) ?? resolve(mode, systemPrefersDark());
}

export function watchSystem(cb: () => void): () => void {
  try {
    const mq = window.matchMedia("(prefers-color-scheme: dark)");
    mq.addEventListener("change", cb);
    return () => mq.removeEventListener("change", cb);
  } catch {
    return () => {};
  }
}
