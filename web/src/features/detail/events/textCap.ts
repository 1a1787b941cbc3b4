// Caps for long texts: what is drawn first and how much more each
// "展开更多" adds.

export const TEXT_STEP = 200 * 1024;
export const LINE_STEP = 200;

// The offset right after the `n`-th line break, or -1 when the text has
// fewer than `n` line breaks.
function afterLine(text: string, n: number): number {
  let at = -1;
  for (let i = 0; i < n; i++) {
    at = text.indexOf("\n", at + 1);
    if (at < 0) return -1;
  }
  return at + 1;
}

export interface Capped {
  shown: string;
  more: boolean;
}

// At most `lines` lines and `chars` characters of the text.
export function capText(text: string, lines: number, chars: number): Capped {
  let end = text.length;
  if (Number.isFinite(lines)) {
    const cut = afterLine(text, lines);
    if (cut >= 0 && cut < text.length) end = cut - 1;
  }
  if (end > chars) end = chars;
  if (end >= text.length) return { shown: text, more: false };
  return { shown: text.slice(0, end), more: true };
}
