import type { SessionEvent } from "../../../api/types";
import { t } from "../../../i18n";
import type { ClientGroup } from "../model";
import { Markdown } from "./Markdown";
import { RenderGuard } from "./RenderGuard";
import { Thinking } from "./Thinking";
import { ToolView } from "./tools/ToolView";
import { UserText } from "./UserText";
import "./events.css";

// The event of a streaming group after which the blinking bar stands.
function lastTextEvent(group: ClientGroup): SessionEvent | undefined {
  for (let i = group.events.length - 1; i >= 0; i--) {
    const e = group.events[i];
    if (e.kind === "assistant" || e.kind === "thinking" || e.kind === "task") return e;
  }
  return undefined;
}

function EventBody({ event, group }: { event: SessionEvent; group: ClientGroup }) {
  const text = event.text ?? "";
  switch (event.kind) {
    case "user":
      return <UserText text={text} pending={group.live === "pending-user"} />;
    case "assistant":
    case "task":
      if (group.live === "waiting") return <div className="ev-waiting">{text}</div>;
      return (
        <Markdown
          text={text}
          caret={group.live === "streaming" && lastTextEvent(group) === event}
          className={event.kind === "task" ? "ev-task" : "ev-assistant"}
        />
      );
    case "thinking":
      return <Thinking text={text} caret={group.live === "streaming" && lastTextEvent(group) === event} />;
    case "tool_call":
      return event.tool ? <ToolView event={event} /> : null;
    case "compact_boundary":
      return <div className="ev-compact">{t("上下文压缩边界")}</div>;
    default:
      return text ? <Markdown text={text} /> : null;
  }
}

// Renders one event of the timeline.
export function EventView({ event, group }: { event: SessionEvent; group: ClientGroup }) {
  return (
    <RenderGuard>
      <EventBody event={event} group={group} />
    </RenderGuard>
  );
}
