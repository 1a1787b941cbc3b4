import { createContext, useContext, type ReactNode } from "react";
import type { Resolved, ThemeMode } from "./theme";
import { useTheme } from "./useTheme";

interface ThemeState {
  mode: ThemeMode;
  resolved: Resolved;
  setMode: (m: ThemeMode) => void;
}

const Ctx = createContext<ThemeState>({ mode: "system", resolved: "dark", setMode: () => {} });

export function ThemeProvider({ children }: { children: ReactNode }) {
  const state = useTheme();
  return <Ctx.Provider value={state}>{children}</Ctx.Provider>;
}

export function useThemeState(): ThemeState {
  return useContext(Ctx);
}
