// The settings section: its heading, then the cards through which the user
// changes display, folder, update and tour choices, top to bottom.
import type { ReactNode } from "react";
import { SectionFrame } from "@/sections/section-frame";
import type { ColorTheme, ThemePreference } from "@/boot/theme";
import { type Locale, useI18n } from "@/i18n";
import { DisplayCard } from "./display/display-card";
import { type TimezoneChoice, TimezoneCard } from "./display/timezone-card";
import { BackupCard } from "@/transfer/backup-card";
import { DefaultFolderCard } from "@/transfer/default-folder-card";

export type { TimezoneChoice };

export interface SettingsSectionProps {
  colorTheme: ColorTheme;
  locale: Locale;
  themePreference: ThemePreference;
  timezonePreference: TimezoneChoice;
  deviceTimezone: string;
  onLocaleChange: (locale: Locale) => void;
  onThemePreferenceChange: (theme: ThemePreference) => void;
  onColorThemeChange: (colorTheme: ColorTheme) => void;
  onTimezoneChange: (choice: TimezoneChoice) => void;
  /** The updates card, handed in by the workspace. */
  updatesCard?: ReactNode;
  /** The first-use tour replay card, handed in by the workspace. */
  tourCard?: ReactNode;
}

export function SettingsSection(props: SettingsSectionProps) {
  const { t } = useI18n();
  return (
    <SectionFrame
      section="settings"
      eyebrow={t("nav.settings")}
      title={t("settings.title")}
      subtitle={t("settings.subtitle")}
    >
      <div data-slot="settings-cards" className="flex flex-col gap-4">
        <DisplayCard
          locale={props.locale}
          themePreference={props.themePreference}
          colorTheme={props.colorTheme}
          onLocaleChange={props.onLocaleChange}
          onThemePreferenceChange={props.onThemePreferenceChange}
          onColorThemeChange={props.onColorThemeChange}
        />
        <TimezoneCard
          timezone={props.timezonePreference.timezone}
          followsDeviceTimezone={props.timezonePreference.followsDeviceTimezone}
          deviceTimezone={props.deviceTimezone}
          onTimezoneChange={props.onTimezoneChange}
        />
        <DefaultFolderCard />
        {props.updatesCard}
        {props.tourCard}
        <BackupCard />
      </div>
    </SectionFrame>
  );
}
