import { useMemo, useState, type ReactNode } from "react";
import type { SessionEvent, ToolCall } from "../../../../api/types";
import { displayPath } from "../../../../format/format";
import { t } from "../../../../i18n";
import { IconButton } from "../../../../shared/IconButton";
import { IconAgent, IconChevronRight, IconExternal } from "../../../../shared/icons";
import { useDetailCtx } from "../../context";
import { hunksOf } from "../../changes/fileChanges";
import { IconChecklist, IconFile, IconPencil, IconPlug, IconQuestion, IconSpark, IconTerminal, IconTool } from "../icons";
import { parseQuestions } from "../answers";
import { RenderGuard } from "../RenderGuard";
import {
  agentInfo,
  asRecord,
  inputSummary,
  isAgentTool,
  isCompactTool,
  isMcp,
  mcpParts,
  str,
  taskInfo,
  taskListTools,
} from "../toolInfo";
import { AgentStatus, AgentTool, openAgentPage } from "./AgentTool";
import { AskUserTool } from "./AskUserTool";
import { BashTool } from "./BashTool";
import { EditTool } from "./EditTool";
import { GenericTool } from "./GenericTool";
import { readRange, ReadTool } from "./ReadTool";
import { SkillTool } from "./SkillTool";
import { TaskStatus, TaskTool } from "./TaskTool";
import { WriteTool } from "./WriteTool";

interface Head {
  icon: ReactNode;
  name: string;
  summary: string;
  mono: boolean;
  meta: ReactNode;
}

function firstLine(s: string): string {
  const i = s.indexOf("\n");
  const line = i < 0 ? s : `${s.slice(0, i)} …`;
  return line.length > 300 ? `${line.slice(0, 300)}…` : line;
}

function editCounts(tool: ToolCall): ReactNode {
  let add = 0;
  let del = 0;
  for (const h of hunksOf(asRecord(tool.result).structuredPatch)) {
    for (const l of h.lines) {
      if (l[0] === "+") add++;
      else if (l[0] === "-") del++;
    }
  }
  if (add === 0 && del === 0) return null;
  return (
    <span className="tool-counts">
      <span className="is-add">+{add}</span> <span className="is-del">−{del}</span>
    </span>
  );
}

export function toolHead(tool: ToolCall, repoRoot: string): Head {
  const input = asRecord(tool.input);
  const name = tool.name || "?";
  const path = () => displayPath(str(input.file_path) || str(asRecord(tool.result).filePath) || str(input.notebook_path), repoRoot);
  switch (name) {
    case "Bash":
      return { icon: <IconTerminal />, name, summary: firstLine(str(input.command)), mono: true, meta: null };
    case "Read": {
      const range = readRange(tool.input, tool.result);
      return { icon: <IconFile />, name, summary: path(), mono: true, meta: range ? <span className="tool-range">{range}</span> : null };
    }
    case "Write":
      return {
        icon: <IconFile />,
        name,
        summary: path(),
        mono: true,
        meta: asRecord(tool.result).type === "create" ? <span className="chip is-new">{t("新建")}</span> : null,
      };
    case "Edit":
    case "MultiEdit":
      return { icon: <IconPencil />, name, summary: path(), mono: true, meta: editCounts(tool) };
    case "Skill":
      return { icon: <IconSpark />, name, summary: str(input.skill), mono: false, meta: null };
    case "AskUserQuestion":
      return { icon: <IconQuestion />, name, summary: parseQuestions(tool.input)[0]?.question ?? "", mono: false, meta: null };
  }
  if (isAgentTool(name)) {
    const a = agentInfo(tool.input, tool.result, tool.isError);
    return {
      icon: <IconAgent size={14} />,
      name: a.agentType || name,
      summary: a.description,
      mono: false,
      meta: <AgentStatus status={a.status} />,
    };
  }
  if (taskListTools.has(name)) {
    const info = taskInfo(tool.input, tool.result);
    return {
      icon: <IconChecklist />,
      name,
      summary: info.subject || (info.id ? `#${info.id}` : ""),
      mono: false,
      meta: <TaskStatus status={info.status} />,
    };
  }
  if (isMcp(name)) {
    const p = mcpParts(name);
    return { icon: <IconPlug />, name: p.server ? `${p.server} · ${p.tool}` : p.tool, summary: firstLine(inputSummary(tool.input)), mono: false, meta: null };
  }
  return { icon: <IconTool />, name, summary: firstLine(inputSummary(tool.input)), mono: false, meta: null };
}

// The body of a tool call, by tool.
export function ToolBody({ tool }: { tool: ToolCall }) {
  switch (tool.name) {
    case "Bash":
      return <BashTool tool={tool} />;
    case "Edit":
    case "MultiEdit":
      return <EditTool tool={tool} />;
    case "Read":
      return <ReadTool tool={tool} />;
    case "Write":
      return <WriteTool tool={tool} />;
    case "Skill":
      return <SkillTool tool={tool} />;
    case "AskUserQuestion":
      return <AskUserTool tool={tool} />;
  }
  if (isAgentTool(tool.name)) return <AgentTool tool={tool} />;
  if (taskListTools.has(tool.name)) return <TaskTool tool={tool} />;
  return <GenericTool tool={tool} />;
}

function HeadParts({ head, tool }: { head: Head; tool: ToolCall }) {
  return (
    <>
      <span className="tool-icon">{head.icon}</span>
      <span className="tool-name">{head.name}</span>
      {head.summary ? <span className={`tool-summary${head.mono ? " mono" : ""}`}>{head.summary}</span> : <span className="tool-summary" />}
      {head.meta}
      {tool.isError ? <span className="chip is-err">{t("错误")}</span> : null}
    </>
  );
}

function tabLabel(head: Head): string {
  const s = head.summary.length > 40 ? `${head.summary.slice(0, 40)}…` : head.summary;
  return s ? `${head.name} · ${s}` : head.name;
}

// Wide screens: a compact row that unfolds in place.
function ToolRow({ tool, head }: { tool: ToolCall; head: Head }) {
  const [open, setOpen] = useState(false);
  return (
    <div className={`tool-row${open ? " is-open" : ""}${tool.isError ? " is-error" : ""}`}>
      <button type="button" className="tool-row-head" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <IconChevronRight size={13} className="ev-chevron" />
        <HeadParts head={head} tool={tool} />
      </button>
      {open ? (
        <div className="tool-row-body">
          <RenderGuard>
            <ToolBody tool={tool} />
          </RenderGuard>
        </div>
      ) : null}
    </div>
  );
}

// Wide screens: a one-line card that opens the call in the side panel.
function ToolLine({ event, tool, head }: { event: SessionEvent; tool: ToolCall; head: Head }) {
  const ctx = useDetailCtx();
  const agent = isAgentTool(tool.name) ? agentInfo(tool.input, tool.result, tool.isError) : null;
  const open = () =>
    ctx.openSideTab({ type: "tool", id: `tool:${tool.id || `${event.timestamp}:${tool.name}`}`, label: tabLabel(head), event });
  return (
    <div className={`tool-line${tool.isError ? " is-error" : ""}`}>
      <button type="button" className="tool-line-main" title={t("在右侧查看")} onClick={open}>
        <HeadParts head={head} tool={tool} />
      </button>
      {agent?.agentId ? (
        <IconButton label={t("新标签打开")} onClick={() => openAgentPage(ctx.sessionId, agent)}>
          <IconExternal size={14} />
        </IconButton>
      ) : null}
    </div>
  );
}

// Narrow screens and the side panel: a card with its body shown.
export function ToolCard({ tool, head }: { tool: ToolCall; head: Head }) {
  return (
    <div className={`tool-card${tool.isError ? " is-error" : ""}`}>
      <div className="tool-card-head">
        <HeadParts head={head} tool={tool} />
      </div>
      <div className="tool-card-body">
        <RenderGuard>
          <ToolBody tool={tool} />
        </RenderGuard>
      </div>
    </div>
  );
}

export function ToolView({ event }: { event: SessionEvent }) {
  const ctx = useDetailCtx();
  const tool = event.tool!;
  const head = useMemo(() => toolHead(tool, ctx.repoRoot), [tool, ctx.repoRoot]);
  if (ctx.wide) {
    // Sub-agent pages have no side panel: every call unfolds in place there.
    if (isCompactTool(tool.name) || ctx.isSubAgent) return <ToolRow tool={tool} head={head} />;
    return <ToolLine event={event} tool={tool} head={head} />;
  }
  return <ToolCard tool={tool} head={head} />;
}
