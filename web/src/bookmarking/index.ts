// Bookmarks as other screens offer them: the "Save post" button discovery
// shows on each result, and the bookmarks' texts it shares with the bookmarks
// section. Below the sections, so that neither section imports the other.
export { bookmarksCatalogue } from "./catalogue";
export { SaveButton, type SaveState } from "./save-button";
export { NAME_START_CHARS, postNameValues, textStart } from "./post-name";
