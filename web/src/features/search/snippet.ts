// A content hit's snippet marks each match by enclosing it in U+0002 (start)
// and U+0003 (end). The palette renders the marked parts in <mark> elements,
// always as text, never as HTML.

export interface SnippetPart {
  text: string;
  match: boolean;
}

const START = "\u0002";
const END = "\u0003";

// The snippet as alternating plain and marked parts, in order, without the
// marks and without empty parts; line breaks and runs of white space become
// one space. A start without an end marks the rest; an end without a start,
// or a start inside a match, is dropped.
export function splitSnippet(snippet: string): SnippetPart[] {
  const parts: SnippetPart[] = [];
  const push = (text: string, match: boolean) => {
    if (text === "") return;
    const last = parts[parts.length - 1];
    if (last && last.match === match) last.text += text;
    else parts.push({ text, match });
  };
  const flat = snippet.replace(/\s+/g, " ");
  let match = false;
  let from = 0;
  for (let i = 0; i < flat.length; i++) {
    const c = flat[i];
    if (c !== START && c !== END) continue;
    push(flat.slice(from, i), match);
    from = i + 1;
    if (c === START) match = true;
    else match = false;
  }
  push(flat.slice(from), match);
  return parts;
}
