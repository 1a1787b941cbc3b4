// Searching inside the messages from the Ctrl+K palette against the real
// program and its scan cache: a word said in one turn of a long session shows
// as a hit with its snippet, and choosing it opens the session at that turn.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { launchBrowser, newPage, screenshot, startApp, waitFor } from "../harness.mjs";

const ID = "5e55a0e2-0000-4000-8000-00000005ea4c";
const CWD = "/home/e2e/src/needle";
const TURNS = 400;
const TARGET = 345;
const WORD = "marmosetquill";

function writeTranscript(projects) {
  const dir = path.join(projects, CWD.replace(/[^A-Za-z0-9]/g, "-"));
  mkdirSync(dir, { recursive: true });
  const lines = [];
  let t = Date.parse("2026-04-01T09:00:00Z");
  const base = { cwd: CWD, sessionId: ID, version: "2.1.0", gitBranch: "main" };
  const rec = (r) => {
    t += 1000;
    lines.push(JSON.stringify({ ...r, uuid: `u-${lines.length}`, timestamp: new Date(t).toISOString(), ...base }));
  };
  for (let n = 1; n <= TURNS; n++) {
    rec({ type: "user", message: { role: "user", content: `turn ${n}: look at step ${n}` } });
    const text = n === TARGET ? `The ${WORD} module holds the answer for step ${n}.` : `Step ${n} looks fine.`;
    rec({
      type: "assistant",
      message: { model: "claude-sonnet-4-6", id: `msg_${n}`, role: "assistant", content: [{ type: "text", text }], usage: { input_tokens: 3, output_tokens: 9 } },
    });
  }
  writeFileSync(path.join(dir, `${ID}.jsonl`), lines.join("\n") + "\n");
}

describe("message search", () => {
  let app;
  let browser;
  let tmp;
  before(async () => {
    tmp = mkdtempSync(path.join(os.tmpdir(), "ll-e2e-search-"));
    const projects = path.join(tmp, "projects");
    writeTranscript(projects);
    app = await startApp({ projects });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
    if (tmp) rmSync(tmp, { recursive: true, force: true });
  });

  it("finds a word of one turn and opens the session at that turn", async () => {
    // The messages are indexed behind the first scan: wait until the server
    // says it is done, so the hit is there on the first ask.
    await waitFor(async () => {
      const r = await fetch(`${app.base}/api/search/content?q=${WORD}`);
      return r.ok && (await r.json()).indexing === false;
    }, "the message index");
    const page = await newPage(browser);
    await page.goto(app.base + "/");
    await page.getByRole("button", { name: "搜索会话" }).waitFor();
    await page.keyboard.press("Control+K");
    await page.getByRole("dialog", { name: "搜索会话" }).waitFor();
    await page.getByPlaceholder("搜索会话（标题、仓库、分支）…").fill(WORD.slice(0, 10));

    const hit = page.locator('.palette-hit[data-section="messages"]').first();
    await hit.waitFor();
    assert.equal(await page.locator(".palette-section").textContent(), "消息中");
    assert.equal(await hit.locator("mark").first().textContent(), WORD);
    assert.match(await hit.textContent(), new RegExp(`第 ${TARGET} 轮`));
    await screenshot(page, "search-messages");

    await hit.click();
    await page.waitForURL((u) => u.pathname === `/sessions/${ID}` && u.search === `?turn=${TARGET}`);
    const dividerTop = () =>
      page.evaluate((turn) => {
        const scroller = document.querySelector(".tl-scroll");
        const div = document.querySelector(`.tl-turn[data-turn="${turn}"]`);
        if (!scroller || !div) return null;
        const box = scroller.getBoundingClientRect();
        const top = div.getBoundingClientRect().top - box.top;
        return { top, visible: top >= -2 && top < box.height - 20 };
      }, TARGET);
    await waitFor(async () => (await dividerTop())?.visible, "the turn's divider in view");
    await screenshot(page, "search-landed");
    assert.deepEqual(page.errors, []);
  });
});
