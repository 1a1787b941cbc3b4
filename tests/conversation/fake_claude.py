#!/usr/bin/python3
"""A stand-in for the `claude` program in its streaming JSON mode, for tests.

It checks its arguments like the server passes them (exit 2 with a line on
standard error otherwise), then reads one JSON line per user message from
standard input and answers each with the lines the real program writes: a
`system`/`init` line carrying the session id, `stream_event` partial deltas,
an `assistant` line, a `user` tool-result line and a `result` line. It stays
alive between messages and exits when its input ends.

It runs the system interpreter directly (not through env): interpreter
version-manager shims found first in PATH can cost a second per start.

Side channels for tests:
  - every start appends {"event":"start","pid","argv0","args","cwd"} and every input
    line {"event":"stdin","line":<the raw line, LF included>} to
    fake-claude.log.jsonl in its working folder;
  - FAKE_CLAUDE_TRANSCRIPT names a transcript file to which the user and
    assistant records of each turn are appended, as the real program does;
  - SIGINT writes a {"type":"system","subtype":"interrupted"} line and goes on.

A message text can steer it:
  HANG              init line, one partial, then no answer (still reads nothing)
  EXIT [code]       exit at once (default 0)
  CRASH             half a line without LF, then SIGKILL to itself
  SPAWN_GRANDCHILD  start a sleeping grandchild in the same process group; it
                    reports {"subtype":"grandchild_ready","pid":N} and, on
                    SIGINT, {"subtype":"grandchild_interrupted"}; then the
                    usual answer
  FLOOD n           init, n stream_event lines written fast, then the result
  FLOODFAST n       the same without the short pauses between bursts
  RAW <text>        writes <text> as one output line, then the usual answer
"""

import json
import os
import signal
import subprocess
import sys
import time

EXPECTED_HEAD = [
    "-p",
    "--input-format", "stream-json",
    "--output-format", "stream-json",
    "--include-partial-messages",
    "--verbose",
]

GRANDCHILD = r"""
import os, signal, sys, time
def on_int(signum, frame):
    os.write(1, b'{"type":"system","subtype":"grandchild_interrupted","pid":%d}\n' % os.getpid())
signal.signal(signal.SIGINT, on_int)
os.write(1, b'{"type":"system","subtype":"grandchild_ready","pid":%d}\n' % os.getpid())
while True:
    time.sleep(1000)
"""


def fail(msg):
    sys.stderr.write("fake claude: " + msg + "\n")
    sys.stderr.flush()
    sys.exit(2)


def check_args(argv):
    """Returns (mode, session id, model or None)."""
    if argv[:len(EXPECTED_HEAD)] != EXPECTED_HEAD:
        fail("unexpected arguments: %r" % argv)
    rest = argv[len(EXPECTED_HEAD):]
    if len(rest) < 4 or rest[0] != "--permission-mode" or rest[2] != "--resume":
        fail("unexpected arguments: %r" % argv)
    mode, sid = rest[1], rest[3]
    if not mode or not sid:
        fail("empty mode or session id: %r" % argv)
    rest = rest[4:]
    model = None
    if rest:
        if len(rest) != 2 or rest[0] != "--model" or not rest[1]:
            fail("unexpected arguments: %r" % argv)
        model = rest[1]
    return mode, sid, model


def log(event):
    with open("fake-claude.log.jsonl", "a", encoding="utf-8") as f:
        f.write(json.dumps(event) + "\n")


def write_all(data):
    while data:
        n = os.write(1, data)
        data = data[n:]


def emit(obj):
    write_all((json.dumps(obj, separators=(",", ":")) + "\n").encode())


class Session:
    def __init__(self, sid, model):
        self.sid = sid
        self.model = model or "claude-fake-1"
        self.turn = 0

    def init(self):
        emit({"type": "system", "subtype": "init", "cwd": os.getcwd(),
              "session_id": self.sid, "tools": ["Bash", "Read"],
              "model": self.model, "permissionMode": "default"})

    def partial(self, text, index=0):
        emit({"type": "stream_event",
              "event": {"type": "content_block_delta", "index": index,
                        "delta": {"type": "text_delta", "text": text}},
              "session_id": self.sid, "parent_tool_use_id": None})

    def answer(self, text):
        self.turn += 1
        msg_id = "msg_fake_%d" % self.turn
        reply = "echo: " + text
        emit({"type": "stream_event",
              "event": {"type": "message_start",
                        "message": {"id": msg_id, "type": "message", "role": "assistant",
                                    "model": self.model, "content": []}},
              "session_id": self.sid, "parent_tool_use_id": None})
        half = len(reply) // 2
        self.partial(reply[:half])
        self.partial(reply[half:])
        assistant = {"type": "assistant",
                     "message": {"id": msg_id, "type": "message", "role": "assistant",
                                 "model": self.model,
                                 "content": [{"type": "text", "text": reply},
                                             {"type": "tool_use", "id": "toolu_fake_%d" % self.turn,
                                              "name": "Bash", "input": {"command": "true"}}]},
                     "session_id": self.sid, "parent_tool_use_id": None}
        emit(assistant)
        tool_result = {"type": "user",
                       "message": {"role": "user",
                                   "content": [{"tool_use_id": "toolu_fake_%d" % self.turn,
                                                "type": "tool_result", "content": "",
                                                "is_error": False}]},
                       "session_id": self.sid, "parent_tool_use_id": None}
        emit(tool_result)
        # The transcript is written before the turn is reported as over.
        append_transcript(self.sid, text, assistant)
        emit({"type": "result", "subtype": "success", "is_error": False,
              "duration_ms": 1, "num_turns": 1, "result": reply,
              "session_id": self.sid, "total_cost_usd": 0})


def append_transcript(sid, text, assistant):
    path = os.environ.get("FAKE_CLAUDE_TRANSCRIPT")
    if not path:
        return
    now = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime())
    records = [
        {"type": "user", "sessionId": sid, "cwd": os.getcwd(), "timestamp": now,
         "message": {"role": "user", "content": text}},
        {"type": "assistant", "sessionId": sid, "cwd": os.getcwd(), "timestamp": now,
         "message": assistant["message"]},
    ]
    with open(path, "a", encoding="utf-8") as f:
        for r in records:
            f.write(json.dumps(r) + "\n")


def message_text(line):
    obj = json.loads(line)
    if obj.get("type") != "user":
        raise ValueError("not a user message")
    msg = obj["message"]
    if msg.get("role") != "user":
        raise ValueError("role is not user")
    content = msg["content"]
    if len(content) != 1 or content[0].get("type") != "text":
        raise ValueError("content is not one text block")
    return content[0]["text"]


def main():
    mode, sid, model = check_args(sys.argv[1:])
    log({"event": "start", "pid": os.getpid(), "argv0": sys.argv[0], "args": sys.argv[1:],
         "cwd": os.getcwd()})
    session = Session(sid, model)

    def on_int(signum, frame):
        emit({"type": "system", "subtype": "interrupted", "session_id": sid})
    signal.signal(signal.SIGINT, on_int)

    sys.stderr.write("fake claude: started in mode %s\n" % mode)
    sys.stderr.flush()

    stdin = sys.stdin.buffer
    while True:
        raw = stdin.readline()
        if not raw:
            return 0
        line = raw.decode("utf-8", "replace")
        log({"event": "stdin", "line": line})
        try:
            text = message_text(line)
        except (ValueError, KeyError, TypeError, IndexError) as e:
            sys.stderr.write("fake claude: bad input line: %s\n" % e)
            sys.stderr.flush()
            return 3
        sys.stderr.write("fake claude: message %d received\n" % (session.turn + 1))
        sys.stderr.flush()

        word = text.split(" ", 1)
        cmd = word[0]
        arg = word[1] if len(word) > 1 else ""
        if cmd == "HANG":
            session.init()
            session.partial("thinking about it")
            while True:
                time.sleep(1000)
        elif cmd == "EXIT":
            return int(arg) if arg else 0
        elif cmd == "CRASH":
            write_all(b'{"type":"assistant","partial":')
            os.kill(os.getpid(), signal.SIGKILL)
        elif cmd == "SPAWN_GRANDCHILD":
            subprocess.Popen([sys.executable, "-c", GRANDCHILD], stdin=subprocess.DEVNULL)
            session.init()
            session.answer(text)
        elif cmd in ("FLOOD", "FLOODFAST"):
            n = int(arg)
            pause = 0.005 if cmd == "FLOOD" else 0
            session.init()
            # In bursts: fast, but with short pauses so that a reader that does
            # read keeps up.
            burst = []
            for i in range(n):
                burst.append(json.dumps(
                    {"type": "stream_event",
                     "event": {"type": "content_block_delta", "index": 0,
                               "delta": {"type": "text_delta", "text": "x%d" % i}},
                     "session_id": sid}, separators=(",", ":")) + "\n")
                if len(burst) == 128:
                    write_all("".join(burst).encode())
                    burst = []
                    if pause:
                        time.sleep(pause)
            if burst:
                write_all("".join(burst).encode())
            session.answer("flood done")
        elif cmd == "RAW":
            session.init()
            write_all((arg + "\n").encode())
            session.answer(text)
        else:
            session.init()
            session.answer(text)


if __name__ == "__main__":
    sys.exit(main())
