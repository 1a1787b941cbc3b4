// User messages that echo a shell command or a local command's output:
// "<bash-input>…</bash-input>", "<bash-stdout>…", "<bash-stderr>…",
// "<local-command-stdout>…", "<local-command-stderr>…".

const tags = ["bash-input", "bash-stdout", "bash-stderr", "local-command-stdout", "local-command-stderr"] as const;

export function isTerminalText(text: string): boolean {
  let i = 0;
  while (i < text.length && i < 4096 && /\s/.test(text[i])) i++;
  return tags.some((tag) => text.startsWith(`<${tag}>`, i));
}

export interface TerminalParts {
  input: string;
  stdout: string;
  stderr: string;
}

// Every occurrence of one tag's content, joined by newlines.
function tagContents(text: string, tag: string): string {
  const open = `<${tag}>`;
  const close = `</${tag}>`;
  const out: string[] = [];
  let from = 0;
  for (;;) {
    const i = text.indexOf(open, from);
    if (i < 0) break;
    const start = i + open.length;
    const j = text.indexOf(close, start);
    out.push(text.slice(start, j < 0 ? text.length : j));
    if (j < 0) break;
    from = j + close.length;
  }
  return out.join("\n");
}

const named: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: "\u00a0" };

// HTML entities to the characters they stand for, as plain text.
export function decodeEntities(s: string): string {
  if (!s.includes("&")) return s;
  return s.replace(/&(#x[0-9a-fA-F]{1,6}|#[0-9]{1,7}|[a-zA-Z]{2,6});/g, (m, body: string) => {
    if (body[0] === "#") {
      const code = body[1] === "x" || body[1] === "X" ? parseInt(body.slice(2), 16) : parseInt(body.slice(1), 10);
      if (!Number.isFinite(code) || code < 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return m;
      return String.fromCodePoint(code);
    }
    return named[body.toLowerCase()] ?? m;
  });
}

// Colour and cursor sequences of terminal output.
// eslint-disable-next-line no-control-regex
const ansi = /\u001b\[[0-9;?]*[A-Za-z]/g;

export function stripAnsi(s: string): string {
  return s.includes("\u001b") ? s.replace(ansi, "") : s;
}

const clean = (s: string) => stripAnsi(decodeEntities(s)).replace(/^\n+|\s+$/g, "");

export function parseTerminal(text: string): TerminalParts {
  const join = (a: string, b: string) => [a, b].filter((x) => x !== "").join("\n");
  return {
    input: clean(tagContents(text, "bash-input")),
    stdout: clean(join(tagContents(text, "bash-stdout"), tagContents(text, "local-command-stdout"))),
    stderr: clean(join(tagContents(text, "bash-stderr"), tagContents(text, "local-command-stderr"))),
  };
}
