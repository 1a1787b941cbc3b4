import { sendJSON, seg } from "./http";
import type { SessionSummary } from "./types";

export const putTitle = (id: string, title: string) =>
  sendJSON<SessionSummary>("PUT", `/api/sessions/${seg(id)}/title`, { title });
