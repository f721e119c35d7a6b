// The grid's props, handle and the shapes it hands its owner's callbacks.
import type { KeyboardEvent as ReactKeyboardEvent, ReactNode, Ref } from "react";
import type { GridCommand } from "./commands";
import type { EmptyLabels, GridLabels, GroupLabels, SelectionLabels } from "./labels";
import type { GridFocusNote } from "./recreated-focus";
import type { GridState } from "./state";
import type {
  GridColumn,
  GridLayout,
  GridTheme,
  SelectionMode,
  SelectionValue,
  SortEntry,
  SupplementalRow,
} from "./types";

export interface GridCellProps {
  itemSelector: string;
  itemValue: unknown;
  /** The row's record as given (undefined on group rows). */
  item: unknown;
  rowKey: string;
  columnKey: string;
  isFreezing: boolean;
  rowIndex: number;
  columnIndex: number;
  /** Set on group rows: the grouping column, its value and the number of data rows in the group. */
  group: { columnId: string; value: unknown; leafCount: number; isExpanded: boolean } | undefined;
  /** Set on rows of a tree (records with sub-rows): depth from 0 and expansion. */
  tree: { level: number; canExpand: boolean; isExpanded: boolean } | undefined;
  isChanged: boolean;
  toggleExpanded: () => void;
}

export interface GridExtension {
  id: string;
  Component: (props: {
    executeCommand: (id: string, columnId?: string, targetColumnId?: string) => Promise<boolean>;
  }) => ReactNode;
  commands?: GridCommand[];
}

export interface ItemsRendered {
  visibleStartIndex: number;
  visibleStopIndex: number;
  overscanStartIndex: number;
  overscanStopIndex: number;
}

export interface DirozuvoGridHandle {
  scrollToCell(rowIndex: number, columnIndex: number): void;
  /**
   * Makes the cell of a row (by id) and column the active cell, scrolls it into view and gives it the focus once it
   * is drawn; a column not shown gives the row's first data cell. False when the grid has no such row.
   */
  focusCell(rowId: string, columnId: string): boolean;
  render(): void;
  getCsv(): string;
  getSelection(): SelectionValue;
  setSelection(value: SelectionValue): void;
  clearSelection(): void;
  executeCommand(id: string, columnId?: string, targetColumnId?: string): Promise<boolean>;
}

export interface DirozuvoGridProps<T> {
  initialItems: readonly T[];
  getRowId?: (item: T, index: number) => string;
  rowCount?: number;
  initialSchema: readonly GridColumn[];
  initialColumnState?: Partial<GridLayout> | null;
  cellHeight?: number;
  overScanRowCount?: number;
  overScanColumnCount?: number;
  useFreezing?: boolean;
  freezingColumnCount?: number;
  freezingRowCount?: number;
  scrollMode?: "container" | "window";
  selectionMode?: SelectionMode;
  onSelectionChange?: (value: SelectionValue) => void;
  selectionLabels?: Partial<SelectionLabels>;
  getRowSelectionLabel?: (rowId: string, item: T) => string;
  matchCount?: number;
  totalRowCount?: number;
  onRowActivate?: (rowId: string) => void;
  processing?: "client" | "server";
  /** The header sort the grid starts with (server processing: the order the owner's rows already have). */
  initialSorting?: readonly SortEntry[];
  /** Whether a header click may remove a column's sort (default true); false toggles between the two directions. */
  sortingRemoval?: boolean;
  onQueryChange?: (query: {
    sorting: SortEntry[];
    columnFilters: GridState["columnFilters"];
    grouping: string[];
  }) => void;
  onColumnStateChange?: (layout: GridLayout) => void;
  onSaveColumns?: (layout: GridLayout) => Promise<boolean>;
  extensions?: readonly GridExtension[];
  commands?: readonly GridCommand[];
  commandLabels?: Record<string, string>;
  onCommandError?: (error: unknown, commandId: string) => void;
  onKeyDown?: (event: ReactKeyboardEvent<HTMLElement>) => void;
  columnLabels?: Partial<GridLabels>;
  emptyLabels?: Partial<EmptyLabels>;
  emptyContent?: ReactNode;
  filtered?: boolean;
  supplementalRows?: readonly SupplementalRow<ReactNode>[];
  onItemsRendered?: (range: ItemsRendered) => void;
  onScroll?: (offset: { scrollTop: number; scrollLeft: number }) => void;
  gridLabel?: string;
  "aria-label"?: string;
  /**
   * Draws a cell's content. The grid is one tab stop (its active cell); controls drawn in a cell take `tabIndex`
   * -1, as the grid's own do, so that Tab leaves the grid rather than walking every drawn row.
   */
  renderCell?: (props: GridCellProps) => ReactNode;
  /** Child records of a record; rows with children can be expanded and the grid becomes a tree grid. */
  getSubRows?: (item: T) => readonly T[] | undefined;
  /**
   * Saves an edited cell; a throw or rejection keeps the new value in the cell, marked with the error's
   * message until dismissed. On success the grid shows the owner's records again, so the owner passes
   * records with the saved value. Without it edits stay in the grid as changed values.
   */
  onCellCommit?: (change: {
    rowId: string;
    columnId: string;
    value: unknown;
    previousValue: unknown;
  }) => void | Promise<void>;
  /** Footer content per displayed column (not the selection column), given the loaded records. */
  summary?: (props: { itemSelector: string; items: readonly T[] }) => ReactNode;
  groupLabels?: Partial<GroupLabels>;
  /** Column ids the rows start grouped by (client processing groups them; server processing reports them). */
  initialGrouping?: readonly string[];
  /**
   * How group rows show: "group" (default) with an expand button, the value and the leaf count;
   * "pivot" with the value only, toggled by double click.
   */
  presentation?: "group" | "pivot";
  /** A colour theme (and dark tokens) for the grid and its menus, apart from the page's. */
  theme?: GridTheme;
  /** Height of the scrolling box in "container" mode. */
  height?: number | string;
  className?: string;
  /**
   * One note handed to each grid that takes another's place (a new `key`): the grid leaving with the focus notes the
   * control that had it, and the grid arriving gives the focus to its own control of that name (a body cell by its
   * row and column, a header's control by its column), or to its tab stop when it has none.
   */
  focusNote?: GridFocusNote;
  ref?: Ref<DirozuvoGridHandle>;
}
