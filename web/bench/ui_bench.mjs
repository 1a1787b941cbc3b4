// UI benchmark: the real program on a generated corpus, driven in headless
// Chromium. Prints one JSON line per measure group.
//   node bench/ui_bench.mjs BINARY [--sessions 10000] [--big-mb 200] [--keep DIR]
// Corpora are generated once into DIR (default a folder under the system's
// temporary folder) and reused by later runs.
import { existsSync, mkdirSync, readdirSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { gzipSync } from "node:zlib";
import { appendLines, generateCorpus, launchBrowser, newPage, startApp } from "../e2e/harness.mjs";

const argv = process.argv.slice(2);
const bin = argv[0];
if (!bin) {
  console.error("usage: node bench/ui_bench.mjs BINARY [--sessions N] [--big-mb MB] [--dir DIR] [--only list|detail|live]");
  process.exit(2);
}
process.env.LL_BINARY = path.resolve(bin);
const opt = (name, def) => {
  const i = argv.indexOf(`--${name}`);
  return i >= 0 ? argv[i + 1] : def;
};
const sessions = Number(opt("sessions", "10000"));
const bigMb = Number(opt("big-mb", "200"));
const only = opt("only", "");
const root = opt("dir", path.join(os.tmpdir(), "ll-ui-bench"));
mkdirSync(root, { recursive: true });

function corpus(name, o) {
  const dir = path.join(root, name);
  if (!existsSync(dir)) {
    console.error(`generating ${dir} …`);
    generateCorpus(dir, o);
  }
  return dir;
}

const now = () => performance.now();
const ms = (x) => Math.round(x);

// Longest main-thread task (ms) while fn runs, from the page's long-task entries.
async function longestTask(page, fn) {
  await page.evaluate(() => {
    window.__llTasks = [];
    window.__llObs?.disconnect();
    window.__llObs = new PerformanceObserver((l) => {
      for (const e of l.getEntries()) window.__llTasks.push(e.duration);
    });
    window.__llObs.observe({ type: "longtask", buffered: false });
  });
  await fn();
  await page.waitForTimeout(300);
  return page.evaluate(() => {
    window.__llObs.disconnect();
    return { longest: Math.max(0, ...window.__llTasks), count: window.__llTasks.length };
  });
}

// Scrolls the element matching sel from top to bottom in steps of a screen.
async function scrollThrough(page, sel, stepDelay = 16) {
  await page.evaluate(
    async ({ sel, stepDelay }) => {
      const el = document.querySelector(sel);
      if (!el) throw new Error(`no ${sel}`);
      let last = -1;
      while (el.scrollTop !== last) {
        last = el.scrollTop;
        el.scrollTop += el.clientHeight * 0.9;
        await new Promise((r) => setTimeout(r, stepDelay));
        await new Promise((r) => requestAnimationFrame(() => r()));
      }
    },
    { sel, stepDelay },
  );
}

async function initialAssets(base) {
  const html = await (await fetch(base + "/")).text();
  const urls = [...html.matchAll(/(?:src|href)="(\/assets\/[^"]+\.(?:js|css))"/g)].map((m) => m[1]);
  let js = 0;
  let css = 0;
  for (const u of urls) {
    const body = Buffer.from(await (await fetch(base + u)).arrayBuffer());
    const gz = gzipSync(body, { level: 6 }).length;
    if (u.endsWith(".js")) js += gz;
    else css += gz;
  }
  return { initialJsGzipKB: +(js / 1024).toFixed(1), initialCssGzipKB: +(css / 1024).toFixed(1), files: urls.length };
}

async function benchList(browser) {
  const dir = corpus(`list-${sessions}`, { sessions, projects: 40, targetMb: Math.max(50, sessions * 0.03), seed: "ui-bench" });
  const app = await startApp({ projects: dir });
  try {
    const out = { sessions, ...(await initialAssets(app.base)) };
    const page = await newPage(browser);
    // Warm the server's kept list once, as a second visit would find it.
    await app.api("/api/sessions", { headers: { "Accept-Encoding": "gzip" } });
    await app.api("/api/dashboard");
    let t0 = now();
    await page.goto(app.base + "/", { waitUntil: "commit" });
    await page.waitForSelector("[data-session-id]");
    out.firstCardMs = ms(now() - t0);
    const scroll = await longestTask(page, () => scrollThrough(page, "[data-list-scroll]"));
    out.listScrollLongestTaskMs = ms(scroll.longest);
    out.listScrollLongTasks = scroll.count;
    t0 = now();
    await page.goto(app.base + "/dashboard", { waitUntil: "commit" });
    await page.waitForSelector('[data-chart="line"] path');
    out.dashboardMs = ms(now() - t0);
    console.log(JSON.stringify({ bench: "list", ...out }));
  } finally {
    await app.stop({ keep: true });
  }
}

function biggestTranscript(dir) {
  let best = null;
  for (const p of readdirSync(dir)) {
    const sub = path.join(dir, p);
    if (!statSync(sub).isDirectory()) continue;
    for (const f of readdirSync(sub)) {
      if (!f.endsWith(".jsonl")) continue;
      const full = path.join(sub, f);
      const size = statSync(full).size;
      if (!best || size > best.size) best = { file: full, id: f.slice(0, -6), size };
    }
  }
  return best;
}

async function benchDetail(browser) {
  const dir = corpus(`big-${bigMb}`, { sessions: 1, projects: 1, targetMb: 1, bigSessionMb: bigMb, hostile: false, seed: "ui-bench-big" });
  const big = biggestTranscript(dir);
  const app = await startApp({ projects: dir });
  try {
    const page = await newPage(browser);
    let received = 0;
    page.on("response", async (r) => {
      if (r.url().includes(`/api/sessions/${big.id}?`)) {
        try {
          received += (await r.body()).length;
        } catch {
          // aborted
        }
      }
    });
    const out = { transcriptMB: +(big.size / 1e6).toFixed(1) };
    const t0 = now();
    await page.goto(`${app.base}/sessions/${encodeURIComponent(big.id)}`, { waitUntil: "commit" });
    await page.waitForSelector("[data-turn-row]");
    out.firstTurnMs = ms(now() - t0);
    await page.waitForSelector('[data-load-status="complete"]', { timeout: 120_000 });
    out.completeMs = ms(now() - t0);
    const scroll = await longestTask(page, () => scrollThrough(page, '[data-testid="timeline"]', 8));
    out.scrollLongestTaskMs = ms(scroll.longest);
    out.scrollLongTasks = scroll.count;
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("HeapProfiler.collectGarbage");
    const heap = await cdp.send("Runtime.getHeapUsage");
    out.heapMB = +(heap.usedSize / 1e6).toFixed(1);
    out.jsonReceivedMB = +(received / 1e6).toFixed(1);
    out.heapOverJson = +(heap.usedSize / Math.max(1, received)).toFixed(2);
    // Growth: append 20 lines and wait until the page has read them.
    const before = await page.getAttribute("[data-load-status]", "data-groups");
    const g0 = now();
    appendLines(big.file, 20);
    await page.waitForFunction(
      (b) => document.querySelector("[data-load-status]")?.getAttribute("data-groups") !== b,
      before,
      { timeout: 30_000, polling: 50 },
    );
    out.growthDrawnMs = ms(now() - g0);
    console.log(JSON.stringify({ bench: "detail", ...out }));
  } finally {
    await app.stop({ keep: true });
  }
}

const browser = await launchBrowser();
try {
  if (!only || only === "list") await benchList(browser);
  if (!only || only === "detail") await benchDetail(browser);
} finally {
  await browser.close();
}
