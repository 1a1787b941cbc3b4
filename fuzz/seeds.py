#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target into OUT/<target>/.

Seeds come from a small generated projects folder (tests/fixtures/gen.py,
every hostile kind included) and the real transcripts of the test fixtures,
cut to the shape each target reads, plus a few hand-written inputs. The same
options give the same seeds.

    seeds.py OUT
"""
import hashlib
import json
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FIXTURES = os.path.join(ROOT, "tests", "fixtures")
MAX_SEED = 16 << 10


def transcripts(folder):
    out = []
    for base, _dirs, files in os.walk(folder):
        for f in files:
            if f.endswith(".jsonl"):
                out.append(os.path.join(base, f))
    return sorted(out)


def write(out, target, data):
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogatepass")
    data = data[:MAX_SEED]
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def user_texts(lines):
    """The string contents of user records, and the texts of their blocks."""
    for raw in lines:
        try:
            rec = json.loads(raw)
        except ValueError:
            continue
        msg = rec.get("message") if isinstance(rec, dict) else None
        if not isinstance(msg, dict):
            continue
        content = msg.get("content")
        if isinstance(content, str):
            yield content
        elif isinstance(content, list):
            for b in content:
                if isinstance(b, dict) and isinstance(b.get("text"), str):
                    yield b["text"]


def main():
    out = sys.argv[1]
    rng = random.Random(7)
    with tempfile.TemporaryDirectory() as tmp:
        gen = os.path.join(tmp, "p")
        subprocess.run([sys.executable, os.path.join(FIXTURES, "gen.py"), "--out", gen,
                        "--sessions", "12", "--projects", "3", "--seed", "fuzz-seeds",
                        "--target-mb", "2", "--long-line-mb", "0.02", "--hostile-rate", "0.5",
                        "--quiet"], check=True)
        files = transcripts(gen) + transcripts(os.path.join(FIXTURES, "real-projects"))
        all_lines = []
        for path in files:
            with open(path, "rb") as f:
                data = f.read()
            lines = data.split(b"\n")
            all_lines.extend(lines)
            # Whole-file pieces for the readers and the detail parser.
            for _ in range(3):
                start = rng.randrange(0, max(1, len(lines) - 1))
                piece = b"\n".join(lines[start:start + rng.randint(5, 40)])
                write(out, "session_parser", piece)
                write(out, "line_reader", piece.replace(b"\n", rng.choice([b"\n", b"\r\n", b"\n\n "])))
            for _ in range(4):
                start = rng.randrange(0, max(1, len(lines) - 1))
                write(out, "extract", b"\n".join(lines[start:start + 4]))

    small = [l for l in all_lines if 0 < len(l) < 4096]
    for l in rng.sample(small, min(150, len(small))):
        write(out, "stream_line", l)
    texts = [t for t in user_texts(small) if t]
    for t in rng.sample(texts, min(150, len(texts))):
        write(out, "text", t)
    for t in ["\x1b[31mred\x1b[0m plain", "<command-name>/clear</command-name><command-args> x </command-args>",
              "<task-notification><task-id>a</task-id><status>completed</status><summary>done</summary>"
              "<result>{\"ok\":true}</result></task-notification>",
              "<bash-input>ls</bash-input>", "<local-command-stdout>out</local-command-stdout>"]:
        write(out, "text", t)

    # The child's output lines.
    for l in ['{"type":"system","subtype":"init","session_id":"abc","cwd":"/w"}',
              '{"type":"result","subtype":"success","session_id":"abc","total_cost_usd":0.1}',
              '{"type":"assistant","message":{"content":[{"type":"text","text":"hi"}]}}',
              '{"type":"user","session_id":null}', '[1,2]', '"x"', '{"type":5}']:
        write(out, "stream_line", l)

    # JSON writer: the calls are read from bytes; any bytes will do.
    for n in (8, 32, 128, 512):
        write(out, "json_writer", bytes(rng.randrange(256) for _ in range(n)))

    # Annotation files, then a NUL and a change request's body.
    files = [
        '{\n  "s1": {\n    "starred": true,\n    "tags": ["a", "b"],\n    "note": "n",\n'
        '    "updatedAt": "2026-01-02T03:04:05.123+02:00"\n  }\n}',
        '{"s2":{"starred":false,"tags":null,"note":"","updatedAt":"0001-01-01T00:00:00Z"}}',
        'null', '{}', '{"s3":{"tags":["\\u003c"]}}', '[1]']
    bodies = ['{"starred":true}', '{"tags":["x","y"],"note":"hello"}', '{"note":null}', '', '{}', '[]']
    for f in files:
        for b in bodies:
            write(out, "annotations", f + "\0" + b)

    for args in [["-port", "9000", "-host=127.0.0.1"], ["--dir", "/x", "-telemetry"],
                 ["-idle-timeout=0x1_0", "rest"], ["-h"], ["-telemetry=maybe"], ["-nope"],
                 ["-app-version=1.2.3", "-machine-id", "m", "-platform", "linux", "--", "-x"]]:
        write(out, "cli", "\0".join(args))

    for body in ['{"kind":"event","url":"/sessions","name":"detail.open","data":{"n":1,"ok":true,"t":"x"},'
                 '"locale":"en-US"}', '{"kind":"pageview","url":"/","locale":"zh"}',
                 '{"kind":"event","url":"/a/b","name":"x","data":{"path":"/etc/passwd","big":1e400}}',
                 '{"a":1,"a":2,"b":"c"}']:
        write(out, "telemetry", body)

    sid = "8bb8e8da-a049-41ed-9a5d-0c2402a26fe5"
    agent = "ab6c78c740a0f90cc"
    targets = ["/", "/index.html", "/api/repos", "/api/sessions?repo=sample-app&limit=5&offset=1",
               "/api/sessions/" + sid, "/api/sessions/" + sid + "?fromLine=1&fromByte=0&maxLines=10",
               "/api/sessions/" + sid + "/context", "/api/sessions/" + sid + "/agents/" + agent,
               "/api/sessions/" + sid + "/export?format=md", "/api/sessions/" + sid + "/resume",
               "/api/sessions/" + sid + "/conversation", "/api/search?q=notes&limit=3",
               "/api/dashboard?days=30", "/api/aggregate?by=model", "/api/annotations",
               "/api/healthz?pretty", "/assets/../../etc/passwd", "/api/sessions/%2e%2e"]
    for t in targets:
        write(out, "http_request", "GET " + t + "\r\nHost: localhost:8888\r\n\r\n")
    write(out, "http_request", "GET /index.html\nHost: localhost\nRange: bytes=0-10\n\n")
    write(out, "http_request", "GET /api/sessions\nHost: localhost\nAccept-Encoding: gzip\n\n")
    write(out, "http_request", "PUT /api/sessions/" + sid + "/annotation\nHost: localhost\n"
          "Content-Type: application/json\n\n{\"starred\":true,\"tags\":[\"t\"]}")
    write(out, "http_request", "POST /api/refresh\nHost: localhost\n\n")
    write(out, "http_request", "POST /api/telemetry\nHost: localhost\nContent-Type: application/json\n\n"
          "{\"kind\":\"pageview\",\"url\":\"/\"}")


if __name__ == "__main__":
    main()
