import { getJSON } from "./http";
import type { Health } from "./types";

export const fetchHealth = (signal?: AbortSignal) => getJSON<Health>("/api/healthz", signal);
