// Embedded mode: the page runs inside an editor web view. It then shows no rail
// or tree, takes colours from page parameters, and talks to its host by posting
// messages to the parent window.

const params = new URLSearchParams(typeof window === "undefined" ? "" : window.location.search);

export const embedded: boolean = params.has("embed");

const colourParams: [string, string[]][] = [
  ["bg", ["--c-base"]],
  ["term", ["--c-term"]],
  ["surf1", ["--c-surf1"]],
  ["surf2", ["--c-surf2"]],
  ["bord", ["--c-bord", "--c-dvdr"]],
  ["t1", ["--c-t1"]],
  ["t2", ["--c-t2"]],
];

// The host's colours as CSS variables on the root and the body. Only values
// that parse as a colour are taken.
export function hostColourVars(search: string): Record<string, string> {
  const p = new URLSearchParams(search);
  const out: Record<string, string> = {};
  for (const [name, vars] of colourParams) {
    const v = p.get(name);
    if (!v || !/^[#a-zA-Z0-9 ,.()%/-]{1,64}$/.test(v)) continue;
    for (const cssVar of vars) out[cssVar] = v;
  }
  return out;
}

export function applyHostColours(): void {
  if (!embedded) return;
  const vars = hostColourVars(window.location.search);
  for (const el of [document.documentElement, document.body]) {
    for (const [k, v] of Object.entries(vars)) el.style.setProperty(k, v);
  }
}

export type HostMessage =
  | { kind: "key"; key: string; code: string; keyCode: number; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean; altKey: boolean }
  | { kind: "copy"; text: string }
  | { kind: "openSession"; sessionId: string; title?: string; agentId?: string; agentName?: string; agentType?: string }
  | { kind: "openExternal"; url: string }
  | { kind: "resume"; sessionId: string; title: string; choose?: boolean }
  | { kind: "openMultiDiff"; files: { path: string; before: string; after: string }[]; title: string };

export function postToHost(msg: HostMessage): void {
  try {
    window.parent.postMessage({ source: "lgl", ...msg }, "*");
  } catch {
    // no host
  }
}

// Key presses the host may want (its own shortcuts): anything with Ctrl, Meta
// or Alt held, and every function key F1…F24.
export function isHostKey(e: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey">): boolean {
  return e.ctrlKey || e.metaKey || e.altKey || /^F([1-9]|1[0-9]|2[0-4])$/.test(e.key);
}

export function forwardKeys(): () => void {
  if (!embedded) return () => {};
  const onKey = (e: KeyboardEvent) => {
    if (!isHostKey(e)) return;
    postToHost({
      kind: "key",
      key: e.key,
      code: e.code,
      keyCode: e.keyCode,
      ctrlKey: e.ctrlKey,
      metaKey: e.metaKey,
      shiftKey: e.shiftKey,
      altKey: e.altKey,
    });
  };
  window.addEventListener("keydown", onKey);
  return () => window.removeEventListener("keydown", onKey);
}

// Copy: to the host in embedded mode, else the clipboard, falling back to a
// hidden text area and the browser's copy command.
export async function copyText(text: string): Promise<boolean> {
  if (embedded) {
    postToHost({ kind: "copy", text });
    return true;
  }
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    const ta = document.createElement("textarea");
    ta.value = text;
    ta.setAttribute("readonly", "");
    ta.style.position = "fixed";
    ta.style.opacity = "0";
    document.body.appendChild(ta);
    ta.select();
    let ok = false;
    try {
      ok = document.execCommand("copy");
    } catch {
      ok = false;
    }
    ta.remove();
    return ok;
  }
}

// Links from rendered Markdown: to the host in embedded mode, else a new tab.
export function openExternal(url: string): void {
  if (embedded) postToHost({ kind: "openExternal", url });
  else window.open(url, "_blank", "noopener,noreferrer");
}

// Opening a session from the dashboard or a sub-agent from a tool row.
export function openSession(sessionId: string, title: string): void {
  if (embedded) postToHost({ kind: "openSession", sessionId, title });
  else window.open(`/sessions/${encodeURIComponent(sessionId)}`, "_blank", "noopener");
}

export function openAgent(sessionId: string, agentId: string, agentName: string, agentType: string): void {
  if (embedded) {
    postToHost({ kind: "openSession", sessionId, agentId, agentName, agentType });
    return;
  }
  const q = new URLSearchParams();
  if (agentName) q.set("name", agentName);
  if (agentType) q.set("type", agentType);
  const qs = q.toString();
  window.open(
    `/sessions/${encodeURIComponent(sessionId)}/agents/${encodeURIComponent(agentId)}${qs ? `?${qs}` : ""}`,
    "_blank",
    "noopener",
  );
}
