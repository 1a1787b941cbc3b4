import { seg } from "./http";

// The session's live-conversation socket, on the page's own host.
export function sessionSocketURL(id: string, loc: { protocol: string; host: string } = window.location): string {
  const scheme = loc.protocol === "https:" ? "wss:" : "ws:";
  return `${scheme}//${loc.host}/api/sessions/${seg(id)}/ws`;
}
