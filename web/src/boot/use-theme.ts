import { useCallback, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from "react";
import { PRESENTATION_KEYS } from "./contract";
import {
  applyTheme,
  type ColorTheme,
  DARK_SCHEME_QUERY,
  normalizeColorTheme,
  normalizeThemePreference,
  readStoredTheme,
  resolveTheme,
  type ResolvedTheme,
  systemPrefersDark,
  type ThemePreference,
} from "./theme";

export interface ThemeInput {
  preference?: ThemePreference;
  colorTheme?: ColorTheme;
  onPreferenceChange?: (preference: ThemePreference) => void;
  onColorThemeChange?: (colorTheme: ColorTheme) => void;
}

export interface ThemeState {
  preference: ThemePreference;
  resolvedTheme: ResolvedTheme;
  setPreference: (preference: ThemePreference) => void;
  colorTheme: ColorTheme;
  setColorTheme: (colorTheme: ColorTheme) => void;
}

function subscribeToSystemDark(onChange: () => void): () => void {
  if (typeof window.matchMedia !== "function") return () => {};
  const query = window.matchMedia(DARK_SCHEME_QUERY);
  query.addEventListener("change", onChange);
  return () => query.removeEventListener("change", onChange);
}

function useSystemDark(): boolean {
  return useSyncExternalStore(subscribeToSystemDark, systemPrefersDark);
}

function persist(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Storage may be full or disabled; the theme still applies for this page.
  }
}

/**
 * The document's theme. Controlled when given an input record (the settings
 * own the values); otherwise it keeps its own state seeded from storage.
 */
export function useTheme(input?: ThemeInput): ThemeState {
  const controlled = input !== undefined;
  const [own, setOwn] = useState(readStoredTheme);
  const systemDark = useSystemDark();

  const preference = controlled ? normalizeThemePreference(input.preference) : own.preference;
  const colorTheme = controlled ? normalizeColorTheme(input.colorTheme) : own.colorTheme;
  const resolvedTheme = resolveTheme(preference, systemDark);

  // The callbacks read the latest input record without changing identity.
  const inputRef = useRef(input);
  useLayoutEffect(() => {
    inputRef.current = input;
  });

  const setPreference = useCallback(
    (next: ThemePreference) => {
      if (controlled) inputRef.current?.onPreferenceChange?.(next);
      else setOwn((state) => ({ ...state, preference: normalizeThemePreference(next) }));
    },
    [controlled],
  );
  const setColorTheme = useCallback(
    (next: ColorTheme) => {
      if (controlled) inputRef.current?.onColorThemeChange?.(next);
      else setOwn((state) => ({ ...state, colorTheme: normalizeColorTheme(next) }));
    },
    [controlled],
  );

  useEffect(() => {
    if (!controlled) persist(PRESENTATION_KEYS.theme, preference);
  }, [controlled, preference]);
  useEffect(() => {
    if (!controlled) persist(PRESENTATION_KEYS.colorTheme, colorTheme);
  }, [controlled, colorTheme]);

  useLayoutEffect(() => {
    applyTheme(resolvedTheme, colorTheme);
  }, [resolvedTheme, colorTheme]);

  return { preference, resolvedTheme, setPreference, colorTheme, setColorTheme };
}
