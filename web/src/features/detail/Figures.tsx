import { memo, type ReactNode } from "react";
import type { SessionSummary } from "../../api/types";
import { formatCount, formatDuration, formatInstant, formatMoney, formatTokens, visibleModels } from "../../format/format";
import { t } from "../../i18n";
import { IconBranch, IconChat } from "../../shared/icons";
import { IconClock } from "./icons";
import { Popover } from "./Popover";

// Rates per million tokens as the cost estimate uses them: input / output /
// cache write / cache read.
export const rateTable: { family: string; rates: string }[] = [
  { family: "Opus 4.5–4.8", rates: "5 / 25 / 6.25 / 0.5" },
  { family: "Fable 5", rates: "10 / 50 / 12.5 / 1" },
  { family: "Sonnet 4.x/5", rates: "3 / 15 / 3.75 / 0.3" },
  { family: "Haiku 4.5", rates: "1 / 5 / 1.25 / 0.1" },
];

function Fig({ label, children }: { label: string; children: ReactNode }) {
  return (
    <span className="dt-fig">
      <span className="dt-fig-label">{label}</span>
      <span className="dt-fig-value">{children}</span>
    </span>
  );
}

// The strip of session figures under the header.
export const Figures = memo(function Figures({
  meta,
  residentTokens,
}: {
  meta: SessionSummary;
  residentTokens: number | null;
}) {
  const models = visibleModels(meta.models);
  const tok = meta.tokens;
  return (
    <div className="dt-figs">
      {meta.branch && (
        <span className="dt-fig dt-branch" title={meta.branch}>
          <IconBranch size={13} />
          <span className="dt-fig-value">{meta.branch}</span>
        </span>
      )}
      {models.length > 0 && (
        <span className="dt-models">
          {models.map((m) => (
            <span key={m} className="chip">
              {m}
            </span>
          ))}
        </span>
      )}
      <Popover
        label={t("Token 明细")}
        className="dt-fig-pop"
        trigger={
          <Fig label={t("总 Token")}>
            <span className="dt-token">{formatTokens(meta.totalTokens)}</span>
          </Fig>
        }
      >
        <table className="dt-pop-table">
          <tbody>
            <tr>
              <th scope="row">{t("输入 input")}</th>
              <td className="mono">{formatCount(tok.input)}</td>
            </tr>
            <tr>
              <th scope="row">{t("输出 output")}</th>
              <td className="mono">{formatCount(tok.output)}</td>
            </tr>
            <tr>
              <th scope="row">{t("缓存写 cache write")}</th>
              <td className="mono">{formatCount(tok.cacheCreation)}</td>
            </tr>
            <tr>
              <th scope="row">{t("缓存读 cache read")}</th>
              <td className="mono">{formatCount(tok.cacheRead)}</td>
            </tr>
            <tr className="dt-pop-total">
              <th scope="row">{t("总 Token")}</th>
              <td className="mono">{formatCount(meta.totalTokens)}</td>
            </tr>
          </tbody>
        </table>
        <p className="dt-pop-note">{t("总 Token = 输入 + 输出 + 缓存（与成本口径一致）。")}</p>
      </Popover>
      <Popover
        label={t("成本计算规则")}
        className="dt-fig-pop"
        trigger={
          <Fig label={t("成本")}>
            {formatMoney(meta.estimatedCostUSD)}
            <span className="dt-fig-est">{t("估算")}</span>
          </Fig>
        }
      >
        <p className="dt-pop-text">{t("成本 =（输入×入价 + 输出×出价 + 缓存写×写价 + 缓存读×读价）÷ 1,000,000，按模型分别计后求和。")}</p>
        <table className="dt-pop-table">
          <thead>
            <tr>
              <th scope="col">{t("每 Mtok（$）")}</th>
              <th scope="col">{t("入 / 出 / 缓存写 / 缓存读")}</th>
            </tr>
          </thead>
          <tbody>
            {rateTable.map((r) => (
              <tr key={r.family}>
                <th scope="row">{r.family}</th>
                <td className="mono">{r.rates}</td>
              </tr>
            ))}
          </tbody>
        </table>
        <p className="dt-pop-note">{t("费率据 Claude 官方（2026-07，含缓存）；Opus 4.1 等旧版更高。估算，未知模型按 $0。")}</p>
      </Popover>
      {residentTokens !== null && residentTokens > 0 && (
        <Popover
          label={t("上下文驻留")}
          className="dt-fig-pop"
          trigger={
            <Fig label={t("上下文驻留")}>
              <span className="dt-token">{formatTokens(residentTokens)}</span>
            </Fig>
          }
        >
          <p className="dt-pop-text">
            <strong className="mono">{formatCount(residentTokens)}</strong> {t("= 最后一次 API 响应的 prompt 大小（输入 + 缓存写 + 缓存读），即会话结束时上下文窗口的真实占用量。")}
          </p>
          <p className="dt-pop-note">{t("真实 usage、非估算（来自 /context）。")}</p>
        </Popover>
      )}
      <span className="dt-fig" title={t("总耗时")}>
        <IconClock size={13} />
        <span className="dt-fig-value">{formatDuration(meta.totalDurationMs)}</span>
      </span>
      <span className="dt-fig" title={t("消息")}>
        <IconChat size={13} />
        <span className="dt-fig-value">{formatCount(meta.messageCount)}</span>
      </span>
      <Fig label={t("时间范围")}>
        <span className="mono">
          {formatInstant(meta.startedAt)} – {formatInstant(meta.endedAt)}
        </span>
      </Fig>
    </div>
  );
});
