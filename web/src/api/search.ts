import { getJSON, query } from "./http";
import type { ContentSearchResp, SearchResp } from "./types";

export const fetchSearch = (text: string, limit = 20, signal?: AbortSignal) =>
  getJSON<SearchResp>(`/api/search${query({ q: text, limit })}`, signal);

export const fetchContentSearch = (text: string, limit = 20, signal?: AbortSignal) =>
  getJSON<ContentSearchResp>(`/api/search/content${query({ q: text, limit })}`, signal);
