import { COLOR_THEMES as COLOR_THEMES_OF_FILE } from "@/generated/lists";
import { PRESENTATION_KEYS } from "./contract";
import { readPresentation } from "./presentation";

export const THEME_PREFERENCES = ["system", "light", "dark"] as const;
export type ThemePreference = (typeof THEME_PREFERENCES)[number];
export type ResolvedTheme = "light" | "dark";

/** The colour themes (data/color-themes.json), in the order the choices list them. */
export const COLOR_THEMES = COLOR_THEMES_OF_FILE;
export type ColorTheme = (typeof COLOR_THEMES)[number];

export const DARK_SCHEME_QUERY = "(prefers-color-scheme: dark)";

export function normalizeThemePreference(value: unknown): ThemePreference {
  return (THEME_PREFERENCES as readonly unknown[]).includes(value) ? (value as ThemePreference) : "system";
}

export function normalizeColorTheme(value: unknown): ColorTheme {
  return (COLOR_THEMES as readonly unknown[]).includes(value) ? (value as ColorTheme) : "paper";
}

export function resolveTheme(preference: ThemePreference, systemDark: boolean): ResolvedTheme {
  if (preference === "system") return systemDark ? "dark" : "light";
  return preference;
}

export function systemPrefersDark(): boolean {
  try {
    return typeof window.matchMedia === "function" && window.matchMedia(DARK_SCHEME_QUERY).matches;
  } catch {
    return false;
  }
}

export function applyTheme(
  resolved: ResolvedTheme,
  colorTheme: ColorTheme,
  root: HTMLElement = document.documentElement,
): void {
  root.setAttribute("data-theme", resolved);
  root.setAttribute("data-color-theme", colorTheme);
  root.classList.toggle("dark", resolved === "dark");
}

function safeRead(key: string): string | null {
  try {
    return readPresentation(key);
  } catch {
    return null;
  }
}

export function readStoredTheme(): { preference: ThemePreference; colorTheme: ColorTheme } {
  return {
    preference: normalizeThemePreference(safeRead(PRESENTATION_KEYS.theme)),
    colorTheme: normalizeColorTheme(safeRead(PRESENTATION_KEYS.colorTheme)),
  };
}

export function applyStoredTheme(): void {
  const { preference, colorTheme } = readStoredTheme();
  applyTheme(resolveTheme(preference, systemPrefersDark()), colorTheme);
}
