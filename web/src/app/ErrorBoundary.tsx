import { Component, type ErrorInfo, type ReactNode } from "react";
import { t } from "../i18n";
import { track } from "../telemetry/telemetry";
import "./messages";

// The page's last line of defence: a failure anywhere below shows a notice and
// a reload button instead of a blank page.
export class ErrorBoundary extends Component<{ children: ReactNode }, { error: Error | null }> {
  state = { error: null as Error | null };

  static getDerivedStateFromError(error: Error) {
    return { error };
  }

  componentDidCatch(error: Error, _info: ErrorInfo) {
    track("error.occurred", { scope: "render", code: error?.name || "Error" });
  }

  render() {
    if (!this.state.error) return this.props.children;
    return (
      <div className="page-error" role="alert">
        <p>{t("页面渲染出错")}</p>
        <button type="button" className="btn" onClick={() => window.location.reload()}>
          {t("重新加载")}
        </button>
      </div>
    );
  }
}
