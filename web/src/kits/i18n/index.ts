export {
  createI18n,
  type I18nConfig,
  type I18nInstance,
  type I18nKit,
  OUTSIDE_PROVIDER_WARNING,
  type Overrides,
  type PluralForms,
} from "./create-i18n";
export { negotiateLocale, parseAcceptList } from "./negotiate";
export { renderRichText } from "./rich-text";
export { canonicalTimezone, deviceTimezone, isValidTimezone, useDeviceTimezone } from "./timezone";
export { SUPPORTED_TIMEZONES } from "./timezones";
export { fillTemplate, type Table, type Values } from "./translate";
