import { getJSON, query } from "./http";
import type { SessionFilter } from "./keys";
import type { SessionsResp } from "./types";

export const fetchSessions = (f: SessionFilter, signal?: AbortSignal) =>
  getJSON<SessionsResp>(`/api/sessions${query({ repo: f.repo, branch: f.branch, sort: f.sort, q: f.q })}`, signal);
