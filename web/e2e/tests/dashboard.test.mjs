import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launchBrowser, newPage, screenshot, startApp } from "../harness.mjs";

// The figures as the page writes them (same rules as the UI's formatting).
const fmt = {
  tokens: (n) => (Math.abs(n) >= 1e6 ? `${(n / 1e6).toFixed(1)}M` : Math.abs(n) >= 1e3 ? `${(n / 1e3).toFixed(1)}k` : String(Math.round(n))),
  money: (v) => `$${v.toFixed(2)}`,
  count: (n) => Math.round(n).toLocaleString("en-US"),
  duration(ms) {
    if (ms <= 0) return "-";
    const s = Math.round(ms / 1000);
    const h = Math.floor(s / 3600);
    const m = Math.floor((s % 3600) / 60);
    return h > 0 ? `${h}h ${m}m` : m > 0 ? `${m}m ${s % 60}s` : `${s % 60}s`;
  },
};

// Legend entries: all of up to 7, else the first 6 and "~other".
function legend(entries) {
  const list = entries.filter((e) => e.tokens > 0);
  const total = list.reduce((s, e) => s + e.tokens, 0);
  const shown = list.length <= 7 ? list : [...list.slice(0, 6), { name: "~other", tokens: list.slice(6).reduce((s, e) => s + e.tokens, 0) }];
  return shown.map((e) => ({ name: e.name, tokens: e.tokens, share: `${((e.tokens / total) * 100).toFixed(1)}%` }));
}

const rankNames = (page) => page.locator(".dash-rank-row .dash-rank-name").allTextContents();

describe("dashboard", () => {
  let app;
  let browser;
  let stats;
  before(async () => {
    app = await startApp({ corpus: { sessions: 40, projects: 5, targetMb: 4, seed: "dash" } });
    browser = await launchBrowser();
    stats = await app.api("/api/dashboard");
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
  });

  it("shows the server's totals on the four cards", async () => {
    const page = await newPage(browser);
    await page.goto(app.base + "/dashboard");
    await page.locator(".dash-stat").first().waitFor();
    const card = (id) => page.locator(`.dash-stat[data-card="${id}"] .dash-stat-value`).textContent();
    const { totals } = stats;
    assert.equal(await card("sessions"), fmt.count(totals.sessions));
    assert.equal(await card("tokens"), fmt.tokens(totals.tokens));
    assert.equal(await card("cost"), fmt.money(totals.costUSD));
    assert.equal(await card("duration"), fmt.duration(totals.durationMs));
    assert.match(await page.locator(".dash-sub").textContent(), new RegExp(`^${totals.sessions} `));
    assert.equal(await page.locator(".dash-top-row").count(), stats.topSessions.length);
    if (stats.topSessions.length) assert.equal(await page.locator(".dash-top-cost").first().textContent(), fmt.money(stats.topSessions[0].costUSD));
    // 30 days of tokens, and one cell per day of the two months shown
    await page.locator('.dash-line svg[role="img"]').waitFor();
    const [y, m] = stats.heatmap.at(-1).date.split("-").map(Number);
    const days = new Date(y, m, 0).getDate() + new Date(y, m - 1, 0).getDate();
    assert.equal(await page.locator(".dash-heat-grid .dash-heat-cell:not(.is-blank)").count(), days);
    assert.deepEqual([...page.hosts], [new URL(app.base).host]);
    assert.deepEqual(page.errors, []);
  });

  it("lists models and repositories in the donut legends with their shares on hover", async () => {
    const page = await newPage(browser);
    await page.goto(app.base + "/dashboard");
    const [models, repos] = [page.locator(".dash-legend").nth(0), page.locator(".dash-legend").nth(1)];
    await models.waitFor();
    const wantModels = legend(stats.byModel.filter((x) => x.name !== "<synthetic>").map((x) => ({ ...x, name: x.name.replace(/^claude-/, "") })));
    const wantRepos = legend(stats.byRepo);
    assert.deepEqual(await models.locator(".dash-legend-name").allTextContents(), wantModels.map((x) => x.name));
    assert.deepEqual(await repos.locator(".dash-legend-name").allTextContents(), wantRepos.map((x) => x.name));
    const row = models.locator(".dash-legend-row").nth(1);
    await row.hover();
    assert.equal(await row.locator(".dash-legend-value").textContent(), `${fmt.tokens(wantModels[1].tokens)} · ${wantModels[1].share}`);
    assert.match(await page.locator(".dash-donut-centre").first().textContent(), new RegExp(wantModels[1].share.replace(".", "\\.")));
  });

  it("switches the cross-session lists with the tabs", async () => {
    const page = await newPage(browser);
    await page.goto(app.base + "/dashboard");
    const lists = {};
    for (const kind of ["commands", "files", "skills"]) lists[kind] = (await app.api(`/api/aggregate?kind=${kind}`)).items ?? [];
    const expectList = async (kind) => {
      const items = lists[kind];
      if (items.length === 0) {
        await page.locator(".dash-tabpanel .dash-empty", { hasText: "暂无数据" }).waitFor();
        return;
      }
      await page.locator(".dash-rank-row").first().waitFor();
      await page.waitForFunction((name) => document.querySelector(".dash-rank-row .dash-rank-name")?.textContent === name, items[0].name);
      assert.deepEqual(await rankNames(page), items.map((x) => x.name));
      assert.equal(await page.locator(".dash-rank-count").first().textContent(), `${items[0].count} 次`);
    };
    const selected = () => page.locator('[role="tab"][aria-selected="true"]').textContent();

    assert.equal(await selected(), "最常命令");
    await expectList("commands");
    await page.getByRole("tab", { name: "最多被改文件" }).click();
    assert.equal(await selected(), "最多被改文件");
    await expectList("files");
    await page.keyboard.press("ArrowRight");
    assert.equal(await selected(), "最常用 Skill");
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "最常用 Skill");
    await expectList("skills");
    await page.keyboard.press("ArrowRight");
    assert.equal(await selected(), "最常命令");
    await expectList("commands");
  });

  for (const [theme, width] of [
    ["dark", 1440],
    ["light", 1440],
    ["dark", 800],
    ["light", 800],
  ]) {
    it(`renders in the ${theme} theme at ${width} px`, async () => {
      const page = await newPage(browser, { width, height: 900 });
      await page.goto(`${app.base}/dashboard?theme=${theme}`);
      await page.locator(".dash-rank-row, .dash-tabpanel .dash-empty").first().waitFor();
      assert.ok(await page.evaluate((t) => document.documentElement.classList.contains(`theme-${t}`), theme));
      // four cards a row when wide, two when narrow
      const tops = await page.locator(".dash-stat").evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().top)));
      assert.equal(new Set(tops).size, width >= 1200 ? 1 : 2);
      await screenshot(page, `dashboard-${theme}-${width}`);
      assert.deepEqual(page.errors, []);
    });
  }
});
