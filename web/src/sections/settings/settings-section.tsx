// The settings section: its heading, then the cards through which the user
// changes display, folder, update and tour choices, top to bottom.
import type { ReactNode } from "react";
import { SectionFrame } from "@/app/section-frame";
import type { ColorTheme, ThemePreference } from "@/boot/theme";
import { type Locale, useI18n } from "@/i18n";

export interface TimezoneChoice {
  timezone: string;
  followsDeviceTimezone: boolean;
}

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
  /** Cards this section places itself once they exist: display and time zone, default folder, backup. */
  displayCard?: ReactNode;
  defaultFolderCard?: ReactNode;
  backupCard?: ReactNode;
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
        {props.displayCard}
        {props.defaultFolderCard}
        {props.updatesCard}
        {props.tourCard}
        {props.backupCard}
      </div>
    </SectionFrame>
  );
}
