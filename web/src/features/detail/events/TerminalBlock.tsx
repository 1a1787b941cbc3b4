import { useMemo } from "react";
import { t } from "../../../i18n";
import { CappedPre } from "./CappedPre";
import { parseTerminal } from "./terminal";

// A shell command typed by the user and its output, as a terminal would show it.
export function TerminalBlock({ text }: { text: string }) {
  const p = useMemo(() => parseTerminal(text), [text]);
  const empty = !p.input && !p.stdout && !p.stderr;
  return (
    <div className="ev-term">
      {p.input ? (
        <div className="ev-term-in">
          <span className="ev-term-prompt">$ </span>
          {p.input}
        </div>
      ) : null}
      {p.stdout ? <CappedPre text={p.stdout} className="ev-term-out" /> : null}
      {p.stderr ? <CappedPre text={p.stderr} className="ev-term-out is-err" /> : null}
      {empty ? <div className="ev-term-empty">{t("（无输出）")}</div> : null}
    </div>
  );
}
