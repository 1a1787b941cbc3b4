import { Component, type ErrorInfo, type ReactNode } from "react";
import { t } from "../../../i18n";
import { track } from "../../../telemetry/telemetry";

// One row's (or one event's) safety net: a render failure shows a notice in
// its place and the rest of the timeline carries on. A new `resetKey` (the
// event was replaced by a newer version) tries again.
export class RowBoundary extends Component<{ resetKey: unknown; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: Error, _info: ErrorInfo) {
    track("error.occurred", { scope: "render", code: error?.name || "Error" });
  }

  componentDidUpdate(prev: { resetKey: unknown }) {
    if (this.state.failed && prev.resetKey !== this.props.resetKey) this.setState({ failed: false });
  }

  render() {
    if (this.state.failed) {
      return (
        <div className="tl-failed" role="note">
          {t("该内容渲染失败（已跳过）")}
        </div>
      );
    }
    return this.props.children;
  }
}
