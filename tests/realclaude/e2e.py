#!/usr/bin/env python3
"""End to end with the real `claude` program, offline.

    e2e.py --ledgerlight BIN --claude CLAUDE --work DIR

Meant to run inside a private network namespace with only loopback up and a
fresh HOME (run.sh arranges both). Steps:
  1. the fake model API starts on loopback;
  2. the real program records a session (`claude -p`) in a sample workspace;
  3. ledgerlight starts on that projects folder with the real program as its
     `claude`;
  4. a WebSocket subscriber joins the session; two messages are sent through
     the HTTP API (the first makes the model call a tool);
  5. the subscriber must see the program's own stream (system/init,
     stream_event partials, assistant, user, result) and a done frame per
     message; the transcript grows and the detail endpoint shows the new turns;
  6. the fake API saw nothing but model calls.
Exits 0 on success; prints what it checked.
"""
import argparse
import base64
import http.client
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIRST = "Please run-tool and show me the output."
SECOND = "Thanks, that is all for now."
TOOL_OUTPUT = "E2E_42"  # what the scripted tool call prints
TURN_TIMEOUT = 120


def fail(msg):
    print("FAIL: " + msg, flush=True)
    sys.exit(1)


def step(msg):
    print("-- " + msg, flush=True)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Api:
    def __init__(self, port):
        self.port = port

    def call(self, method, path, body=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        headers = {"Host": "127.0.0.1:%d" % self.port}
        data = None
        if body is not None:
            data = json.dumps(body).encode()
            headers["Content-Type"] = "application/json"
        conn.request(method, path, body=data, headers=headers)
        r = conn.getresponse()
        raw = r.read()
        conn.close()
        try:
            return r.status, json.loads(raw or b"null")
        except ValueError:
            return r.status, raw.decode(errors="replace")


class WebSocket:
    """A minimal client: the handshake, text frames in, pongs and a close out."""

    def __init__(self, port, path):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        key = base64.b64encode(os.urandom(16)).decode()
        req = ("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
               "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
               "Sec-WebSocket-Version: 13\r\nOrigin: http://127.0.0.1:%d\r\n\r\n"
               % (path, port, key, port))
        self.sock.sendall(req.encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                fail("websocket: connection closed during the handshake")
            head += chunk
        if not head.startswith(b"HTTP/1.1 101"):
            fail("websocket: handshake refused: " + head.decode(errors="replace"))
        self.sock.settimeout(None)
        self.frames = []
        self.cond = threading.Condition()
        self.closed = False
        threading.Thread(target=self._read, daemon=True).start()

    def _recv_exact(self, n):
        buf = b""
        while len(buf) < n:
            chunk = self.sock.recv(n - len(buf))
            if not chunk:
                raise EOFError
            buf += chunk
        return buf

    def _send(self, opcode, payload=b""):
        mask = os.urandom(4)
        head = bytes([0x80 | opcode])
        n = len(payload)
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 65536:
            head += bytes([0x80 | 126]) + struct.pack("!H", n)
        else:
            head += bytes([0x80 | 127]) + struct.pack("!Q", n)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(head + mask + masked)

    def _read(self):
        message = b""
        try:
            while True:
                b0, b1 = self._recv_exact(2)
                opcode = b0 & 0x0F
                n = b1 & 0x7F
                if n == 126:
                    n = struct.unpack("!H", self._recv_exact(2))[0]
                elif n == 127:
                    n = struct.unpack("!Q", self._recv_exact(8))[0]
                if b1 & 0x80:
                    fail("websocket: the server masked a frame")
                payload = self._recv_exact(n)
                if opcode == 0x9:
                    self._send(0xA, payload)
                    continue
                if opcode == 0x8:
                    break
                if opcode in (0x1, 0x0):
                    message += payload
                    if b0 & 0x80:
                        for line in message.decode().split("\n"):
                            if line.strip():
                                with self.cond:
                                    self.frames.append(json.loads(line))
                                    self.cond.notify_all()
                        message = b""
        except (EOFError, OSError):
            pass
        with self.cond:
            self.closed = True
            self.cond.notify_all()

    def wait_for(self, pred, start, timeout):
        """Waits for a frame at index >= start that satisfies pred; returns its
        index."""
        deadline = time.time() + timeout
        with self.cond:
            while True:
                for i in range(start, len(self.frames)):
                    if pred(self.frames[i]):
                        return i
                left = deadline - time.time()
                if left <= 0 or self.closed:
                    return -1
                self.cond.wait(left)

    def close(self):
        try:
            self._send(0x8, struct.pack("!H", 1000))
        except OSError:
            pass
        self.sock.close()



def model_calls(api_log, replies=()):
    """The fake model API's log: only model calls, among them the given
    scripted replies; fails otherwise."""
    with open(api_log) as f:
        calls = [json.loads(l) for l in f if l.strip()]
    others = [c for c in calls if c["path"].split("?")[0] != "/v1/messages"]
    if not calls or others or not set(replies) <= {c.get("reply") for c in calls}:
        fail("unexpected calls to the model API: %s" % (others or calls))
    step("the fake model API answered %d model calls and nothing else" % len(calls))
    return calls


def stop_server(server):
    """SIGTERM, then the program must end with status 0 within 15 s."""
    server.send_signal(signal.SIGTERM)
    try:
        rc = server.wait(15)
    except subprocess.TimeoutExpired:
        fail("ledgerlight did not stop on SIGTERM")
    if rc != 0:
        fail("ledgerlight exited with %d" % rc)

def raw_kinds(frames):
    kinds = []
    for f in frames:
        if f.get("frameKind") != "raw":
            continue
        raw = f.get("raw") or {}
        kind = raw.get("type", "")
        if kind == "system":
            kind += "/" + raw.get("subtype", "")
        kinds.append(kind)
    return kinds


def detail(api, sid):
    """The session's whole detail (no slice asked for)."""
    status, d = api.call("GET", "/api/sessions/%s" % sid)
    if status != 200 or not isinstance(d, dict):
        fail("detail: %s %s" % (status, str(d)[:2000]))
    return d.get("turns") or [], d


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ledgerlight", required=True)
    ap.add_argument("--claude", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    work = args.work
    home = os.environ["HOME"]
    procs = []

    def cleanup():
        for p in procs:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()

    try:
        run(args, work, home, procs)
    finally:
        cleanup()


class Setup:
    """What prepare() started: the API client of ledgerlight, the recorded
    session and its transcript."""

    def __init__(self, **kw):
        self.__dict__.update(kw)


def prepare(args, work, home, procs):
    """Steps 1 to 3: the fake model API, a session recorded by the real
    program, and ledgerlight on that projects folder with the real program
    as its `claude`. Started processes are appended to procs."""
    # 1. The fake model API.
    api_log = os.path.join(work, "model-api.jsonl")
    fake = subprocess.Popen([sys.executable, os.path.join(HERE, "fake_model_api.py"),
                             "--log", api_log], stdout=subprocess.PIPE, text=True)
    procs.append(fake)
    line = fake.stdout.readline()
    if not line.startswith("LISTENING "):
        fail("fake model API did not start")
    os.environ["ANTHROPIC_BASE_URL"] = "http://127.0.0.1:" + line.split()[1]
    step("fake model API on " + os.environ["ANTHROPIC_BASE_URL"])

    # The real program is found as `claude` on PATH, as a user would have it.
    bindir = os.path.join(work, "bin")
    os.makedirs(bindir, exist_ok=True)
    link = os.path.join(bindir, "claude")
    if not os.path.exists(link):
        os.symlink(os.path.abspath(args.claude), link)
    os.environ["PATH"] = bindir + os.pathsep + os.environ.get("PATH", "")
    version = subprocess.run(["claude", "--version"], capture_output=True, text=True, timeout=60)
    step("claude --version: " + version.stdout.strip())

    # 2. A session recorded by the real program.
    project = os.path.join(home, "src", "e2e-demo")
    os.makedirs(project, exist_ok=True)
    with open(os.path.join(project, "README.md"), "w") as f:
        f.write("# e2e demo\n")
    rec = subprocess.run(["claude", "-p", "Say hello to the demo project.",
                          "--output-format", "json"],
                         cwd=project, capture_output=True, text=True, timeout=TURN_TIMEOUT)
    if rec.returncode != 0:
        fail("claude -p failed (%d): %s %s" % (rec.returncode, rec.stdout[-2000:],
                                                rec.stderr[-2000:]))
    try:
        sid = json.loads(rec.stdout)["session_id"]
    except (ValueError, KeyError):
        fail("claude -p printed no session id: " + rec.stdout[-2000:])
    projects = os.path.join(home, ".claude", "projects")
    transcript = None
    for root, _, files in os.walk(projects):
        if sid + ".jsonl" in files:
            transcript = os.path.join(root, sid + ".jsonl")
    if transcript is None:
        fail("no transcript for session " + sid)
    size0 = os.path.getsize(transcript)
    step("recorded session %s (%d bytes)" % (sid, size0))

    # 3. ledgerlight on that folder.
    port = free_port()
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))
    server_log = open(os.path.join(work, "ledgerlight.log"), "w")
    server = subprocess.Popen([args.ledgerlight, "-dir", projects, "-port", str(port)],
                              env=env, stdout=server_log, stderr=subprocess.STDOUT)
    procs.append(server)
    api = Api(port)
    for _ in range(300):
        try:
            if api.call("GET", "/api/healthz")[0] == 200:
                break
        except OSError:
            pass
        time.sleep(0.1)
    else:
        fail("ledgerlight did not answer on port %d" % port)
    status, listing = api.call("GET", "/api/sessions")
    ids = [s.get("id") for s in (listing or {}).get("sessions", [])]
    if sid not in ids:
        fail("the recorded session is not listed: %s" % listing)
    turns0, _ = detail(api, sid)
    step("ledgerlight on port %d lists the session; %d turns" % (port, len(turns0)))
    return Setup(api=api, port=port, sid=sid, transcript=transcript, size0=size0,
                 turns0=turns0, server=server, api_log=api_log)


def run(args, work, home, procs):
    s = prepare(args, work, home, procs)
    api, port, sid, transcript = s.api, s.port, s.sid, s.transcript
    size0, turns0, server, api_log = s.size0, s.turns0, s.server, s.api_log

    # 4. A subscriber, then two messages.
    ws = WebSocket(port, "/api/sessions/%s/ws" % sid)
    seen = 0
    for text, mode, expect in (
            (FIRST, "bypassPermissions",
             ["system/init", "stream_event", "assistant", "user", "result"]),
            (SECOND, "", ["system/init", "stream_event", "assistant", "result"])):
        body = {"text": text}
        if mode:
            body["mode"] = mode
        status, reply = api.call("POST", "/api/sessions/%s/messages" % sid, body)
        if status != 200:
            fail("send: %s %s" % (status, reply))
        done = ws.wait_for(lambda f: f.get("frameKind") == "done", seen, TURN_TIMEOUT)
        if done < 0:
            fail("no done frame for %r; frames so far: %s"
                 % (text, json.dumps(ws.frames[seen:])[:4000]))
        frames = ws.frames[seen:done + 1]
        kinds = raw_kinds(frames)
        missing = [k for k in expect if k not in kinds]
        if missing:
            fail("the stream for %r lacks %s; it had %s" % (text, missing, sorted(set(kinds))))
        order = [kinds.index(k) for k in expect]
        if kinds.index("result") != len(kinds) - 1 or order[0] != min(order):
            fail("stream out of order for %r: %s" % (text, kinds))
        partials = sum(1 for k in kinds if k == "stream_event")
        step("message %r: %d raw frames (%d partials), then done" % (text[:24], len(kinds),
                                                                   partials))
        seen = done + 1
    # The first turn's tool ran for real: its output came back as a tool result.
    results = [f["raw"] for f in ws.frames
               if f.get("frameKind") == "raw" and (f.get("raw") or {}).get("type") == "user"]
    if not any(TOOL_OUTPUT in json.dumps(r) and "tool_result" in json.dumps(r) for r in results):
        fail("no tool result with the tool's output reached the stream: %s"
             % json.dumps(results)[:2000])

    # 5. The transcript grew and the detail shows the new turns.
    size1 = os.path.getsize(transcript)
    with open(transcript, encoding="utf-8") as f:
        content = f.read()
    for text in (FIRST, SECOND, TOOL_OUTPUT):
        if text not in content:
            fail("the transcript lacks %r" % text)
    if size1 <= size0:
        fail("the transcript did not grow")
    deadline = time.time() + 10
    while True:
        turns1, last = detail(api, sid)
        blob = json.dumps(turns1)
        if len(turns1) >= len(turns0) + 2 and FIRST in blob and SECOND in blob:
            break
        if time.time() > deadline:
            fail("detail shows %d turns (was %d); new prompts present: %s, %s"
                 % (len(turns1), len(turns0), FIRST in blob, SECOND in blob))
        time.sleep(0.2)
    step("transcript %d -> %d bytes; detail %d -> %d turns" % (size0, size1, len(turns0),
                                                              len(turns1)))

    # The session bridge told the subscriber that the transcript changed.
    frame_kinds = {}
    for f in ws.frames:
        frame_kinds[f.get("frameKind")] = frame_kinds.get(f.get("frameKind"), 0) + 1
    step("frames by kind: %s" % json.dumps(frame_kinds, sort_keys=True))
    if not frame_kinds.get("changed"):
        fail("no changed frame reached the subscriber")

    status, _ = api.call("DELETE", "/api/sessions/%s/conversation" % sid)
    if status not in (200, 204):
        fail("close conversation: %s" % status)
    ws.close()

    # 6. Only model calls reached the fake API.
    model_calls(api_log)
    stop_server(server)
    print("PASS", flush=True)


if __name__ == "__main__":
    main()
