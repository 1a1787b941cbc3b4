#!/usr/bin/env python3
"""The session page in a browser, with the real `claude` program, offline.

    browser.py --ledgerlight BIN --claude CLAUDE --work DIR

Runs inside the same private network namespace as e2e.py (run.sh --browser
arranges it). Steps:
  1. as e2e.py: the fake model API, a session recorded by the real program,
     ledgerlight on that projects folder with the real program as `claude`;
  2. Chromium (browser.mjs, through playwright-core) opens the session's page,
     chooses the bypassPermissions mode in the composer, sends a message that
     makes the model call a tool, and checks the streamed answer, the tool's
     output and the finished turn on the page;
  3. the transcript, the detail endpoint and the conversation's dump agree:
     the message ran in that mode and its tool printed its marker;
  4. the fake API saw nothing but model calls.
Exits 0 on success; prints what it checked.
"""
import argparse
import json
import os
import signal
import subprocess
import sys

from e2e import HERE, TOOL_OUTPUT, detail, fail, model_calls, prepare, step, stop_server

PROMPT = "Please run-tool from the browser and show me the output."
BROWSER_TIMEOUT = 300


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ledgerlight", required=True)
    ap.add_argument("--claude", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    procs = []
    try:
        run(args, args.work, os.environ["HOME"], procs)
    finally:
        for p in procs:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()


def init_lines(dump):
    """The system/init lines the program wrote to the conversation's dump."""
    out = []
    with open(dump, encoding="utf-8") as f:
        for rec in f:
            try:
                r = json.loads(rec)
                line = json.loads(r.get("line") or "null")
            except ValueError:
                continue
            if r.get("dir") == "out" and isinstance(line, dict) and \
                    line.get("type") == "system" and line.get("subtype") == "init":
                out.append(line)
    return out


def run(args, work, home, procs):
    s = prepare(args, work, home, procs)

    # 2. The page, driven by Chromium inside this namespace. playwright-core
    # is resolved from web/node_modules, beside the harness browser.mjs uses.
    shots = os.path.join(work, "screenshots")
    base = "http://127.0.0.1:%d" % s.port
    try:
        r = subprocess.run(["node", os.path.join(HERE, "browser.mjs"), base, s.sid, shots,
                            PROMPT, TOOL_OUTPUT], timeout=BROWSER_TIMEOUT)
    except subprocess.TimeoutExpired:
        fail("the browser run took over %d s" % BROWSER_TIMEOUT)
    if r.returncode != 0:
        fail("the browser run failed (%d); screenshots in %s" % (r.returncode, shots))

    # 3. What the page showed is what was recorded.
    with open(s.transcript, encoding="utf-8") as f:
        content = f.read()
    for text in (PROMPT, TOOL_OUTPUT):
        if text not in content:
            fail("the transcript lacks %r" % text)
    turns1, _ = detail(s.api, s.sid)
    if len(turns1) != len(s.turns0) + 1 or PROMPT not in json.dumps(turns1[-1]):
        fail("detail shows %d turns (was %d); the last: %s"
             % (len(turns1), len(s.turns0), json.dumps(turns1[-1:])[:1000]))
    dump = os.path.join(work, "config", "ledgerlight", "conversations", s.sid, "output.jsonl")
    if not os.path.exists(dump):
        fail("no conversation dump at " + dump)
    modes = [line.get("permissionMode") for line in init_lines(dump)]
    if not modes or any(m != "bypassPermissions" for m in modes):
        fail("the program ran in mode(s) %s, not bypassPermissions" % modes)
    step("transcript and detail have the turn (%d -> %d turns); the program ran in %s"
         % (len(s.turns0), len(turns1), modes[0]))

    status, _ = s.api.call("DELETE", "/api/sessions/%s/conversation" % s.sid)
    if status not in (200, 204):
        fail("close conversation: %s" % status)

    # 4. Only model calls reached the fake API, among them the scripted tool
    # call and the answer after its result.
    model_calls(s.api_log, replies=("tool", "after-tool"))
    stop_server(s.server)
    print("PASS", flush=True)


if __name__ == "__main__":
    main()
