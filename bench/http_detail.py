#!/usr/bin/env python3
"""Session-detail timings over HTTP on one large generated session.

    bench/http_detail.py [BIG_MB]

Generates a projects folder with one session of about BIG_MB megabytes
(default 200) and a small one, starts build/ledgerlight on it (loopback, a
temporary data folder), and measures:
  first_slice_seconds   GET ?fromLine=1 on a cold server (nothing parsed yet)
  full_load_seconds     the UI's slice loop to the end (first slice included)
  tail_seconds          after 20 appended lines, GET from the second-to-last turn
  other_session_seconds a small session's detail while a client that reads
                        nothing holds the big session's complete reply
Prints one JSON object as its last line.
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def get(port, path):
    req = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path), headers={"Host": "localhost"})
    with urllib.request.urlopen(req, timeout=120) as r:
        return json.loads(r.read())


def main():
    big_mb = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    work = tempfile.mkdtemp()
    proc = None
    try:
        corpus = os.path.join(work, "corpus")
        subprocess.run([sys.executable, os.path.join(ROOT, "tests/fixtures/gen.py"), "--out", corpus,
                        "--sessions", "2", "--big-session-mb", str(big_mb), "--no-hostile"],
                       check=True, stdout=subprocess.DEVNULL)
        files = []
        for d, _, names in os.walk(corpus):
            if os.path.basename(os.path.dirname(d)) == "subagents" or "subagents" in d:
                continue
            files += [os.path.join(d, n) for n in names if n.endswith(".jsonl")]
        files.sort(key=os.path.getsize)
        big, small = files[-1], files[0]
        big_id = os.path.basename(big)[:-6]
        small_id = os.path.basename(small)[:-6]
        port = free_port()
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))
        proc = subprocess.Popen([os.path.join(ROOT, "build/ledgerlight"), "-dir", corpus, "-port", str(port)],
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(600):
            try:
                get(port, "/api/healthz")
                break
            except OSError:
                time.sleep(0.1)

        t0 = time.monotonic()
        first = get(port, "/api/sessions/%s?fromLine=1&fromByte=0" % big_id)
        first_slice = time.monotonic() - t0
        turns = list(first["turns"])
        reply = first
        while reply["hasMore"]:
            last = turns[-1]
            reply = get(port, "/api/sessions/%s?fromLine=%d&fromByte=%d" % (big_id, last["endLine"] + 1, last["endByte"]))
            turns += reply["turns"]
        full_load = time.monotonic() - t0

        subprocess.run([sys.executable, os.path.join(ROOT, "tests/fixtures/gen.py"), "--append", big, "--lines", "20"],
                       check=True, stdout=subprocess.DEVNULL)
        st = turns[-2]
        t0 = time.monotonic()
        tail = get(port, "/api/sessions/%s?fromLine=%d&fromByte=%d" % (big_id, st["startLine"], st["startByte"]))
        tail_seconds = time.monotonic() - t0

        # A client asks for the big complete detail and never reads it.
        stalled = socket.create_connection(("127.0.0.1", port))
        stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        stalled.sendall(("GET /api/sessions/%s HTTP/1.1\r\nHost: localhost\r\n\r\n" % big_id).encode())
        time.sleep(3)
        t0 = time.monotonic()
        get(port, "/api/sessions/%s" % small_id)
        other = time.monotonic() - t0
        stalled.close()

        print("session: %d bytes, %d turns; tail reset=%s, %d turns" % (os.path.getsize(big), len(turns), tail["reset"], len(tail["turns"])))
        print(json.dumps({"bytes": os.path.getsize(big), "first_slice_seconds": round(first_slice, 4),
                          "full_load_seconds": round(full_load, 4), "tail_seconds": round(tail_seconds, 4),
                          "other_session_seconds": round(other, 4)}))
    finally:
        if proc:
            proc.terminate()
            proc.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
