// The session detail view against the real program: a long session reached
// through the outline, group collapse, a group's diff, export, renaming, a
// transcript that grows while the page is open, and a sub-agent page.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { appendLines, generateCorpus, launchBrowser, newPage, screenshot, startApp, waitFor } from "../harness.mjs";

const LONG_ID = "5e55a0e2-0000-4000-8000-00000000c0de";
const GROW_ID = "5e55a0e2-0000-4000-8000-0000000061f7";
const TURNS = 3000;
const CWD = "/home/e2e/src/longrun";

// A transcript of `turns` short turns; every 50th turn edits a file, so its
// group has code changes.
function writeTranscript(file, id, turns) {
  const lines = [];
  let parent = null;
  let t = Date.parse("2026-03-01T09:00:00Z");
  const base = { isSidechain: false, userType: "external", cwd: CWD, sessionId: id, version: "2.1.0", gitBranch: "main" };
  const rec = (r) => {
    const uuid = `u-${id.slice(-4)}-${lines.length}`;
    t += 1500;
    lines.push(JSON.stringify({ parentUuid: parent, ...r, uuid, timestamp: new Date(t).toISOString(), ...base }));
    parent = uuid;
  };
  const usage = (n) => ({ input_tokens: 3, cache_creation_input_tokens: 200 + n, cache_read_input_tokens: 1000 + 10 * n, output_tokens: 40 });
  for (let n = 1; n <= turns; n++) {
    rec({ type: "user", message: { role: "user", content: `turn ${n}: please check step ${n}` } });
    if (n % 50 === 1) {
      const file = `${CWD}/src/step${n}.ts`;
      rec({
        type: "assistant",
        message: {
          model: "claude-sonnet-4-6",
          id: `msg_e${n}`,
          type: "message",
          role: "assistant",
          content: [{ type: "tool_use", id: `toolu_e${n}`, name: "Edit", input: { file_path: file, old_string: "let a = 1;", new_string: "let a = 2;\nlet b = 3;" } }],
          stop_reason: "tool_use",
          usage: usage(n),
        },
      });
      rec({
        type: "user",
        message: { role: "user", content: [{ type: "tool_result", tool_use_id: `toolu_e${n}`, content: `The file ${file} has been updated.` }] },
        toolUseResult: {
          filePath: file,
          oldString: "let a = 1;",
          newString: "let a = 2;\nlet b = 3;",
          originalFile: "// head\nlet a = 1;\n// tail\n",
          structuredPatch: [{ oldStart: 1, oldLines: 3, newStart: 1, newLines: 4, lines: [" // head", "-let a = 1;", "+let a = 2;", "+let b = 3;", " // tail"] }],
          userModified: false,
          replaceAll: false,
        },
      });
    }
    rec({
      type: "assistant",
      message: {
        model: "claude-sonnet-4-6",
        id: `msg_${n}`,
        type: "message",
        role: "assistant",
        content: [{ type: "text", text: `Step ${n} looks fine.` }],
        stop_reason: "end_turn",
        usage: usage(n),
      },
    });
  }
  writeFileSync(file, lines.join("\n") + "\n");
}

// The outline is virtualised: scroll it until the turn's entry is drawn.
async function outlineItem(page, n) {
  const item = page.locator(".dt-ol-item", { hasText: `turn ${n}:` });
  for (let i = 0; i < 200 && (await item.count()) === 0; i++) {
    await page.locator(".dt-ol-scroll").evaluate((el) => (el.scrollTop += el.clientHeight * 0.8));
    await page.waitForTimeout(50);
  }
  return item;
}

const outlineCount = async (page) => {
  const txt = (await page.locator(".dt-ol-header").textContent()) ?? "";
  const m = /(\d+)/.exec(txt);
  return m ? Number(m[1]) : -1;
};

describe("session detail", () => {
  let app;
  let browser;
  let projects;
  before(async () => {
    projects = path.join(mkdtempSync(path.join(os.tmpdir(), "ll-detail-")), "projects");
    generateCorpus(projects, { sessions: 14, projects: 3, targetMb: 2, hostile: false, seed: "detail" });
    const dir = path.join(projects, "-home-e2e-src-longrun");
    mkdirSync(dir, { recursive: true });
    writeTranscript(path.join(dir, `${LONG_ID}.jsonl`), LONG_ID, TURNS);
    writeTranscript(path.join(dir, `${GROW_ID}.jsonl`), GROW_ID, 3);
    app = await startApp({ projects });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
    if (projects) rmSync(path.dirname(projects), { recursive: true, force: true });
  });

  it("opens a long session and reaches its last turn through the outline", async () => {
    const page = await newPage(browser);
    await page.goto(`${app.base}/sessions/${LONG_ID}`);
    await page.locator(".dt-header").waitFor();
    await waitFor(async () => (await outlineCount(page)) === TURNS, "all turns in the outline");
    const outline = page.locator(".dt-ol-scroll");
    await outline.evaluate((el) => (el.scrollTop = el.scrollHeight));
    // Where a turn's divider sits relative to the top of the timeline.
    const dividerTop = (n) =>
      page.evaluate((turn) => {
        const scroller = document.querySelector(".tl-scroll");
        const div = document.querySelector(`.tl-turn[data-turn="${turn}"]`);
        if (!scroller || !div) return null;
        const box = scroller.getBoundingClientRect();
        const top = div.getBoundingClientRect().top - box.top;
        return { top, visible: top >= -2 && top < box.height - 20 };
      }, n);
    const last = page.locator(".dt-ol-item", { hasText: `turn ${TURNS}:` });
    await last.click();
    await waitFor(async () => (await dividerTop(TURNS))?.visible, "the last turn in view");
    await waitFor(async () => (await last.getAttribute("aria-current")) === "true", "the last turn current in the outline");
    // A turn with enough below it lands with its divider at the top.
    const near = TURNS - 10;
    await page.locator(".dt-ol-item", { hasText: `turn ${near}:` }).click();
    await waitFor(async () => {
      const d = await dividerTop(near);
      return d && Math.abs(d.top) < 30;
    }, "the divider of the jumped-to turn at the top");
    await page.waitForTimeout(1200);
    assert.equal(await page.locator(".dt-ol-item", { hasText: `turn ${near}:` }).getAttribute("aria-current"), "true");
    await screenshot(page, "detail-last-turn");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("collapses and expands a group", async () => {
    const page = await newPage(browser);
    await page.goto(`${app.base}/sessions/${LONG_ID}`);
    const group = page.locator(".tl-item-group").first();
    await group.waitFor();
    const key = await group.getAttribute("data-key");
    const gi = key.slice(1);
    const responses = page.locator(`.tl-item[data-key^="r${gi}-"]`);
    assert.ok((await responses.count()) > 0);
    await group.getByRole("button", { name: "折叠" }).click();
    await waitFor(async () => (await responses.count()) === 0, "responses hidden");
    await group.getByRole("button", { name: "展开" }).click();
    await waitFor(async () => (await responses.count()) > 0, "responses back");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("opens a group's code changes in the side panel, holding the scroll position", async (t) => {
    const page = await newPage(browser);
    await page.goto(`${app.base}/sessions/${LONG_ID}`);
    await page.locator(".tl-item-group").first().waitFor();
    if ((await page.getByRole("button", { name: /查看本组代码变更/ }).count()) === 0) {
      t.skip("no code changes are built yet");
      await page.context().close();
      return;
    }
    // Turn 51 edits a file; bring it to the top, away from the list's start.
    await (await outlineItem(page, 51)).click();
    const btn = page.locator('.tl-item:has(.tl-turn[data-turn="51"]) ~ .tl-item-group').first().getByRole("button", { name: /查看本组代码变更/ });
    await btn.waitFor();
    await page.waitForTimeout(1000);
    const firstVisible = () =>
      page.evaluate(() => {
        const sc = document.querySelector(".tl-scroll");
        const top = sc.getBoundingClientRect().top;
        const items = [...document.querySelectorAll(".tl-item")].sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top);
        const it = items.find((el) => el.getBoundingClientRect().bottom > top + 1);
        return it ? { key: it.dataset.key, offset: Math.round(top - it.getBoundingClientRect().top) } : null;
      });
    const before = await firstVisible();
    await btn.click();
    const panel = page.locator(".dt-side");
    await panel.waitFor();
    await panel.getByRole("tab").first().waitFor();
    await waitFor(async () => ((await panel.textContent()) ?? "").includes("step51.ts"), "the changed file in the panel");
    await page.waitForTimeout(800);
    const after = await firstVisible();
    assert.equal(after?.key, before?.key, "the first visible row stays when the timeline narrows");
    await screenshot(page, "detail-diff");
    await panel.getByRole("button", { name: "关闭全部" }).click();
    await panel.waitFor({ state: "detached" });

    // Narrow: the panel lies over the timeline and Escape puts it away.
    await page.setViewportSize({ width: 800, height: 900 });
    await page.waitForTimeout(500);
    await btn.scrollIntoViewIfNeeded();
    await btn.click();
    await panel.waitFor();
    assert.match((await panel.getAttribute("class")) ?? "", /is-overlay/);
    await page.keyboard.press("Escape");
    await panel.waitFor({ state: "detached" });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("exports Markdown and JSON exactly as the server writes them", async () => {
    const page = await newPage(browser);
    await page.goto(`${app.base}/sessions/${GROW_ID}`);
    await page.locator(".dt-header").waitFor();
    for (const [format, label] of [
      ["md", "导出 .md"],
      ["json", "导出 .json"],
    ]) {
      await page.getByRole("button", { name: "导出会话" }).click();
      const [download] = await Promise.all([page.waitForEvent("download"), page.getByRole("option", { name: label }).click()]);
      const file = await download.path();
      const got = readFileSync(file);
      const want = Buffer.from(await (await fetch(`${app.base}/api/sessions/${GROW_ID}/export?format=${format}`)).arrayBuffer());
      assert.ok(got.length > 0);
      assert.ok(got.equals(want), `${format} download differs from the export endpoint`);
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("renames the session and shows the new title in the list", async () => {
    const page = await newPage(browser);
    const title = `Renamed ${Date.now()}`;
    await page.goto(`${app.base}/sessions/${GROW_ID}`);
    await page.getByRole("button", { name: "编辑标题" }).click();
    const box = page.getByRole("textbox", { name: "编辑标题" });
    await box.fill(`  ${title}  `);
    await box.press("Enter");
    await page.locator(".dt-title-text", { hasText: title }).waitFor();
    // The page shows the title as soon as it is typed; the server's rescan
    // may still be running under load.
    let renamed = false;
    for (let i = 0; i < 150 && !renamed; i++) {
      const list = await app.api("/api/sessions");
      renamed = list.sessions.some((s) => s.id === GROW_ID && s.title === title);
      if (!renamed) await new Promise((r) => setTimeout(r, 100));
    }
    assert.ok(renamed, "the list shows the new title");
    await page.getByRole("link", { name: "全部会话" }).click();
    await page.getByText(title).first().waitFor({ timeout: 15_000 });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("follows a transcript that grows while the page is open", async () => {
    const page = await newPage(browser);
    await page.goto(`${app.base}/sessions/${GROW_ID}`);
    await page.locator(".dt-header").waitFor();
    const before = await waitFor(async () => {
      const n = await outlineCount(page);
      return n > 0 ? n : 0;
    }, "the first turns");
    const file = path.join(projects, "-home-e2e-src-longrun", `${GROW_ID}.jsonl`);
    appendLines(file, 20);
    const slice = await app.api(`/api/sessions/${GROW_ID}?fromLine=1&fromByte=0&maxLines=100000`);
    assert.ok(slice.totalTurns > before, "the appended lines hold a new turn");
    await waitFor(async () => (await outlineCount(page)) === slice.totalTurns, "the new turn without a reload", 20_000);
    await screenshot(page, "detail-grown");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("opens a sub-agent page", async (t) => {
    const list = await app.api("/api/sessions");
    let target = null;
    for (const s of list.sessions.filter((x) => x.subagentCount > 0)) {
      const dir = path.join(projects, s.repoKey, s.id, "subagents");
      if (!existsSync(dir)) continue;
      const f = readdirSync(dir).find((n) => /^agent-.+\.jsonl$/.test(n));
      if (f) {
        target = { id: s.id, agentId: f.slice("agent-".length, -".jsonl".length) };
        break;
      }
    }
    if (!target) {
      t.skip("the corpus has no sub-agent transcript");
      return;
    }
    const page = await newPage(browser);
    await page.goto(`${app.base}/sessions/${target.id}/agents/${target.agentId}?type=test-runner&name=Checker`);
    await page.getByRole("link", { name: "父会话" }).waitFor();
    await page.locator(".dt-agent-type", { hasText: "test-runner" }).waitFor();
    await page.locator(".dt-title-text", { hasText: "Checker" }).waitFor();
    await page.locator(".tl-item, .state-msg").first().waitFor();
    const prompt = page.getByRole("button", { name: "查看 Prompt" });
    if ((await prompt.count()) > 0) {
      await prompt.click();
      await page.getByRole("dialog", { name: "查看 Prompt" }).waitFor();
      await page.keyboard.press("Escape");
    }
    await screenshot(page, "detail-agent");
    await page.getByRole("link", { name: "父会话" }).click();
    await page.locator(".dt-header .dt-title-text").waitFor();
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
