// The application chunk's root. The sections mount inside it as they are
// built; for now it provides the language and theme every section relies on.
import "driver.js/dist/driver.css";
import { useMemo } from "react";
import { PRESENTATION_KEYS } from "@/boot/contract";
import { readPresentation } from "@/boot/presentation";
import { useTheme } from "@/boot/use-theme";
import { DEFAULT_LOCALE, I18nProvider, SUPPORTED_LOCALES, useI18n } from "@/i18n";
import { deviceTimezone, isValidTimezone, negotiateLocale } from "@/kits/i18n";

function initialLocale() {
  const languages = typeof navigator === "undefined" ? [] : (navigator.languages ?? [navigator.language]);
  return negotiateLocale(
    readPresentation(PRESENTATION_KEYS.locale),
    languages.join(","),
    SUPPORTED_LOCALES,
    DEFAULT_LOCALE,
  );
}

function initialTimezone() {
  const stored = readPresentation(PRESENTATION_KEYS.timezone);
  const follows = readPresentation(PRESENTATION_KEYS.timezoneFollowsDevice) !== "false";
  return !follows && isValidTimezone(stored) ? stored : deviceTimezone();
}

function Shell() {
  const { t, locale } = useI18n();
  return (
    <main
      data-slot="app-root"
      lang={locale}
      className="flex min-h-dvh flex-col items-center justify-center gap-4 bg-background p-6 text-foreground"
    >
      <h1 className="text-2xl font-semibold">{t("brand.name")}</h1>
      <p className="text-muted-foreground" role="status">
        {t("app.loading")}
      </p>
      <span className="rounded-full border border-primary-border bg-primary px-3 py-1 text-sm text-primary-foreground">
        {t("nav.archive")}
      </span>
    </main>
  );
}

export function ZadodadApp() {
  useTheme();
  const locale = useMemo(() => initialLocale(), []);
  const timezone = useMemo(() => initialTimezone(), []);
  return (
    <I18nProvider locale={locale} timezone={timezone}>
      <Shell />
    </I18nProvider>
  );
}

export default ZadodadApp;
