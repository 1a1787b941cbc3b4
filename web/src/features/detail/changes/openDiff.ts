import { embedded, postToHost } from "../../../embed/embed";
import { t } from "../../../i18n";
import type { DetailCtx } from "../context";
import { hostDiffFiles, trackDiffOpened } from "../diffOpen";
import type { FileChange } from "../model";

export interface OpenDiffOptions extends Pick<DetailCtx, "repoRoot" | "openSideTab"> {
  // Side-panel tab id (one per group) and label; host diff title.
  id?: string;
  label?: string;
  title?: string;
}

// Opens a group's code changes: in embedded mode the host's own multi-file
// diff, else the side panel's diff tab.
export function openDiff(changes: FileChange[], ctx: OpenDiffOptions): void {
  if (changes.length === 0) return;
  const label = ctx.label ?? `${changes.length} ${t("文件")}`;
  if (embedded) {
    postToHost({ kind: "openMultiDiff", files: hostDiffFiles(changes, ctx.repoRoot), title: ctx.title ?? label });
    trackDiffOpened("native", changes);
    return;
  }
  ctx.openSideTab({ type: "diff", id: ctx.id ?? `diff:${changes.map((c) => c.path).join("|")}`, label, changes });
  trackDiffOpened("panel", changes);
}
