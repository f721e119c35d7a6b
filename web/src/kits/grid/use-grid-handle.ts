// The grid's handle for its owner: scrolling to a cell, measuring again, the CSV of its data rows, the
// selection and the commands.
import { type Ref, type RefObject, useImperativeHandle } from "react";
import { clearSelection } from "./commands";
import type { DirozuvoGridHandle } from "./grid-props";
import { leafDataRowIds, type RowModel } from "./row-model";
import { SELECTION_MODE_ERROR, selectionValueOf } from "./selection";
import type { GridStore } from "./state";
import { csvField, valueAt } from "./values";

export function useGridHandle<T>(
  ref: Ref<DirozuvoGridHandle> | undefined,
  grid: {
    store: GridStore;
    modelRef: RefObject<RowModel>;
    itemById: ReadonlyMap<string, T>;
    executeCommand: DirozuvoGridHandle["executeCommand"];
    measure: () => void;
    scrollCellIntoView: (rowIndex: number, columnIndex: number) => void;
  },
): void {
  const { store, modelRef, itemById, executeCommand, measure, scrollCellIntoView } = grid;
  useImperativeHandle(
    ref,
    (): DirozuvoGridHandle => ({
      scrollToCell: (rowIndex, columnIndex) => scrollCellIntoView(rowIndex, columnIndex),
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
    [store, executeCommand, measure, scrollCellIntoView, itemById, modelRef],
  );
}
