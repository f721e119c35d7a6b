// The grid's handle for its owner: scrolling to a cell, focusing one, measuring again, the CSV of its data rows, the
// selection and the commands.
import { type Ref, type RefObject, useImperativeHandle, useRef } from "react";
import { clearSelection } from "./commands";
import type { DirozuvoGridHandle } from "./grid-props";
import { leafDataRowIds, type RowModel } from "./row-model";
import { SELECTION_MODE_ERROR, selectionValueOf } from "./selection";
import type { GridStore } from "./state";
import type { CellPosition } from "./types";
import { csvField, valueAt } from "./values";

export function useGridHandle<T>(
  ref: Ref<DirozuvoGridHandle> | undefined,
  grid: {
    store: GridStore;
    modelRef: RefObject<RowModel>;
    orderedRef: RefObject<string[]>;
    itemById: ReadonlyMap<string, T>;
    executeCommand: DirozuvoGridHandle["executeCommand"];
    measure: () => void;
    scrollCellIntoView: (rowIndex: number, columnIndex: number) => void;
    /** Makes a cell active; the focus follows it once it is drawn. */
    setActive: (cell: CellPosition) => void;
    anchor: RefObject<CellPosition | null>;
  },
): void {
  const { store, modelRef, orderedRef, itemById, executeCommand, measure, scrollCellIntoView, setActive, anchor } =
    grid;
  // The selection's setter is made anew on each render: the handle is not.
  const activate = useRef(setActive);
  activate.current = setActive;
  useImperativeHandle(
    ref,
    (): DirozuvoGridHandle => ({
      scrollToCell: (rowIndex, columnIndex) => scrollCellIntoView(rowIndex, columnIndex),
      focusCell: (rowId, columnId) =>
        focusRowCell({ store, orderedRef, anchor, setActive: activate.current, scrollCellIntoView }, rowId, columnId),
      render: () => measure(),
      getCsv: () => {
        const state = store.getState();
        const shown = state.displaySchema.filter((column) => !column.isSelect);
        const lines = [shown.map((column) => csvField(column.header ?? column.id)).join(",")];
        for (const id of leafDataRowIds(modelRef.current)) {
          const item = itemById.get(id);
          lines.push(
            shown
              .map((column) => {
                const changed = state.changedCells[`${id}:${state.columns[column.id] ?? column.id}`];
                return csvField(changed ? changed.itemValue : valueAt(item, column.id));
              })
              .join(","),
          );
        }
        return lines.map((line) => `${line}\r\n`).join("");
      },
      getSelection: () => selectionValueOf(store.getState()),
      setSelection: (value) => {
        if (value.mode !== store.getState().selectionMode) throw new Error(SELECTION_MODE_ERROR);
        store.dispatch({ type: "SET_SELECTION", selection: value });
      },
      clearSelection: () => clearSelection(store),
      executeCommand,
    }),
    [store, executeCommand, measure, scrollCellIntoView, anchor, itemById, modelRef, orderedRef],
  );
}

/**
 * Makes the cell of a row (by id) and column the active cell, scrolls it into view and gives it the focus once it is
 * drawn; a column not shown gives the row's first data cell. False when the grid has no such row.
 */
export function focusRowCell(
  grid: {
    store: GridStore;
    orderedRef: RefObject<readonly string[]>;
    anchor: RefObject<CellPosition | null>;
    setActive: (cell: CellPosition) => void;
    scrollCellIntoView: (rowIndex: number, columnIndex: number) => void;
  },
  rowId: string,
  columnId: string,
): boolean {
  const rowIndex = grid.orderedRef.current.indexOf(rowId);
  const display = grid.store.getState().displaySchema;
  const shown = display.findIndex((column) => column.id === columnId);
  const columnIndex =
    shown >= 0
      ? shown
      : Math.max(
          0,
          display.findIndex((column) => !column.isSelect),
        );
  if (rowIndex < 0 || display.length === 0) return false;
  const cell = { rowIndex, columnIndex };
  grid.anchor.current = cell;
  grid.setActive(cell);
  grid.scrollCellIntoView(rowIndex, columnIndex);
  return true;
}
