// Packed replies: the server sends a reply's gzip bytes as its body
// ("application/gzip") when asked with "X-Accept-Packed: gzip", and the page
// inflates them. A browser would inflate a Content-Encoding body itself, but
// hands it to the page through a pipe that, for the megabytes of a session
// list or of a long session's slices, is several times slower than taking in
// the packed bytes and inflating them here (measured in the UI benchmark).
import { gunzipSync } from "fflate";

export const PACKED_HEADERS: Readonly<Record<string, string>> = { "X-Accept-Packed": "gzip" };

export function isPacked(contentType: string | null): boolean {
  return (contentType ?? "").startsWith("application/gzip");
}

const decoder = new TextDecoder();

// The text of a reply body: inflated when packed, else as UTF-8.
export function replyText(body: Uint8Array, contentType: string | null): string {
  return decoder.decode(isPacked(contentType) ? gunzipSync(body) : body);
}

// A reply asked for by index.html before the application loaded: its body
// and type, read but not yet decoded.
export interface EarlyReply {
  body: ArrayBuffer;
  type: string | null;
}

export function earlyJSON<T>(r: EarlyReply): T {
  return JSON.parse(replyText(new Uint8Array(r.body), r.type)) as T;
}
