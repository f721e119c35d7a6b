export { AppearanceMenu, type AppearanceMenuProps } from "./appearance-menu";
export { DisplayCard } from "./display-card";
export { ISO_639_1, type LanguageRecord, languageRecord } from "./iso-639-1";
export { type TimezoneChoice, TimezoneCard } from "./timezone-card";
