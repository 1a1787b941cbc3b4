// Fire-and-forget: errors are ignored and the request outlives page unload.
export function postTelemetry(body: unknown): void {
  try {
    void fetch("/api/telemetry", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
      keepalive: true,
    }).catch(() => {});
  } catch {
    // ignored
  }
}
