// An answer that is still streaming grows at its end only. Cutting it into
// blocks at blank lines lets the page parse each finished block once and
// re-parse only the last one as deltas arrive.
//
// A cut is made only where Markdown starts afresh anyway: after a blank line,
// outside fenced code, before a line that starts at the margin (an indented
// line may continue a list item or be indented code, so it stays with what
// came before). Joined again, the blocks give back the text unchanged.

const fence = /^ {0,3}(`{3,}|~{3,})/;

export function streamBlocks(text: string): string[] {
  const out: string[] = [];
  let start = 0; // where the current block begins
  let open = ""; // the fence that is open, "" when none
  let blankBefore = false;
  let pos = 0;
  while (pos < text.length) {
    const nl = text.indexOf("\n", pos);
    const end = nl < 0 ? text.length : nl + 1;
    const line = text.slice(pos, nl < 0 ? text.length : nl);
    const blank = line.trim() === "";
    if (open) {
      const m = fence.exec(line);
      if (m && m[1][0] === open[0] && m[1].length >= open.length && line.slice(m[0].length).trim() === "") open = "";
    } else {
      if (blankBefore && !blank && pos > start && !/^[ \t]/.test(line)) {
        out.push(text.slice(start, pos));
        start = pos;
      }
      const m = fence.exec(line);
      if (m && !(m[1][0] === "`" && line.slice(m[0].length).includes("`"))) open = m[1];
    }
    blankBefore = blank;
    pos = end;
  }
  if (start < text.length || out.length === 0) out.push(text.slice(start));
  return out;
}
