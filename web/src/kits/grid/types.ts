// Shared types of the grid kit.

/**
 * A theme of the grid's own, for a grid shown apart from the page's theme (a preview, a print view):
 * a colour theme, and dark tokens when `dark` (the page's dark mode applies inside it in any case).
 * The colour theme is the name the page's style sheet knows it by; which names exist is the
 * application's business, not the kit's.
 */
export interface GridTheme {
  colorTheme?: string;
  dark?: boolean;
}

/** The attributes that put an element, and the grid's overlays, into a grid theme. */
export function themeAttributes(theme: GridTheme | undefined): Record<string, string> {
  if (!theme) return {};
  const attributes: Record<string, string> = {};
  if (theme.colorTheme) attributes["data-color-theme"] = theme.colorTheme;
  if (theme.dark) attributes["data-theme"] = "dark";
  return attributes;
}

export interface GridColumnGroup {
  id: string;
  header: string;
}

export interface GridColumn {
  itemSelector: string;
  header?: string;
  columnWidth?: number;
  isVisible?: boolean;
  group?: GridColumnGroup;
  aggregationFn?: string;
  editable?: boolean;
}

export type PinBand = "start" | "end" | false;

/** A column as it is displayed: the schema entry resolved against the user's layout. */
export interface DisplayColumn {
  id: string;
  header: string | undefined;
  width: number;
  group: GridColumnGroup | undefined;
  pinned: PinBand;
  isSelect: boolean;
  editable: boolean;
}

export interface ColumnPinning {
  start: string[];
  end: string[];
}

export interface GridLayout {
  columnOrder: string[];
  columnVisibility: Record<string, boolean>;
  columnSizing: Record<string, number>;
  columnPinning: ColumnPinning;
}

export type SelectionMode = "cell" | "row" | "column";
export type SelectionBase = "none" | "all-matching";

export interface CellRange {
  rowIds: string[];
  columnIds: string[];
}

export type SelectionValue =
  | { mode: "row"; base: SelectionBase; rowIds: string[]; excludedRowIds: string[] }
  | { mode: "cell"; ranges: CellRange[] }
  | { mode: "column"; columnIds: string[] };

export interface GridWindows {
  startRowIndex: number;
  startColumnIndex: number;
  startFreezingTopRowIndex: number;
  startFreezingLeftColumnIndex: number;
  endRowIndex: number;
  endColumnIndex: number;
}

export interface GridEssentials {
  rowCount: number;
  columnCount: number;
  overScanRowCount: number;
  overScanColumnCount: number;
  cellHeight: number;
  useFreezing: boolean;
  freezingRowCount: number;
  freezingColumnCount: number;
}

export interface CellPosition {
  rowIndex: number;
  columnIndex: number;
}

export interface SortEntry {
  id: string;
  desc: boolean;
}

export interface SupplementalRow<C = unknown> {
  id: string;
  afterRowId: string;
  rowSpan?: number;
  content: C;
}

export interface GridShortcut {
  key: string;
  mod?: boolean;
  shift?: boolean;
  alt?: boolean;
}
