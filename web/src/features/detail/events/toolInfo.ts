// Reading the raw tool inputs and results of a transcript, which may hold
// anything: every accessor tolerates a wrong type.

export type Obj = Record<string, unknown>;

const empty: Obj = Object.freeze({}) as Obj;

export function asRecord(v: unknown): Obj {
  return v !== null && typeof v === "object" && !Array.isArray(v) ? (v as Obj) : empty;
}

export function asArray(v: unknown): unknown[] {
  return Array.isArray(v) ? v : [];
}

export function str(v: unknown): string {
  return typeof v === "string" ? v : "";
}

export function num(v: unknown): number | undefined {
  return typeof v === "number" && Number.isFinite(v) ? v : undefined;
}

// The text of a result: a string, the text blocks of a block list, or the
// same found under `content`.
export function resultText(result: unknown): string | null {
  if (typeof result === "string") return result;
  if (Array.isArray(result)) {
    const texts: string[] = [];
    for (const b of result) {
      if (typeof b === "string") texts.push(b);
      else if (asRecord(b).type === "text" && typeof asRecord(b).text === "string") texts.push(asRecord(b).text as string);
    }
    return texts.length ? texts.join("\n") : null;
  }
  const content = asRecord(result).content;
  if (content !== undefined && content !== result) {
    if (typeof content === "string") return content;
    if (Array.isArray(content)) return resultText(content);
  }
  return null;
}

// MCP tools are named "mcp__server__tool".
export const isMcp = (name: string) => name.includes("__");

// Tools drawn as compact expandable rows on wide screens.
export function isCompactTool(name: string): boolean {
  return name === "Bash" || name === "Read" || name === "Write" || name === "Edit" || name === "MultiEdit" || isMcp(name);
}

export const taskListTools = new Set(["TaskCreate", "TaskUpdate", "TaskStop", "TaskList", "TaskGet", "TaskOutput"]);

export const isAgentTool = (name: string) => name === "Task" || name === "Agent";

export function mcpParts(name: string): { server: string; tool: string } {
  const parts = name.split("__").filter((p) => p !== "");
  if (parts[0] === "mcp" && parts.length >= 3) return { server: parts[1], tool: parts.slice(2).join("__") };
  return { server: parts.slice(0, -1).join("__"), tool: parts[parts.length - 1] ?? name };
}

export interface AgentInfo {
  agentId: string;
  agentType: string;
  description: string;
  prompt: string;
  status: "done" | "failed" | "unknown";
  totalTokens?: number;
  durationMs?: number;
  toolUses?: number;
  report: string;
}

export function agentInfo(input: unknown, result: unknown, isError: boolean | undefined): AgentInfo {
  const i = asRecord(input);
  const r = asRecord(result);
  const text = resultText(result) ?? "";
  let agentId = str(r.agentId) || str(r.agent_id);
  if (!agentId) {
    const m = /agentId:\s*([A-Za-z0-9_-]+)/.exec(text);
    if (m) agentId = m[1];
  }
  const st = str(r.status).toLowerCase();
  let status: AgentInfo["status"] = "unknown";
  if (isError || st === "failed" || st === "error") status = "failed";
  else if (st === "completed" || st === "success") status = "done";
  return {
    agentId,
    agentType: str(r.agentType) || str(i.subagent_type),
    description: str(i.description) || str(r.description),
    prompt: str(i.prompt) || str(r.prompt),
    status,
    totalTokens: num(r.totalTokens),
    durationMs: num(r.totalDurationMs),
    toolUses: num(r.totalToolUseCount),
    report: text,
  };
}

export interface TaskInfo {
  subject: string;
  id: string;
  status: string;
}

export function taskInfo(input: unknown, result: unknown): TaskInfo {
  const i = asRecord(input);
  const r = asRecord(result);
  const task = asRecord(r.task);
  const idOf = (v: unknown) => (typeof v === "number" ? String(v) : str(v));
  return {
    subject: str(i.subject) || str(task.subject),
    id: idOf(i.taskId) || idOf(i.task_id) || idOf(task.id) || idOf(r.taskId) || idOf(r.task_id),
    status: str(i.status) || str(asRecord(r.statusChange).to) || str(task.status) || str(r.status),
  };
}

// Keys whose value best describes a call in one line.
const summaryKeys = ["description", "command", "file_path", "path", "pattern", "query", "url", "skill", "subject", "prompt", "notebook_path"];

export function inputSummary(input: unknown): string {
  const i = asRecord(input);
  for (const k of summaryKeys) {
    const v = i[k];
    if (typeof v === "string" && v.trim() !== "") return v.length > 300 ? v.slice(0, 300) : v;
  }
  return "";
}

// Read results written as numbered lines ("   12→text" or "12\ttext"): the
// first line number and the text without the numbers.
export function parseNumberedLines(text: string): { start: number; code: string } | null {
  if (text.length > 20 << 20) return null;
  const lines = text.split("\n");
  if (lines.length && lines[lines.length - 1] === "") lines.pop();
  if (lines.length === 0) return null;
  const out: string[] = [];
  let start = 0;
  for (let i = 0; i < lines.length; i++) {
    const m = /^ *(\d+)(?:→|\t)/.exec(lines[i]);
    if (!m) return null;
    const n = Number(m[1]);
    if (i === 0) start = n;
    else if (n !== start + i) return null;
    out.push(lines[i].slice(m[0].length));
  }
  return { start, code: out.join("\n") };
}
