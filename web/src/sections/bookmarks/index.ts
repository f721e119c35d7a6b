export { BookmarksSection } from "./bookmarks-section";
