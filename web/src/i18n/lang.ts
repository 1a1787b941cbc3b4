// Language choice, first hit wins: the `lang` page parameter, the stored
// `lgl-lang`, the browser's language, then English.

export type Lang = "zh" | "en" | "ja" | "es" | "ko";

export const languages: { lang: Lang; label: string; caption: string }[] = [
  { lang: "zh", label: "中文", caption: "中" },
  { lang: "en", label: "English", caption: "EN" },
  { lang: "ja", label: "日本語", caption: "日" },
  { lang: "es", label: "Español", caption: "ES" },
  { lang: "ko", label: "한국어", caption: "한" },
];

export const langStorageKey = "lgl-lang";

// Any text starting with a supported code, in any letter case ("en-US", "ZH_cn").
export function normalizeLang(s: string | null | undefined): Lang | null {
  if (!s) return null;
  const low = s.toLowerCase();
  for (const l of ["zh", "ja", "es", "ko", "en"] as const) {
    if (low.startsWith(l)) return l;
  }
  return null;
}

export interface LangSources {
  param: string | null;
  stored: string | null;
  browser: readonly string[];
}

export function chooseLang(src: LangSources): { lang: Lang; fixed: boolean } {
  const fromParam = normalizeLang(src.param);
  if (fromParam) return { lang: fromParam, fixed: true };
  const stored = normalizeLang(src.stored);
  if (stored) return { lang: stored, fixed: false };
  for (const b of src.browser) {
    const l = normalizeLang(b);
    if (l) return { lang: l, fixed: false };
  }
  return { lang: "en", fixed: false };
}

export function readLangSources(): LangSources {
  let stored: string | null = null;
  try {
    stored = localStorage.getItem(langStorageKey);
  } catch {
    // storage may be off: defaults apply
  }
  const param = new URLSearchParams(window.location.search).get("lang");
  const browser = navigator.languages?.length ? navigator.languages : [navigator.language];
  return { param, stored, browser };
}
