// Records of the JSON API, with the server's keys.

export interface TokenStats {
  input: number;
  output: number;
  cacheCreation: number;
  cacheRead: number;
  total: number;
}

export interface SessionSummary {
  id: string;
  repoKey: string;
  repoName: string;
  repoRoot: string;
  branch: string;
  title: string;
  models: string[];
  messageCount: number;
  tokens: TokenStats;
  totalTokens: number;
  totalDurationMs: number;
  estimatedCostUSD: number;
  startedAt: string;
  endedAt: string;
  subagentCount: number;
  fileSizeBytes: number;
  status: string;
}

export interface Branch {
  name: string;
  sessionCount: number;
}

export interface Repo {
  key: string;
  name: string;
  sessionCount: number;
  branches: Branch[];
}

export interface RepoTree {
  repos: Repo[];
  totalSessions: number;
  scannedAt: string;
}

// A session as the list asks for it (`fields=card`): what its card shows.
export type SessionCard = Pick<
  SessionSummary,
  | "id"
  | "repoName"
  | "repoRoot"
  | "branch"
  | "title"
  | "models"
  | "messageCount"
  | "totalTokens"
  | "totalDurationMs"
  | "estimatedCostUSD"
  | "endedAt"
  | "subagentCount"
>;

export interface SessionsResp {
  sessions: SessionCard[];
  total: number;
}

export interface SearchHit {
  id: string;
  title: string;
  repo: string;
  branch: string;
}

export interface SearchResp {
  hits: SearchHit[] | null;
}

// GET /api/search/content: turns whose messages hold the words. In the
// snippet each match sits between U+0002 and U+0003.
export interface ContentHit {
  id: string;
  title: string;
  repo: string;
  branch: string;
  turnIndex: number;
  role: "user" | "assistant" | "tool";
  snippet: string;
}

// `indexing`: the server is still indexing messages, so hits may be missing
// (absent with `hits: null`, the answer to a blank query).
export interface ContentSearchResp {
  hits: ContentHit[] | null;
  indexing?: boolean;
}

// GET /api/healthz: which projects folder this server reads, and its process.
export interface Health {
  dir: string;
  ok: boolean;
  pid: number;
  service: string;
}

export interface RefreshResult {
  scannedAt: string;
  totalRepos: number;
  totalSessions: number;
  skippedFiles: number;
  durationMs: number;
}

// A JSON value copied from a transcript as it was written.
export type RawJSON = unknown;

export interface ToolCall {
  id: string;
  name: string;
  input?: RawJSON;
  result?: RawJSON;
  isError?: boolean;
}

export interface EventUsage {
  input: number;
  output: number;
  cacheCreation: number;
  cacheRead: number;
}

export type EventKind = "user" | "assistant" | "thinking" | "tool_call" | "task" | "compact_boundary";

export interface SessionEvent {
  kind: EventKind;
  timestamp: string;
  text?: string;
  tool?: ToolCall;
  system?: { subtype: string };
  usage?: EventUsage;
  model?: string;
}

export type GroupKind = "user" | "assistant" | "system" | "task";

export interface SemanticGroup {
  kind: GroupKind;
  turnIndex: number;
  model?: string;
  events: SessionEvent[];
  tokenDelta: number;
}

export interface TurnMeta {
  index: number;
  title: string;
  groupStart: number;
  assistantTokens: number;
  toolCalls: number;
  cost: number;
  startTime: string;
  durationMs: number;
  mcpCalls: number;
  skillCalls: number;
  startLine: number;
  endLine: number;
  startByte: number;
  endByte: number;
}

export interface SliceResp {
  meta: SessionSummary;
  fileSize: number;
  reset: boolean;
  baseTurnIndex: number;
  baseGroupIndex: number;
  groups: SemanticGroup[];
  turns: TurnMeta[];
  hasMore: boolean;
  totalTurns: number;
  totalLines: number;
}

export interface SessionDetail {
  meta: SessionSummary;
  groups: SemanticGroup[];
  turns: TurnMeta[];
}

export interface ContextCategory {
  name: string;
  estTokens: number;
}

export interface ContextPhase {
  phase: number;
  categories: ContextCategory[] | null;
  totalEstTokens: number;
}

export interface ContextReport {
  phases: ContextPhase[];
  windowSize: number;
  residentTokens: number;
}

export interface Totals {
  sessions: number;
  tokens: number;
  costUSD: number;
  durationMs: number;
}

export interface NamedTokens {
  name: string;
  tokens: number;
}

export interface RepoStat {
  key: string;
  name: string;
  sessions: number;
  tokens: number;
  costUSD: number;
}

export interface DayPoint {
  date: string;
  tokens: number;
}

export interface NamedCount {
  name: string;
  count: number;
}

export interface TopSession {
  id: string;
  title: string;
  repo: string;
  costUSD: number;
}

export interface DayCount {
  date: string;
  count: number;
}

export interface DashboardStats {
  totals: Totals;
  byModel: NamedTokens[];
  byRepo: RepoStat[];
  dailyTokens: DayPoint[];
  toolDist: NamedCount[];
  topSessions: TopSession[];
  heatmap: DayCount[];
  generatedAt: string;
}

export type AggregateKind = "commands" | "files" | "skills";

export interface AggregateList {
  kind: string;
  items: NamedCount[];
}

export interface Annotation {
  starred: boolean;
  tags: string[] | null;
  note: string;
  updatedAt: string;
}

export interface AnnotationPatch {
  starred?: boolean;
  tags?: string[];
  note?: string;
}

export type AnnotationMap = Record<string, Annotation>;

export interface ResumeInfo {
  cwd: string;
  exists: boolean;
  id: string;
}

export type PermissionMode = "plan" | "default" | "acceptEdits" | "bypassPermissions" | "dontAsk";

export interface MessageRequest {
  text: string;
  mode: PermissionMode;
  model: string;
  turnIndex: number;
}

// One frame of the live-conversation stream.
export interface Frame {
  frameKind: "raw" | "changed" | "status" | "error" | "done" | string;
  state?: string;
  sessionId?: string;
  message?: string;
  raw?: unknown;
  turnIndex?: number;
}
