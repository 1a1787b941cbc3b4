// Chart hover telemetry, at most once per chart and dimension every 15 s.
import { trackThrottled } from "../../telemetry/telemetry";

export type ChartKind = "line" | "donut" | "heatmap";

export function chartHovered(chart: ChartKind, dimension: string): void {
  trackThrottled(`dashboard.chart:${chart}:${dimension}`, "dashboard.chart_interacted", { chart, action: "hover", dimension });
}
