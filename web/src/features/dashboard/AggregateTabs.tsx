import { useQuery } from "@tanstack/react-query";
import { useId, useRef, useState, type KeyboardEvent } from "react";
import { fetchAggregate } from "../../api/aggregate";
import { queryKeys } from "../../api/keys";
import type { AggregateKind, NamedCount } from "../../api/types";
import { t } from "../../i18n";
import { track } from "../../telemetry/telemetry";

const tabs: { kind: AggregateKind; label: string }[] = [
  { kind: "commands", label: "最常命令" },
  { kind: "files", label: "最多被改文件" },
  { kind: "skills", label: "最常用 Skill" },
];

// Cross-session top lists, one tab per kind; arrow keys move between tabs.
export function AggregateTabs() {
  const [kind, setKind] = useState<AggregateKind>("commands");
  const refs = useRef<(HTMLButtonElement | null)[]>([]);
  const base = useId();
  const q = useQuery({ queryKey: queryKeys.aggregate(kind), queryFn: ({ signal }) => fetchAggregate(kind, signal) });

  const select = (i: number, focus: boolean) => {
    const next = tabs[i].kind;
    if (focus) refs.current[i]?.focus();
    if (next === kind) return;
    setKind(next);
    track("dashboard.aggregate_viewed", { kind: next });
  };
  const onKey = (e: KeyboardEvent) => {
    const at = tabs.findIndex((x) => x.kind === kind);
    const to = { ArrowLeft: at - 1, ArrowRight: at + 1, Home: 0, End: tabs.length - 1 }[e.key];
    if (to === undefined) return;
    e.preventDefault();
    select((to + tabs.length) % tabs.length, true);
  };

  return (
    <div className="dash-agg">
      <div className="dash-tabs" role="tablist" aria-label={t("跨会话聚合")} onKeyDown={onKey}>
        {tabs.map((x, i) => (
          <button
            key={x.kind}
            ref={(el) => {
              refs.current[i] = el;
            }}
            type="button"
            role="tab"
            id={`${base}-tab-${x.kind}`}
            aria-selected={x.kind === kind}
            aria-controls={`${base}-panel`}
            tabIndex={x.kind === kind ? 0 : -1}
            className={`dash-tab${x.kind === kind ? " is-active" : ""}`}
            onClick={() => select(i, false)}
          >
            {t(x.label)}
          </button>
        ))}
      </div>
      <div className="dash-tabpanel" role="tabpanel" id={`${base}-panel`} aria-labelledby={`${base}-tab-${kind}`}>
        {q.isPending ? (
          <div className="dash-empty">{t("加载中…")}</div>
        ) : q.isError ? (
          <div className="dash-empty is-error">{t("仪表盘数据加载失败")}</div>
        ) : (
          <RankedList items={q.data.items ?? []} mono={kind !== "skills"} />
        )}
      </div>
    </div>
  );
}

function RankedList({ items, mono }: { items: readonly NamedCount[]; mono: boolean }) {
  if (items.length === 0) return <div className="dash-empty">{t("暂无数据")}</div>;
  const top = Math.max(items[0].count, 1);
  return (
    <ol className="dash-rank-list">
      {items.map((it, i) => (
        <li key={it.name} className="dash-rank-row">
          <span className="dash-rank">{i + 1}</span>
          <span className={`dash-rank-name${mono ? " mono" : ""}`} title={it.name}>
            {it.name}
          </span>
          <span className="dash-bar" aria-hidden="true">
            <span style={{ width: `${Math.min((it.count / top) * 100, 100)}%` }} />
          </span>
          <span className="dash-rank-count">
            {it.count} {t("次")}
          </span>
        </li>
      ))}
    </ol>
  );
}
