import { getJSON } from "./http";
import type { DashboardStats } from "./types";

export const fetchDashboard = (signal?: AbortSignal) => getJSON<DashboardStats>("/api/dashboard", signal);
