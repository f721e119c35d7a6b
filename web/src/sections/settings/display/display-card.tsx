// The "Language and appearance" card: the interface language, the
// appearance and the colour theme. Storing a choice is the preferences
// provider's; this card only reports it.
import { useId } from "react";
import {
  Card,
  CardContent,
  CardHeader,
  CardTitle,
  NativeSelect,
  RadioGroup,
  RadioGroupItem,
  useFollowedSelect,
} from "@/kits/components";
import { COLOR_THEMES, type ColorTheme, type ThemePreference } from "@/boot/theme";
import { type Locale, SUPPORTED_LOCALES, useI18n } from "@/i18n";
import { AppearanceMenu } from "./appearance-menu";
import { languageRecord } from "./iso-639-1";

const COLOR_THEME_LABEL: Record<ColorTheme, string> = {
  paper: "settings.colorThemePaper",
  ink: "settings.colorThemeInk",
  teal: "settings.colorThemeTeal",
  indigo: "settings.colorThemeIndigo",
  plum: "settings.colorThemePlum",
  matcha: "settings.colorThemeMatcha",
  mustard: "settings.colorThemeMustard",
  sakura: "settings.colorThemeSakura",
  cobalt: "settings.colorThemeCobalt",
  espresso: "settings.colorThemeEspresso",
};

/** The language select's options: each language under its own name, in a fixed order. */
export const languageOptions = () => SUPPORTED_LOCALES.map((code) => ({ code, label: languageRecord(code).endonym }));

export interface DisplayCardProps {
  locale: Locale;
  themePreference: ThemePreference;
  colorTheme: ColorTheme;
  onLocaleChange: (locale: Locale) => void;
  onThemePreferenceChange: (theme: ThemePreference) => void;
  onColorThemeChange: (colorTheme: ColorTheme) => void;
}

export function DisplayCard(props: DisplayCardProps) {
  const { t } = useI18n();
  const languageId = useId();
  const themeLegendId = useId();
  const colorLabelId = useId();
  const colorHelpId = useId();
  const languageSelect = useFollowedSelect(props.locale);
  return (
    <Card aria-labelledby="display-settings-title" data-slot="display-card">
      <CardHeader>
        <CardTitle id="display-settings-title">{t("settings.displayTitle")}</CardTitle>
      </CardHeader>
      <CardContent className="flex flex-col gap-5">
        <div className="grid gap-4 md:grid-cols-2">
          <div className="flex flex-col gap-2">
            <label htmlFor={languageId} className="text-sm font-medium">
              {t("settings.languageLabel")}
            </label>
            <NativeSelect
              id={languageId}
              size="sm"
              className="max-w-56"
              {...languageSelect}
              onChange={(event) => {
                const next = event.target.value;
                if ((SUPPORTED_LOCALES as readonly string[]).includes(next)) props.onLocaleChange(next as Locale);
              }}
            >
              {languageOptions().map((option) => (
                <option key={option.code} value={option.code} lang={option.code}>
                  {option.label}
                </option>
              ))}
            </NativeSelect>
          </div>
          <fieldset className="flex flex-col gap-2" aria-labelledby={themeLegendId}>
            <legend id={themeLegendId} className="mb-2 text-sm font-medium">
              {t("settings.themeLabel")}
            </legend>
            <AppearanceMenu value={props.themePreference} onChange={props.onThemePreferenceChange} className="w-fit" />
          </fieldset>
        </div>
        <div className="flex flex-col gap-2">
          <span id={colorLabelId} className="text-sm font-medium">
            {t("settings.colorThemeLabel")}
          </span>
          <p id={colorHelpId} className="text-sm text-muted-foreground">
            {t("settings.colorThemeHelp")}
          </p>
          <RadioGroup
            aria-labelledby={colorLabelId}
            aria-describedby={colorHelpId}
            value={props.colorTheme}
            onValueChange={(next) => {
              if ((COLOR_THEMES as readonly string[]).includes(next)) props.onColorThemeChange(next as ColorTheme);
            }}
            className="grid-cols-[repeat(auto-fill,minmax(8rem,1fr))] gap-3"
          >
            {COLOR_THEMES.map((theme) => (
              <ColorThemeTile
                key={theme}
                theme={theme}
                label={t(COLOR_THEME_LABEL[theme])}
                selected={theme === props.colorTheme}
              />
            ))}
          </RadioGroup>
        </div>
      </CardContent>
    </Card>
  );
}

function ColorThemeTile({ theme, label, selected }: { theme: ColorTheme; label: string; selected: boolean }) {
  const id = useId();
  return (
    <label
      htmlFor={id}
      data-slot="color-theme-tile"
      data-selected={selected ? "" : undefined}
      className="flex min-w-32 cursor-pointer flex-col gap-2 rounded-lg border border-border p-2 data-[selected]:border-primary-border data-[selected]:ring-1 data-[selected]:ring-primary-border"
    >
      <ThemeMiniature theme={theme} />
      <span className="flex items-center gap-2 text-sm">
        <RadioGroupItem id={id} value={theme} />
        {label}
      </span>
    </label>
  );
}

/** A small picture of the interface; the theme's tokens colour it through `data-color-theme`. */
function ThemeMiniature({ theme }: { theme: ColorTheme }) {
  return (
    <div
      aria-hidden
      data-color-theme={theme}
      data-slot="color-theme-miniature"
      className="flex h-16 overflow-hidden rounded-md border border-border bg-background"
    >
      <div className="flex w-5 flex-col items-center gap-1 bg-sidebar py-1.5">
        <span className="h-1.5 w-3 rounded-sm bg-primary" />
        <span className="h-1.5 w-3 rounded-sm bg-muted" />
        <span className="h-1.5 w-3 rounded-sm bg-muted" />
      </div>
      <div className="m-1.5 flex flex-1 flex-col gap-1 rounded-sm border border-border bg-card p-1">
        <span className="h-1.5 w-3/4 rounded-sm bg-foreground" />
        <span className="h-1 w-full rounded-sm bg-muted-foreground/50" />
        <span className="mt-auto flex gap-1">
          <span className="h-2 w-5 rounded-sm bg-primary" />
          <span className="h-2 w-5 rounded-sm border border-secondary-border bg-secondary" />
        </span>
      </div>
    </div>
  );
}
