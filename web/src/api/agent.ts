import { getJSON, seg } from "./http";
import type { SessionDetail } from "./types";

export const fetchAgent = (id: string, agentId: string, signal?: AbortSignal) =>
  getJSON<SessionDetail>(`/api/sessions/${seg(id)}/agents/${seg(agentId)}`, signal);
