import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { emptyStream, reduceStream, visibleEvents, type StreamState } from "./stream";

const se = (event: unknown) => ({ type: "stream_event", event });
const start = (type: string) => se({ type: "content_block_start", index: 0, content_block: { type } });
const text = (t: string) => se({ type: "content_block_delta", index: 0, delta: { type: "text_delta", text: t } });
const think = (t: string) => se({ type: "content_block_delta", index: 0, delta: { type: "thinking_delta", thinking: t } });
const stop = se({ type: "content_block_stop", index: 0 });
const msgStart = se({ type: "message_start", message: { id: "m" } });
const result = (r: unknown) => ({ type: "result", subtype: "success", result: r });

const run = (lines: unknown[], from: StreamState = emptyStream) => lines.reduce<StreamState>(reduceStream, from);
const shown = (s: StreamState) => visibleEvents(s).map((e) => `${e.kind}:${e.text}`);

const finished = run([msgStart, start("text"), text("old"), stop, result("old")]);

describe("stream reducer", () => {
  it.each<[string, unknown[], string[], StreamState?]>([
    ["text block with deltas", [msgStart, start("text"), text("Hel"), text("lo"), stop], ["assistant:Hello"]],
    ["thinking then text", [msgStart, start("thinking"), think("hmm"), stop, start("text"), text("ok"), stop], ["thinking:hmm", "assistant:ok"]],
    ["empty blocks are not shown", [msgStart, start("thinking"), stop, start("text"), stop], []],
    ["tool block deltas change nothing", [start("tool_use"), se({ type: "content_block_delta", delta: { type: "input_json_delta", partial_json: "{}" } })], []],
    ["a delta after stop has no target", [start("text"), text("a"), stop, text("b")], ["assistant:a"]],
    ["a tool block clears the current block", [start("text"), text("a"), start("tool_use"), text("b")], ["assistant:a"]],
    ["result equal to the last text adds nothing", [start("text"), text("same"), stop, result("same")], ["assistant:same"]],
    ["result with new text is appended", [start("text"), text("partial"), stop, result("final")], ["assistant:partial", "assistant:final"]],
    ["result without streaming is the answer", [result("Session renamed")], ["assistant:Session renamed"]],
    ["empty or missing result adds nothing", [result(""), result(undefined), result(3)], []],
    ["message_start inside a reply keeps the text", [msgStart, start("text"), text("one"), stop, msgStart, start("text"), text("two")], ["assistant:one", "assistant:two"]],
    ["message_start after a finished reply starts fresh", [msgStart, start("text"), text("new")], ["assistant:new"], finished],
    ["other lines change nothing", [{ type: "assistant", message: {} }, { type: "system", subtype: "init" }, null, "x", se(null), se({ type: "message_delta" })], []],
  ])("%s", (_name, lines, want, from) => {
    expect(shown(run(lines, from))).toEqual(want);
  });

  it("marks the reply ended on result, and keeps the same object for ignored lines", () => {
    expect(run([result("x")]).ended).toBe(true);
    const s = run([start("text"), text("a")]);
    expect(reduceStream(s, { type: "system" })).toBe(s);
    expect(reduceStream(s, msgStart)).toBe(s);
  });

  // Captures of the real program's output while a resumed session answered.
  const capture = (name: string) =>
    readFileSync(new URL(`./fixtures/${name}`, import.meta.url), "utf8")
      .split("\n")
      .filter((l) => l.trim())
      .map((l) => JSON.parse(l) as { type: string });

  // What is shown when each reply's `result` line arrives.
  const atResults = (lines: { type: string }[]) => {
    const out: string[][] = [];
    let s = emptyStream;
    for (const l of lines) {
      s = reduceStream(s, l);
      if (l.type === "result") out.push(shown(s));
    }
    return out;
  };

  it.each<[string, string[][]]>([
    [
      "s1-resume1.stdout.ndjson",
      [
        [
          "assistant:I'll hand this to a sub-agent and wait for it.",
          "assistant:Now a second one in the background.",
          "assistant:The first sub-agent reports that the folder holds a handful of files and README.md describes the sample project; the second one is still running.",
        ],
        [
          "thinking:Two commands that fail on purpose: a missing path for Bash, a missing file for Read.",
          "assistant:Both failed as expected: `does-not-exist` and `missing.txt` are not in the repository.",
        ],
      ],
    ],
    [
      "s1-resume2.stdout.ndjson",
      [
        [],
        ["assistant:Session renamed to: Tidy notes and errors"],
        ["assistant:This is the scripted model; there is nothing to do for: Thanks, that is all for now."],
      ],
    ],
    ["s3-resume.stdout.ndjson", [["assistant:This is the scripted model; there is nothing to do for: And in one line?"]]],
  ])("replays %s", (name, want) => {
    expect(atResults(capture(name))).toEqual(want);
  });
});
