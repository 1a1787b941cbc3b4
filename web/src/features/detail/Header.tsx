import { memo } from "react";
import { Link } from "react-router";
import { exportURL, type ExportFormat } from "../../api/export";
import type { SessionSummary } from "../../api/types";
import { embedded, postToHost } from "../../embed/embed";
import { t } from "../../i18n";
import { IconAgent, IconArrowLeft, IconChat, IconChevronDown, IconDownload, IconRefresh, IconStar } from "../../shared/icons";
import { IconButton } from "../../shared/IconButton";
import { Menu } from "../../shared/Menu";
import { track } from "../../telemetry/telemetry";
import { IconOutline, IconPlay } from "./icons";
import type { ToolCategory } from "./model";
import { TitleEditor } from "./TitleEditor";
import { ToolFilterMenu } from "./ToolFilterMenu";

export function downloadExport(sessionId: string, format: ExportFormat): void {
  const a = document.createElement("a");
  a.href = exportURL(sessionId, format);
  a.download = `${sessionId}.${format}`;
  a.rel = "noopener";
  document.body.appendChild(a);
  a.click();
  a.remove();
  track("session.exported", { format });
}

export interface DetailHeaderProps {
  sessionId: string;
  meta: SessionSummary;
  title: string;
  savingTitle: boolean;
  onSaveTitle: (title: string) => void;
  starred: boolean;
  onStar: () => void;
  // Narrow screens: the outline opens from here.
  onOpenOutline: (() => void) | null;
  onRefresh: () => void;
  refreshing: boolean;
  conversationOnly: boolean;
  onConversationOnly: (on: boolean) => void;
  hiddenTools: ReadonlySet<ToolCategory>;
  onHiddenTools: (hidden: ReadonlySet<ToolCategory>) => void;
}

export const DetailHeader = memo(function DetailHeader(p: DetailHeaderProps) {
  const resume = (choose: boolean) =>
    postToHost({ kind: "resume", sessionId: p.sessionId, title: p.title, ...(choose ? { choose: true } : {}) });
  return (
    <header className="dt-header">
      {!embedded && (
        <Link to="/" className="dt-back" title={t("全部会话")}>
          <IconArrowLeft size={15} />
          <span className="dt-back-text">{t("全部会话")}</span>
        </Link>
      )}
      {p.onOpenOutline && (
        <IconButton label={t("轮次大纲")} onClick={p.onOpenOutline}>
          <IconOutline size={17} />
        </IconButton>
      )}
      <TitleEditor title={p.title} saving={p.savingTitle} onSave={p.onSaveTitle} />
      <IconButton
        label={p.starred ? t("取消星标") : t("加星标")}
        aria-pressed={p.starred}
        active={p.starred}
        className="dt-star"
        onClick={p.onStar}
      >
        <IconStar size={16} filled={p.starred} />
      </IconButton>
      {p.meta.subagentCount > 0 && (
        <span className="dt-agents" title={t("子 Agent")}>
          <IconAgent size={14} />
          {p.meta.subagentCount}
        </span>
      )}
      <span className="dt-header-spacer" />
      {embedded && (
        <span className="dt-resume">
          <button type="button" className="btn btn-primary dt-resume-main" title={t("继续会话（claude --resume）")} onClick={() => resume(false)}>
            <IconPlay size={13} />
            {t("继续")}
          </button>
          <IconButton label={t("选择打开方式")} className="dt-resume-choose" onClick={() => resume(true)}>
            <IconChevronDown size={14} />
          </IconButton>
        </span>
      )}
      <IconButton
        label={t("刷新（重载会话·定位到最新）")}
        className={p.refreshing ? "is-spinning" : undefined}
        onClick={p.onRefresh}
        aria-busy={p.refreshing}
      >
        <IconRefresh size={16} />
      </IconButton>
      <IconButton
        label={t("仅看对话")}
        aria-pressed={p.conversationOnly}
        active={p.conversationOnly}
        onClick={() => p.onConversationOnly(!p.conversationOnly)}
      >
        <IconChat size={16} />
      </IconButton>
      <ToolFilterMenu hidden={p.hiddenTools} onChange={p.onHiddenTools} />
      <Menu<ExportFormat>
        label={t("导出会话")}
        className="dt-export"
        align="right"
        items={[
          { value: "md", label: t("导出 .md") },
          { value: "json", label: t("导出 .json") },
        ]}
        onChange={(f) => downloadExport(p.sessionId, f)}
        trigger={<IconDownload size={16} />}
      />
    </header>
  );
});
