import { useEffect, useState } from "react";
import { PLAIN } from "./language";

// Code above this size is drawn without highlighting, to keep the page responsive.
export const HIGHLIGHT_MAX = 100 * 1024;

type Highlighter = typeof import("./hljs");

let loading: Promise<Highlighter> | null = null;

function loadHighlighter(): Promise<Highlighter> {
  loading ??= import("./hljs").catch((e) => {
    loading = null;
    throw e;
  });
  return loading;
}

// Loads the highlighter while the page is idle, so that the first code
// block (often in the middle of a streaming answer) does not pay for it.
export function preloadHighlighter(): () => void {
  const run = () => void loadHighlighter().catch(() => {});
  if (typeof requestIdleCallback === "function") {
    const id = requestIdleCallback(run, { timeout: 3000 });
    return () => cancelIdleCallback(id);
  }
  const id = setTimeout(run, 1000);
  return () => clearTimeout(id);
}

// The highlighted HTML of the code once the highlighter has loaded; null
// while loading, for unknown languages and for large code.
export function useHighlight(code: string, lang: string): string | null {
  const wanted = lang !== "" && lang !== PLAIN && code.length > 0 && code.length <= HIGHLIGHT_MAX;
  const [result, setResult] = useState<{ code: string; lang: string; html: string | null } | null>(null);
  useEffect(() => {
    if (!wanted) return;
    let live = true;
    loadHighlighter()
      .then((h) => {
        if (live) setResult({ code, lang, html: h.highlightCode(code, lang) });
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [code, lang, wanted]);
  return wanted && result && result.code === code && result.lang === lang ? result.html : null;
}
