import { CopyButton } from "./CopyButton";
import { Markdown } from "./Markdown";
import { TerminalBlock } from "./TerminalBlock";
import { isTerminalText } from "./terminal";

// What the user typed: a terminal block for shell echoes, else Markdown in
// which single line breaks stay line breaks.
export function UserText({ text, pending }: { text: string; pending?: boolean }) {
  if (isTerminalText(text)) return <TerminalBlock text={text} />;
  return (
    <div className={`ev-user${pending ? " is-pending" : ""}`}>
      <Markdown text={text} breaks />
      <CopyButton text={text} target="message" className="ev-user-copy" />
    </div>
  );
}
