import { sendJSON, seg } from "./http";
import type { MessageRequest } from "./types";

export const postMessage = (id: string, req: MessageRequest) =>
  sendJSON<{ state: string }>("POST", `/api/sessions/${seg(id)}/messages`, req);
