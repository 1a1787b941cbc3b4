import { sendJSON, seg } from "./http";

export const postInterrupt = (id: string) => sendJSON<{ ok: boolean }>("POST", `/api/sessions/${seg(id)}/interrupt`);
