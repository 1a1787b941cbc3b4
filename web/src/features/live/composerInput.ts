// Keyboard and mode rules of the composer, kept apart from the component.
import type { PermissionMode } from "../../api/types";

export interface ModeChoice {
  value: PermissionMode;
  // Catalogue key of its label.
  label: string;
  danger?: boolean;
}

export const permissionModes: readonly ModeChoice[] = [
  { value: "plan", label: "计划(只读)" },
  { value: "default", label: "默认" },
  { value: "acceptEdits", label: "自动改文件" },
  { value: "bypassPermissions", label: "全自动(危险)", danger: true },
  { value: "dontAsk", label: "不询问" },
];

export const initialMode: PermissionMode = "default";

export function modeChoice(mode: PermissionMode): ModeChoice {
  return permissionModes.find((m) => m.value === mode) ?? permissionModes[1];
}

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  isComposing?: boolean;
}

// Ctrl+Enter or ⌘+Enter (not while an input method is composing).
export function isSendKey(e: KeyLike): boolean {
  return e.key === "Enter" && (e.ctrlKey || e.metaKey) && !e.isComposing;
}

// The text to send, or null when there is nothing to send or a reply runs.
export function textToSend(text: string, running: boolean): string | null {
  const body = text.trim();
  return body && !running ? body : null;
}
