// Decorations of assistant text that are written as code spans:
// a rule (a code span of 6+ "─", "—" or "-" only) and the Insight block
//
//   `★ Insight ─────────────────────────────────────`
//   body…
//   `─────────────────────────────────────────────────`

export function isRuleCode(code: string): boolean {
  return /^[─—-]{6,}$/.test(code.trim());
}

// The content of a line that is one code span and nothing else.
function lineCode(line: string): string | null {
  const m = /^(`+)([^`]+)\1$/.exec(line.trim());
  return m ? m[2] : null;
}

export function isInsightOpen(line: string): boolean {
  const c = lineCode(line);
  return c !== null && c.includes("★") && c.includes("Insight");
}

export function isInsightClose(line: string): boolean {
  const c = lineCode(line);
  return c !== null && /^[─—-]{4,}$/.test(c.trim());
}

export type Segment = { kind: "md"; text: string } | { kind: "insight"; body: string };

const fenceOpen = /^ {0,3}(`{3,}|~{3,})/;

// Splits a Markdown text into plain parts and Insight blocks. Lines inside
// fenced code never open or close a block; an opening without a closing
// line stays plain text.
export function splitInsights(text: string): Segment[] {
  if (!text.includes("★")) return [{ kind: "md", text }];
  const lines = text.split("\n");
  const out: Segment[] = [];
  let plain: string[] = [];
  let fence = "";
  const flush = () => {
    if (plain.length) out.push({ kind: "md", text: plain.join("\n") });
    plain = [];
  };
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const f = fenceOpen.exec(line);
    if (fence) {
      if (f && f[1][0] === fence[0] && f[1].length >= fence.length && line.trim() === f[1]) fence = "";
      plain.push(line);
      continue;
    }
    if (f) {
      fence = f[1];
      plain.push(line);
      continue;
    }
    if (isInsightOpen(line)) {
      let end = -1;
      let innerFence = "";
      for (let j = i + 1; j < lines.length; j++) {
        const g = fenceOpen.exec(lines[j]);
        if (innerFence) {
          if (g && g[1][0] === innerFence[0] && lines[j].trim() === g[1]) innerFence = "";
          continue;
        }
        if (g) {
          innerFence = g[1];
          continue;
        }
        if (isInsightClose(lines[j])) {
          end = j;
          break;
        }
      }
      if (end > 0) {
        flush();
        out.push({ kind: "insight", body: lines.slice(i + 1, end).join("\n") });
        i = end;
        continue;
      }
    }
    plain.push(line);
  }
  flush();
  return out;
}
