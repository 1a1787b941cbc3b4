import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launchBrowser, newPage, screenshot, startApp } from "../harness.mjs";

describe("shell", () => {
  let app;
  let browser;
  before(async () => {
    app = await startApp({ corpus: { sessions: 12, projects: 3, targetMb: 2 } });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
  });

  it("serves the UI with its title and reaches no other host", async () => {
    const page = await newPage(browser);
    await page.goto(app.base + "/");
    assert.equal(await page.title(), "Ledgerlight");
    assert.equal(await page.getAttribute("html", "lang"), "zh");
    await page.getByRole("navigation").first().waitFor();
    await page.goto(app.base + "/dashboard");
    await page.waitForLoadState("networkidle");
    await screenshot(page, "shell");
    assert.deepEqual([...page.hosts], [new URL(app.base).host]);
    assert.deepEqual(page.errors, []);
  });

  it("cycles and keeps the theme", async () => {
    const page = await newPage(browser, { colorScheme: "dark" });
    await page.goto(app.base + "/");
    assert.match(await page.getAttribute("html", "class"), /theme-dark/);
    // system → light
    await page.getByRole("button", { name: /主题/ }).click();
    await page.waitForFunction(() => document.documentElement.classList.contains("theme-light"));
    assert.equal(await page.evaluate(() => localStorage.getItem("lgl-theme")), "light");
    await page.reload();
    assert.match(await page.getAttribute("html", "class"), /theme-light/);
    assert.match(await page.getAttribute("body", "class"), /theme-light/);
    // A theme parameter wins over the stored choice.
    await page.goto(app.base + "/?theme=dark");
    assert.match(await page.getAttribute("html", "class"), /theme-dark/);
  });

  it("chooses the language: parameter, then stored, then browser", async () => {
    const page = await newPage(browser, { locale: "en-US" });
    await page.goto(app.base + "/");
    await page.getByRole("link", { name: "Dashboard" }).waitFor();
    // The picker stores the choice and reloads.
    await page.getByRole("button", { name: "English" }).click();
    await page.getByRole("option", { name: "日本語" }).click();
    await page.waitForFunction(() => localStorage.getItem("lgl-lang") === "ja");
    await page.getByRole("link", { name: "ダッシュボード" }).waitFor();
    // A lang parameter wins and hides the picker.
    await page.goto(app.base + "/?lang=es-ES");
    await page.getByRole("link", { name: "Panel" }).or(page.getByRole("link", { name: /Panel/ })).first().waitFor();
    assert.equal(await page.getByRole("button", { name: "Español" }).count(), 0);
    // An unsupported value falls back to the stored one.
    await page.goto(app.base + "/?lang=fr");
    await page.getByRole("link", { name: "ダッシュボード" }).waitFor();
  });

  it("embedded mode hides rail and tree, takes host colours and posts host messages", async () => {
    const page = await newPage(browser);
    const telemetry = [];
    await page.route("**/api/telemetry", (route) => {
      telemetry.push(JSON.parse(route.request().postData() ?? "{}"));
      return route.fulfill({ status: 204 });
    });
    await page.addInitScript(() => {
      window.__hostMessages = [];
      window.addEventListener("message", (e) => {
        if (e.data && e.data.source === "lgl") window.__hostMessages.push(e.data);
      });
    });
    await page.goto(app.base + "/?embed=1&bg=%23101010");
    await page.waitForLoadState("networkidle");
    assert.equal(await page.locator("nav.rail").count(), 0);
    assert.equal(await page.locator("[data-repo-tree]").count(), 0);
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).getPropertyValue("--c-base").trim()), "#101010");
    await page.keyboard.press("Control+Shift+P");
    await page.keyboard.press("F5");
    // postMessage delivers on a later task.
    await page.waitForFunction(() => window.__hostMessages.some((m) => m.key === "F5"));
    const keys = await page.evaluate(() => window.__hostMessages.filter((m) => m.kind === "key"));
    assert.ok(keys.some((m) => m.key === "P" && m.ctrlKey && m.shiftKey), JSON.stringify(keys));
    assert.ok(keys.some((m) => m.key === "F5"));
    await screenshot(page, "embedded");
    await page.waitForTimeout(200);
    assert.ok(telemetry.some((e) => e.kind === "pageview" && e.url === "/sessions"), JSON.stringify(telemetry));
  });

  it("outside embedded mode sends no telemetry", async () => {
    const page = await newPage(browser);
    let sent = 0;
    page.on("request", (r) => {
      if (r.url().endsWith("/api/telemetry")) sent++;
    });
    await page.goto(app.base + "/");
    await page.waitForLoadState("networkidle");
    assert.equal(sent, 0);
  });
});
