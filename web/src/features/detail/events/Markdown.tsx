import type { Element, ElementContent } from "hast";
import { memo, useMemo, useState, type ReactNode } from "react";
import ReactMarkdown, { type Components, type ExtraProps } from "react-markdown";
import remarkGfm from "remark-gfm";
import { embedded, openExternal } from "../../../embed/embed";
import { CodeBlock } from "./CodeBlock";
import { isRuleCode, splitInsights } from "./insight";
import { langOfFence } from "./language";
import { MermaidDiagram } from "./Mermaid";
import { MoreButton } from "./MoreButton";
import { remarkAlerts, remarkCaret, remarkHardBreaks } from "./remark";
import { streamBlocks } from "./streamBlocks";
import { TEXT_STEP } from "./textCap";

// Markdown of transcript text. Raw HTML is never interpreted (it shows as
// text) and unsafe link protocols are dropped by the renderer's default URL
// filter.

function textOf(node: ElementContent | Element): string {
  const out: string[] = [];
  const stack: (ElementContent | Element)[] = [node];
  while (stack.length) {
    const n = stack.pop()!;
    if (n.type === "text") out.push(n.value);
    else if (n.type === "element") for (let i = n.children.length - 1; i >= 0; i--) stack.push(n.children[i]);
  }
  return out.join("");
}

function MdPre({ node }: { children?: ReactNode } & ExtraProps) {
  const code = node?.children.find((c): c is Element => c.type === "element" && c.tagName === "code");
  const text = code ? textOf(code) : node ? textOf(node) : "";
  const cls = code?.properties?.className;
  const info = (Array.isArray(cls) ? cls.map(String) : []).find((c) => c.startsWith("language-"))?.slice("language-".length) ?? "";
  if (info.toLowerCase() === "mermaid") return <MermaidDiagram source={text} />;
  return <CodeBlock code={text} lang={langOfFence(info)} label={info || undefined} className="md-codeblock" />;
}

function MdCode({ children, node: _node, ...rest }: { children?: ReactNode; className?: string } & ExtraProps) {
  if (typeof children === "string" && isRuleCode(children)) return <span className="md-rule" role="separator" />;
  return <code {...rest}>{children}</code>;
}

function MdLink({ href, children, node: _node, ...rest }: { href?: string; children?: ReactNode; title?: string } & ExtraProps) {
  if (!href) return <span className="md-link-dead">{children}</span>;
  return (
    <a
      {...rest}
      href={href}
      target="_blank"
      rel="noopener noreferrer"
      onClick={(e) => {
        if (!embedded) return;
        e.preventDefault();
        openExternal(href);
      }}
    >
      {children}
    </a>
  );
}

// Images are never fetched from a transcript's addresses: they show as links.
function MdImage({ src, alt }: { src?: string | Blob; alt?: string } & ExtraProps) {
  const url = typeof src === "string" ? src : "";
  if (!url) return <span className="md-img">{alt}</span>;
  return (
    <MdLink href={url}>
      <span className="md-img">{alt || url}</span>
    </MdLink>
  );
}

const components: Components = {
  pre: MdPre,
  code: MdCode,
  a: MdLink,
  img: MdImage,
  table: ({ node: _node, ...p }) => (
    <div className="md-table-wrap">
      <table {...p} />
    </div>
  ),
};

const plain = [remarkGfm, remarkAlerts];
const withBreaks = [remarkGfm, remarkAlerts, remarkHardBreaks];
const withCaret = [remarkGfm, remarkAlerts, remarkCaret];
const withBoth = [remarkGfm, remarkAlerts, remarkHardBreaks, remarkCaret];

const MdBlock = memo(function MdBlock({ text, breaks, caret }: { text: string; breaks: boolean; caret: boolean }) {
  const plugins = breaks ? (caret ? withBoth : withBreaks) : caret ? withCaret : plain;
  return (
    <ReactMarkdown remarkPlugins={plugins} components={components}>
      {text}
    </ReactMarkdown>
  );
});

// While the answer streams (the caret shows) only its last block is parsed
// again per delta; the finished ones keep what they rendered.
function MdPart({ text, breaks, caret }: { text: string; breaks: boolean; caret: boolean }) {
  if (!caret) return <MdBlock text={text} breaks={breaks} caret={false} />;
  const blocks = streamBlocks(text);
  const last = blocks.length - 1;
  return (
    <>
      {blocks.map((b, i) => (
        <MdBlock key={i} text={b} breaks={breaks} caret={i === last} />
      ))}
    </>
  );
}

export function Markdown({
  text,
  breaks = false,
  caret = false,
  className,
}: {
  text: string;
  breaks?: boolean;
  caret?: boolean;
  className?: string;
}) {
  const [limit, setLimit] = useState(TEXT_STEP);
  const shown = text.length > limit ? text.slice(0, limit) : text;
  const segments = useMemo(() => splitInsights(shown), [shown]);
  const last = segments.length - 1;
  return (
    <div className={`md${className ? ` ${className}` : ""}`}>
      {segments.map((s, i) =>
        s.kind === "md" ? (
          <MdPart key={i} text={s.text} breaks={breaks} caret={caret && i === last} />
        ) : (
          <div key={i} className="md-insight" role="note">
            <div className="md-insight-title">★ Insight</div>
            <MdPart text={s.body} breaks={breaks} caret={caret && i === last} />
          </div>
        ),
      )}
      {text.length > limit ? <MoreButton onClick={() => setLimit((l) => l + TEXT_STEP)} /> : null}
    </div>
  );
}
