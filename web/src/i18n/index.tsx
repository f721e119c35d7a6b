// The interface's main catalogue and the helpers every section uses to speak
// the user's language.
import type { ReactNode } from "react";
import { LOCALES } from "@/generated/lists";
import { createI18n, type I18nInstance, type Table } from "@/kits/i18n";
import en from "./main/en.json";
import ja from "./main/ja.json";
import ko from "./main/ko.json";

/** The interface's languages (data/locales.json), in the order the choices list them. */
export const SUPPORTED_LOCALES = LOCALES;
export type Locale = (typeof SUPPORTED_LOCALES)[number];
export const DEFAULT_LOCALE: Locale = "en";

export const MAIN_CATALOGUE: Readonly<Record<Locale, Table>> = { en, ko, ja };

const main = createI18n<Locale>({
  translations: MAIN_CATALOGUE,
  defaultLocale: DEFAULT_LOCALE,
  supported: SUPPORTED_LOCALES,
  fallbackLocales: [DEFAULT_LOCALE],
  defaultTimezone: "UTC",
});

export const {
  DirozuvoI18nContext,
  I18nProvider,
  useI18n,
  useTranslation,
  useFormatter,
  useLocale,
  useTimezone,
  useInternationalization,
  Trans,
  createInstance,
} = main;

/**
 * Whether a count takes the catalogue's singular form: catalogues keep it
 * under the plural key followed by "One" ("archive.resultsCountOne"), chosen
 * by the language's own plural rule, so Korean and Japanese never need it.
 */
export function takesOneForm(i18n: Pick<I18nInstance, "formatPlural">, count: number): boolean {
  return i18n.formatPlural(count, { one: "one", other: "other" }) === "one";
}

/** The catalogue key for a count: `key` followed by "One" for the singular form, else `key`. */
export function countKey(i18n: Pick<I18nInstance, "formatPlural">, count: number, key: string): string {
  return takesOneForm(i18n, count) ? `${key}One` : key;
}

/**
 * A feature's own small catalogue. Its Provider follows the main instance's
 * locale and time zone, so every feature speaks the user's language.
 */
export function createFeatureCatalogue(translations: Readonly<Partial<Record<Locale, Table>>>) {
  const kit = createI18n<Locale>({
    translations,
    defaultLocale: DEFAULT_LOCALE,
    supported: SUPPORTED_LOCALES,
    fallbackLocales: [DEFAULT_LOCALE],
    defaultTimezone: "UTC",
  });
  function Provider({ children }: { children?: ReactNode }) {
    const { locale, timezone } = useI18n();
    return (
      <kit.I18nProvider locale={locale} timezone={timezone}>
        {children}
      </kit.I18nProvider>
    );
  }
  return { ...kit, Provider };
}

export { isMessageKey, MESSAGE_KEYS, messageText } from "./message-keys";
