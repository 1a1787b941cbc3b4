// Query-cache keys, one maker per entry, so invalidations name them in one way.
import type { AggregateKind } from "./types";

export interface SessionFilter {
  repo?: string;
  branch?: string;
  sort?: string;
  q?: string;
}

export const queryKeys = {
  repos: ["repos"] as const,
  sessionsAll: ["sessions"] as const,
  sessions: (f: SessionFilter) => ["sessions", f] as const,
  dashboard: ["dashboard"] as const,
  aggregateAll: ["aggregate"] as const,
  aggregate: (kind: AggregateKind) => ["aggregate", kind] as const,
  annotations: ["annotations"] as const,
  context: (id: string) => ["context", id] as const,
  agent: (id: string, agentId: string) => ["agent", id, agentId] as const,
  search: (text: string) => ["search", text] as const,
  searchContent: (text: string) => ["search-content", text] as const,
  session: (id: string) => ["session", id] as const,
  resume: (id: string) => ["resume", id] as const,
  health: ["healthz"] as const,
};
