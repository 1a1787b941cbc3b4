import "./messages";
import "./dashboard.css";
import { useQuery } from "@tanstack/react-query";
import { useEffect, useMemo, useRef } from "react";
import { fetchDashboard } from "../../api/dashboard";
import { queryKeys } from "../../api/keys";
import type { DashboardStats } from "../../api/types";
import { shortModel } from "../../format/format";
import { t } from "../../i18n";
import { durationBucket, track } from "../../telemetry/telemetry";
import { ThemeControl } from "../../theme/ThemeControl";
import { AggregateTabs } from "./AggregateTabs";
import { StatCards } from "./Cards";
import { Donut } from "./Donut";
import { HeatLegend, HeatMap } from "./HeatMap";
import { LineChart } from "./LineChart";
import { Panel } from "./Panel";
import { TopSessions } from "./TopSessions";

export default function DashboardPage() {
  const started = useRef(performance.now());
  const reported = useRef(false);
  const q = useQuery({ queryKey: queryKeys.dashboard, queryFn: ({ signal }) => fetchDashboard(signal) });

  useEffect(() => {
    if (!q.isSuccess || reported.current) return;
    reported.current = true;
    track("perf.dashboard_loaded", { durationMsBucket: durationBucket(performance.now() - started.current) });
  }, [q.isSuccess]);

  return (
    <div className="dash-page">
      <header className="dash-head">
        <div>
          <h1>{t("分析仪表盘")}</h1>
          {q.data && (
            <p className="dash-sub">
              {q.data.totals.sessions} {t("个会话全量统计")}
            </p>
          )}
        </div>
        <ThemeControl />
      </header>
      {q.isPending ? (
        <div className="state-msg">{t("加载仪表盘数据…")}</div>
      ) : q.isError ? (
        <div className="state-msg is-error" role="alert">
          {t("仪表盘数据加载失败")}
        </div>
      ) : (
        <DashboardBody stats={q.data} />
      )}
    </div>
  );
}

function DashboardBody({ stats }: { stats: DashboardStats }) {
  const models = useMemo(
    () => (stats.byModel ?? []).filter((m) => m.name !== "<synthetic>").map((m) => ({ name: shortModel(m.name), tokens: m.tokens })),
    [stats.byModel],
  );
  const repos = useMemo(() => (stats.byRepo ?? []).map((r) => ({ name: r.name || r.key, tokens: r.tokens })), [stats.byRepo]);
  const trend = t("Token 消耗趋势 · 近 30 天");
  const activity = t("会话活跃度");
  return (
    <>
      <StatCards totals={stats.totals} />
      <div className="dash-grid-main">
        <Panel title={trend} className="dash-span-trend">
          <LineChart points={stats.dailyTokens ?? []} label={trend} />
        </Panel>
        <Panel title={activity} className="dash-span-heat" aside={<HeatLegend />}>
          <HeatMap days={stats.heatmap ?? []} label={activity} />
        </Panel>
        <Panel title={t("模型分布")} className="dash-span-half">
          <Donut label={t("模型分布")} entries={models} dimension="model" />
        </Panel>
        <Panel title={t("仓库 Token 消耗")} className="dash-span-half">
          <Donut label={t("仓库 Token 消耗")} entries={repos} dimension="repo" />
        </Panel>
        <Panel title={t("成本最高会话 Top 5")} className="dash-span-half">
          <TopSessions sessions={stats.topSessions ?? []} />
        </Panel>
        <Panel title={t("跨会话聚合")} className="dash-span-half">
          <AggregateTabs />
        </Panel>
      </div>
    </>
  );
}
