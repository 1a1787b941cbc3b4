import type { SessionEvent } from "../../../api/types";
import type { ClientGroup } from "../model";

// Renders one event of the timeline. (Placeholder until the renderers land.)
export function EventView({ event }: { event: SessionEvent; group: ClientGroup }) {
  return <div className="event-plain">{event.text ?? event.tool?.name ?? event.kind}</div>;
}
