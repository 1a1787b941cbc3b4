import { useEffect, useState } from "react";
import { copyText } from "../../../embed/embed";
import { t } from "../../../i18n";
import { IconButton } from "../../../shared/IconButton";
import { IconCheck, IconCopy } from "../../../shared/icons";
import { track } from "../../../telemetry/telemetry";

// Copies a text; the label turns into "已复制" for a moment.
export function CopyButton({
  text,
  label = "复制",
  target,
  className,
}: {
  text: string | (() => string);
  label?: string;
  target: string;
  className?: string;
}) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const id = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(id);
  }, [copied]);
  return (
    <IconButton
      label={t(copied ? "已复制" : label)}
      className={`ev-copy${className ? ` ${className}` : ""}`}
      active={copied}
      onClick={(e) => {
        e.stopPropagation();
        void copyText(typeof text === "function" ? text() : text).then((ok) => {
          if (!ok) return;
          setCopied(true);
          track("content.copied", { target });
        });
      }}
    >
      {copied ? <IconCheck size={14} /> : <IconCopy size={14} />}
    </IconButton>
  );
}
