// One translation function for every visible text. In Chinese the key itself
// is shown; in another language the key is looked up in that language's table,
// then in the English table, and failing both the Chinese key is shown.
import { en } from "./en";
import { es } from "./es";
import { ja } from "./ja";
import { ko } from "./ko";
import { chooseLang, langStorageKey, readLangSources, type Lang } from "./lang";

export type Table = Readonly<Record<string, string>>;

export type OtherLang = Exclude<Lang, "zh">;

export const tables: Record<OtherLang, Table> = { en, ja, es, ko };

// Texts a feature adds beyond the base catalogue, registered by the feature's
// own messages module when it loads: the same lookup order applies.
export type Messages = Record<OtherLang, Table>;
const extra: Record<OtherLang, Record<string, string>> = { en: {}, ja: {}, es: {}, ko: {} };

export function registerMessages(m: Messages): void {
  for (const l of ["en", "ja", "es", "ko"] as const) Object.assign(extra[l], m[l]);
}

export function translate(lang: Lang, key: string): string {
  if (lang === "zh") return key;
  return tables[lang][key] ?? extra[lang][key] ?? en[key] ?? extra.en[key] ?? key;
}

let current: { lang: Lang; fixed: boolean } = { lang: "en", fixed: false };

// Called once before the first render.
export function initLang(): void {
  try {
    current = chooseLang(readLangSources());
  } catch {
    current = { lang: "en", fixed: false };
  }
}

export function currentLang(): Lang {
  return current.lang;
}

// A `lang` page parameter fixes the language and hides the picker.
export function langFixed(): boolean {
  return current.fixed;
}

export function t(key: string): string {
  return translate(current.lang, key);
}

export function chooseAndReload(lang: Lang): void {
  try {
    localStorage.setItem(langStorageKey, lang);
  } catch {
    // ignored: the reload keeps the old language
  }
  window.location.reload();
}

export type { Lang } from "./lang";
export { languages } from "./lang";
