import { useEffect, useState } from "react";
import { useThemeState } from "../../../theme/ThemeContext";
import { CodeBlock } from "./CodeBlock";

// Sources above this size are shown as code.
const MERMAID_MAX = 50_000;

type Rendered = { svg: string } | { error: true };

// Results per theme and source.
const cache = new Map<string, Promise<Rendered>>();
// Mermaid keeps one global configuration: renders run one at a time.
let queue: Promise<unknown> = Promise.resolve();
let seq = 0;

async function draw(source: string, theme: "dark" | "light"): Promise<Rendered> {
  const [{ default: mermaid }, { default: DOMPurify }] = await Promise.all([import("mermaid"), import("dompurify")]);
  mermaid.initialize({
    startOnLoad: false,
    securityLevel: "strict",
    theme: theme === "dark" ? "dark" : "neutral",
    htmlLabels: false,
    flowchart: { htmlLabels: false },
    fontFamily: "Inter, system-ui, sans-serif",
  });
  const id = `lgl-mermaid-${++seq}`;
  try {
    await mermaid.parse(source);
    const { svg } = await mermaid.render(id, source);
    const clean = DOMPurify.sanitize(svg, { USE_PROFILES: { svg: true, svgFilters: true } });
    return clean ? { svg: clean } : { error: true };
  } catch {
    // A failed render may leave its scratch element behind.
    document.getElementById(id)?.remove();
    document.getElementById(`d${id}`)?.remove();
    return { error: true };
  }
}

function diagram(source: string, theme: "dark" | "light"): Promise<Rendered> {
  const key = `${theme}\n${source}`;
  let p = cache.get(key);
  if (!p) {
    p = queue.then(() => draw(source, theme)).catch((): Rendered => ({ error: true }));
    queue = p;
    cache.set(key, p);
  }
  return p;
}

export function MermaidDiagram({ source }: { source: string }) {
  const { resolved } = useThemeState();
  const key = `${resolved}\n${source}`;
  const [state, setState] = useState<{ key: string; result: Rendered } | null>(null);
  const tooBig = source.length > MERMAID_MAX;
  useEffect(() => {
    if (tooBig) return;
    let live = true;
    void diagram(source, resolved).then((result) => {
      if (live) setState({ key, result });
    });
    return () => {
      live = false;
    };
  }, [key, source, resolved, tooBig]);
  if (tooBig || (state?.key === key && "error" in state.result)) {
    return <CodeBlock code={source} lang="" label="mermaid" />;
  }
  if (!state || state.key !== key) {
    return (
      <div className="md-mermaid is-loading" aria-busy="true">
        <pre>{source.slice(0, 2000)}</pre>
      </div>
    );
  }
  // Sanitised SVG from the diagram library (strict mode).
  return <div className="md-mermaid" dangerouslySetInnerHTML={{ __html: (state.result as { svg: string }).svg }} />;
}
