import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { launchBrowser, newPage, screenshot, startApp } from "../harness.mjs";

const countLine = (page) => page.locator(".s-count");
const waitCount = (page, n) => countLine(page).filter({ hasText: new RegExp(`^${n} 个会话$`) }).waitFor();
const allCards = (page) => page.locator('.s-row[data-section="all"] .s-card');
const params = (page) => Object.fromEntries(new URL(page.url()).searchParams);

describe("session list", () => {
  let app;
  let browser;
  let sessions;
  before(async () => {
    app = await startApp({ corpus: { sessions: 30, projects: 4, targetMb: 3 } });
    browser = await launchBrowser();
    sessions = (await app.api("/api/sessions")).sessions;
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
  });

  it("lists every session, newest first, and reaches no other host", async () => {
    const page = await newPage(browser);
    await page.goto(app.base + "/");
    await waitCount(page, sessions.length);
    assert.equal(await allCards(page).first().getAttribute("data-session-id"), sessions[0].id);
    const first = allCards(page).first();
    assert.match(await first.locator(".s-tok").innerText(), / tok$/);
    assert.ok(!(await page.locator(".sessions-main").innerText()).includes("<synthetic>"));
    await screenshot(page, "sessions");
    assert.deepEqual([...page.hosts], [new URL(app.base).host]);
    assert.deepEqual(page.errors, []);
  });

  it("narrows by repository and branch through the URL, keeping other parameters", async () => {
    const { repos } = await app.api("/api/repos");
    const repo = repos.find((r) => r.branches.length > 1) ?? repos[0];
    const branch = repo.branches[0];
    const page = await newPage(browser);
    await page.goto(app.base + "/?sort=tokens");
    await waitCount(page, sessions.length);

    await page.locator(`.tree-pick[title="${repo.key}"]`).click();
    await waitCount(page, repo.sessionCount);
    assert.deepEqual(params(page), { sort: "tokens", repo: repo.key });

    await page.locator(".tree-branch", { hasText: branch.name }).first().click();
    await waitCount(page, branch.sessionCount);
    assert.deepEqual(params(page), { sort: "tokens", repo: repo.key, branch: branch.name });
    const q = new URLSearchParams({ sort: "tokens", repo: repo.key, branch: branch.name });
    const want = (await app.api(`/api/sessions?${q}`)).sessions.map((s) => s.id);
    const shown = await allCards(page).evaluateAll((els) => els.map((e) => e.dataset.sessionId));
    assert.deepEqual(shown, want.slice(0, shown.length));

    await page.locator(".tree-all").click();
    await waitCount(page, sessions.length);
    assert.deepEqual(params(page), { sort: "tokens" });
  });

  it("sorts from the menu and filters titles as they are typed", async () => {
    const page = await newPage(browser);
    await page.goto(app.base + "/");
    await waitCount(page, sessions.length);

    await page.getByRole("button", { name: "排序" }).click();
    await page.getByRole("option", { name: "Token 最多" }).click();
    const byTokens = (await app.api("/api/sessions?sort=tokens")).sessions;
    await page.waitForFunction((id) => document.querySelector('.s-row[data-section="all"] .s-card')?.getAttribute("data-session-id") === id, byTokens[0].id);
    assert.deepEqual(params(page), { sort: "tokens" });

    const word = sessions.map((s) => s.title.split(/\s+/).find((w) => /^[a-z]{4,}$/i.test(w))).find(Boolean);
    const filter = page.getByPlaceholder("搜索标题…");
    await filter.pressSequentially(word, { delay: 20 });
    const want = (await app.api(`/api/sessions?sort=tokens&q=${encodeURIComponent(word)}`)).total;
    await waitCount(page, want);
    assert.deepEqual(params(page), { sort: "tokens", q: word });

    await page.getByRole("button", { name: "排序" }).click();
    await page.getByRole("option", { name: "最近" }).click();
    await page.waitForFunction(() => !new URL(location.href).searchParams.has("sort"));
    assert.deepEqual(params(page), { q: word });
    assert.equal(await filter.inputValue(), word);
  });

  it("keeps a star across a reload and shows it under favourites", async () => {
    const page = await newPage(browser);
    await page.goto(app.base + "/");
    await waitCount(page, sessions.length);
    const id = sessions[2].id;
    const put = page.waitForResponse((r) => r.url().endsWith(`/api/sessions/${id}/annotation`) && r.request().method() === "PUT");
    await page.locator(`.s-row[data-section="all"] .s-card[data-session-id="${id}"]`).getByRole("button", { name: "加星标" }).click();
    assert.equal((await put).status(), 200);
    await page.locator(".s-section", { hasText: "收藏" }).waitFor();

    await page.reload();
    await waitCount(page, sessions.length);
    const fav = page.locator('.s-row[data-section="favourites"] .s-card');
    assert.deepEqual(await fav.evaluateAll((els) => els.map((e) => e.dataset.sessionId)), [id]);
    assert.equal(await fav.getByRole("button", { name: "取消星标" }).getAttribute("aria-pressed"), "true");
    assert.equal((await app.api("/api/annotations"))[id].starred, true);

    // Starred only: the one session, without a favourites section.
    await page.getByRole("button", { name: "仅星标" }).click();
    await waitCount(page, 1);
    assert.equal(await page.locator(".s-section").count(), 0);
  });

  it("opens a session from the Ctrl+K palette and gives focus back on Escape", async () => {
    const page = await newPage(browser);
    await page.goto(app.base + "/");
    await waitCount(page, sessions.length);

    const button = page.getByRole("button", { name: "搜索会话" });
    await button.focus();
    await page.keyboard.press("Control+K");
    const dialog = page.getByRole("dialog", { name: "搜索会话" });
    await dialog.waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await button.evaluate((b) => b === document.activeElement), true);

    const word = sessions[0].repoName;
    const { hits } = await app.api(`/api/search?q=${encodeURIComponent(word)}&limit=20`);
    assert.ok(hits.length > 1);
    await page.keyboard.press("Control+K");
    await page.getByPlaceholder("搜索会话（标题、仓库、分支）…").fill(word);
    await page.locator(".palette-hit").nth(hits.length - 1).waitFor();
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Enter");
    await page.waitForURL((u) => u.pathname.startsWith("/sessions/"));
    assert.equal(new URL(page.url()).pathname, `/sessions/${encodeURIComponent(hits[1].id)}`);
    assert.deepEqual([...page.hosts], [new URL(app.base).host]);
  });

  it("moves the tree into a drawer on narrow windows", async () => {
    const { repos } = await app.api("/api/repos");
    const page = await newPage(browser, { width: 800, height: 900 });
    await page.goto(app.base + "/");
    await waitCount(page, sessions.length);
    assert.equal(await page.locator(".tree-pane").count(), 0);

    const opener = page.getByRole("button", { name: "筛选范围" });
    await opener.click();
    const drawer = page.getByRole("dialog", { name: "筛选范围" });
    await drawer.waitFor();
    await screenshot(page, "sessions-drawer");
    await page.keyboard.press("Escape");
    await drawer.waitFor({ state: "detached" });
    assert.equal(await opener.evaluate((b) => b === document.activeElement), true);

    await opener.click();
    await drawer.locator(`.tree-pick[title="${repos[0].key}"]`).click();
    await drawer.waitFor({ state: "detached" });
    await waitCount(page, repos[0].sessionCount);
  });
});

describe("session list without sessions", () => {
  let app;
  let browser;
  let empty;
  before(async () => {
    empty = mkdtempSync(path.join(os.tmpdir(), "ll-empty-"));
    app = await startApp({ projects: empty });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
    rmSync(empty, { recursive: true, force: true });
  });

  it("says which folder the server reads and how to choose another", async () => {
    const page = await newPage(browser);
    await page.goto(app.base + "/");
    const box = page.locator(".s-empty");
    await box.waitFor();
    await box.locator(".s-empty-dir", { hasText: app.projectsDir }).waitFor();
    assert.match(await box.innerText(), /-dir/);
  });
});
