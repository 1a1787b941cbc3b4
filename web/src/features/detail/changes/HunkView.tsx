import { Fragment, useMemo, useState } from "react";
import { MoreButton } from "../events/MoreButton";
import type { Hunk } from "../model";
import { pairLines, wordSegments, type Seg } from "./wordDiff";
import "./changes.css";

const LINE_STEP = 1500;

function Segs({ segs, kind }: { segs: Seg[]; kind: "del" | "add" }) {
  return (
    <>
      {segs.map((s, i) =>
        s.changed ? (
          <span key={i} className={`dv-word-${kind}`}>
            {s.text}
          </span>
        ) : (
          <Fragment key={i}>{s.text}</Fragment>
        ),
      )}
    </>
  );
}

interface LineRow {
  sign: string;
  text: string;
  oldNo: number | null;
  newNo: number | null;
  segs: Seg[] | null;
}

// The first `count` rows of a hunk (word highlighting only for those drawn).
function rowsOf(h: Hunk, count: number): LineRow[] {
  const pairs = pairLines(h.lines);
  let oldNo = h.oldStart;
  let newNo = h.newStart;
  return h.lines.slice(0, count).map((l, i) => {
    const sign = l[0];
    const text = l.slice(1);
    let segs: Seg[] | null = null;
    const partner = pairs.get(i);
    if (partner !== undefined) {
      const other = h.lines[partner].slice(1);
      const w = sign === "-" ? wordSegments(text, other) : wordSegments(other, text);
      if (w) segs = sign === "-" ? w.old : w.new;
    }
    const row: LineRow = {
      sign,
      text,
      oldNo: sign === "+" ? null : oldNo,
      newNo: sign === "-" ? null : newNo,
      segs,
    };
    if (sign !== "+") oldNo++;
    if (sign !== "-") newNo++;
    return row;
  });
}

function HunkRows({ hunk, budget }: { hunk: Hunk; budget: number }) {
  const rows = useMemo(() => rowsOf(hunk, budget), [hunk, budget]);
  const kind = (s: string) => (s === "+" ? "add" : s === "-" ? "del" : "ctx");
  return (
    <>
      <tr className="dv-hunk-head">
        <td colSpan={4}>{`@@ -${hunk.oldStart},${hunk.oldLines} +${hunk.newStart},${hunk.newLines} @@`}</td>
      </tr>
      {rows.map((r, i) => (
        <tr key={i} className={`dv-line is-${kind(r.sign)}`}>
          <td className="dv-ln">{r.oldNo ?? ""}</td>
          <td className="dv-ln">{r.newNo ?? ""}</td>
          <td className="dv-sign">{r.sign === " " ? "" : r.sign === "-" ? "−" : "+"}</td>
          <td className="dv-text">{r.segs ? <Segs segs={r.segs} kind={r.sign === "-" ? "del" : "add"} /> : r.text}</td>
        </tr>
      ))}
    </>
  );
}

// Hunks with old/new line numbers and word-level highlighting between paired
// removed and added lines.
export function HunkView({ hunks }: { hunks: readonly Hunk[] }) {
  const [limit, setLimit] = useState(LINE_STEP);
  const total = hunks.reduce((n, h) => n + h.lines.length, 0);
  let budget = limit;
  const parts = [];
  for (let i = 0; i < hunks.length && budget > 0; i++) {
    parts.push(<HunkRows key={i} hunk={hunks[i]} budget={budget} />);
    budget -= Math.max(1, hunks[i].lines.length);
  }
  return (
    <div className="dv-hunks-wrap">
      <table className="dv-hunks mono">
        <tbody>{parts}</tbody>
      </table>
      {total > limit ? <MoreButton onClick={() => setLimit((l) => l + LINE_STEP)} rest={`${total - limit}`} /> : null}
    </div>
  );
}
