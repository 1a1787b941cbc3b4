// Continuing a session from the detail page, against the real program and the
// project's stand-in for `claude` (tests/conversation/fake_claude.py).
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { launchBrowser, newPage, repoRoot, screenshot, startApp, writeSession } from "../harness.mjs";

const fakeClaude = path.join(repoRoot, "tests/conversation/fake_claude.py");

// The stand-in answers at once and streams its deltas without opening a text
// block. This wrapper runs it as `claude` and paces its output like the real
// program: a text block opens before a message's first delta and closes
// before the assistant record, each delta comes after a pause, and an
// interrupted turn ends the program. The stand-in records each turn in a side
// file, which reaches the session's transcript when the paced output reports
// the turn over (not earlier, or the page could read the answer before it
// streamed).
const pacer = String.raw`#!/usr/bin/python3
import glob, json, os, signal, subprocess, sys, tempfile, time

signal.signal(signal.SIGINT, signal.SIG_IGN)
pause = float(os.environ.get("LL_FAKE_PAUSE", "1"))
args = sys.argv[1:]
env = dict(os.environ)
transcript = None
fd, side = tempfile.mkstemp(suffix=".jsonl")
os.close(fd)
if "--resume" in args:
    sid = args[args.index("--resume") + 1]
    hits = glob.glob(os.path.join(os.environ["LL_FAKE_PROJECTS"], "*", sid + ".jsonl"))
    if hits:
        transcript = hits[0]
        env["FAKE_CLAUDE_TRANSCRIPT"] = side
copied = 0

def record_turn():
    global copied
    with open(side, "rb") as f:
        f.seek(copied)
        data = f.read()
    if data and transcript:
        with open(transcript, "ab") as f:
            f.write(data)
    copied += len(data)

child = subprocess.Popen([sys.executable, os.environ["LL_FAKE_CLAUDE"]] + args, stdout=subprocess.PIPE, env=env,
                         preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))

def out(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()

def block(kind):
    ev = {"type": kind, "index": 0}
    if kind == "content_block_start":
        ev["content_block"] = {"type": "text", "text": ""}
    return json.dumps({"type": "stream_event", "event": ev})

open_block = False
for raw in child.stdout:
    line = raw.decode("utf-8", "replace").strip()
    if not line:
        continue
    try:
        o = json.loads(line)
    except ValueError:
        out(line)
        continue
    ev = o.get("event") if o.get("type") == "stream_event" and isinstance(o.get("event"), dict) else {}
    if ev.get("type") == "message_start":
        open_block = False
    if ev.get("type") == "content_block_delta":
        time.sleep(pause)
        if not open_block:
            out(block("content_block_start"))
            open_block = True
    if o.get("type") == "assistant" and open_block:
        out(block("content_block_stop"))
        open_block = False
    if o.get("type") == "result":
        record_turn()
    out(line)
    if o.get("type") == "system" and o.get("subtype") == "interrupted":
        child.kill()
        break
child.wait()
os.unlink(side)
`;


const sessions = {
  stream: "0a000000-0000-4000-8000-000000000001",
  interrupt: "0a000000-0000-4000-8000-000000000002",
  refused: "0a000000-0000-4000-8000-000000000003",
  reconnect: "0a000000-0000-4000-8000-000000000004",
};

const timeline = '[data-testid="timeline"]';

describe("live conversation", () => {
  let app;
  let browser;
  let tmp;
  const cwdOf = (name) => path.join(tmp, "work", name);

  before(async () => {
    tmp = mkdtempSync(path.join(os.tmpdir(), "ll-live-"));
    const projects = path.join(tmp, "projects");
    for (const [name, sid] of Object.entries(sessions)) {
      mkdirSync(cwdOf(name), { recursive: true });
      writeSession(projects, sid, cwdOf(name));
    }
    const bin = path.join(tmp, "bin");
    mkdirSync(bin);
    writeFileSync(path.join(tmp, "pacer.py"), pacer);
    writeFileSync(path.join(bin, "claude"), `#!/bin/sh\nexec /usr/bin/python3 ${JSON.stringify(path.join(tmp, "pacer.py"))} "$@"\n`);
    chmodSync(path.join(bin, "claude"), 0o755);
    app = await startApp({
      projects,
      env: {
        PATH: `${bin}:${process.env.PATH}`,
        LL_FAKE_CLAUDE: fakeClaude,
        LL_FAKE_PROJECTS: projects,
        LL_FAKE_PAUSE: "1.5",
      },
    });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
    if (tmp) rmSync(tmp, { recursive: true, force: true });
  });

  async function open(sid, opts) {
    const page = await newPage(browser, opts);
    await page.goto(`${app.base}/sessions/${sid}`);
    await page.locator(timeline).getByText("It is a small sample app.").waitFor();
    const box = page.getByRole("textbox", { name: "继续对话…（⌘/Ctrl + Enter 发送）" });
    await box.waitFor();
    return { page, box };
  }

  it("streams the answer, then shows the recorded turn exactly as a reload does", async () => {
    const { page, box } = await open(sessions.stream);
    await box.fill("  hello there  ");
    await box.press("Control+Enter");
    assert.equal(await box.inputValue(), "");
    // Part of the answer while the reply still runs.
    await page.locator(timeline).getByText("echo: he", { exact: false }).waitFor();
    assert.equal(await page.getByText("回应中…").isVisible(), true);
    assert.equal(await page.locator(timeline).getByText("echo: hello there").count(), 0);
    await screenshot(page, "live-streaming");

    await page.getByRole("button", { name: "发送" }).waitFor();
    await page.locator(timeline).getByText("echo: hello there").waitFor();
    await page.waitForFunction((sel) => !document.querySelector(`${sel} .live-caret, ${sel} .ev-waiting`), timeline);
    await page.waitForTimeout(500);
    const live = await page.locator(timeline).innerText();
    assert.equal(live.split("echo: hello there").length - 1, 1, live);
    await screenshot(page, "live-done");

    // The same session opened afresh (a page of its own, without the first
    // one's cache) shows the same timeline.
    const { page: again } = await open(sessions.stream);
    await again.locator(timeline).getByText("echo: hello there").waitFor();
    await again.waitForTimeout(500);
    assert.equal(await again.locator(timeline).innerText(), live);
    assert.deepEqual(page.errors, []);
    assert.deepEqual(again.errors, []);
    await page.context().close();
    await again.context().close();
  });

  it("keeps a long answer in view while it streams", async () => {
    const { page, box } = await open(sessions.stream);
    const paragraphs = Array.from({ length: 40 }, (_, i) => `Paragraph ${i + 1} of a long message.`);
    await box.fill(paragraphs.join("\n\n"));
    await box.press("Control+Enter");
    const atEnd = () =>
      page.evaluate((sel) => {
        const el = document.querySelector(sel);
        return el.scrollHeight - el.scrollTop - el.clientHeight <= 2;
      }, timeline);
    // The first half of the echo streams in before the reply ends.
    await page.locator(`${timeline} .live-caret`).waitFor();
    await page.waitForTimeout(300);
    assert.equal(await atEnd(), true, "the streaming answer is followed");
    await page.getByRole("button", { name: "发送" }).waitFor();
    await page.locator(timeline).getByText("Paragraph 40 of a long message.").nth(1).waitFor();
    await page.waitForTimeout(500);
    assert.equal(await atEnd(), true, "the recorded turn is followed");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("interrupts a long reply", async () => {
    const { page, box } = await open(sessions.interrupt, { colorScheme: "light", width: 800 });
    await box.fill("HANG");
    await page.getByRole("button", { name: "发送" }).click();
    await page.locator(timeline).getByText("thinking about it").waitFor();
    await screenshot(page, "live-hang");
    await page.getByRole("button", { name: "中断" }).click();
    // The program gives the turn up and ends; the composer can send again.
    await page.getByRole("button", { name: "发送" }).waitFor();
    const dump = path.join(app.dataDir, "conversations", sessions.interrupt, "output.jsonl");
    assert.ok(existsSync(dump));
    assert.match(readFileSync(dump, "utf8"), /\\"subtype\\":\\"interrupted\\"/);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("shows why a send was refused when the working folder is gone", async () => {
    const { page, box } = await open(sessions.refused);
    rmSync(cwdOf("refused"), { recursive: true, force: true });
    await box.fill("hi");
    await box.press("Control+Enter");
    const alert = page.getByRole("alert");
    await alert.waitFor();
    assert.equal(await alert.innerText(), `workspace not on this machine: ${cwdOf("refused")}`);
    assert.equal(await box.inputValue(), "");
    assert.equal(await page.getByRole("button", { name: "发送" }).isVisible(), true);
    await screenshot(page, "live-refused");

    // Opened again, the page says why it offers no composer.
    const again = await newPage(browser);
    await again.goto(`${app.base}/sessions/${sessions.refused}`);
    await again.getByRole("note").getByText(cwdOf("refused")).waitFor();
    assert.equal(await again.getByRole("textbox").count(), 0);
    await screenshot(again, "live-unavailable");
    await page.context().close();
    await again.context().close();
  });

  it("reconnects its socket after the server restarts", async () => {
    const { page, box } = await open(sessions.reconnect);
    const sockets = [];
    page.on("websocket", (ws) => {
      if (ws.url().endsWith(`/api/sessions/${sessions.reconnect}/ws`)) sockets.push(ws);
    });
    await app.restart(300);
    // The first retry comes a second after the drop; later ones back off.
    const deadline = Date.now() + 20_000;
    while (sockets.length === 0 && Date.now() < deadline) await page.waitForTimeout(200);
    assert.ok(sockets.length > 0, "no new socket");
    await page.locator(timeline).getByText("It is a small sample app.").waitFor();
    await box.fill("again");
    await box.press("Control+Enter");
    await page.locator(timeline).getByText("echo: again").waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "发送" }).waitFor();
    assert.ok(sockets.some((ws) => !ws.isClosed()));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
