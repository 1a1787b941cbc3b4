#!/usr/bin/python3
"""A stand-in for `claude` in its streaming JSON mode, for the UI benchmark's
live section: each message gets one long answer streamed as many small text
deltas at a steady pace, the way the real program streams a model reply.

    live_claude.py -p ... --resume SESSION_ID ...      (as the server runs it)

Per message on standard input it writes system/init, then the partial events
of one message (message_start, a text block opened, LL_BENCH_DELTAS text
deltas LL_BENCH_PACE_MS apart, the block closed, message_delta,
message_stop), the assistant line, and last the result line. Just before the
result the turn (the user and assistant records) is appended to the session's
transcript, found under LL_BENCH_PROJECTS, as the real program has it on disk
when it reports the turn over. The answer's last delta ends with END_MARK, so
a reader knows it has the whole text.

LL_BENCH_CLAUDE_LOG names a file that gets one JSON line per message with wall
clock times in milliseconds: received (the input line read), firstDelta and
lastDelta (written and flushed), result.
"""
import glob
import json
import os
import sys
import time
import uuid

END_MARK = "[end of answer]"
WORDS = ("the stream keeps a steady pace while the page draws each piece of the answer "
         "as it arrives from the program and the timeline grows below the last turn").split()


def now_ms():
    return time.time() * 1000.0


def emit(obj):
    sys.stdout.write(json.dumps(obj, separators=(",", ":")) + "\n")
    sys.stdout.flush()


def pieces(n):
    """n small pieces of Markdown prose: paragraphs, a list, inline and fenced
    code, so the renderer does the work a real answer asks of it."""
    out = []
    for i in range(n - 1):
        w = WORDS[i % len(WORDS)]
        if i % 240 == 120:
            out.append("\n\n```python\ndef step_%d(x):\n    return x * %d\n```\n\n" % (i, i))
        elif i % 80 == 0 and i:
            out.append(".\n\n" + ("- " if (i // 80) % 3 == 1 else "") + w.capitalize())
        elif i % 37 == 0:
            out.append(" `%s_%d`" % (w, i))
        else:
            out.append(" " + w if i else w.capitalize())
    out.append(". " + END_MARK)
    return out


def transcript_path(sid):
    root = os.environ.get("LL_BENCH_PROJECTS", "")
    hits = glob.glob(os.path.join(root, "*", sid + ".jsonl")) if root else []
    return hits[0] if hits else None


def last_uuid(path):
    try:
        with open(path, "rb") as f:
            f.seek(0, os.SEEK_END)
            f.seek(max(0, f.tell() - 65536))
            lines = f.read().splitlines()
    except OSError:
        return None
    for line in reversed(lines):
        try:
            u = json.loads(line).get("uuid")
        except ValueError:
            continue
        if u:
            return u
    return None


def record_turn(sid, text, message):
    path = transcript_path(sid)
    if not path:
        return
    stamp = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime())
    base = {"sessionId": sid, "cwd": os.getcwd(), "version": "2.1.347", "gitBranch": "main",
            "userType": "external", "isSidechain": False}
    user_id, assistant_id = str(uuid.uuid4()), str(uuid.uuid4())
    records = [
        dict(base, type="user", uuid=user_id, parentUuid=last_uuid(path), timestamp=stamp,
             message={"role": "user", "content": text}),
        dict(base, type="assistant", uuid=assistant_id, parentUuid=user_id, timestamp=stamp,
             requestId="req_" + uuid.uuid4().hex[:20], message=message),
    ]
    with open(path, "a", encoding="utf-8") as f:
        for r in records:
            f.write(json.dumps(r) + "\n")


def answer(sid, model, text, times):
    n = int(os.environ.get("LL_BENCH_DELTAS", "2000"))
    pace = float(os.environ.get("LL_BENCH_PACE_MS", "3")) / 1000.0
    msg_id = "msg_bench_" + uuid.uuid4().hex[:16]
    ev = lambda e: emit({"type": "stream_event", "event": e, "session_id": sid,
                         "parent_tool_use_id": None, "uuid": str(uuid.uuid4())})
    emit({"type": "system", "subtype": "init", "cwd": os.getcwd(), "session_id": sid,
          "tools": ["Bash", "Read"], "model": model, "permissionMode": "default"})
    usage = {"input_tokens": 120, "output_tokens": 1, "cache_creation_input_tokens": 0,
             "cache_read_input_tokens": 0}
    ev({"type": "message_start", "message": {"id": msg_id, "type": "message", "role": "assistant",
                                             "model": model, "content": [], "usage": usage}})
    ev({"type": "content_block_start", "index": 0, "content_block": {"type": "text", "text": ""}})
    parts = pieces(n)
    next_at = time.monotonic()
    for i, p in enumerate(parts):
        ev({"type": "content_block_delta", "index": 0, "delta": {"type": "text_delta", "text": p}})
        if i == 0:
            times["firstDelta"] = now_ms()
        if i == len(parts) - 1:
            times["lastDelta"] = now_ms()
            break
        next_at += pace
        left = next_at - time.monotonic()
        if left > 0:
            time.sleep(left)
    full = "".join(parts)
    ev({"type": "content_block_stop", "index": 0})
    out_tokens = len(parts)
    ev({"type": "message_delta", "delta": {"stop_reason": "end_turn", "stop_sequence": None},
        "usage": {"output_tokens": out_tokens}})
    ev({"type": "message_stop"})
    message = {"id": msg_id, "type": "message", "role": "assistant", "model": model,
               "content": [{"type": "text", "text": full}], "stop_reason": "end_turn",
               "stop_sequence": None, "usage": dict(usage, output_tokens=out_tokens)}
    emit({"type": "assistant", "message": message, "session_id": sid,
          "parent_tool_use_id": None, "uuid": str(uuid.uuid4())})
    record_turn(sid, text, message)
    times["result"] = now_ms()
    emit({"type": "result", "subtype": "success", "is_error": False, "duration_ms": 1,
          "num_turns": 1, "result": full, "session_id": sid, "total_cost_usd": 0})


def main():
    args = sys.argv[1:]
    sid = args[args.index("--resume") + 1] if "--resume" in args else str(uuid.uuid4())
    model = args[args.index("--model") + 1] if "--model" in args else "claude-bench-1"
    log = os.environ.get("LL_BENCH_CLAUDE_LOG")
    for raw in sys.stdin.buffer:
        times = {"received": now_ms()}
        try:
            msg = json.loads(raw)["message"]
            content = msg["content"]
            text = content if isinstance(content, str) else "".join(
                b.get("text", "") for b in content if b.get("type") == "text")
        except (ValueError, KeyError, TypeError):
            continue
        answer(sid, model, text, times)
        if log:
            with open(log, "a") as f:
                f.write(json.dumps(times) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
