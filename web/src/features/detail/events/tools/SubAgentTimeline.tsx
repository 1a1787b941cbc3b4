import { useQuery } from "@tanstack/react-query";
import { fetchAgent } from "../../../../api/agent";
import { queryKeys } from "../../../../api/keys";
import { t } from "../../../../i18n";
import { useDetailCtx } from "../../context";
import { SubTimeline } from "../../timeline/SubTimeline";

// A sub-agent's transcript inline, fetched when first shown.
export function SubAgentTimeline({ agentId }: { agentId: string }) {
  const { sessionId } = useDetailCtx();
  const q = useQuery({
    queryKey: queryKeys.agent(sessionId, agentId),
    queryFn: ({ signal }) => fetchAgent(sessionId, agentId, signal),
    // Transcripts can nest deeply: no deep comparison of refetched data.
    structuralSharing: false,
  });
  if (q.isPending) return <div className="ev-state">{t("加载子 agent…")}</div>;
  if (q.isError) return <div className="ev-state is-err">{t("子 agent 加载失败")}</div>;
  const groups = q.data.groups ?? [];
  if (!groups.some((g) => (g.events ?? []).length > 0)) return <div className="ev-state">{t("子 agent 无事件")}</div>;
  return (
    <div className="ev-subtl">
      <SubTimeline groups={groups} turns={q.data.turns ?? []} pageSize={60} />
    </div>
  );
}
