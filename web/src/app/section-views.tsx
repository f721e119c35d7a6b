// Which component shows each section. A section's own issue replaces its
// entry here; until then the section shows its frame with its title. Every
// view reads what the workspace hands down with `useWorkspace` (and the
// accounts and imports with `useAppState`).
import type { ComponentType } from "react";
import type { ColorTheme, ThemePreference } from "@/boot/theme";
import { type Locale, useI18n } from "@/i18n";
import { useDeviceTimezone } from "@/kits/i18n";
import { usePreferences } from "@/preferences";
import { AccountsSection, SyncPostsControl } from "@/sections/accounts";
import { DiscoverySection } from "@/sections/discovery";
import { SettingsSection, type TimezoneChoice } from "@/sections/settings/settings-section";
import { DESTINATIONS, type Section } from "./routes";
import { PendingSection, SectionFrame } from "./section-frame";

export type SectionViews = Readonly<Record<Section, ComponentType>>;

const labelOf = (section: Section) => DESTINATIONS.find((entry) => entry.section === section)!.labelKey;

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
    />
  );
}

/** The archive's frame until its own view lands: its title and the "Sync posts" control. */
function ArchiveFrame() {
  const { t } = useI18n();
  return (
    <div className="px-6 py-8">
      <SectionFrame section="archive" title={t(labelOf("archive"))}>
        <SyncPostsControl />
      </SectionFrame>
    </div>
  );
}

export const SECTION_VIEWS: SectionViews = {
  archive: ArchiveFrame,
  discovery: DiscoverySection,
  bookmarks: () => <PendingSection section="bookmarks" labelKey={labelOf("bookmarks")} />,
  accounts: AccountsSection,
  settings: SettingsView,
};
