export {
  type PreferencesContextValue,
  PREFERENCES_PROVIDER_MISSING,
  type PreferencesStatus,
  usePreferences,
  ZadodadPreferencesProvider,
} from "./provider";
export {
  canonicalDeviceZone,
  defaultPreferences,
  type DesktopPreferences,
  environmentPreferences,
  PREFERENCES_INVALID,
  PREFERENCES_UNAVAILABLE,
  readPreferences,
} from "./record";
