// Selection values and the operations that change them. With base
// "all-matching" every row counts as selected except the exclusions,
// including rows that are not loaded.
import type { GridState } from "./state";
import type { CellRange, SelectionValue } from "./types";

export type SelectionOperation = "replace" | "add" | "remove";

export const SELECTION_MODE_ERROR = "Selection mode must match the grid selectionMode prop.";

type SelectionState = Pick<
  GridState,
  "selectionMode" | "rowSelection" | "selectionBase" | "excludedRowIds" | "cellSelectionRanges" | "selectedColumnIds"
>;

export function selectionValueOf(state: SelectionState): SelectionValue {
  switch (state.selectionMode) {
    case "row":
      return {
        mode: "row",
        base: state.selectionBase,
        rowIds: Object.keys(state.rowSelection),
        excludedRowIds: [...state.excludedRowIds],
      };
    case "cell":
      return { mode: "cell", ranges: state.cellSelectionRanges };
    case "column":
      return { mode: "column", columnIds: state.selectedColumnIds };
  }
}

// Sets built from selection lists, cached per list so that each cell's check is one lookup.
const setCache = new WeakMap<readonly string[], Set<string>>();
export function setOf(list: readonly string[]): Set<string> {
  let set = setCache.get(list);
  if (!set) {
    set = new Set(list);
    setCache.set(list, set);
  }
  return set;
}

export function isRowSelected(state: SelectionState, rowId: string): boolean {
  if (state.selectionBase === "all-matching") return !setOf(state.excludedRowIds).has(rowId);
  return state.rowSelection[rowId] === true;
}

export function isCellSelected(state: SelectionState, rowId: string, columnId: string): boolean {
  switch (state.selectionMode) {
    case "row":
      return isRowSelected(state, rowId);
    case "column":
      return setOf(state.selectedColumnIds).has(columnId);
    case "cell":
      return state.cellSelectionRanges.some(
        (range) => setOf(range.rowIds).has(rowId) && setOf(range.columnIds).has(columnId),
      );
  }
}

export function hasSelection(state: SelectionState): boolean {
  switch (state.selectionMode) {
    case "row":
      return state.selectionBase === "all-matching" || Object.keys(state.rowSelection).length > 0;
    case "cell":
      return state.cellSelectionRanges.some((range) => range.rowIds.length > 0 && range.columnIds.length > 0);
    case "column":
      return state.selectedColumnIds.length > 0;
  }
}

/** Cuts `cut` out of `range`, leaving at most two rectangles. */
function subtractRange(range: CellRange, cut: CellRange): CellRange[] {
  const cutRows = setOf(cut.rowIds);
  const cutColumns = setOf(cut.columnIds);
  const outsideRows = range.rowIds.filter((id) => !cutRows.has(id));
  const insideRows = range.rowIds.filter((id) => cutRows.has(id));
  const keptColumns = range.columnIds.filter((id) => !cutColumns.has(id));
  const out: CellRange[] = [];
  if (outsideRows.length > 0) out.push({ rowIds: outsideRows, columnIds: range.columnIds });
  if (insideRows.length > 0 && keptColumns.length > 0) out.push({ rowIds: insideRows, columnIds: keptColumns });
  return out;
}

/**
 * The selection fields after applying a range of rows (and columns, in cell
 * and column modes) with an operation.
 */
export function applyRange(
  state: SelectionState,
  rowIds: readonly string[],
  columnIds: readonly string[],
  operation: SelectionOperation,
): Partial<GridState> {
  switch (state.selectionMode) {
    case "row": {
      if (state.selectionBase === "all-matching") {
        if (operation === "replace")
          return {
            selectionBase: "none",
            excludedRowIds: [],
            rowSelection: Object.fromEntries(rowIds.map((id) => [id, true as const])),
          };
        const excluded = new Set(state.excludedRowIds);
        for (const id of rowIds) {
          if (operation === "add") excluded.delete(id);
          else excluded.add(id);
        }
        return { excludedRowIds: [...excluded] };
      }
      const next: Record<string, true> = operation === "replace" ? {} : { ...state.rowSelection };
      for (const id of rowIds) {
        if (operation === "remove") delete next[id];
        else next[id] = true;
      }
      return { rowSelection: next };
    }
    case "column": {
      if (operation === "replace") return { selectedColumnIds: [...columnIds] };
      const next = new Set(state.selectedColumnIds);
      for (const id of columnIds) {
        if (operation === "add") next.add(id);
        else next.delete(id);
      }
      return { selectedColumnIds: [...next] };
    }
    case "cell": {
      const range = { rowIds: [...rowIds], columnIds: [...columnIds] };
      if (operation === "replace") return { cellSelectionRanges: [range] };
      if (operation === "add") return { cellSelectionRanges: [...state.cellSelectionRanges, range] };
      return { cellSelectionRanges: state.cellSelectionRanges.flatMap((existing) => subtractRange(existing, range)) };
    }
  }
}

/** The state of the header's select-all check box. */
export function headerCheckState(state: SelectionState): boolean | "mixed" {
  if (state.selectionBase === "all-matching") return state.excludedRowIds.length === 0 ? true : "mixed";
  return Object.keys(state.rowSelection).length > 0 ? "mixed" : false;
}

/** Select-all in row mode: every matching row, loaded or not. */
export const ALL_MATCHING: Partial<GridState> = {
  selectionBase: "all-matching",
  excludedRowIds: [],
  rowSelection: {},
  selectionPhase: "selecting",
};

/** The gesture's operation for a press on a cell. */
export function operationFor(
  mode: GridState["selectionMode"],
  modifiers: { mod: boolean; shift: boolean },
  alreadySelected: boolean,
): SelectionOperation {
  if (!modifiers.mod && mode !== "row") return "replace";
  return alreadySelected && !modifiers.shift ? "remove" : "add";
}
