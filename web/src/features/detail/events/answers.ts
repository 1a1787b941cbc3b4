// AskUserQuestion: the questions of the call and the answers the user gave.
import { asArray, asRecord, resultText, str } from "./toolInfo";

export interface QuestionOption {
  label: string;
  description: string;
}

export interface Question {
  question: string;
  header: string;
  options: QuestionOption[];
  multiSelect: boolean;
}

export function parseQuestions(input: unknown): Question[] {
  const out: Question[] = [];
  for (const q of asArray(asRecord(input).questions)) {
    const r = asRecord(q);
    const question = str(r.question);
    if (!question) continue;
    const options: QuestionOption[] = [];
    for (const o of asArray(r.options)) {
      if (typeof o === "string") options.push({ label: o, description: "" });
      else {
        const label = str(asRecord(o).label);
        if (label) options.push({ label, description: str(asRecord(o).description) });
      }
    }
    out.push({ question, header: str(r.header), options, multiSelect: r.multiSelect === true });
  }
  return out;
}

// "question"="answer" pairs, as the tool's result text lists them.
export function parseAnswerText(text: string): Map<string, string> {
  const out = new Map<string, string>();
  const re = /"((?:[^"\\]|\\.)*)"\s*=\s*"((?:[^"\\]|\\.)*)"/g;
  const unescape = (s: string) => s.replace(/\\(.)/g, "$1");
  for (let m = re.exec(text); m; m = re.exec(text)) out.set(unescape(m[1]), unescape(m[2]));
  return out;
}

// Answers from the result's `answers` map, else from its text.
export function parseAnswers(result: unknown): Map<string, string> {
  const map = asRecord(result).answers;
  if (map && typeof map === "object" && !Array.isArray(map)) {
    const out = new Map<string, string>();
    for (const [k, v] of Object.entries(map as Record<string, unknown>)) {
      if (typeof v === "string") out.set(k, v);
      else if (Array.isArray(v)) out.set(k, v.filter((x) => typeof x === "string").join(", "));
    }
    return out;
  }
  const text = resultText(result);
  return text ? parseAnswerText(text) : new Map();
}

export interface Answer {
  selected: string[]; // option labels the answer names
  custom: string; // the answer when it names no option, else ""
}

export function classifyAnswer(q: Question, answer: string | undefined): Answer | null {
  if (answer === undefined) return null;
  const labels = new Set(q.options.map((o) => o.label));
  if (labels.has(answer)) return { selected: [answer], custom: "" };
  if (q.multiSelect) {
    const parts = answer.split(/,\s*/).filter((p) => p !== "");
    if (parts.length > 0 && parts.every((p) => labels.has(p))) return { selected: parts, custom: "" };
  }
  return { selected: [], custom: answer };
}
