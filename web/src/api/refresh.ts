import { sendJSON } from "./http";
import type { RefreshResult } from "./types";

export const postRefresh = () => sendJSON<RefreshResult>("POST", "/api/refresh");
