import { describe, expect, it } from "vitest";
import { registerMessages, tables, translate } from ".";
import { catalogueKeys } from "./keys";
import { chooseLang, normalizeLang, type LangSources } from "./lang";

// The text after the turn number: nothing follows it in some languages ("Turn 3").
const mayBeEmpty = new Set<string>([" 轮"]);

describe("translation tables", () => {
  it.each(Object.entries(tables))("%s covers exactly the catalogue, in order", (_lang, table) => {
    expect(Object.keys(table)).toEqual([...catalogueKeys]);
    for (const k of catalogueKeys) {
      expect(typeof table[k], k).toBe("string");
      if (!mayBeEmpty.has(k)) expect(table[k].trim(), k).not.toBe("");
    }
  });

  it.each([
    ["刷新", "Refresh"],
    ["继续会话（claude --resume）", "Resume session (claude --resume)"],
    ["重新扫描 ~/.claude/projects", "Rescan ~/.claude/projects"],
    ["仅看对话", "Conversation only"],
    ["（无标题）", "(untitled)"],
    ["Token 消耗趋势 · 近 30 天", "Token usage trend · last 30 days"],
    ["成本最高会话 Top 5", "Top 5 Costliest Sessions"],
    ["上下文压缩边界", "Context compaction boundary"],
    ["AI 正在回应", "AI is responding"],
    ["全自动(危险)", "Full auto (risky)"],
    ["跳过所有权限确认，仅本地受信环境使用", "Skips all permission prompts — use only in a trusted local environment"],
  ])("en %s → %s", (key, text) => {
    expect(tables.en[key]).toBe(text);
  });
});

describe("translate", () => {
  registerMessages({
    en: { "测试：仅英文": "English only", "测试：各语言": "en text" },
    ja: { "测试：各语言": "ja text" },
    es: {},
    ko: {},
  });

  it.each([
    ["zh", "刷新", "刷新"],
    ["ja", "刷新", "更新"],
    ["ja", "测试：各语言", "ja text"],
    ["ja", "测试：仅英文", "English only"],
    ["ko", "测试：仅英文", "English only"],
    ["en", "测试：各语言", "en text"],
    ["es", "从未登记的文字", "从未登记的文字"],
    ["en", "从未登记的文字", "从未登记的文字"],
  ] as const)("%s %s → %s", (lang, key, text) => {
    expect(translate(lang, key)).toBe(text);
  });
});

describe("language choice", () => {
  const src = (p: Partial<LangSources>): LangSources => ({ param: null, stored: null, browser: [], ...p });

  it.each([
    ["param wins and fixes", src({ param: "ja", stored: "ko", browser: ["es"] }), { lang: "ja", fixed: true }],
    ["unsupported param falls back to stored", src({ param: "fr", stored: "ko", browser: ["es"] }), { lang: "ko", fixed: false }],
    ["stored beats browser", src({ stored: "zh-CN", browser: ["es"] }), { lang: "zh", fixed: false }],
    ["browser list in order", src({ browser: ["fr-FR", "es-MX", "ja"] }), { lang: "es", fixed: false }],
    ["default en", src({ param: "de", stored: "xx", browser: ["fr"] }), { lang: "en", fixed: false }],
  ])("%s", (_name, sources, expected) => {
    expect(chooseLang(sources)).toEqual(expected);
  });

  it.each([
    ["EN-us", "en"],
    ["zh_CN", "zh"],
    ["ko-KR", "ko"],
    ["JA", "ja"],
    ["fr", null],
    ["", null],
    [null, null],
  ])("normalizeLang(%s) → %s", (s, lang) => {
    expect(normalizeLang(s)).toBe(lang);
  });
});
