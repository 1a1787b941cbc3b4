import { getJSON, query } from "./http";
import type { SearchResp } from "./types";

export const fetchSearch = (text: string, limit = 20, signal?: AbortSignal) =>
  getJSON<SearchResp>(`/api/search${query({ q: text, limit })}`, signal);
