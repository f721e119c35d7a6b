// The settings section wired to the preferences. Its own module, so that it
// loads with the settings section instead of at start-up.
import { useDeviceTimezone } from "@/kits/i18n";
import { usePreferences } from "@/preferences";
import { SettingsSection } from "@/sections/settings/settings-section";
import { TourCard } from "./tour";
import { UpdatesCard } from "./updates";

export function SettingsView() {
  const { preferences, updatePreferences } = usePreferences();
  const deviceTimezone = useDeviceTimezone();
  return (
    <SettingsSection
      colorTheme={preferences.colorTheme}
      locale={preferences.locale}
      themePreference={preferences.theme}
      timezonePreference={{
        timezone: preferences.timezone,
        followsDeviceTimezone: preferences.followsDeviceTimezone,
      }}
      deviceTimezone={deviceTimezone}
      onLocaleChange={(locale) => void updatePreferences({ locale })}
      onThemePreferenceChange={(theme) => void updatePreferences({ theme })}
      onColorThemeChange={(colorTheme) => void updatePreferences({ colorTheme })}
      onTimezoneChange={(choice) => void updatePreferences(choice)}
      updatesCard={<UpdatesCard />}
      tourCard={<TourCard />}
    />
  );
}
