// Client-side shapes of the detail view, shared by the loader, the row
// builder, the renderers and the live conversation client.
import type { SemanticGroup, SessionEvent, TurnMeta } from "../../api/types";

// Groups the page adds below the transcript's own while a reply is live.
//   "pending-user": the message just sent (until the transcript has it)
//   "streaming":    the assistant's answer as it streams (blinking "▍" after the last text)
//   "waiting":      no text yet: "AI 正在回应" with cycling dots (the event's text holds the dots)
export type LiveKind = "pending-user" | "streaming" | "waiting";

export interface ClientGroup extends SemanticGroup {
  live?: LiveKind;
}

export type ToolCategory = "Bash" | "Edit" | "Read" | "Write" | "Grep" | "MCP";

export type Row =
  | { kind: "turn"; key: string; turn: TurnMeta }
  | { kind: "compact"; key: string; group: ClientGroup; groupIndex: number }
  | { kind: "group"; key: string; group: ClientGroup; groupIndex: number; turn?: TurnMeta }
  | { kind: "event"; key: string; group: ClientGroup; groupIndex: number; event: SessionEvent; eventIndex: number }
  | {
      kind: "response";
      key: string;
      group: ClientGroup;
      groupIndex: number;
      run: number;
      events: { event: SessionEvent; eventIndex: number }[];
      // input + cache creation + cache read of the response that opened the run
      promptSize: number;
    };

export interface RowOptions {
  collapsed: ReadonlySet<number>; // group indexes the user collapsed
  conversationOnly: boolean;
  hiddenTools: ReadonlySet<ToolCategory>;
}

// One file's changes within an assistant group.
export interface Hunk {
  oldStart: number;
  oldLines: number;
  newStart: number;
  newLines: number;
  lines: string[]; // each starts with " ", "-" or "+"
}

export interface FileChange {
  path: string;
  changeKind: "create" | "update";
  patch: Hunk[];
  additions: number;
  deletions: number;
  editCount: number;
  beforeText: string;
  afterText: string;
  lang: string;
  degraded: boolean;
}

// Side-panel tabs: one tool call, or one group's code changes.
export type SideTab =
  | { type: "tool"; id: string; label: string; event: SessionEvent }
  | { type: "diff"; id: string; label: string; changes: FileChange[] };
