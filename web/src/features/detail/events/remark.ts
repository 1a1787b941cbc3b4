// Markdown tree transforms used by the text renderers.
import type { Blockquote, Nodes, Paragraph, Parent, PhrasingContent, Root, RootContent, Text } from "mdast";

export type AlertKind = "note" | "tip" | "important" | "warning" | "caution";
const alertTitles: Record<AlertKind, string> = {
  note: "Note",
  tip: "Tip",
  important: "Important",
  warning: "Warning",
  caution: "Caution",
};

const alertMarker = /^\[!(note|tip|important|warning|caution)\][ \t]*(?:\r?\n|$)/i;

// The alert kind a block quote opens with, if any.
export function alertKindOf(firstText: string): AlertKind | null {
  const m = alertMarker.exec(firstText);
  return m ? (m[1].toLowerCase() as AlertKind) : null;
}

function eachNode(node: Nodes, fn: (n: Nodes, parent: Parent | null) => void, parent: Parent | null = null): void {
  // Explicit stack: transcripts can nest block quotes and lists deeply.
  const stack: [Nodes, Parent | null][] = [[node, parent]];
  while (stack.length) {
    const [n, p] = stack.pop()!;
    fn(n, p);
    if ("children" in n) for (let i = n.children.length - 1; i >= 0; i--) stack.push([n.children[i] as Nodes, n as Parent]);
  }
}

function toAlert(q: Blockquote): void {
  const first = q.children[0];
  if (!first || first.type !== "paragraph") return;
  const head = first.children[0];
  if (!head || head.type !== "text") return;
  const kind = alertKindOf(head.value);
  if (!kind) return;
  head.value = head.value.replace(alertMarker, "");
  if (head.value === "") {
    first.children.shift();
    if (first.children[0]?.type === "break") first.children.shift();
  }
  if (first.children.length === 0) q.children.shift();
  const title: Paragraph = {
    type: "paragraph",
    data: { hProperties: { className: ["md-alert-title"] } },
    children: [{ type: "text", value: alertTitles[kind] }],
  };
  q.children.unshift(title);
  q.data = { ...q.data, hName: "div", hProperties: { className: ["md-alert", `md-alert-${kind}`], role: "note" } };
}

// Block quotes opening with [!NOTE], [!TIP], [!IMPORTANT], [!WARNING] or
// [!CAUTION] (any case) become alerts of that kind.
export function remarkAlerts() {
  return (tree: Root) => {
    eachNode(tree, (n) => {
      if (n.type === "blockquote") toAlert(n);
    });
  };
}

// Single line breaks inside paragraphs become hard breaks.
export function remarkHardBreaks() {
  return (tree: Root) => {
    eachNode(tree, (n) => {
      if (!("children" in n) || n.type === "root") return;
      const kids = n.children as PhrasingContent[];
      if (!kids.some((k) => k.type === "text" && k.value.includes("\n"))) return;
      const out: PhrasingContent[] = [];
      for (const k of kids) {
        if (k.type !== "text" || !k.value.includes("\n")) {
          out.push(k);
          continue;
        }
        k.value.split("\n").forEach((part, i) => {
          if (i > 0) out.push({ type: "break" });
          if (part !== "") out.push({ type: "text", value: part });
        });
      }
      (n as Parent).children = out as Parent["children"];
    });
  };
}

const caret = (): Text => ({
  type: "text",
  value: "▍",
  data: { hName: "span", hProperties: { className: ["live-caret"], "aria-hidden": "true" } },
});

// A blinking bar after the last text, while an answer streams in.
export function remarkCaret() {
  return (tree: Root) => {
    let node: Parent = tree;
    for (;;) {
      const last: RootContent | undefined = node.children[node.children.length - 1] as RootContent | undefined;
      if (!last) break;
      if (last.type === "paragraph" || last.type === "heading" || last.type === "tableCell") {
        last.children.push(caret());
        return;
      }
      if (last.type === "list" || last.type === "listItem" || last.type === "blockquote" || last.type === "table" || last.type === "tableRow") {
        node = last;
        continue;
      }
      break;
    }
    if (node.type === "listItem" || node.type === "blockquote" || node.type === "root") {
      (node.children as RootContent[]).push({ type: "paragraph", children: [caret()] });
    } else {
      tree.children.push({ type: "paragraph", children: [caret()] });
    }
  };
}
