// Every Chinese text that a component passes to t() has a translation in
// every other language, in the base catalogue or in a feature's messages.
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import "../app/messages";
import "../features/dashboard/messages";
import "../features/detail/messages";
import "../features/live/messages";
import "../features/sessions/messages";
import { tables, translate } from ".";

const src = path.dirname(path.dirname(fileURLToPath(import.meta.url)));

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const p = path.join(dir, name);
    if (statSync(p).isDirectory()) return sources(p);
    return /\.tsx?$/.test(name) && !name.includes(".test.") ? [p] : [];
  });
}

const keys = new Set<string>();
for (const file of sources(src)) {
  for (const m of readFileSync(file, "utf8").matchAll(/\bt\(\s*"([^"]+)"/g)) {
    if (/[\u3400-\u9fff]/.test(m[1])) keys.add(m[1]);
  }
}

describe("texts passed to t()", () => {
  it("are found in the sources", () => expect(keys.size).toBeGreaterThan(100));
  it.each(["en", "ja", "es", "ko"] as const)("all have a %s text", (lang) => {
    // (A Japanese text may be written as its Chinese key, 中断 say.)
    expect([...keys].filter((k) => translate(lang, k) === k && tables[lang][k] === undefined)).toEqual([]);
  });
});
