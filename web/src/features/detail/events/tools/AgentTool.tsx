import { useMemo, useState } from "react";
import type { ToolCall } from "../../../../api/types";
import { openAgent } from "../../../../embed/embed";
import { formatDuration, formatTokens } from "../../../../format/format";
import { t } from "../../../../i18n";
import { IconExternal } from "../../../../shared/icons";
import { useDetailCtx } from "../../context";
import { CappedPre } from "../CappedPre";
import { Markdown } from "../Markdown";
import { RenderGuard } from "../RenderGuard";
import { agentInfo, type AgentInfo } from "../toolInfo";
import { SubAgentTimeline } from "./SubAgentTimeline";

export function AgentStatus({ status }: { status: AgentInfo["status"] }) {
  const label = status === "done" ? "完成" : status === "failed" ? "失败" : "未知";
  return <span className={`chip agent-status is-${status}`}>{t(label)}</span>;
}

export function openAgentPage(sessionId: string, a: AgentInfo) {
  openAgent(sessionId, a.agentId, a.description, a.agentType);
}

// A sub-agent call: its type, task, figures and report; the sub-agent's own
// timeline unfolds inline on demand.
export function AgentTool({ tool }: { tool: ToolCall }) {
  const ctx = useDetailCtx();
  const a = useMemo(() => agentInfo(tool.input, tool.result, tool.isError), [tool.input, tool.result, tool.isError]);
  const [showPrompt, setShowPrompt] = useState(false);
  const [showTimeline, setShowTimeline] = useState(false);
  return (
    <div className="tool-agent">
      {a.description.length > 60 ? <div className="tool-agent-desc">{a.description}</div> : null}
      <div className="tool-agent-figures">
        {a.agentType ? <span className="chip agent-type">{a.agentType}</span> : null}
        {a.agentId ? <span className="mono" title={a.agentId}>{a.agentId.slice(0, 8)}</span> : null}
        {a.totalTokens !== undefined ? <span>{formatTokens(a.totalTokens)} tok</span> : null}
        {a.durationMs !== undefined ? <span>{formatDuration(a.durationMs)}</span> : null}
      </div>
      {a.report ? <Markdown text={a.report} className="tool-agent-report" /> : null}
      <div className="tool-agent-actions">
        {a.prompt ? (
          <button type="button" className="btn btn-sm" aria-expanded={showPrompt} onClick={() => setShowPrompt((s) => !s)}>
            {t("查看分配 Prompt")}
          </button>
        ) : null}
        {a.agentId ? (
          <>
            <button type="button" className="btn btn-sm" aria-expanded={showTimeline} onClick={() => setShowTimeline((s) => !s)}>
              {t(showTimeline ? "收起子 agent 时间线" : "展开子 agent 时间线")}
            </button>
            <button type="button" className="btn btn-sm" title={t("新标签打开")} onClick={() => openAgentPage(ctx.sessionId, a)}>
              {t("查看子 agent")}
              <IconExternal size={13} />
            </button>
          </>
        ) : null}
      </div>
      {showPrompt ? (
        <div className="tool-agent-prompt">
          <div className="tool-agent-prompt-title">{t("分配 Prompt")}</div>
          <CappedPre text={a.prompt} />
        </div>
      ) : null}
      {showTimeline && a.agentId ? (
        <RenderGuard>
          <SubAgentTimeline agentId={a.agentId} />
        </RenderGuard>
      ) : null}
    </div>
  );
}
