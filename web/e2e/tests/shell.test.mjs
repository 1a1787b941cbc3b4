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
    await page.getByRole("navigation").waitFor();
    await screenshot(page, "shell");
    assert.deepEqual([...page.hosts], [new URL(app.base).host]);
    assert.deepEqual(page.errors, []);
  });
});
