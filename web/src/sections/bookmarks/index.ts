export { BookmarksSection } from "./bookmarks-section";
export { SaveButton, type SaveState } from "./save-button";
