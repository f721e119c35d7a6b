// Which component shows each section. A section's own issue replaces its
// entry here; until then the section shows its frame with its title. Every
// view reads what the workspace hands down with `useWorkspace` (and the
// accounts and imports with `useAppState`).
import type { ComponentType } from "react";
import type { ColorTheme, ThemePreference } from "@/boot/theme";
import type { Locale } from "@/i18n";
import { useDeviceTimezone } from "@/kits/i18n";
import { usePreferences } from "@/preferences";
import { AccountsSection } from "@/sections/accounts";
import { ArchiveSection } from "@/sections/archive/archive-section";
import { BookmarksSection } from "@/sections/bookmarks";
import { DiscoverySection } from "@/sections/discovery";
import { SettingsSection, type TimezoneChoice } from "@/sections/settings/settings-section";
import type { Section } from "./routes";
import { TourCard } from "./tour";
import { UpdatesCard } from "./updates";

export type SectionViews = Readonly<Record<Section, ComponentType>>;

function SettingsView() {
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
      onLocaleChange={(locale: Locale) => void updatePreferences({ locale })}
      onThemePreferenceChange={(theme: ThemePreference) => void updatePreferences({ theme })}
      onColorThemeChange={(colorTheme: ColorTheme) => void updatePreferences({ colorTheme })}
      onTimezoneChange={(choice: TimezoneChoice) => void updatePreferences(choice)}
      updatesCard={<UpdatesCard />}
      tourCard={<TourCard />}
    />
  );
}

export const SECTION_VIEWS: SectionViews = {
  archive: ArchiveSection,
  discovery: DiscoverySection,
  bookmarks: BookmarksSection,
  accounts: AccountsSection,
  settings: SettingsView,
};
