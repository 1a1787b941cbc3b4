// Browser-test harness: starts the real program on a generated projects folder
// with a temporary data folder, and Debian's chromium through playwright-core.
// Everything listens on loopback and is removed when the test file ends.
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "../..");
export const outDir = path.join(here, "out");
const genPy = path.join(repoRoot, "tests/fixtures/gen.py");

export function binaryPath() {
  const bin = process.env.LL_BINARY;
  if (!bin || !existsSync(bin)) throw new Error("LL_BINARY must name the built ledgerlight program");
  return bin;
}

export function chromiumPath() {
  for (const p of [process.env.LL_CHROMIUM, "/usr/bin/chromium", "/usr/bin/chromium-browser"]) {
    if (p && existsSync(p)) return p;
  }
  throw new Error("chromium not found (Debian package chromium)");
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// A projects folder written by the corpus generator (same seed, same files).
export function generateCorpus(dir, { sessions = 40, projects = 5, targetMb = 8, seed = "e2e", hostile = true, bigSessionMb } = {}) {
  const args = [genPy, "--out", dir, "--sessions", String(sessions), "--projects", String(projects), "--target-mb", String(targetMb), "--seed", seed, "--quiet"];
  if (!hostile) args.push("--no-hostile");
  if (bigSessionMb) args.push("--big-session-mb", String(bigSessionMb));
  const r = spawnSync("python3", args, { stdio: "inherit" });
  if (r.status !== 0) throw new Error(`gen.py failed with status ${r.status}`);
  return dir;
}

export function appendLines(file, lines) {
  const r = spawnSync("python3", [genPy, "--append", file, "--lines", String(lines), "--quiet"], { stdio: "inherit" });
  if (r.status !== 0) throw new Error(`gen.py --append failed with status ${r.status}`);
}

async function waitHealthy(base, child, ms = 60_000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (child.exitCode !== null) throw new Error(`ledgerlight exited with ${child.exitCode}`);
    try {
      const r = await fetch(`${base}/api/healthz`);
      if (r.ok) return;
    } catch {
      // not up yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("ledgerlight did not answer /api/healthz in time");
}

// Starts the program. `projects` is an existing projects folder, or corpus
// options for a fresh one. `env` adds environment (e.g. PATH with a fake claude).
export async function startApp({ projects, corpus, env = {}, args = [], port } = {}) {
  const tmp = mkdtempSync(path.join(os.tmpdir(), "ll-e2e-"));
  const projectsDir = projects ?? generateCorpus(path.join(tmp, "projects"), corpus);
  const home = path.join(tmp, "home");
  mkdirSync(home, { recursive: true });
  const p = port ?? (await freePort());
  const base = `http://127.0.0.1:${p}`;
  let child;
  let log = "";
  const launch = async () => {
    child = spawn(binaryPath(), ["-dir", projectsDir, "-port", String(p), "-host", "127.0.0.1", ...args], {
      env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(tmp, "config"), ...env },
      stdio: ["ignore", "ignore", "pipe"],
    });
    child.stderr.on("data", (d) => {
      log += d.toString();
    });
    await waitHealthy(base, child);
  };
  await launch();
  const app = {
    base,
    port: p,
    tmp,
    projectsDir,
    dataDir: path.join(tmp, "config", "ledgerlight"),
    log: () => log,
    async api(pathname, init) {
      const r = await fetch(base + pathname, init);
      if (!r.ok) throw new Error(`${pathname}: ${r.status}`);
      const ct = r.headers.get("content-type") ?? "";
      return ct.includes("json") ? r.json() : r.text();
    },
    async stop({ keep = false } = {}) {
      if (child && child.exitCode === null) {
        const done = new Promise((r) => child.once("exit", r));
        child.kill("SIGTERM");
        const timer = setTimeout(() => child.kill("SIGKILL"), 8000);
        await done;
        clearTimeout(timer);
      }
      if (!keep) rmSync(tmp, { recursive: true, force: true });
    },
    // Stops and starts the program again on the same port and folders.
    async restart(delayMs = 0) {
      await app.stop({ keep: true });
      if (delayMs) await new Promise((r) => setTimeout(r, delayMs));
      await launch();
    },
  };
  return app;
}

export async function launchBrowser() {
  const userDataDir = mkdtempSync(path.join(os.tmpdir(), "ll-chromium-"));
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(userDataDir, { recursive: true, force: true });
  };
  return browser;
}

// A page that records every host it contacts, so a test can check that the
// UI reaches nothing but the server.
export async function newPage(browser, { width = 1440, height = 900, colorScheme = "dark", locale = "zh-CN" } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, colorScheme, locale, acceptDownloads: true });
  const page = await context.newPage();
  page.hosts = new Set();
  page.on("request", (req) => {
    const u = new URL(req.url());
    if (u.protocol.startsWith("http") || u.protocol.startsWith("ws")) page.hosts.add(u.host);
  });
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(e));
  return page;
}

export async function screenshot(page, name) {
  mkdirSync(outDir, { recursive: true });
  await page.screenshot({ path: path.join(outDir, `${name}.png`) });
}
