import { chooseAndReload, currentLang, langFixed, languages, type Lang } from ".";
import { Menu } from "../shared/Menu";

// Hidden when the `lang` page parameter fixed the language.
export function LanguagePicker() {
  if (langFixed()) return null;
  const cur = languages.find((l) => l.lang === currentLang()) ?? languages[1];
  return (
    <Menu<Lang>
      className="rail-lang"
      label={cur.label}
      value={cur.lang}
      items={languages.map((l) => ({ value: l.lang, label: l.label }))}
      onChange={(l) => {
        if (l !== cur.lang) chooseAndReload(l);
      }}
      trigger={<span className="rail-lang-caption">{cur.caption}</span>}
      align="left"
    />
  );
}
