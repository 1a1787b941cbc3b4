import { getJSON, seg } from "./http";
import type { ResumeInfo } from "./types";

export const fetchResume = (id: string, signal?: AbortSignal) =>
  getJSON<ResumeInfo>(`/api/sessions/${seg(id)}/resume`, signal);
