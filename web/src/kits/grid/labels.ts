// The kit's English texts; owners pass translations for any of them.
export const DEFAULT_GRID_LABELS = {
  columns: "Columns",
  resetColumns: "Reset",
  resize: "Resize",
  sort: "Sort",
  pin: "Freeze column",
  unpin: "Unfreeze column",
  reorder: "Reorder column",
  frozen: "Frozen",
  frozenGroup: "Frozen columns",
  generalGroup: "Other columns",
  reorderPicked: "Picked up {column}",
  reorderDropped: "Moved {column}",
  reorderCanceled: "Reordering cancelled",
  reorderInstruction:
    "Press Space or Enter to pick up, arrow keys to move, Space or Enter to drop, or Escape to cancel.",
  showAllColumns: "Show all",
  saveColumns: "Save",
  columnsSaved: "Columns saved",
  columnsSaveFailed: "Columns could not be saved",
  dismissEditError: "Dismiss",
};

export const DEFAULT_SELECTION_LABELS = {
  selectAll: "Select all rows",
  selectRow: "Select row",
  chooseBase: "Choose what to select",
  allMatching: "All matching rows ({count})",
  allMatchingDescription: "Every row the current filter matches, loaded or not. Unticking a row excludes it.",
  loadedRows: "Loaded rows ({count})",
  loadedRowsDescription: "Only the rows loaded in this view, as an explicit list.",
  none: "None",
  noneDescription: "Clear the selection.",
};

export const DEFAULT_EMPTY_LABELS = {
  empty: "No rows",
  filtered: "No matching rows",
  filteredDescription: "Clear the filter to see all rows.",
};

export const DEFAULT_GROUP_LABELS = {
  expand: "Expand group",
  collapse: "Collapse group",
};

export type GroupLabels = typeof DEFAULT_GROUP_LABELS;
export type GridLabels = typeof DEFAULT_GRID_LABELS;
export type SelectionLabels = typeof DEFAULT_SELECTION_LABELS;
export type EmptyLabels = typeof DEFAULT_EMPTY_LABELS;

export function fillPlaceholders(text: string, values: Record<string, string>): string {
  return text.replace(/\{(\w+)\}/g, (whole, name: string) => values[name] ?? whole);
}
