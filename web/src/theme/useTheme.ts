import { useCallback, useEffect, useState } from "react";
import { currentResolved, readStoredMode, storeMode, switchTheme, watchSystem, type Resolved, type ThemeMode } from "./theme";

// The page's theme mode and the theme it resolves to, kept on the root.
export function useTheme(): { mode: ThemeMode; resolved: Resolved; setMode: (m: ThemeMode) => void } {
  const [mode, setModeState] = useState<ThemeMode>(readStoredMode);
  const [resolved, setResolved] = useState<Resolved>(() => currentResolved(readStoredMode()));

  useEffect(() => {
    const update = () => {
      const r = currentResolved(mode);
      setResolved(r);
      switchTheme(r);
    };
    update();
    return mode === "system" ? watchSystem(update) : undefined;
  }, [mode]);

  const setMode = useCallback((m: ThemeMode) => {
    storeMode(m);
    setModeState(m);
  }, []);
  return { mode, resolved, setMode };
}
