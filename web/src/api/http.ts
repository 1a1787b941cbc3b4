// The one place that talks HTTP to the server. A network failure or a non-2xx
// status is an ApiError whose message is the status code, a blank and the
// status text; failures of GET requests are reported to the error listener
// (telemetry) with the status or "network".
import { PACKED_HEADERS, replyText } from "./unpack";

export class ApiError extends Error {
  readonly status: number;
  // The server's own `error` text when the reply carried one.
  readonly serverMessage: string;
  constructor(status: number, message: string, serverMessage = "") {
    super(message);
    this.name = "ApiError";
    this.status = status;
    this.serverMessage = serverMessage;
  }
}

type ErrorListener = (code: string) => void;
let onGetError: ErrorListener = () => {};

export function setApiErrorListener(fn: ErrorListener): void {
  onGetError = fn;
}

// Each path segment taken from data goes through this.
export function seg(s: string): string {
  return encodeURIComponent(s);
}

export function query(params: Record<string, string | number | undefined | null>): string {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(params)) {
    if (v === undefined || v === null || v === "") continue;
    q.set(k, String(v));
  }
  const s = q.toString();
  return s ? `?${s}` : "";
}

async function serverError(res: Response): Promise<string> {
  return errorText(await res.text().catch(() => ""));
}

async function request(method: string, path: string, body?: unknown, signal?: AbortSignal): Promise<Response> {
  let res: Response;
  try {
    res = await fetch(path, {
      method,
      signal,
      headers: body === undefined ? (method === "GET" ? PACKED_HEADERS : undefined) : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
  } catch (e) {
    if (method === "GET" && !(e instanceof DOMException && e.name === "AbortError")) onGetError("network");
    throw e instanceof DOMException && e.name === "AbortError" ? e : new ApiError(0, "network error");
  }
  if (!res.ok) {
    if (method === "GET") onGetError(String(res.status));
    throw new ApiError(res.status, `${res.status} ${res.statusText}`.trim(), await serverError(res));
  }
  return res;
}

// The server's own `error` text of a failed reply's body, if it has one.
function errorText(text: string): string {
  try {
    const body = JSON.parse(text) as { error?: unknown };
    return typeof body.error === "string" ? body.error : "";
  } catch {
    return "";
  }
}

// `onHeaders` sees the reply's headers before its body is read.
export async function getJSON<T>(path: string, signal?: AbortSignal, onHeaders?: (h: Headers) => void): Promise<T> {
  const res = await request("GET", path, undefined, signal);
  onHeaders?.(res.headers);
  return JSON.parse(replyText(new Uint8Array(await res.arrayBuffer()), res.headers.get("Content-Type"))) as T;
}

export async function sendJSON<T>(method: "POST" | "PUT" | "DELETE", path: string, body?: unknown): Promise<T> {
  const res = await request(method, path, body);
  const text = await res.text();
  return (text ? JSON.parse(text) : undefined) as T;
}
