// The preferences record as the interface holds it and sends it to the core
// ("settings.json"), how a reply or a merged update is read, and the first
// record built from what this device already knows.
import { PRESENTATION_KEYS } from "@/boot/contract";
import { readPresentation } from "@/boot/presentation";
import {
  COLOR_THEMES,
  type ColorTheme,
  normalizeColorTheme,
  normalizeThemePreference,
  THEME_PREFERENCES,
  type ThemePreference,
} from "@/boot/theme";
import { DEFAULT_LOCALE, type Locale, SUPPORTED_LOCALES } from "@/i18n";
import { canonicalTimezone, deviceTimezone, isValidTimezone, negotiateLocale } from "@/kits/i18n";

export interface DesktopPreferences {
  schemaVersion: 1;
  locale: Locale;
  theme: ThemePreference;
  colorTheme: ColorTheme;
  timezone: string;
  followsDeviceTimezone: boolean;
  automaticallyCheckUpdates: boolean;
  updateNotifications: boolean;
}

export const PREFERENCES_UNAVAILABLE = "settings.error.preferencesUnavailable";
export const PREFERENCES_INVALID = "settings.error.preferencesInvalid";
export const ZONE_ISSUE = "Expected a supported IANA time zone.";

export type ReadResult = { ok: true; record: DesktopPreferences } | { ok: false; issue: string };

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const oneOf = <T extends string>(list: readonly T[], value: unknown): value is T =>
  typeof value === "string" && (list as readonly string[]).includes(value);

/** Reads a record: exactly the known members (others dropped), the zone in its canonical form. */
export function readPreferences(value: unknown): ReadResult {
  if (!isObject(value)) return { ok: false, issue: "Expected an object." };
  const { schemaVersion, locale, theme, colorTheme, timezone } = value;
  if (schemaVersion !== 1) return { ok: false, issue: "Expected schemaVersion 1." };
  if (!oneOf(SUPPORTED_LOCALES, locale)) return { ok: false, issue: "Expected a supported locale." };
  if (!oneOf(THEME_PREFERENCES, theme)) return { ok: false, issue: "Expected a theme preference." };
  if (!oneOf(COLOR_THEMES, colorTheme)) return { ok: false, issue: "Expected a colour theme." };
  for (const flag of ["followsDeviceTimezone", "automaticallyCheckUpdates", "updateNotifications"] as const) {
    if (typeof value[flag] !== "boolean") return { ok: false, issue: `Expected ${flag} to be a boolean.` };
  }
  const zone = typeof timezone === "string" ? canonicalTimezone(timezone) : null;
  if (zone === null) return { ok: false, issue: ZONE_ISSUE };
  return {
    ok: true,
    record: {
      schemaVersion: 1,
      locale,
      theme,
      colorTheme,
      timezone: zone,
      followsDeviceTimezone: value.followsDeviceTimezone as boolean,
      automaticallyCheckUpdates: value.automaticallyCheckUpdates as boolean,
      updateNotifications: value.updateNotifications as boolean,
    },
  };
}

export function defaultPreferences(locale: Locale, zone: string): DesktopPreferences {
  return {
    schemaVersion: 1,
    locale,
    theme: "system",
    colorTheme: "paper",
    timezone: canonicalTimezone(zone) ?? "UTC",
    followsDeviceTimezone: true,
    automaticallyCheckUpdates: true,
    updateNotifications: true,
  };
}

function stored(key: string): string | null {
  try {
    return readPresentation(key);
  } catch {
    return null;
  }
}

function browserLanguages(): string {
  if (typeof navigator === "undefined") return "";
  const list = navigator.languages?.length ? navigator.languages : [navigator.language];
  return list.filter(Boolean).join(",");
}

/** The device's zone in its canonical form, else "UTC". */
export function canonicalDeviceZone(): string {
  return canonicalTimezone(deviceTimezone()) ?? "UTC";
}

/** The first record of this device: stored presentation values, the browser's languages, the device zone. */
export function environmentPreferences(): DesktopPreferences {
  const deviceZone = canonicalDeviceZone();
  const locale = negotiateLocale(
    stored(PRESENTATION_KEYS.locale),
    browserLanguages(),
    SUPPORTED_LOCALES,
    DEFAULT_LOCALE,
  );
  const storedZone = stored(PRESENTATION_KEYS.timezone);
  const follows =
    stored(PRESENTATION_KEYS.timezoneFollowsDevice) !== "false" || storedZone === null || !isValidTimezone(storedZone);
  const candidate = {
    ...defaultPreferences(locale, deviceZone),
    theme: normalizeThemePreference(stored(PRESENTATION_KEYS.theme)),
    colorTheme: normalizeColorTheme(stored(PRESENTATION_KEYS.colorTheme)),
    timezone: follows ? deviceZone : storedZone,
    followsDeviceTimezone: follows,
  };
  const read = readPreferences(candidate);
  return read.ok ? read.record : defaultPreferences(locale, deviceZone);
}

/** The failure key a persistence failure counts as. */
export function persistenceKey(failure: unknown): string {
  if (failure === PREFERENCES_INVALID) return PREFERENCES_INVALID;
  if (failure instanceof Error && failure.message === PREFERENCES_INVALID) return PREFERENCES_INVALID;
  return PREFERENCES_UNAVAILABLE;
}

/** The five presentation entries that mirror a record. */
export function presentationEntries(record: DesktopPreferences): { key: string; value: string }[] {
  return [
    { key: PRESENTATION_KEYS.locale, value: record.locale },
    { key: PRESENTATION_KEYS.timezone, value: record.timezone },
    { key: PRESENTATION_KEYS.timezoneFollowsDevice, value: record.followsDeviceTimezone ? "true" : "false" },
    { key: PRESENTATION_KEYS.theme, value: record.theme },
    { key: PRESENTATION_KEYS.colorTheme, value: record.colorTheme },
  ];
}
