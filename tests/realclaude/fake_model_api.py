#!/usr/bin/env python3
"""A small stand-in for the model's HTTP API, on loopback, for end-to-end tests
that run the real `claude` program offline.

    fake_model_api.py --log FILE

Prints "LISTENING <port>" on stdout once it accepts connections. Every request
is appended to FILE as one JSON line: method, path, and for /v1/messages the
model, whether it streamed, and which scripted reply it got.

  POST /v1/messages               a scripted reply, streamed as server-sent
                                  events when the request asks for it
  POST /v1/messages/count_tokens  {"input_tokens": 42}
  anything else                   200 {}

The script looks at the conversation it is sent:
  - the last message carries a tool result      -> a closing text, end_turn
  - the newest typed prompt contains "run-tool"  -> one Bash tool call whose
                                                    output (E2E_42) is not in
                                                    its command
  - otherwise                                    -> "Reply <n>: <prompt>"
"""
import argparse
import json
import sys
import threading
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

_lock = threading.Lock()
_log_file = None
_replies = 0


def log(entry):
    with _lock:
        _log_file.write(json.dumps(entry) + "\n")
        _log_file.flush()


def text_of(content):
    """The typed text of a user message's content (no tool results, no
    reminders the program inserts)."""
    if isinstance(content, str):
        return content
    parts = []
    for block in content or []:
        if block.get("type") == "text":
            t = block.get("text", "")
            if not t.lstrip().startswith("<"):
                parts.append(t)
    return "\n".join(parts)


def has_tool_result(message):
    content = message.get("content")
    return isinstance(content, list) and any(
        b.get("type") == "tool_result" for b in content)


def script(body):
    """Returns (name, blocks, stop_reason): blocks are ("text", str) or
    ("tool_use", name, input)."""
    global _replies
    messages = body.get("messages") or []
    with _lock:
        _replies += 1
        n = _replies
    if messages and messages[-1].get("role") == "user" and has_tool_result(messages[-1]):
        return "after-tool", [("text", "The command ran; its output is above.")], "end_turn"
    prompt = ""
    for m in reversed(messages):
        if m.get("role") == "user":
            prompt = text_of(m.get("content")).strip()
            if prompt:
                break
    if "run-tool" in prompt:
        return "tool", [
            ("text", "I will run a command."),
            ("tool_use", "Bash", {"command": "echo E2E_$((6*7))",
                                  "description": "Print the marker"}),
        ], "tool_use"
    return "text", [("text", "Reply %d: %s" % (n, prompt[:80]))], "end_turn"


def usage(body, out_tokens):
    size = len(json.dumps(body.get("messages") or []))
    return {"input_tokens": 10 + size // 100, "cache_creation_input_tokens": 0,
            "cache_read_input_tokens": 0, "output_tokens": out_tokens}


def content_json(blocks):
    out = []
    for b in blocks:
        if b[0] == "text":
            out.append({"type": "text", "text": b[1]})
        else:
            out.append({"type": "tool_use", "id": "toolu_" + uuid.uuid4().hex[:24],
                        "name": b[1], "input": b[2]})
    return out


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # quiet
        pass

    def _body(self):
        n = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(n) if n else b""
        try:
            return json.loads(raw or b"{}")
        except ValueError:
            return {}

    def _json(self, status, obj):
        data = json.dumps(obj).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("request-id", "req_" + uuid.uuid4().hex[:16])
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        log({"method": "GET", "path": self.path})
        self._json(200, {})

    def do_POST(self):
        body = self._body()
        path = self.path.split("?", 1)[0]
        if path == "/v1/messages/count_tokens":
            log({"method": "POST", "path": self.path})
            return self._json(200, {"input_tokens": 42})
        if path != "/v1/messages":
            log({"method": "POST", "path": self.path})
            return self._json(200, {})
        name, blocks, stop = script(body)
        model = body.get("model", "claude-test")
        log({"method": "POST", "path": self.path, "model": model,
             "stream": bool(body.get("stream")), "reply": name, "stop": stop})
        msg_id = "msg_" + uuid.uuid4().hex[:24]
        content = content_json(blocks)
        out_tokens = 5 + sum(len(json.dumps(c)) // 4 for c in content)
        if not body.get("stream"):
            return self._json(200, {
                "id": msg_id, "type": "message", "role": "assistant", "model": model,
                "content": content, "stop_reason": stop, "stop_sequence": None,
                "usage": usage(body, out_tokens)})
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Connection", "close")
        self.send_header("request-id", "req_" + uuid.uuid4().hex[:16])
        self.end_headers()
        self.close_connection = True

        def event(kind, data):
            self.wfile.write(("event: %s\ndata: %s\n\n" % (kind, json.dumps(data))).encode())
            self.wfile.flush()

        start_usage = usage(body, 1)
        event("message_start", {"type": "message_start", "message": {
            "id": msg_id, "type": "message", "role": "assistant", "model": model,
            "content": [], "stop_reason": None, "stop_sequence": None, "usage": start_usage}})
        event("ping", {"type": "ping"})
        for i, c in enumerate(content):
            if c["type"] == "text":
                event("content_block_start", {"type": "content_block_start", "index": i,
                                              "content_block": {"type": "text", "text": ""}})
                words = c["text"].split(" ")
                for j, w in enumerate(words):
                    piece = w if j == 0 else " " + w
                    event("content_block_delta", {"type": "content_block_delta", "index": i,
                                                  "delta": {"type": "text_delta", "text": piece}})
            else:
                event("content_block_start", {"type": "content_block_start", "index": i,
                                              "content_block": {"type": "tool_use", "id": c["id"],
                                                                "name": c["name"], "input": {}}})
                raw = json.dumps(c["input"])
                half = len(raw) // 2
                for piece in (raw[:half], raw[half:]):
                    event("content_block_delta", {"type": "content_block_delta", "index": i,
                                                  "delta": {"type": "input_json_delta",
                                                            "partial_json": piece}})
            event("content_block_stop", {"type": "content_block_stop", "index": i})
        event("message_delta", {"type": "message_delta",
                                "delta": {"stop_reason": stop, "stop_sequence": None},
                                "usage": {"output_tokens": out_tokens}})
        event("message_stop", {"type": "message_stop"})


def main():
    global _log_file
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    args = ap.parse_args()
    _log_file = open(args.log, "a")
    srv = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    srv.daemon_threads = True
    print("LISTENING %d" % srv.server_address[1], flush=True)
    try:
        srv.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
