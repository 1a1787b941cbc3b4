import { Component, type ReactNode } from "react";
import { t } from "../../../i18n";

// Keeps one failing piece of content from taking the page down with it.
export class RenderGuard extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  render() {
    if (this.state.failed) return <div className="ev-failed">{t("该内容渲染失败（已跳过）")}</div>;
    return this.props.children;
  }
}
