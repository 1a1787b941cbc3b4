import { describe, expect, it } from "vitest";
import { classifyAnswer, parseAnswers, parseAnswerText, parseQuestions } from "./answers";
import { isInsightClose, isInsightOpen, isRuleCode, splitInsights } from "./insight";
import { prettyJSON } from "./json";
import { langByPath, langOfFence } from "./language";
import { alertKindOf } from "./remark";
import { decodeEntities, isTerminalText, parseTerminal, stripAnsi } from "./terminal";
import { capText } from "./textCap";
import { agentInfo, isCompactTool, parseNumberedLines, resultText, taskInfo } from "./toolInfo";

describe("language by extension", () => {
  it.each([
    ["/a/b.ts", "typescript"],
    ["x.TSX", "typescript"],
    ["x.js", "javascript"],
    ["x.jsx", "javascript"],
    ["main.go", "go"],
    ["a.py", "python"],
    ["run.sh", "bash"],
    ["run.bash", "bash"],
    ["p.json", "json"],
    ["c.yaml", "yaml"],
    ["c.yml", "yaml"],
    ["README.md", "plaintext"],
    ["Makefile", "plaintext"],
    [".bashrc", "plaintext"],
    ["dir.ts/file", "plaintext"],
  ])("%s → %s", (path, lang) => expect(langByPath(path)).toBe(lang));

  it.each([
    ["ts", "typescript"],
    [" Python ", "python"],
    ["sh", "bash"],
    ["mermaid", ""],
    ["", ""],
    [undefined, ""],
  ])("fence %s → %s", (info, lang) => expect(langOfFence(info)).toBe(lang));
});

describe("terminal tags", () => {
  it.each([
    ["<bash-input>ls</bash-input>", true],
    ["<bash-stdout>x</bash-stdout>", true],
    ["<bash-stderr>x</bash-stderr>", true],
    ["<local-command-stdout>x</local-command-stdout>", true],
    ["<local-command-stderr>x</local-command-stderr>", true],
    ["run <bash-input>ls</bash-input>", false],
    ["<command-name>/x</command-name>", false],
  ])("%s is terminal: %s", (text, want) => expect(isTerminalText(text)).toBe(want));

  it.each([
    ["<bash-input>ls &amp;&amp; echo &lt;hi&gt;</bash-input>", { input: "ls && echo <hi>", stdout: "", stderr: "" }],
    [
      "<bash-stdout>a\n\u001b[32mok\u001b[0m\n</bash-stdout><bash-stderr>warn &#39;x&#x27;</bash-stderr>",
      { input: "", stdout: "a\nok", stderr: "warn 'x'" },
    ],
    ["<local-command-stdout>Compacted </local-command-stdout>", { input: "", stdout: "Compacted", stderr: "" }],
    ["<local-command-stdout></local-command-stdout>", { input: "", stdout: "", stderr: "" }],
    ["<bash-stdout>unclosed", { input: "", stdout: "unclosed", stderr: "" }],
    ["<bash-stdout>&lt;script&gt;alert(1)&lt;/script&gt;</bash-stdout>", { input: "", stdout: "<script>alert(1)</script>", stderr: "" }],
  ])("%s", (text, want) => expect(parseTerminal(text)).toEqual(want));

  it("leaves unknown or invalid entities alone", () => {
    expect(decodeEntities("&bogus; &#xD800; &#99999999; &amp;lt;")).toBe("&bogus; &#xD800; &#99999999; &lt;");
    expect(stripAnsi("\u001b[1;31mred\u001b[0m")).toBe("red");
  });
});

describe("insight and rule", () => {
  it.each([
    ["──────", true],
    ["------", true],
    ["——————", true],
    [" ─────── ", true],
    ["─────", false],
    ["──x───", false],
  ])("rule %s: %s", (code, want) => expect(isRuleCode(code)).toBe(want));

  it.each([
    ["`★ Insight ─────────────`", true],
    ["  `★ Insight`  ", true],
    ["`Insight ──────`", false],
    ["★ Insight", false],
    ["text `★ Insight` more", false],
  ])("opening %s: %s", (line, want) => expect(isInsightOpen(line)).toBe(want));

  it.each([
    ["`────`", true],
    ["`-----------`", true],
    ["`───`", false],
    ["`── x ──`", false],
  ])("closing %s: %s", (line, want) => expect(isInsightClose(line)).toBe(want));

  it("splits Insight blocks out of the text", () => {
    const text = "Before\n`★ Insight ─────`\n- one\n- two\n`──────────`\nAfter";
    expect(splitInsights(text)).toEqual([
      { kind: "md", text: "Before" },
      { kind: "insight", body: "- one\n- two" },
      { kind: "md", text: "After" },
    ]);
  });

  it.each([
    ["no closing line", "`★ Insight ──`\nbody"],
    ["inside a fence", "```\n`★ Insight ──`\nbody\n`──────`\n```"],
    ["without a star", "`Insight ──`\nbody\n`──────`"],
  ])("leaves text alone: %s", (_name, text) => expect(splitInsights(text)).toEqual([{ kind: "md", text }]));

  it.each([
    ["[!NOTE]\nx", "note"],
    ["[!tip]", "tip"],
    ["[!Important]", "important"],
    ["[!NOTE] same line", null],
    ["[!WARNING]", "warning"],
    ["[!caution]\n", "caution"],
    ["[!DANGER]", null],
    ["x [!NOTE]", null],
  ])("alert %s → %s", (text, kind) => expect(alertKindOf(text)).toBe(kind));
});

describe("AskUserQuestion", () => {
  const input = {
    questions: [
      { question: "Which layout?", header: "Scope", options: [{ label: "Both", description: "d" }, { label: "Mmap" }], multiSelect: false },
      { question: "Which tests?", options: [{ label: "Unit" }, { label: "E2E" }], multiSelect: true },
      { header: "no question" },
    ],
  };
  const qs = parseQuestions(input);

  it("reads the questions and their options", () => {
    expect(qs.map((q) => [q.question, q.header, q.options.map((o) => o.label), q.multiSelect])).toEqual([
      ["Which layout?", "Scope", ["Both", "Mmap"], false],
      ["Which tests?", "", ["Unit", "E2E"], true],
    ]);
    expect(parseQuestions({ questions: "x" })).toEqual([]);
    expect(parseQuestions(null)).toEqual([]);
  });

  it("takes answers from the answers map, else from the result text", () => {
    expect(parseAnswers({ answers: { "Which layout?": "Both" } }).get("Which layout?")).toBe("Both");
    const text = 'User has answered your questions: "Which layout?"="Mmap", "Say \\"hi\\"?"="ok". You can now continue.';
    expect([...parseAnswerText(text)]).toEqual([
      ["Which layout?", "Mmap"],
      ['Say "hi"?', "ok"],
    ]);
    expect(parseAnswers([{ type: "text", text }]).get("Which layout?")).toBe("Mmap");
    expect(parseAnswers(undefined).size).toBe(0);
  });

  it.each([
    [0, "Both", { selected: ["Both"], custom: "" }],
    [0, "Something else", { selected: [], custom: "Something else" }],
    [1, "Unit, E2E", { selected: ["Unit", "E2E"], custom: "" }],
    [1, "Unit, Smoke", { selected: [], custom: "Unit, Smoke" }],
    [0, undefined, null],
  ])("question %i answered %s", (i, answer, want) => expect(classifyAnswer(qs[i], answer)).toEqual(want));
});

describe("depth-limited JSON", () => {
  const deep = (n: number) => {
    let v: unknown = 1;
    for (let i = 0; i < n; i++) v = { a: v };
    return v;
  };

  it("prints 10,000 levels without throwing and stops at the depth limit", () => {
    const out = prettyJSON(deep(10_000));
    expect(out.split("\n").length).toBeLessThan(20);
    expect(out).toContain("{…}");
    const arr: unknown[] = [];
    let cur = arr;
    for (let i = 0; i < 10_000; i++) {
      const next: unknown[] = [];
      cur.push(next);
      cur = next;
    }
    expect(() => prettyJSON(arr, { maxDepth: 64 })).not.toThrow();
  });

  it("prints like JSON.stringify within the limits", () => {
    const v = { s: 'q"', n: 1.5, b: true, z: null, l: [1, [2]], e: {}, ea: [], nan: NaN };
    expect(prettyJSON(v)).toBe(JSON.stringify(v, null, 2));
  });

  it("caps the output size", () => {
    const out = prettyJSON(Array.from({ length: 100_000 }, (_, i) => i), { maxChars: 1000 });
    expect(out.length).toBeLessThanOrEqual(1001);
    expect(out.endsWith("…")).toBe(true);
  });
});

describe("text caps", () => {
  it.each([
    ["a\nb\nc", 2, 100, "a\nb", true],
    ["a\nb\nc", 3, 100, "a\nb\nc", false],
    ["a\nb\nc\n", 3, 100, "a\nb\nc\n", false],
    ["a\nb\nc\nd", 3, 100, "a\nb\nc", true],
    ["abcdef", Infinity, 4, "abcd", true],
    ["", 1, 1, "", false],
  ])("%j with %d lines, %d chars", (text, lines, chars, shown, more) => expect(capText(text, lines, chars)).toEqual({ shown, more }));
});

describe("tool results", () => {
  it("reads text from strings and block lists", () => {
    expect(resultText("x")).toBe("x");
    expect(resultText([{ type: "text", text: "a" }, { type: "image" }, { type: "text", text: "b" }])).toBe("a\nb");
    expect(resultText({ content: [{ type: "text", text: "c" }] })).toBe("c");
    expect(resultText({ stdout: "x" })).toBeNull();
  });

  it.each([
    ["Bash", true],
    ["Read", true],
    ["Write", true],
    ["Edit", true],
    ["mcp__github__get_issue", true],
    ["Grep", false],
    ["Agent", false],
  ])("%s is a compact row: %s", (name, want) => expect(isCompactTool(name)).toBe(want));

  it("reads sub-agent calls", () => {
    const a = agentInfo(
      { description: "d", prompt: "p", subagent_type: "Explore" },
      { status: "completed", agentId: "ab6c78c740a0f90cc", totalTokens: 23677, content: [{ type: "text", text: "Report" }] },
      false,
    );
    expect(a).toMatchObject({ agentId: "ab6c78c740a0f90cc", agentType: "Explore", status: "done", totalTokens: 23677, report: "Report" });
    expect(agentInfo({}, "failed\nagentId: abc123", true)).toMatchObject({ agentId: "abc123", status: "failed" });
    expect(agentInfo({}, { status: "async_launched" }, false).status).toBe("unknown");
  });

  it("reads task-list calls", () => {
    expect(taskInfo({ subject: "S", description: "x" }, { task: { id: "27", subject: "S" } })).toEqual({ subject: "S", id: "27", status: "" });
    expect(taskInfo({ taskId: "35", status: "in_progress" }, {})).toEqual({ subject: "", id: "35", status: "in_progress" });
    expect(taskInfo({ task_id: 4 }, { statusChange: { from: "a", to: "completed" } })).toEqual({ subject: "", id: "4", status: "completed" });
  });

  it.each([
    ["     1\t# Sample app\n     2\tline two\n", { start: 1, code: "# Sample app\nline two" }],
    ["  41→a\n  42→\n  43→c", { start: 41, code: "a\n\nc" }],
    ["  1→a\n  3→b", null],
    ["plain text", null],
    ["", null],
  ])("numbered lines %j", (text, want) => expect(parseNumberedLines(text)).toEqual(want));
});
