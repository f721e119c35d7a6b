// Editing a cell's value in the grid, and handing it to the owner's commit handler.
import type { RefObject } from "react";
import type { DirozuvoGridProps } from "./grid-props";
import { isGroupRow, type RowModel } from "./row-model";
import type { GridStore } from "./state";
import type { CellPosition } from "./types";
import { NUMERIC, valueAt } from "./values";

/** How the grid starts, commits and ends the editing of its cells. */
export function cellEditing<T>(
  store: GridStore,
  latest: RefObject<DirozuvoGridProps<T>>,
  orderedRef: RefObject<string[]>,
  modelRef: RefObject<RowModel>,
  itemById: ReadonlyMap<string, T>,
) {
  /** The editing key of a data cell: row id and the column's render key; null for group rows and the check boxes. */
  const cellKeyAt = (position: CellPosition): string | null => {
    const state = store.getState();
    const column = state.displaySchema[position.columnIndex];
    const rowId = orderedRef.current[position.rowIndex];
    if (!column || column.isSelect || rowId === undefined || isGroupRow(modelRef.current, rowId)) return null;
    return `${rowId}:${state.columns[column.id] ?? column.id}`;
  };

  // Editing: the new value shows at once as a changed value while the owner's commit handler runs; a failure
  // keeps it, marked with the error, until dismissed.
  const commitEdit = async (rowId: string, columnId: string, cellKey: string, text: string) => {
    const state = store.getState();
    if (state.editingCell !== cellKey) return;
    const previous = state.changedCells[cellKey];
    const previousValue = previous ? previous.itemValue : valueAt(itemById.get(rowId), columnId);
    // A number edited into another number stays a number.
    const value = typeof previousValue === "number" && NUMERIC.test(text.trim()) ? Number(text.trim()) : text;
    if (Object.is(value, previousValue) || (previousValue == null && text === "")) {
      store.dispatch({ type: "CANCEL_EDIT" });
      return;
    }
    const onCellCommit = latest.current.onCellCommit;
    if (!onCellCommit) {
      store.dispatch({ type: "COMMIT_EDIT", cellKey, value });
      return;
    }
    store.dispatch({ type: "BEGIN_EDIT_COMMIT", cellKey, value });
    try {
      await onCellCommit({ rowId, columnId, value, previousValue });
      store.dispatch({ type: "RESOLVE_EDIT_COMMIT", cellKey });
    } catch (error) {
      store.dispatch({
        type: "REJECT_EDIT_COMMIT",
        cellKey,
        message: error instanceof Error ? error.message : String(error),
      });
    }
  };

  /** Escape on a cell cancels editing and dismisses the cell's failed commit. */
  const endEditOnEscape = (cellElement: HTMLElement) => {
    store.dispatch({ type: "CANCEL_EDIT" });
    const key = cellKeyAt({
      rowIndex: Number(cellElement.dataset.rowIndex),
      columnIndex: Number(cellElement.dataset.columnIndex),
    });
    if (key !== null) store.dispatch({ type: "DISMISS_EDIT_ERROR", cellKey: key });
  };

  return { cellKeyAt, commitEdit, endEditOnEscape };
}

export type CellEditing = ReturnType<typeof cellEditing>;
