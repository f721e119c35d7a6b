export { accountFilterLabel, type QuickFilterAccount, toggleAccount } from "./accounts";
export { AccountsMenu, type AccountsMenuProps } from "./accounts-menu";
export { CaptionSearch, type CaptionSearchProps } from "./caption-search";
export { PublicationDates, type PublicationDatesProps } from "./publication-dates";
