import { createContext, type ReactElement, type ReactNode, useContext, useMemo } from "react";
import { renderRichText } from "./rich-text";
import { isValidTimezone } from "./timezone";
import { fillTemplate, type Table, type Values } from "./translate";

export interface I18nConfig<L extends string> {
  translations: Readonly<Partial<Record<L, Table>>>;
  defaultLocale: L;
  supported: readonly L[];
  fallbackLocales?: readonly L[];
  pickFallbackLocales?: readonly L[];
  rtlLocales?: readonly string[];
  defaultTimezone?: string;
}

export type Overrides = Readonly<Record<string, Table | null | undefined>>;

export interface PluralForms {
  zero?: string;
  one?: string;
  two?: string;
  few?: string;
  many?: string;
  other: string;
}

export interface I18nInstance {
  locale: string;
  language: string;
  defaultLocale: string;
  fallbackLocales: readonly string[];
  supported: readonly string[];
  isDefault: boolean;
  direction: "ltr" | "rtl";
  timezone: string;
  t: (key: string, values?: Values) => string;
  pick: <V>(map: Readonly<Partial<Record<string, V>>>) => V | undefined;
  formatNumber: (value: number | bigint, options?: Intl.NumberFormatOptions) => string;
  formatDate: (value: Date | number | string, options?: Intl.DateTimeFormatOptions) => string;
  formatRelativeTime: (
    value: number,
    unit: Intl.RelativeTimeFormatUnit,
    options?: Intl.RelativeTimeFormatOptions,
  ) => string;
  formatList: (items: Iterable<string>, options?: Intl.ListFormatOptions) => string;
  formatDisplayName: (code: string, options?: Partial<Intl.DisplayNamesOptions>) => string;
  formatPlural: (count: number, forms: PluralForms, values?: Values) => string;
}

export const OUTSIDE_PROVIDER_WARNING = "[useI18n] called outside I18nProvider — falling back to defaultLocale";

export function createI18n<L extends string>(config: I18nConfig<L>) {
  const defaultTimezone = config.defaultTimezone ?? "UTC";
  const fallbackLocales: readonly string[] = config.fallbackLocales ?? [config.defaultLocale];
  const pickFallbackLocales: readonly string[] = config.pickFallbackLocales ?? fallbackLocales;
  const rtl = new Set(config.rtlLocales ?? []);

  function tablesWith(overrides?: Overrides): { tables: Record<string, Table>; supported: string[] } {
    const tables: Record<string, Table> = { ...(config.translations as Record<string, Table>) };
    const supported: string[] = [...config.supported];
    for (const [locale, entries] of Object.entries(overrides ?? {})) {
      if (!entries) continue;
      const base = tables[locale] ?? tables[config.defaultLocale] ?? {};
      tables[locale] = { ...base, ...entries };
      if (!supported.includes(locale)) supported.push(locale);
    }
    return { tables, supported };
  }

  function createInstance(locale: string, timezone: string = defaultTimezone, overrides?: Overrides): I18nInstance {
    const { tables, supported } = tablesWith(overrides);
    const current = supported.includes(locale) ? locale : config.defaultLocale;
    const zone = isValidTimezone(timezone) ? timezone : "UTC";
    const chain = [current, ...fallbackLocales.filter((l) => l !== current)];
    const pickChain = [current, ...pickFallbackLocales.filter((l) => l !== current)];
    const cache = new Map<string, unknown>();
    const cached = <F,>(key: string, make: () => F): F => {
      if (!cache.has(key)) cache.set(key, make());
      return cache.get(key) as F;
    };

    const t = (key: string, values?: Values): string => {
      for (const l of chain) {
        const table = tables[l];
        if (table && Object.hasOwn(table, key)) return fillTemplate(table[key]!, values);
      }
      return key;
    };

    return {
      locale: current,
      language: current,
      defaultLocale: config.defaultLocale,
      fallbackLocales,
      supported,
      isDefault: current === config.defaultLocale,
      direction: rtl.has(current) ? "rtl" : "ltr",
      timezone: zone,
      t,
      pick: (map) => {
        for (const l of pickChain) if (Object.hasOwn(map, l)) return map[l];
        return undefined;
      },
      formatNumber: (value, options) =>
        cached(`num:${JSON.stringify(options ?? {})}`, () => new Intl.NumberFormat(current, options)).format(value),
      formatDate: (value, options) => {
        const merged = { ...options, timeZone: options?.timeZone ?? zone };
        const date = value instanceof Date ? value : new Date(value);
        return cached(`date:${JSON.stringify(merged)}`, () => new Intl.DateTimeFormat(current, merged)).format(date);
      },
      formatRelativeTime: (value, unit, options) =>
        cached(`rel:${JSON.stringify(options ?? {})}`, () => new Intl.RelativeTimeFormat(current, options)).format(
          value,
          unit,
        ),
      formatList: (items, options) =>
        cached(`list:${JSON.stringify(options ?? {})}`, () => new Intl.ListFormat(current, options)).format(items),
      formatDisplayName: (code, options) => {
        const merged: Intl.DisplayNamesOptions = { type: "language", ...options };
        try {
          return cached(`dn:${JSON.stringify(merged)}`, () => new Intl.DisplayNames(current, merged)).of(code) ?? code;
        } catch {
          return code;
        }
      },
      formatPlural: (count, forms, values) => {
        const rules = cached("plural:cardinal", () => new Intl.PluralRules(current, { type: "cardinal" }));
        const form = forms[rules.select(count)] ?? forms.other;
        return fillTemplate(form, { ...values, count });
      },
    };
  }

  const DirozuvoI18nContext = createContext<I18nInstance | null>(null);
  DirozuvoI18nContext.displayName = "DirozuvoI18nContext";

  let fallbackInstance: I18nInstance | undefined;

  function I18nProvider(props: { locale: string; timezone?: string; overrides?: Overrides; children?: ReactNode }) {
    const { locale, timezone = defaultTimezone, overrides, children } = props;
    const instance = useMemo(() => createInstance(locale, timezone, overrides), [locale, timezone, overrides]);
    return <DirozuvoI18nContext.Provider value={instance}>{children}</DirozuvoI18nContext.Provider>;
  }

  function useI18n(): I18nInstance {
    const instance = useContext(DirozuvoI18nContext);
    if (instance) return instance;
    console.warn(OUTSIDE_PROVIDER_WARNING);
    fallbackInstance ??= createInstance(config.defaultLocale, defaultTimezone);
    return fallbackInstance;
  }

  const useTranslation = useI18n;

  function useFormatter() {
    const {
      locale,
      timezone,
      formatNumber,
      formatDate,
      formatRelativeTime,
      formatList,
      formatDisplayName,
      formatPlural,
    } = useI18n();
    return {
      locale,
      timezone,
      formatNumber,
      formatDate,
      formatRelativeTime,
      formatList,
      formatDisplayName,
      formatPlural,
    };
  }

  const useLocale = () => useI18n().locale;
  const useTimezone = () => useI18n().timezone;
  function useInternationalization() {
    const { language, timezone } = useI18n();
    return { language, timezone };
  }

  function Trans(props: { i18nKey: string; components?: readonly ReactElement[]; vars?: Values }) {
    const { t } = useI18n();
    return <>{renderRichText(t(props.i18nKey, props.vars), props.components ?? [])}</>;
  }

  return {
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
    config,
  };
}

export type I18nKit = ReturnType<typeof createI18n>;
