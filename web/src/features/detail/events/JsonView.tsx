import { useState } from "react";
import { IconChevronRight } from "../../../shared/icons";
import { MoreButton } from "./MoreButton";

// A collapsible view of an untrusted JSON value. Only opened levels are
// drawn, levels from `openDepth` on start closed and nothing beyond
// MAX_OPEN_DEPTH ever opens by itself, so any nesting depth is safe.

const MAX_OPEN_DEPTH = 8;
const CHILD_STEP = 100;
const STRING_STEP = 2000;

function StringValue({ value }: { value: string }) {
  const [limit, setLimit] = useState(STRING_STEP);
  const cut = value.length > limit;
  return (
    <span className="json-str">
      {JSON.stringify(cut ? value.slice(0, limit) : value)}
      {cut ? (
        <>
          {"…"}
          <MoreButton onClick={() => setLimit((l) => l * 4)} />
        </>
      ) : null}
    </span>
  );
}

function Primitive({ value }: { value: unknown }) {
  if (typeof value === "string") return <StringValue value={value} />;
  if (typeof value === "number") return <span className="json-num">{String(value)}</span>;
  if (typeof value === "boolean") return <span className="json-bool">{String(value)}</span>;
  return <span className="json-null">null</span>;
}

function JsonNode({ name, value, depth, openDepth }: { name?: string; value: unknown; depth: number; openDepth: number }) {
  const isObj = value !== null && typeof value === "object";
  const [open, setOpen] = useState(isObj && depth < openDepth && depth < MAX_OPEN_DEPTH);
  const [limit, setLimit] = useState(CHILD_STEP);
  const key = name !== undefined ? <span className="json-key">{name}: </span> : null;
  if (!isObj) {
    return (
      <div className="json-row">
        {key}
        <Primitive value={value} />
      </div>
    );
  }
  const isArr = Array.isArray(value);
  const keys = isArr ? null : Object.keys(value as object);
  const len = isArr ? (value as unknown[]).length : keys!.length;
  const [o, c] = isArr ? ["[", "]"] : ["{", "}"];
  if (len === 0) {
    return (
      <div className="json-row">
        {key}
        <span className="json-punct">{o + c}</span>
      </div>
    );
  }
  const shown = Math.min(len, limit);
  const children = [];
  for (let i = 0; i < shown; i++) {
    const k = isArr ? String(i) : keys![i];
    const v = isArr ? (value as unknown[])[i] : (value as Record<string, unknown>)[k];
    children.push(<JsonNode key={k} name={k} value={v} depth={depth + 1} openDepth={openDepth} />);
  }
  return (
    <div className="json-node">
      <button type="button" className="json-row json-toggle" aria-expanded={open} onClick={() => setOpen((x) => !x)}>
        <IconChevronRight size={12} className="ev-chevron" />
        {key}
        <span className="json-punct">{open ? o : `${o}…${c}`}</span>
        {!open ? <span className="json-count">{len}</span> : null}
      </button>
      {open ? (
        <div className="json-children">
          {children}
          {len > shown ? <MoreButton onClick={() => setLimit((l) => l + CHILD_STEP)} rest={`${len - shown}`} /> : null}
          <div className="json-punct">{c}</div>
        </div>
      ) : null}
    </div>
  );
}

export function JsonView({ value, openDepth = 2 }: { value: unknown; openDepth?: number }) {
  return (
    <div className="json-view mono">
      <JsonNode value={value} depth={0} openDepth={openDepth} />
    </div>
  );
}
