// Runs every browser test (e2e/tests/*.test.mjs) with node's test runner
// against the program named on the command line.
import { spawnSync } from "node:child_process";
import { readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const bin = process.argv[2];
if (!bin) {
  console.error("usage: node e2e/run.mjs BINARY [test-name-pattern]");
  process.exit(2);
}
const only = process.argv[3];
const files = readdirSync(path.join(here, "tests"))
  .filter((f) => f.endsWith(".test.mjs") && (!only || f.includes(only)))
  .sort()
  .map((f) => path.join(here, "tests", f));
const r = spawnSync(process.execPath, ["--test", "--test-concurrency=1", ...files], {
  stdio: "inherit",
  env: { ...process.env, LL_BINARY: path.resolve(bin) },
});
process.exit(r.status ?? 1);
