import { structuredPatch } from "diff";
import type { SessionEvent } from "../../../api/types";
import { countBucket, durationBucket, track } from "../../../telemetry/telemetry";
import { langByPath } from "../events/language";
import { asArray, asRecord, num, str } from "../events/toolInfo";
import type { FileChange, Hunk } from "../model";

// One edit of a file: a whole-text write or a string replacement.
type Op = { kind: "write"; content: string } | { kind: "edit"; oldStr: string; newStr: string; all: boolean };

// One successful Edit, Write or MultiEdit call on a file.
interface Call {
  ops: Op[];
  patch: Hunk[];
  create: boolean;
  baseline: string | null;
}

const editTools = new Set(["Edit", "Write", "MultiEdit"]);

export function hunksOf(v: unknown): Hunk[] {
  const out: Hunk[] = [];
  for (const h of asArray(v)) {
    const r = asRecord(h);
    const lines = asArray(r.lines).filter(
      (l): l is string => typeof l === "string" && (l[0] === " " || l[0] === "-" || l[0] === "+"),
    );
    out.push({
      oldStart: num(r.oldStart) ?? 0,
      oldLines: num(r.oldLines) ?? 0,
      newStart: num(r.newStart) ?? 0,
      newLines: num(r.newLines) ?? 0,
      lines,
    });
  }
  return out;
}

function editOp(v: unknown): Op {
  const e = asRecord(v);
  return { kind: "edit", oldStr: str(e.old_string), newStr: str(e.new_string), all: e.replace_all === true };
}

function readCall(name: string, input: unknown, result: unknown): { path: string; call: Call } | null {
  const i = asRecord(input);
  const r = asRecord(result);
  const path = str(i.file_path) || str(r.filePath);
  if (!path) return null;
  const patch = hunksOf(r.structuredPatch);
  const original = typeof r.originalFile === "string" ? r.originalFile : null;
  if (name === "Write") {
    const create = r.type === "create";
    const content = typeof i.content === "string" ? i.content : str(r.content);
    return { path, call: { ops: [{ kind: "write", content }], patch, create, baseline: create ? "" : original } };
  }
  if (name === "MultiEdit") {
    const edits = Array.isArray(i.edits) ? i.edits : asArray(r.edits);
    const baseline = original ?? (typeof r.originalFileContents === "string" ? r.originalFileContents : null);
    return { path, call: { ops: edits.map(editOp), patch, create: false, baseline } };
  }
  return { path, call: { ops: [editOp(i)], patch, create: false, baseline: original } };
}

export function applyOp(text: string, op: Op): string {
  if (op.kind === "write") return op.content;
  if (op.oldStr === "") return text;
  if (op.all) return text.split(op.oldStr).join(op.newStr);
  const at = text.indexOf(op.oldStr);
  if (at < 0) return text;
  return text.slice(0, at) + op.newStr + text.slice(at + op.oldStr.length);
}

// Before/after texts rebuilt from hunks alone (no baseline known).
function textsFromHunks(hunks: Hunk[]): { before: string; after: string } {
  const before: string[] = [];
  const after: string[] = [];
  for (const h of hunks) {
    for (const l of h.lines) {
      if (l[0] !== "+") before.push(l.slice(1));
      if (l[0] !== "-") after.push(l.slice(1));
    }
  }
  return { before: before.join("\n"), after: after.join("\n") };
}

function counts(hunks: Hunk[]): { additions: number; deletions: number } {
  let additions = 0;
  let deletions = 0;
  for (const h of hunks) {
    for (const l of h.lines) {
      if (l[0] === "+") additions++;
      else if (l[0] === "-") deletions++;
    }
  }
  return { additions, deletions };
}

// A unified diff with 3 lines of context; undefined when the texts are too
// far apart to diff in reasonable time.
function diffHunks(path: string, before: string, after: string): Hunk[] | undefined {
  const p = structuredPatch(path, path, before, after, undefined, undefined, { context: 3, timeout: 1500 });
  if (!p) return undefined;
  return p.hunks.map((h) => ({
    oldStart: h.oldStart,
    oldLines: h.oldLines,
    newStart: h.newStart,
    newLines: h.newLines,
    lines: h.lines.filter((l) => l[0] === " " || l[0] === "-" || l[0] === "+"),
  }));
}

function fileChange(path: string, calls: Call[]): FileChange {
  const baseline = calls[0].baseline;
  const applyAll = (text: string) => calls.reduce((t, c) => c.ops.reduce(applyOp, t), text);
  let patch: Hunk[];
  let beforeText = "";
  let afterText = "";
  let degraded = false;
  if (calls.length === 1 && calls[0].patch.length > 0) {
    patch = calls[0].patch;
    if (baseline !== null) {
      beforeText = baseline;
      afterText = applyAll(baseline);
    } else {
      ({ before: beforeText, after: afterText } = textsFromHunks(patch));
      degraded = true;
    }
  } else if (baseline === null) {
    patch = calls.flatMap((c) => c.patch);
    ({ before: beforeText, after: afterText } = textsFromHunks(patch));
    degraded = true;
  } else {
    beforeText = baseline;
    afterText = applyAll(baseline);
    const computed = diffHunks(path, beforeText, afterText);
    if (computed) patch = computed;
    else {
      patch = calls.flatMap((c) => c.patch);
      degraded = true;
    }
  }
  return {
    path,
    changeKind: calls[0].create ? "create" : "update",
    patch,
    ...counts(patch),
    editCount: calls.length,
    beforeText,
    afterText,
    lang: langByPath(path),
    degraded,
  };
}

// Code changes of one assistant group's events, per file in first-seen order.
export function collectFileChanges(events: readonly SessionEvent[]): FileChange[] {
  const byPath = new Map<string, Call[]>();
  for (const e of events) {
    const tool = e.kind === "tool_call" ? e.tool : undefined;
    if (!tool || tool.isError || !editTools.has(tool.name)) continue;
    const c = readCall(tool.name, tool.input, tool.result);
    if (!c) continue;
    const list = byPath.get(c.path);
    if (list) list.push(c.call);
    else byPath.set(c.path, [c.call]);
  }
  const out: FileChange[] = [];
  for (const [path, calls] of byPath) out.push(fileChange(path, calls));
  return out;
}

// Telemetry never gets in the way of the result.
function report(name: string, data: Record<string, string>): void {
  try {
    track(name, data);
  } catch {
    // no page around (tests)
  }
}

// The same, reporting its time to telemetry; a failure yields no changes.
export function buildFileChanges(events: readonly SessionEvent[]): FileChange[] {
  const start = performance.now();
  try {
    const out = collectFileChanges(events);
    if (out.length > 0) {
      report("perf.diff_built", {
        durationMsBucket: durationBucket(performance.now() - start),
        fileCountBucket: countBucket(out.length),
      });
    }
    return out;
  } catch {
    report("error.occurred", { scope: "diff", code: "build_failed" });
    return [];
  }
}

export interface ChangeTotals {
  files: number;
  additions: number;
  deletions: number;
}

export function changeTotals(changes: readonly FileChange[]): ChangeTotals {
  const files = new Set<string>();
  let additions = 0;
  let deletions = 0;
  for (const c of changes) {
    files.add(c.path);
    additions += c.additions;
    deletions += c.deletions;
  }
  return { files: files.size, additions, deletions };
}
