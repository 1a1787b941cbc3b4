import { t } from "../i18n";
import { IconMonitor, IconMoon, IconSun } from "../shared/icons";
import { IconButton } from "../shared/IconButton";
import { nextMode, type ThemeMode } from "./theme";
import { useThemeState } from "./ThemeContext";

const labels: Record<ThemeMode, string> = { system: "系统", light: "浅色", dark: "深色" };
const icons: Record<ThemeMode, typeof IconSun> = { system: IconMonitor, light: IconSun, dark: IconMoon };

// Compact: one button cycling system → light → dark. Full: three buttons.
export function ThemeControl({ compact }: { compact?: boolean }) {
  const { mode, setMode } = useThemeState();
  if (compact) {
    const Icon = icons[mode];
    return (
      <IconButton
        className="rail-btn"
        label={`${t("主题")}: ${t(labels[mode])} · ${t("点击切换")}`}
        onClick={() => setMode(nextMode(mode))}
      >
        <Icon size={18} />
      </IconButton>
    );
  }
  return (
    <div className="theme-full" role="group" aria-label={t("主题")}>
      {(["system", "light", "dark"] as const).map((m) => (
        <button key={m} type="button" className={`btn btn-seg${m === mode ? " is-active" : ""}`} aria-pressed={m === mode} onClick={() => setMode(m)}>
          {t(labels[m])}
        </button>
      ))}
    </div>
  );
}
