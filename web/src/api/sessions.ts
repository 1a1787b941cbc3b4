import { getJSON, query } from "./http";
import type { SessionFilter } from "./keys";
import type { SessionsResp } from "./types";
import { earlyJSON, type EarlyReply } from "./unpack";

declare global {
  interface Window {
    __llSessions?: { query: string; reply: Promise<EarlyReply> };
  }
}

function sessionsQuery(f: SessionFilter): string {
  return query({ repo: f.repo, branch: f.branch, sort: f.sort, q: f.q, fields: "card" });
}

// The list asked for by the page before its code loaded (index.html), taken
// once when the filter matches; a failed early request is simply asked again.
function takeEarlyReply(q: string): Promise<SessionsResp> | null {
  const early = typeof window === "undefined" ? undefined : window.__llSessions;
  if (!early) return null;
  window.__llSessions = undefined;
  if (`?${early.query}` !== q) return null;
  return early.reply.then((r) => earlyJSON<SessionsResp>(r));
}

export async function fetchSessions(f: SessionFilter, signal?: AbortSignal): Promise<SessionsResp> {
  const q = sessionsQuery(f);
  const early = takeEarlyReply(q);
  if (early) {
    try {
      return await early;
    } catch {
      // asked again below
    }
  }
  return getJSON<SessionsResp>(`/api/sessions${q}`, signal);
}
