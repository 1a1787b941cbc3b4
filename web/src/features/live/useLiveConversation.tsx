import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { postInterrupt } from "../../api/interrupt";
import { postMessage } from "../../api/messages";
import { fetchResume } from "../../api/resume";
import type { PermissionMode, ResumeInfo } from "../../api/types";
import { sessionSocketURL } from "../../api/ws";
import { embedded } from "../../embed/embed";
import { t } from "../../i18n";
import { track } from "../../telemetry/telemetry";
import type { LoaderHandle } from "../detail/loaderHandle";
import type { ClientGroup } from "../detail/model";
import { Composer, ComposerUnavailable } from "./Composer";
import { initialMode } from "./composerInput";
import { LiveClient, type LiveSnapshot } from "./conversation";
import { nextFrame } from "./frame";
import { msgWorkspaceMissing } from "./messages";
import { browserConnect, browserTimers, FrameSocket } from "./socket";
import "./live.css";

export interface LiveConversation {
  // Groups to append below the transcript's own before rows are built.
  liveGroups: ClientGroup[];
  // The composer below the timeline, or null (embedded mode, sub-agents).
  composer: ReactNode;
}

const idle: LiveSnapshot = { state: "none", error: "", running: false, liveGroups: [] };
const noop = () => () => {};

// Continues the session from the page: one frame socket per view, the live
// rows for the timeline, and the composer.
export function useLiveConversation(sessionId: string, loader: LoaderHandle): LiveConversation {
  const loaderRef = useRef(loader);
  useEffect(() => {
    loaderRef.current = loader;
  }, [loader]);

  const [conv, setConv] = useState<LiveClient | null>(null);
  useEffect(() => {
    if (embedded) return;
    const c = new LiveClient({
      sessionId,
      loader: {
        getState: () => loaderRef.current.getState(),
        syncTail: () => loaderRef.current.syncTail(),
      },
      socket: (sink) => new FrameSocket(sessionSocketURL(sessionId), sink, browserConnect, browserTimers),
      postMessage,
      postInterrupt,
      track,
      waitingLabel: () => t("AI 正在回应"),
      timers: browserTimers,
      frame: nextFrame,
    });
    c.start();
    setConv(c);
    return () => c.dispose();
  }, [sessionId]);

  // The transcript grew or was reloaded: the live rows may give way.
  useEffect(() => {
    if (!conv) return;
    conv.refresh();
    return loader.subscribe(() => conv.refresh());
  }, [conv, loader]);

  const snap = useSyncExternalStore(
    conv ? conv.subscribe : noop,
    conv ? conv.getSnapshot : () => idle,
  );

  const resume = useResumeInfo(sessionId);
  const [mode, setMode] = useState<PermissionMode>(initialMode);
  const send = useCallback((text: string) => conv?.send(text, mode) ?? false, [conv, mode]);
  const stop = useCallback(() => conv?.interrupt(mode), [conv, mode]);

  const composer = useMemo<ReactNode>(() => {
    if (embedded) return null;
    if (resume && !resume.exists) return <ComposerUnavailable message={t(msgWorkspaceMissing)} cwd={resume.cwd} />;
    return (
      <Composer running={snap.running} error={snap.error} mode={mode} onMode={setMode} onSend={send} onStop={stop} />
    );
  }, [resume, snap.running, snap.error, mode, send, stop]);

  return { liveGroups: snap.liveGroups, composer };
}

// Where the session would run; null until known (or when the question
// failed: the server then refuses a send with its own message).
function useResumeInfo(sessionId: string): ResumeInfo | null {
  const [info, setInfo] = useState<{ id: string; info: ResumeInfo } | null>(null);
  useEffect(() => {
    if (embedded) return;
    const ac = new AbortController();
    fetchResume(sessionId, ac.signal).then(
      (r) => setInfo({ id: sessionId, info: r }),
      () => {},
    );
    return () => ac.abort();
  }, [sessionId]);
  return info && info.id === sessionId ? info.info : null;
}
