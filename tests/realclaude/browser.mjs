// The session page in Chromium against ledgerlight running the real `claude`
// program (started by browser.py, inside the private network namespace):
//
//   node browser.mjs BASE SESSION OUT_DIR PROMPT MARKER
//
// Opens the session's detail page, picks "全自动(危险)" in the composer's
// permission menu, sends PROMPT (which makes the fake model call a tool that
// prints MARKER) and checks what the page shows: the answer streamed into live
// rows, then the finished turn from the transcript in their place (one more
// turn, the tool's output, no live rows left). Screenshots go to OUT_DIR.
// Prints one JSON line with what it saw; exits non-zero on the first failure.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { launchBrowser, newPage } from "../../web/e2e/harness.mjs";

const [base, sid, outDir, prompt, marker] = process.argv.slice(2);
if (!marker) {
  console.error("usage: node browser.mjs BASE SESSION OUT_DIR PROMPT MARKER");
  process.exit(2);
}
// What the fake model API answers around its scripted tool call.
const firstAnswer = "I will run a command.";
const closingAnswer = "The command ran; its output is above.";
const turnMs = 120_000;

const timeline = '[data-testid="timeline"]';
const step = (msg) => console.log(`-- browser: ${msg}`);

mkdirSync(outDir, { recursive: true });
const shot = (page, name) => page.screenshot({ path: path.join(outDir, `${name}.png`) });

async function run(page) {
  await page.goto(`${base}/sessions/${sid}`);
  await page.waitForSelector('.dt-page[data-load-status="complete"]');
  const turnsBefore = Number(await page.getAttribute(".dt-page", "data-total-turns"));
  await page.locator(timeline).getByText("Say hello to the demo project.").first().waitFor();
  const box = page.getByRole("textbox", { name: "继续对话…（⌘/Ctrl + Enter 发送）" });
  await box.waitFor();
  step(`page shows the recorded session (${turnsBefore} turn(s))`);

  // The permission mode: the dangerous one, with its warning under the box.
  await page.getByRole("button", { name: "权限模式" }).click();
  await page.getByRole("option", { name: "全自动(危险)" }).click();
  assert.equal(await page.locator(".live-mode-label").innerText(), "全自动(危险)");
  await page.getByText("跳过所有权限确认，仅本地受信环境使用").waitFor();
  await shot(page, "browser-mode");
  step("permission mode 全自动(危险) chosen");

  // Everything the live rows show from now on, as the page draws it: the
  // answer must be seen there before the transcript takes its place.
  await page.evaluate((sel) => {
    const seen = [];
    window.__llLiveSeen = seen;
    // A streaming group is a header row marked is-live and one response row
    // whose last text ends in the caret.
    const take = () => {
      const caret = document.querySelector(`${sel} .live-caret`);
      const live = document.querySelector(`${sel} .tl-group.is-live`);
      if (!caret || !live) return;
      const text = (caret.closest(".tl-response")?.innerText ?? "").replace("▍", "").trim();
      const last = seen[seen.length - 1];
      if (text && (!last || last.text !== text)) seen.push({ text, at: performance.now() });
    };
    window.__llLiveObs = new MutationObserver(take);
    window.__llLiveObs.observe(document.body, { childList: true, subtree: true, characterData: true });
  }, timeline);

  await box.fill(prompt);
  await box.press("Control+Enter");
  assert.equal(await box.inputValue(), "");
  await page.getByText("回应中…").waitFor();
  step("message sent; the page shows 回应中…");

  // The first streamed text, while the reply still runs (best effort picture:
  // the transcript may replace the live rows at any moment).
  await page.waitForFunction(() => window.__llLiveSeen.length > 0, null, { timeout: turnMs, polling: 20 });
  await shot(page, "browser-streaming").catch(() => {});

  // The finished turn: the composer can send again, no live row is left, the
  // transcript's group holds the closing answer and the turn count grew.
  await page.getByRole("button", { name: "发送" }).waitFor({ timeout: turnMs });
  await page.waitForFunction(
    ({ sel, closing, before }) =>
      !document.querySelector(`${sel} .is-live, ${sel} .live-caret, ${sel} .ev-waiting`) &&
      document.querySelector(sel)?.innerText.includes(closing) &&
      Number(document.querySelector(".dt-page")?.getAttribute("data-total-turns")) > before,
    { sel: timeline, closing: closingAnswer, before: turnsBefore },
    { timeout: turnMs, polling: 100 },
  );
  const seen = await page.evaluate(() => {
    window.__llLiveObs.disconnect();
    return window.__llLiveSeen;
  });
  const streamed = seen.find((s) => s.text.includes(firstAnswer));
  assert.ok(streamed, `the live rows never showed ${JSON.stringify(firstAnswer)}: ${JSON.stringify(seen)}`);
  step(`live rows drew ${seen.length} state(s) of the answer, e.g. ${JSON.stringify(streamed.text.slice(0, 60))}`);

  const turnsAfter = Number(await page.getAttribute(".dt-page", "data-total-turns"));
  assert.equal(turnsAfter, turnsBefore + 1, "one more turn");
  await page.locator(timeline).locator(".tl-turn-title", { hasText: prompt }).first().waitFor();
  // The answers show once each: the live rows are gone, not kept beside the
  // transcript's group.
  const text = await page.locator(timeline).innerText();
  for (const s of [firstAnswer, closingAnswer]) {
    assert.equal(text.split(s).length - 1, 1, `${JSON.stringify(s)} once in the timeline:\n${text}`);
  }
  step(`turn finished: ${turnsBefore} -> ${turnsAfter} turns; live rows replaced by the transcript's group`);

  // The tool call from the transcript, unfolded in place: its real output.
  const tool = page.locator(timeline).locator(".tool-row-head", { hasText: "echo E2E_" }).first();
  await tool.click();
  const output = page.locator(timeline).locator(".ev-term-out", { hasText: marker }).first();
  await output.waitFor();
  assert.equal((await output.innerText()).trim(), marker);
  await shot(page, "browser-done");
  step(`the Bash call's output ${marker} shows in the timeline`);

  const hosts = [...page.hosts];
  assert.deepEqual(hosts, [new URL(base).host], "the page contacted only the server");
  assert.deepEqual(page.errors.map(String), []);
  return { turnsBefore, turnsAfter, liveStates: seen.length, partial: seen.some((s) => !s.text.includes(firstAnswer)) };
}

const browser = await launchBrowser();
let page;
let rc = 0;
try {
  page = await newPage(browser);
  page.setDefaultTimeout(30_000);
  const result = await run(page);
  console.log(JSON.stringify({ browser: "ok", ...result }));
} catch (e) {
  rc = 1;
  console.log(`FAIL: browser: ${e?.stack ?? e}`);
  if (page) {
    await shot(page, "browser-failure").catch(() => {});
    const text = await page
      .locator(timeline)
      .innerText({ timeout: 2000 })
      .catch(() => "(no timeline)");
    console.log(`== timeline text:\n${text.slice(-3000)}`);
  }
} finally {
  await browser.close();
}
process.exit(rc);
