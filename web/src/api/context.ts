import { getJSON, seg } from "./http";
import type { ContextReport } from "./types";

export const fetchContext = (id: string, signal?: AbortSignal) =>
  getJSON<ContextReport>(`/api/sessions/${seg(id)}/context`, signal);
