import { useState } from "react";
import type { PermissionMode } from "../../api/types";
import { t } from "../../i18n";
import { IconButton } from "../../shared/IconButton";
import { IconSend, IconStop } from "../../shared/icons";
import { isSendKey, modeChoice, textToSend } from "./composerInput";
import { ModeMenu } from "./ModeMenu";

export interface ComposerProps {
  running: boolean;
  error: string;
  mode: PermissionMode;
  onMode: (m: PermissionMode) => void;
  onSend: (text: string) => boolean;
  onStop: () => void;
}

// The box below the timeline that continues the session.
export function Composer({ running, error, mode, onMode, onSend, onStop }: ComposerProps) {
  const [text, setText] = useState("");
  const danger = modeChoice(mode).danger === true;
  const body = textToSend(text, running);
  const submit = () => {
    if (body !== null && onSend(body)) setText("");
  };
  return (
    <section className="live-composer">
      {error && (
        <div className="live-error" role="alert">
          {error}
        </div>
      )}
      <div className={`live-box${danger ? " is-danger" : ""}`}>
        <textarea
          className="live-input"
          rows={2}
          value={text}
          placeholder={t("继续对话…（⌘/Ctrl + Enter 发送）")}
          aria-label={t("继续对话…（⌘/Ctrl + Enter 发送）")}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (!isSendKey({ key: e.key, ctrlKey: e.ctrlKey, metaKey: e.metaKey, isComposing: e.nativeEvent.isComposing }))
              return;
            e.preventDefault();
            submit();
          }}
        />
        <div className="live-bar">
          <ModeMenu mode={mode} onChange={onMode} />
          <span className="live-spacer" />
          {running ? (
            <>
              <span className="live-running" role="status">
                <span className="live-pulse" aria-hidden="true" />
                {t("回应中…")}
              </span>
              <IconButton label={t("中断")} className="live-stop" onClick={onStop}>
                <IconStop />
              </IconButton>
            </>
          ) : (
            <IconButton label={t("发送")} className="live-send" disabled={body === null} onClick={submit}>
              <IconSend />
            </IconButton>
          )}
        </div>
      </div>
      {danger && <div className="live-warning">{t("跳过所有权限确认，仅本地受信环境使用")}</div>}
    </section>
  );
}

// In place of the composer when the session cannot be continued here.
export function ComposerUnavailable({ message, cwd }: { message: string; cwd: string }) {
  return (
    <section className="live-composer">
      <div className="live-unavailable" role="note">
        {message}
        <code>{cwd}</code>
      </div>
    </section>
  );
}
