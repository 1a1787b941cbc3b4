// UI benchmark: the real program on a generated corpus, driven in headless
// Chromium. Prints one JSON line per measure group.
//   node bench/ui_bench.mjs BINARY [--sessions 10000] [--big-mb 200] [--dir DIR]
//                          [--only list|detail|live] [--rounds 3] [--deltas 2000] [--pace-ms 3]
// Corpora are generated once into DIR (default a folder under the system's
// temporary folder) and reused by later runs.
import { appendFileSync, chmodSync, closeSync, existsSync, fstatSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, readSync, rmSync, statSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";
import { appendLines, generateCorpus, launchBrowser, newPage, startApp, writeSession } from "../e2e/harness.mjs";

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
const rounds = Number(opt("rounds", "3"));
const deltas = Number(opt("deltas", "2000"));
const paceMs = Number(opt("pace-ms", "3"));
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

const median = (xs) => {
  const v = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (v.length === 0) return null;
  const m = v.length >> 1;
  return v.length % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
};

// Marks, in the page's own clock (milliseconds from the navigation's
// start), the animation frame after the first element matching `selector`
// appeared: what a person sees, without the driver's polling in the figure.
async function markDrawn(page, selector, key = "drawn") {
  await page.addInitScript(
    ([sel, key]) => {
      const marks = (window.__llMarks ??= {});
      const seen = () => {
        if (key in marks || !document.querySelector(sel)) return false;
        marks[key] = null;
        requestAnimationFrame(() => (marks[key] = performance.now()));
        return true;
      };
      const mo = new MutationObserver(() => seen() && mo.disconnect());
      mo.observe(document, { childList: true, subtree: true, attributes: true });
    },
    [selector, key],
  );
}

async function drawnAt(page, key = "drawn", timeout = 120_000) {
  await page.waitForFunction((key) => typeof window.__llMarks?.[key] === "number", key, { polling: 100, timeout });
  return ms(await page.evaluate((key) => window.__llMarks[key], key));
}

async function benchList(browser) {
  const dir = corpus(`list-${sessions}`, { sessions, projects: 40, targetMb: Math.max(50, sessions * 0.03), seed: "ui-bench" });
  const app = await startApp({ projects: dir });
  try {
    const out = { sessions, ...(await initialAssets(app.base)) };
    // Warm the server's kept list once, as a second visit would find it.
    await app.api("/api/sessions?fields=card", { headers: { "X-Accept-Packed": "gzip" } });
    await app.api("/api/dashboard");
    const first = [];
    const dash = [];
    let scroll = null;
    // Round 0 warms the browser (its first page pays for starting up) and
    // is not counted.
    for (let r = -1; r < rounds; r++) {
      const page = await newPage(browser);
      await markDrawn(page, "[data-session-id]");
      await page.goto(app.base + "/", { waitUntil: "commit" });
      const at = await drawnAt(page);
      if (r >= 0) first.push(at);
      if (r === 0) scroll = await longestTask(page, () => scrollThrough(page, "[data-list-scroll]"));
      await page.context().close();
      const dpage = await newPage(browser);
      await markDrawn(dpage, '[data-chart="line"] path');
      await dpage.goto(app.base + "/dashboard", { waitUntil: "commit" });
      const dashAt = await drawnAt(dpage);
      if (r >= 0) dash.push(dashAt);
      await dpage.context().close();
    }
    out.firstCardMs = median(first);
    out.firstCardRuns = first;
    out.listScrollLongestTaskMs = ms(scroll.longest);
    out.listScrollLongTasks = scroll.count;
    out.dashboardMs = median(dash);
    out.dashboardRuns = dash;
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

// `n` records that continue the transcript, made ahead (the generator takes
// a while) so that the growth figure starts when they are written.
function nextLines(file, n) {
  const fd = openSync(file, "r");
  const size = fstatSync(fd).size;
  const len = Math.min(size, 256 * 1024);
  const buf = Buffer.alloc(len);
  readSync(fd, buf, 0, len, size - len);
  closeSync(fd);
  const tail = len < size ? buf.subarray(buf.indexOf(10) + 1) : buf;
  const scratch = path.join(os.tmpdir(), `ll-bench-append-${process.pid}.jsonl`);
  writeFileSync(scratch, tail);
  try {
    appendLines(scratch, n);
    return readFileSync(scratch).subarray(tail.length);
  } finally {
    rmSync(scratch, { force: true });
  }
}

async function benchDetail(browser) {
  const dir = corpus(`big-${bigMb}`, { sessions: 1, projects: 1, targetMb: 1, bigSessionMb: bigMb, hostile: false, seed: "ui-bench-big" });
  const big = biggestTranscript(dir);
  const app = await startApp({ projects: dir });
  try {
    const out = { transcriptMB: +(big.size / 1e6).toFixed(1) };
    // The first rounds only time the opening; the last one goes on to
    // scrolling, memory and growth.
    const firstTurn = [];
    const complete = [];
    let page = null;
    for (let r = 0; r < rounds; r++) {
      if (page) await page.context().close();
      // A fresh server cache each round: the first visit is the one timed.
      await app.api("/api/refresh", { method: "POST" });
      page = await newPage(browser);
      await markDrawn(page, "[data-turn-row]", "firstTurn");
      await markDrawn(page, '[data-load-status="complete"]', "complete");
      await page.goto(`${app.base}/sessions/${encodeURIComponent(big.id)}`, { waitUntil: "commit" });
      firstTurn.push(await drawnAt(page, "firstTurn"));
      complete.push(await drawnAt(page, "complete"));
    }
    out.firstTurnMs = median(firstTurn);
    out.firstTurnRuns = firstTurn;
    out.completeMs = median(complete);
    out.completeRuns = complete;
    const scroll = await longestTask(page, () => scrollThrough(page, '[data-testid="timeline"]', 8));
    out.scrollLongestTaskMs = ms(scroll.longest);
    out.scrollLongTasks = scroll.count;
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("HeapProfiler.collectGarbage");
    const heap = await cdp.send("Runtime.getHeapUsage");
    out.heapMB = +(heap.usedSize / 1e6).toFixed(1);
    // What the slices weighed as JSON text. The page receives them packed
    // (gzip bytes it inflates itself), so its resource timing shows the
    // packed size; the same requests are made again here for their JSON.
    const sliceUrls = await page.evaluate(
      (id) =>
        performance
          .getEntriesByType("resource")
          .filter((e) => e.name.includes(`/api/sessions/${id}?`) && !/maxLines=1$/.test(e.name))
          .map((e) => e.name),
      encodeURIComponent(big.id),
    );
    let received = 0;
    for (const u of sliceUrls) received += (await (await fetch(u)).arrayBuffer()).byteLength;
    out.slices = sliceUrls.length;
    out.jsonReceivedMB = +(received / 1e6).toFixed(1);
    out.heapOverJson = +(heap.usedSize / Math.max(1, received)).toFixed(2);
    // Growth: append 20 lines and wait until the page has read them.
    const before = await page.getAttribute("[data-load-status]", "data-groups");
    const extra = nextLines(big.file, 20);
    const g0 = now();
    appendFileSync(big.file, extra);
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

// ---- Live conversation: a stand-in `claude` (live_claude.py) streams one
// long answer as many small text deltas at a steady pace; the page draws it
// in the live rows below the timeline.

const here = path.dirname(fileURLToPath(import.meta.url));



// Watches the page from the send on: when the POST left, when the first
// streamed character and the whole answer (its end mark) were drawn, every
// animation frame, and the long tasks. Times are the page's performance.now().
function installLiveProbe(page, endMark) {
  return page.evaluate((endMark) => {
    const m = { post: 0, first: 0, end: 0, frames: [], tasks: [] };
    window.__llLive = m;
    new PerformanceObserver((l) => {
      for (const e of l.getEntries()) if (!m.post && e.name.endsWith("/messages")) m.post = e.startTime;
    }).observe({ type: "resource" });
    m.taskObs = new PerformanceObserver((l) => {
      for (const e of l.getEntries()) m.tasks.push({ start: e.startTime, duration: e.duration });
    });
    m.taskObs.observe({ type: "longtask" });
    // Drawn = the animation frame that follows the DOM change.
    const drawn = (key) => requestAnimationFrame(() => (m[key] = performance.now()));
    let firstSeen = false;
    let endSeen = false;
    m.obs = new MutationObserver(() => {
      const caret = document.querySelector('[data-testid="timeline"] .live-caret');
      if (!caret) return;
      if (!firstSeen && (caret.closest(".tl-response")?.textContent ?? "").length > 0) {
        firstSeen = true;
        drawn("first");
      }
      // The caret stands in the answer's last block, which holds the end mark.
      if (firstSeen && !endSeen && caret.parentElement?.textContent.includes(endMark)) {
        endSeen = true;
        drawn("end");
      }
    });
    m.obs.observe(document.body, { childList: true, subtree: true, characterData: true });
    const tick = (t) => {
      m.frames.push(t);
      if (!m.stop) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }, endMark);
}

function readLiveProbe(page) {
  return page.evaluate(() => {
    const m = window.__llLive;
    m.stop = true;
    m.obs.disconnect();
    m.taskObs.disconnect();
    const inRun = m.frames.filter((t) => t >= m.first && t <= m.end);
    let gap = 0;
    for (let i = 1; i < inRun.length; i++) gap = Math.max(gap, inRun[i] - inRun[i - 1]);
    const tasks = m.tasks.filter((t) => t.start + t.duration >= m.first && t.start <= m.end);
    return {
      origin: performance.timeOrigin,
      post: m.post,
      first: m.first,
      end: m.end,
      fps: inRun.length > 1 ? ((inRun.length - 1) * 1000) / (inRun[inRun.length - 1] - inRun[0]) : 0,
      longestFrameGap: gap,
      longestTask: Math.max(0, ...tasks.map((t) => t.duration)),
      longTasks: tasks.length,
    };
  });
}

async function benchLive(browser) {
  const endMark = "[end of answer]";
  const tmp = mkdtempSync(path.join(os.tmpdir(), "ll-live-bench-"));
  const projects = path.join(tmp, "projects");
  const sid = "0b000000-0000-4000-8000-00000000be11";
  const cwd = path.join(tmp, "work", "live");
  mkdirSync(cwd, { recursive: true });
  writeSession(projects, sid, cwd);
  const bin = path.join(tmp, "bin");
  mkdirSync(bin);
  const script = path.join(here, "live_claude.py");
  writeFileSync(path.join(bin, "claude"), `#!/bin/sh\nexec /usr/bin/python3 ${JSON.stringify(script)} "$@"\n`);
  chmodSync(path.join(bin, "claude"), 0o755);
  const childLog = path.join(tmp, "claude-times.jsonl");
  const app = await startApp({
    projects,
    env: {
      PATH: `${bin}:${process.env.PATH}`,
      LL_BENCH_PROJECTS: projects,
      LL_BENCH_CLAUDE_LOG: childLog,
      LL_BENCH_DELTAS: String(deltas),
      LL_BENCH_PACE_MS: String(paceMs),
    },
  });
  const per = [];
  // Uncaught errors on the page while it streamed (distinct messages).
  const errors = new Set();
  try {
    for (let r = 0; r < rounds; r++) {
      const page = await newPage(browser);
      await page.goto(`${app.base}/sessions/${sid}`);
      await page.waitForSelector('.dt-page[data-load-status="complete"]');
      const turns = Number(await page.getAttribute(".dt-page", "data-total-turns"));
      const box = page.getByRole("textbox", { name: "继续对话…（⌘/Ctrl + Enter 发送）" });
      await box.waitFor();
      await page.waitForTimeout(300);
      await installLiveProbe(page, endMark);
      await box.fill(`Round ${r + 1}: explain the pipeline at length.`);
      await box.press("Control+Enter");
      await page.waitForFunction(() => window.__llLive.end > 0, null, { timeout: 120_000, polling: 100 });
      const m = await readLiveProbe(page);
      // The turn ends as it does for a user: the transcript's group replaces
      // the live rows.
      await page.waitForFunction(
        (n) =>
          Number(document.querySelector(".dt-page")?.getAttribute("data-total-turns")) > n &&
          !document.querySelector('[data-testid="timeline"] .is-live'),
        turns,
        { timeout: 60_000 },
      );
      const child = readFileSync(childLog, "utf8").trim().split("\n").map((l) => JSON.parse(l))[r];
      const wall = (t) => m.origin + t;
      per.push({
        postToFirstMs: m.first - m.post,
        postToChildReadMs: child.received - wall(m.post),
        childFirstToDrawnMs: wall(m.first) - child.firstDelta,
        childLastToDrawnMs: wall(m.end) - child.lastDelta,
        streamMs: m.end - m.first,
        childStreamMs: child.lastDelta - child.firstDelta,
        fps: m.fps,
        longestFrameGapMs: m.longestFrameGap,
        longestTaskMs: m.longestTask,
        longTasks: m.longTasks,
        pageErrors: page.errors.length,
      });
      for (const e of page.errors) errors.add(String(e).slice(0, 160));
      await page.context().close();
      // Each round starts the program afresh, as a first send from a page does.
      await fetch(`${app.base}/api/sessions/${sid}/conversation`, { method: "DELETE" });
    }
  } finally {
    await app.stop();
    rmSync(tmp, { recursive: true, force: true });
  }
  const med = (k, digits = 0) => {
    const v = median(per.map((p) => p[k]));
    return v === null ? null : +v.toFixed(digits);
  };
  console.log(
    JSON.stringify({
      bench: "live",
      deltas,
      paceMs,
      rounds,
      postToFirstCharMs: med("postToFirstMs"),
      postToChildReadMs: med("postToChildReadMs"),
      childFirstDeltaToDrawnMs: med("childFirstToDrawnMs"),
      childLastDeltaToDrawnMs: med("childLastToDrawnMs"),
      streamDrawnMs: med("streamMs"),
      childStreamMs: med("childStreamMs"),
      streamingFps: med("fps", 1),
      longestFrameGapMs: med("longestFrameGapMs"),
      streamingLongestTaskMs: med("longestTaskMs"),
      streamingLongTasks: med("longTasks"),
      pageErrors: med("pageErrors"),
      pageErrorMessages: [...errors],
      perRound: per.map((p) => Object.fromEntries(Object.entries(p).map(([k, v]) => [k, Math.round(v * 10) / 10]))),
    }),
  );
}

const browser = await launchBrowser();
try {
  if (!only || only === "list") await benchList(browser);
  if (!only || only === "detail") await benchDetail(browser);
  if (!only || only === "live") await benchLive(browser);
} finally {
  await browser.close();
}
