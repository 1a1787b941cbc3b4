import "./messages";
import { useQuery } from "@tanstack/react-query";
import { useEffect, useMemo, useRef } from "react";
import { Link, useParams, useSearchParams } from "react-router";
import { fetchAgent } from "../../api/agent";
import { queryKeys } from "../../api/keys";
import type { SemanticGroup } from "../../api/types";
import { embedded } from "../../embed/embed";
import { t } from "../../i18n";
import { IconAgent, IconArrowLeft, IconChat } from "../../shared/icons";
import { IconButton } from "../../shared/IconButton";
import { DetailContext, type DetailCtx } from "./context";
import "./detail.css";
import { openDiff as openChanges } from "./changes/openDiff";
import { reportLoaded, reportOpened } from "./hooks";
import type { ClientGroup } from "./model";
import { groupChanges } from "./outline";
import { Popover } from "./Popover";
import { Timeline } from "./timeline/Timeline";
import { turnLabel } from "./timeline/RowView";
import { ToolFilterMenu } from "./ToolFilterMenu";
import { useWide } from "./useWide";
import { useTimelineRows } from "./useTimelineRows";

// The prompt the sub-agent was given: the first user event of its first user group.
export function agentPrompt(groups: readonly SemanticGroup[]): string {
  const g = groups.find((x) => x.kind === "user");
  return g?.events.find((e) => e.kind === "user")?.text ?? g?.events[0]?.text ?? "";
}

export default function AgentPage() {
  const { id = "", agentId = "" } = useParams();
  return <AgentView key={`${id}/${agentId}`} sessionId={id} agentId={agentId} />;
}

function AgentView({ sessionId, agentId }: { sessionId: string; agentId: string }) {
  const [params] = useSearchParams();
  const wide = useWide();
  const started = useRef(performance.now());
  const q = useQuery({
    queryKey: queryKeys.agent(sessionId, agentId),
    queryFn: ({ signal }) => fetchAgent(sessionId, agentId, signal),
  });
  const detail = q.data;

  useEffect(() => {
    if (!detail) return;
    reportOpened(`${sessionId}/${agentId}`, true, false);
    reportLoaded(`${sessionId}/${agentId}`, detail.turns.length, performance.now() - started.current);
  }, [detail, sessionId, agentId]);

  const groups = useMemo(() => detail?.groups ?? [], [detail]);
  const turns = useMemo(() => detail?.turns ?? [], [detail]);
  const { rows, firstTurn, hidden, setHidden, conversationOnly, setConversationOnly, collapsed, toggleGroup } =
    useTimelineRows(groups, turns, 0);
  const repoRoot = detail?.meta.repoRoot ?? "";

  // No side panel here: a group's changes go to the editor, when there is one.
  const openDiff = useMemo(
    () =>
      embedded
        ? (g: ClientGroup) => {
            const changes = groupChanges(g).slice();
            const label = `${turnLabel(g.turnIndex || firstTurn)} · ${changes.length} ${t("文件")}`;
            openChanges(changes, { repoRoot, openSideTab: () => {}, label, title: label });
          }
        : null,
    [repoRoot, firstTurn],
  );
  const ctx = useMemo<DetailCtx>(
    () => ({ sessionId, repoRoot, isSubAgent: true, wide, openSideTab: () => {} }),
    [sessionId, repoRoot, wide],
  );

  const type = params.get("type") || t("子 Agent");
  const name = params.get("name") || detail?.meta.title || t("子 Agent");
  const prompt = useMemo(() => agentPrompt(groups), [groups]);

  let body;
  if (q.isPending) {
    body = (
      <div className="state-msg" role="status">
        {t("加载子 agent…")}
      </div>
    );
  } else if (q.isError) {
    body = (
      <div className="state-msg is-error" role="alert">
        {t("子 agent 加载失败")}
      </div>
    );
  } else if (groups.length === 0) {
    body = <div className="state-msg">{t("子 agent 无事件")}</div>;
  } else {
    body = (
      <Timeline
        rows={rows}
        firstTurn={firstTurn}
        collapsed={collapsed}
        onToggleGroup={toggleGroup}
        openDiff={openDiff}
        wide={wide}
        follow={false}
      />
    );
  }

  return (
    <DetailContext.Provider value={ctx}>
      <div className="dt-page dt-agent-page">
        <header className="dt-header">
          <Link to={`/sessions/${encodeURIComponent(sessionId)}`} className="dt-back" title={t("父会话")}>
            <IconArrowLeft size={15} />
            <span className="dt-back-text">{t("父会话")}</span>
          </Link>
          <span className="chip dt-agent-type">
            <IconAgent size={13} />
            {type}
          </span>
          <div className="dt-title">
            <h1 className="dt-title-text" title={name}>
              {name}
            </h1>
          </div>
          <span className="dt-agent-id mono" title={agentId}>
            {agentId.slice(0, 8)}
          </span>
          <span className="dt-header-spacer" />
          {prompt && (
            <Popover label={t("查看 Prompt")} align="right" triggerClassName="btn dt-prompt-btn" trigger={t("查看 Prompt")}>
              <pre className="dt-prompt-text">{prompt}</pre>
            </Popover>
          )}
          <IconButton
            label={t("仅看对话")}
            aria-pressed={conversationOnly}
            active={conversationOnly}
            onClick={() => setConversationOnly(!conversationOnly)}
          >
            <IconChat size={16} />
          </IconButton>
          <ToolFilterMenu hidden={hidden} onChange={setHidden} />
        </header>
        <div className="dt-body">
          <main className="dt-main">{body}</main>
        </div>
      </div>
    </DetailContext.Provider>
  );
}
