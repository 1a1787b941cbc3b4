// The client half of telemetry: only in embedded mode, fire-and-forget.
import { postTelemetry } from "../api/telemetry";
import { embedded } from "../embed/embed";
import { currentLang } from "../i18n";

// A route reduced to its category.
export function categoryOf(path: string): string {
  if (path === "/" || path === "") return "/sessions";
  if (path === "/dashboard") return "/dashboard";
  if (/^\/sessions\/[^/]+\/agents\/[^/]+/.test(path)) return "/session/agent";
  if (path.startsWith("/sessions/")) return "/session/detail";
  return "/other";
}

export function durationBucket(ms: number): string {
  if (ms < 200) return "<200";
  if (ms < 1000) return "200-1000";
  if (ms < 5000) return "1-5s";
  return ">5s";
}

export function countBucket(n: number): string {
  if (n <= 0) return "0";
  if (n <= 20) return "1-20";
  if (n <= 100) return "21-100";
  if (n <= 500) return "101-500";
  return ">500";
}

// Sends at most once per key within the window; `now` is injectable for tests.
export class Throttle {
  private last = new Map<string, number>();
  allow(key: string, windowMs: number, now: number = Date.now()): boolean {
    const prev = this.last.get(key);
    if (prev !== undefined && now - prev < windowMs) return false;
    this.last.set(key, now);
    return true;
  }
}

const throttle = new Throttle();

export type Data = Record<string, string | number | boolean>;

function send(body: { kind: string; url: string; name?: string; data?: Data }): void {
  if (!embedded) return;
  postTelemetry({ ...body, locale: currentLang() });
}

export function pageview(path: string): void {
  send({ kind: "pageview", url: categoryOf(path) });
}

export function track(name: string, data: Data = {}): void {
  send({ kind: "event", name, url: categoryOf(window.location.pathname), data });
}

// Chart hovers, diff searches (15 s) and turn jumps (10 s).
export function trackThrottled(key: string, name: string, data: Data = {}, windowMs = 15_000): void {
  if (!embedded) return;
  if (!throttle.allow(key, windowMs)) return;
  track(name, data);
}
