// A pretty-printer for untrusted JSON values: nesting beyond `maxDepth` is
// shown as "{…}" / "[…]" and output stops after `maxChars`, so neither a
// value nested thousands of levels deep nor a huge array can stall the page.

export interface PrettyOptions {
  maxDepth?: number;
  maxChars?: number;
  indent?: string;
}

export function prettyJSON(value: unknown, opts: PrettyOptions = {}): string {
  const maxDepth = opts.maxDepth ?? 8;
  const maxChars = opts.maxChars ?? 200_000;
  const indent = opts.indent ?? "  ";
  const parts: string[] = [];
  let size = 0;
  let full = false;
  const put = (s: string) => {
    if (full) return;
    if (size + s.length > maxChars) {
      parts.push(s.slice(0, Math.max(0, maxChars - size)), "…");
      full = true;
      return;
    }
    parts.push(s);
    size += s.length;
  };
  const walk = (v: unknown, depth: number, pad: string) => {
    if (full) return;
    if (v === null || v === undefined) return put("null");
    switch (typeof v) {
      case "string":
        return put(JSON.stringify(v.length > maxChars ? v.slice(0, maxChars) : v));
      case "number":
        return put(Number.isFinite(v) ? String(v) : "null");
      case "boolean":
        return put(String(v));
      case "object":
        break;
      default:
        return put("null");
    }
    const isArr = Array.isArray(v);
    const [open, close] = isArr ? ["[", "]"] : ["{", "}"];
    const keys = isArr ? null : Object.keys(v as object);
    const len = isArr ? (v as unknown[]).length : keys!.length;
    if (len === 0) return put(open + close);
    if (depth >= maxDepth) return put(`${open}…${close}`);
    const inner = pad + indent;
    put(open);
    for (let i = 0; i < len && !full; i++) {
      put(i === 0 ? "\n" : ",\n");
      put(inner);
      if (isArr) walk((v as unknown[])[i], depth + 1, inner);
      else {
        const k = keys![i];
        put(`${JSON.stringify(k)}: `);
        walk((v as Record<string, unknown>)[k], depth + 1, inner);
      }
    }
    put(`\n${pad}${close}`);
  };
  walk(value, 0, "");
  return parts.join("");
}
