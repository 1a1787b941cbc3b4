// Highlighting language of a file, from its extension.
const byExt: Record<string, string> = {
  ts: "typescript",
  tsx: "typescript",
  js: "javascript",
  jsx: "javascript",
  go: "go",
  py: "python",
  sh: "bash",
  bash: "bash",
  json: "json",
  yaml: "yaml",
  yml: "yaml",
};

export const PLAIN = "plaintext";

export function langByPath(path: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return PLAIN;
  return byExt[name.slice(dot + 1).toLowerCase()] ?? PLAIN;
}

// Names a fenced block may carry, mapped to the highlighter's language names.
const fenceAliases: Record<string, string> = {
  ts: "typescript",
  tsx: "typescript",
  typescript: "typescript",
  js: "javascript",
  jsx: "javascript",
  mjs: "javascript",
  cjs: "javascript",
  javascript: "javascript",
  go: "go",
  golang: "go",
  py: "python",
  python: "python",
  sh: "bash",
  bash: "bash",
  zsh: "bash",
  shell: "bash",
  console: "bash",
  json: "json",
  jsonc: "json",
  jsonl: "json",
  yaml: "yaml",
  yml: "yaml",
  diff: "diff",
  patch: "diff",
  html: "xml",
  xml: "xml",
  svg: "xml",
  css: "css",
  sql: "sql",
  rust: "rust",
  rs: "rust",
  c: "cpp",
  h: "cpp",
  cpp: "cpp",
  "c++": "cpp",
  cc: "cpp",
  hpp: "cpp",
  java: "java",
  md: "markdown",
  markdown: "markdown",
  toml: "ini",
  ini: "ini",
};

// The highlighter language of a fence's info string, or "" when unknown.
export function langOfFence(info: string | undefined): string {
  if (!info) return "";
  return fenceAliases[info.trim().toLowerCase()] ?? "";
}
