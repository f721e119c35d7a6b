// The grid's reducer store: one state record, changed only through actions,
// with the column layout re-derived after every action that can move it.
import { createStore, type ReducerStore, shallowEqual } from "@/kits/store";
import type {
  CellPosition,
  CellRange,
  ColumnPinning,
  DisplayColumn,
  GridColumn,
  GridEssentials,
  GridWindows,
  SelectionBase,
  SelectionMode,
  SelectionValue,
  SortEntry,
} from "./types";

export const STORE_NAME = "dirozuvo-grid";
export const DEFAULT_COLUMN_WIDTH = 150;
export const DEFAULT_ROW_HEIGHT = 50;
export const HEADER_ROW_HEIGHT = 40;
export const SELECT_COLUMN_ID = "__select";
export const SELECT_COLUMN_WIDTH = 64;
export const MIN_COLUMN_WIDTH = 20;

export const DUPLICATE_COLUMN_ERROR = "Grid column IDs must be unique.";
export const widthError = (id: string) => `Column "${id}" requires a positive finite width.`;

export interface EditTransaction {
  status: "pending" | "error";
  value: unknown;
  message?: string;
}

export interface GridState {
  windows: GridWindows;
  essentials: GridEssentials;
  items: readonly unknown[];
  schema: readonly GridColumn[];
  displaySchema: DisplayColumn[];
  accumulatedColumnWidthArray: number[];
  columnLeftArray: number[];
  headerRowCount: number;
  rows: Record<number, string>;
  columns: Record<string, string>;
  activeCell: CellPosition | null;
  selectionMode: SelectionMode;
  selectionPhase: "idle" | "selecting";
  rowSelection: Record<string, true>;
  selectionBase: SelectionBase;
  excludedRowIds: string[];
  cellSelectionRanges: CellRange[];
  selectedColumnIds: string[];
  changedCells: Record<string, { itemValue: unknown; isChanged: boolean }>;
  editingCell: string | null;
  editTransactions: Record<string, EditTransaction>;
  sorting: SortEntry[];
  columnFilters: { id: string; value: unknown }[];
  columnSizing: Record<string, number>;
  columnOrder: string[];
  columnVisibility: Record<string, boolean>;
  columnPinning: ColumnPinning;
  grouping: string[];
  expanded: Record<string, boolean>;
}

export type GridAction =
  | { type: "SET_WINDOWS"; windows: GridWindows }
  | { type: "SET_ESSENTIALS"; essentials: GridEssentials }
  | { type: "SET_ROW_COUNT"; rowCount: number }
  | { type: "SET_ITEMS"; items: readonly unknown[]; preserveSelection?: boolean }
  | { type: "SET_SCHEMA"; schema: readonly GridColumn[] }
  | { type: "SET_ROW_KEYS"; rows: Record<number, string> }
  | { type: "SET_COLUMN_KEYS"; columns: Record<string, string> }
  | { type: "SET_ACTIVE_CELL"; activeCell: CellPosition | null }
  | { type: "SET_SELECTION"; selection: SelectionValue }
  | { type: "SET_ROW_SELECTION"; rowSelection: Record<string, true> }
  | { type: "SET_SELECTION_PHASE"; phase: "idle" | "selecting" }
  | { type: "START_EDIT"; cellKey: string }
  | { type: "CANCEL_EDIT" }
  | { type: "COMMIT_EDIT"; cellKey: string; value: unknown }
  | { type: "UPDATE_CELL_VALUE"; cellKey: string; value: unknown }
  | { type: "BEGIN_EDIT_COMMIT"; cellKey: string; value: unknown }
  | { type: "RESOLVE_EDIT_COMMIT"; cellKey: string }
  | { type: "REJECT_EDIT_COMMIT"; cellKey: string; message: string }
  | { type: "DISMISS_EDIT_ERROR"; cellKey: string }
  | { type: "SET_CHANGED_CELLS"; changedCells: GridState["changedCells"] }
  | { type: "SET_SORTING"; sorting: SortEntry[] }
  | { type: "SET_COLUMN_FILTERS"; columnFilters: GridState["columnFilters"] }
  | { type: "SET_COLUMN_SIZING"; columnSizing: Record<string, number> }
  | { type: "SET_COLUMN_ORDER"; columnOrder: string[] }
  | { type: "SET_COLUMN_VISIBILITY"; columnVisibility: Record<string, boolean> }
  | { type: "SET_COLUMN_PINNING"; columnPinning: ColumnPinning }
  | { type: "SET_GROUPING"; grouping: string[] }
  | { type: "SET_EXPANDED"; expanded: Record<string, boolean> };

/** The window of a grid not yet measured (the grid estimates its window from the viewport meanwhile). */
export const UNMEASURED_WINDOWS: GridWindows = Object.freeze({
  startRowIndex: 0,
  startColumnIndex: 0,
  startFreezingTopRowIndex: 0,
  startFreezingLeftColumnIndex: 0,
  endRowIndex: 0,
  endColumnIndex: 0,
});

export function initialGridState(selectionMode: SelectionMode = "cell"): GridState {
  return {
    windows: UNMEASURED_WINDOWS,
    essentials: {
      rowCount: 0,
      columnCount: 0,
      overScanRowCount: 4,
      overScanColumnCount: 4,
      cellHeight: DEFAULT_ROW_HEIGHT,
      useFreezing: true,
      freezingRowCount: 0,
      freezingColumnCount: 0,
    },
    items: [],
    schema: [],
    displaySchema: [],
    accumulatedColumnWidthArray: [],
    columnLeftArray: [],
    headerRowCount: 1,
    rows: {},
    columns: {},
    activeCell: null,
    selectionMode,
    selectionPhase: "idle",
    rowSelection: {},
    selectionBase: "none",
    excludedRowIds: [],
    cellSelectionRanges: [],
    selectedColumnIds: [],
    changedCells: {},
    editingCell: null,
    editTransactions: {},
    sorting: [],
    columnFilters: [],
    columnSizing: {},
    columnOrder: [],
    columnVisibility: {},
    columnPinning: { start: [], end: [] },
    grouping: [],
    expanded: {},
  };
}

export function assertUniqueColumns(schema: readonly GridColumn[]): void {
  const seen = new Set<string>();
  for (const column of schema) {
    if (seen.has(column.itemSelector)) throw new Error(DUPLICATE_COLUMN_ERROR);
    seen.add(column.itemSelector);
  }
}

/** Every schema id in display order, visible or not: start pins, the user's order then the schema's, end pins. */
export function fullColumnOrder(
  schema: readonly GridColumn[],
  columnOrder: readonly string[],
  pinning: ColumnPinning,
): string[] {
  const known = new Set(schema.map((column) => column.itemSelector));
  const start = pinning.start.filter((id) => known.has(id));
  const end = pinning.end.filter((id) => known.has(id));
  const pinned = new Set([...start, ...end]);
  const middle = [...columnOrder, ...schema.map((column) => column.itemSelector)].filter(
    (id) => known.has(id) && !pinned.has(id),
  );
  const seen = new Set<string>();
  const out: string[] = [];
  for (const id of [...start, ...middle, ...end]) {
    if (seen.has(id)) continue;
    seen.add(id);
    out.push(id);
  }
  return out;
}

export function isColumnVisible(column: GridColumn, visibility: Record<string, boolean>): boolean {
  const user = visibility[column.itemSelector];
  return user ?? column.isVisible !== false;
}

function sameDisplayColumns(before: readonly DisplayColumn[] | undefined, after: readonly DisplayColumn[]): boolean {
  return (
    before !== undefined &&
    before.length === after.length &&
    after.every((column, i) => shallowEqual(before[i], column))
  );
}

/** Recomputes the displayed columns, their edges, the header rows and the frozen count. */
export function deriveLayout(state: GridState): GridState {
  const byId = new Map(state.schema.map((column) => [column.itemSelector, column]));
  const startPins = new Set(state.columnPinning.start);
  const endPins = new Set(state.columnPinning.end);
  const displaySchema: DisplayColumn[] = [];
  if (state.selectionMode === "row") {
    displaySchema.push({
      id: SELECT_COLUMN_ID,
      header: undefined,
      width: SELECT_COLUMN_WIDTH,
      group: undefined,
      pinned: "start",
      isSelect: true,
      editable: false,
    });
  }
  for (const id of fullColumnOrder(state.schema, state.columnOrder, state.columnPinning)) {
    const column = byId.get(id)!;
    if (!isColumnVisible(column, state.columnVisibility)) continue;
    const width = state.columnSizing[id] ?? column.columnWidth ?? DEFAULT_COLUMN_WIDTH;
    if (typeof width !== "number" || !Number.isFinite(width) || width <= 0) throw new Error(widthError(id));
    displaySchema.push({
      id,
      header: column.header,
      width,
      group: column.group,
      pinned: startPins.has(id) ? "start" : endPins.has(id) ? "end" : false,
      isSelect: false,
      editable: column.editable === true,
    });
  }
  const accumulatedColumnWidthArray: number[] = [];
  const columnLeftArray: number[] = [];
  let edge = 0;
  for (const column of displaySchema) {
    columnLeftArray.push(edge);
    edge += column.width;
    accumulatedColumnWidthArray.push(edge);
  }
  const frozen = state.essentials.useFreezing
    ? displaySchema.filter((column) => column.isSelect || column.pinned === "start").length
    : 0;
  // Columns shown as they were (a hidden column added, the items replaced) keep their arrays: every row is drawn
  // from them, and new arrays would draw every row again for nothing.
  const unchanged = sameDisplayColumns(state.displaySchema, displaySchema);
  return {
    ...state,
    displaySchema: unchanged ? state.displaySchema : displaySchema,
    accumulatedColumnWidthArray: unchanged ? state.accumulatedColumnWidthArray : accumulatedColumnWidthArray,
    columnLeftArray: unchanged ? state.columnLeftArray : columnLeftArray,
    headerRowCount: displaySchema.some((column) => column.group) ? 2 : 1,
    essentials: { ...state.essentials, columnCount: displaySchema.length, freezingColumnCount: frozen },
  };
}

const NO_SELECTION = {
  rowSelection: {},
  selectionBase: "none" as SelectionBase,
  excludedRowIds: [] as string[],
  cellSelectionRanges: [] as CellRange[],
  selectedColumnIds: [] as string[],
};

export function selectionFields(value: SelectionValue): Partial<GridState> {
  switch (value.mode) {
    case "row":
      return {
        ...NO_SELECTION,
        selectionMode: "row",
        selectionBase: value.base,
        rowSelection: Object.fromEntries(value.rowIds.map((id) => [id, true as const])),
        excludedRowIds: value.base === "all-matching" ? [...value.excludedRowIds] : [],
      };
    case "cell":
      return { ...NO_SELECTION, selectionMode: "cell", cellSelectionRanges: value.ranges };
    case "column":
      return { ...NO_SELECTION, selectionMode: "column", selectedColumnIds: value.columnIds };
  }
}

function dropKey<V>(record: Record<string, V>, key: string): Record<string, V> {
  if (!(key in record)) return record;
  const next = { ...record };
  delete next[key];
  return next;
}

export function gridReducer(state: GridState, action: GridAction): GridState {
  switch (action.type) {
    case "SET_WINDOWS":
      return { ...state, windows: action.windows };
    case "SET_ESSENTIALS":
      return deriveLayout({ ...state, essentials: action.essentials });
    case "SET_ROW_COUNT":
      return state.essentials.rowCount === action.rowCount
        ? state
        : { ...state, essentials: { ...state.essentials, rowCount: action.rowCount } };
    case "SET_ITEMS":
      if (action.preserveSelection) return { ...state, items: action.items, activeCell: null };
      return deriveLayout({ ...state, items: action.items, activeCell: null, ...NO_SELECTION });
    case "SET_SCHEMA":
      assertUniqueColumns(action.schema);
      return deriveLayout({ ...state, schema: action.schema });
    case "SET_ROW_KEYS":
      return { ...state, rows: action.rows };
    case "SET_COLUMN_KEYS":
      return { ...state, columns: action.columns };
    case "SET_ACTIVE_CELL":
      return { ...state, activeCell: action.activeCell };
    case "SET_SELECTION": {
      const next = { ...state, ...selectionFields(action.selection) };
      return next.selectionMode !== state.selectionMode ? deriveLayout(next) : next;
    }
    case "SET_ROW_SELECTION":
      return { ...state, ...NO_SELECTION, selectionMode: "row", rowSelection: action.rowSelection };
    case "SET_SELECTION_PHASE":
      return { ...state, selectionPhase: action.phase };
    case "START_EDIT":
      return { ...state, editingCell: action.cellKey };
    case "CANCEL_EDIT":
      return { ...state, editingCell: null };
    case "COMMIT_EDIT":
    case "UPDATE_CELL_VALUE":
      return {
        ...state,
        editingCell: action.type === "COMMIT_EDIT" ? null : state.editingCell,
        changedCells: { ...state.changedCells, [action.cellKey]: { itemValue: action.value, isChanged: true } },
      };
    case "BEGIN_EDIT_COMMIT":
      return {
        ...state,
        editingCell: state.editingCell === action.cellKey ? null : state.editingCell,
        changedCells: { ...state.changedCells, [action.cellKey]: { itemValue: action.value, isChanged: true } },
        editTransactions: { ...state.editTransactions, [action.cellKey]: { status: "pending", value: action.value } },
      };
    case "RESOLVE_EDIT_COMMIT":
      return {
        ...state,
        changedCells: dropKey(state.changedCells, action.cellKey),
        editTransactions: dropKey(state.editTransactions, action.cellKey),
      };
    case "REJECT_EDIT_COMMIT": {
      const transaction = state.editTransactions[action.cellKey];
      if (!transaction) return state;
      return {
        ...state,
        editTransactions: {
          ...state.editTransactions,
          [action.cellKey]: { ...transaction, status: "error", message: action.message },
        },
      };
    }
    case "DISMISS_EDIT_ERROR":
      if (state.editTransactions[action.cellKey]?.status !== "error") return state;
      return {
        ...state,
        changedCells: dropKey(state.changedCells, action.cellKey),
        editTransactions: dropKey(state.editTransactions, action.cellKey),
      };
    case "SET_CHANGED_CELLS":
      return { ...state, changedCells: action.changedCells };
    case "SET_SORTING":
      return { ...state, sorting: action.sorting, activeCell: null };
    case "SET_COLUMN_FILTERS":
      return { ...state, columnFilters: action.columnFilters, activeCell: null };
    case "SET_COLUMN_SIZING":
      return deriveLayout({ ...state, columnSizing: action.columnSizing });
    case "SET_COLUMN_ORDER":
      return deriveLayout({ ...state, columnOrder: action.columnOrder, activeCell: null });
    case "SET_COLUMN_VISIBILITY":
      return deriveLayout({ ...state, columnVisibility: action.columnVisibility, activeCell: null });
    case "SET_COLUMN_PINNING":
      return deriveLayout({ ...state, columnPinning: action.columnPinning, activeCell: null });
    case "SET_GROUPING":
      return { ...state, grouping: action.grouping, expanded: {}, activeCell: null };
    case "SET_EXPANDED":
      return { ...state, expanded: action.expanded, activeCell: null };
  }
}

export type GridStore = ReducerStore<GridState, GridAction>;

export function createGridStore(selectionMode: SelectionMode = "cell"): GridStore {
  return createStore<GridState, GridAction>({
    name: STORE_NAME,
    initial: deriveLayout(initialGridState(selectionMode)),
    reducer: gridReducer,
  });
}
