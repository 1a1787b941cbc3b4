// Formatting rules shared by every view.

// ≥ 1,000,000 → one decimal and "M"; ≥ 1,000 → one decimal and "k"; else the integer.
export function formatTokens(n: number): string {
  if (!Number.isFinite(n)) return "0";
  const a = Math.abs(n);
  if (a >= 1_000_000) return `${(n / 1_000_000).toFixed(1)}M`;
  if (a >= 1_000) return `${(n / 1_000).toFixed(1)}k`;
  return String(Math.round(n));
}

// ≤ 0 → "-"; else rounded to seconds: "1h 5m", "4m 12s", "9s".
export function formatDuration(ms: number): string {
  if (!Number.isFinite(ms) || ms <= 0) return "-";
  const total = Math.round(ms / 1000);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  if (h > 0) return `${h}h ${m}m`;
  if (m > 0) return `${m}m ${s}s`;
  return `${s}s`;
}

const pad2 = (n: number) => String(n).padStart(2, "0");

// Empty or the zero time ("0001-…") → "-"; else local "MM-DD HH:mm".
export function formatInstant(s: string | null | undefined): string {
  if (!s || s.startsWith("0001")) return "-";
  const d = new Date(s);
  if (Number.isNaN(d.getTime())) return "-";
  return `${pad2(d.getMonth() + 1)}-${pad2(d.getDate())} ${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

export function formatMoney(usd: number): string {
  return `$${(Number.isFinite(usd) ? usd : 0).toFixed(2)}`;
}

// A leading "claude-" is removed.
export function shortModel(model: string): string {
  return model.startsWith("claude-") ? model.slice("claude-".length) : model;
}

// The models worth showing: never "<synthetic>".
export function visibleModels(models: readonly string[] | null | undefined): string[] {
  return (models ?? []).filter((m) => m && m !== "<synthetic>").map(shortModel);
}

// Grouped by hand: toLocaleString costs tens of microseconds a call, and the
// figures of a long session format thousands of counts.
export function formatCount(n: number): string {
  const v = Math.round(n);
  if (!Number.isFinite(v) || Math.abs(v) >= 1e21) return v.toLocaleString("en-US");
  const digits = String(Math.abs(v));
  let out = "";
  for (let end = digits.length; end > 0; end -= 3) {
    const part = digits.slice(Math.max(0, end - 3), end);
    out = out ? `${part},${out}` : part;
  }
  return v < 0 ? `-${out}` : out;
}

// A path relative to the repository root when inside it, else with a leading
// /home/NAME or /Users/NAME shown as "~".
export function displayPath(path: string, repoRoot?: string): string {
  if (repoRoot) {
    const root = repoRoot.endsWith("/") ? repoRoot : `${repoRoot}/`;
    if (path.startsWith(root)) return path.slice(root.length);
  }
  const m = /^\/(?:home|Users)\/[^/]+(?=\/|$)/.exec(path);
  return m ? `~${path.slice(m[0].length)}` : path;
}
