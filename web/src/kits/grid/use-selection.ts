// Selecting by pointer and keys: a press on a cell selects by the grid's selection mode and the modifiers
// (shift extends from the anchor), and the row check boxes, the header's check box and its menu select rows.
import { type MouseEvent as ReactMouseEvent, type RefObject, useCallback, useRef } from "react";
import { clearSelection, selectAll } from "./commands";
import type { DirozuvoGridProps } from "./grid-props";
import { dataRowIds, isGroupRow, type RowModel, rowsToggledBy } from "./row-model";
import { applyRange, isCellSelected, isRowSelected, operationFor, selectionValueOf } from "./selection";
import type { GridStore } from "./state";
import type { CellPosition } from "./types";

const IGNORED_TARGETS =
  'input, textarea, select, button, a[href], [contenteditable="true"], [draggable="true"], [data-grid-selection-ignore]';

/** Whether a press or click belongs to a control in the grid (or to another grid) rather than to its cells. */
export function ignoredTarget(target: EventTarget | null, grid: HTMLElement): boolean {
  if (!(target instanceof Element)) return true;
  const ignored = target.closest(IGNORED_TARGETS);
  if (ignored && grid.contains(ignored) && !ignored.matches('[role="checkbox"][data-grid-row-check]')) return true;
  return target.closest('[data-slot="grid"]') !== grid;
}

/** The grid's selection: its anchor, the active cell, presses on cells and the row selection's controls. */
export function useSelection<T>(
  store: GridStore,
  latest: RefObject<DirozuvoGridProps<T>>,
  orderedRef: RefObject<string[]>,
  modelRef: RefObject<RowModel>,
  rootRef: RefObject<HTMLDivElement | null>,
) {
  const anchor = useRef<CellPosition | null>(null);
  const columnIdsBetween = (a: number, b: number) =>
    store
      .getState()
      .displaySchema.slice(Math.min(a, b), Math.max(a, b) + 1)
      .filter((column) => !column.isSelect)
      .map((column) => column.id);
  // Group rows are never part of a range.
  const rowIdsBetween = (a: number, b: number) =>
    orderedRef.current.slice(Math.min(a, b), Math.max(a, b) + 1).filter((id) => !isGroupRow(modelRef.current, id));

  const applySelection = useCallback(
    (from: CellPosition, to: CellPosition, operation: "replace" | "add" | "remove") => {
      const state = store.getState();
      const rowsIn = rowIdsBetween(from.rowIndex, to.rowIndex);
      const columnsIn = columnIdsBetween(from.columnIndex, to.columnIndex);
      const fields = applyRange(state, rowsIn, columnsIn, operation);
      const next = { ...state, ...fields };
      store.dispatch({ type: "SET_SELECTION", selection: selectionValueOf(next) });
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [store],
  );

  // The cell active before a press's focus made its cell active (null: none was), for the press's click to extend a
  // selection from; undefined when no press focused a cell since the last click.
  const activeBeforePress = useRef<CellPosition | null | undefined>(undefined);

  const setActive = (cell: CellPosition) => {
    focusPending.current = true;
    store.dispatch({ type: "SET_ACTIVE_CELL", activeCell: cell });
  };
  const focusPending = useRef(false);

  const pressCell = (cell: CellPosition, modifiers: { mod: boolean; shift: boolean }, viaClick: boolean) => {
    const state = store.getState();
    const before = activeBeforePress.current === undefined ? state.activeCell : activeBeforePress.current;
    activeBeforePress.current = undefined;
    const column = state.displaySchema[cell.columnIndex];
    const rowId = orderedRef.current[cell.rowIndex];
    if (!column || rowId === undefined) return;
    if (state.selectionMode === "row" && state.selectionPhase === "idle") {
      setActive(cell);
      if (viaClick && !modifiers.mod && !modifiers.shift && !column.isSelect && !isGroupRow(modelRef.current, rowId))
        latest.current.onRowActivate?.(rowId);
      return;
    }
    const selected = isCellSelected(state, rowId, column.id);
    const operation = operationFor(state.selectionMode, modifiers, selected);
    const from = modifiers.shift ? (anchor.current ?? before ?? cell) : cell;
    store.batch(() => {
      applySelection(from, cell, operation);
      setActive(cell);
    });
    if (!modifiers.shift) anchor.current = cell;
  };

  const onBodyClick = (event: ReactMouseEvent<HTMLDivElement>) => {
    const root = rootRef.current;
    if (!root || event.button !== 0 || ignoredTarget(event.target, root)) return;
    const cellElement = (event.target as Element).closest<HTMLElement>("[data-row-index][data-column-index]");
    if (!cellElement) return;
    pressCell(
      { rowIndex: Number(cellElement.dataset.rowIndex), columnIndex: Number(cellElement.dataset.columnIndex) },
      { mod: event.ctrlKey || event.metaKey, shift: event.shiftKey },
      true,
    );
  };

  const toggleExpanded = (rowId: string) => {
    const state = store.getState();
    const active = state.activeCell;
    store.batch(() => {
      store.dispatch({ type: "SET_EXPANDED", expanded: { ...state.expanded, [rowId]: !state.expanded[rowId] } });
      // The row keeps its place above its children, so the active cell stays on it.
      if (active && orderedRef.current[active.rowIndex] === rowId) setActive(active);
    });
  };

  const toggleRow = (rowId: string) => {
    const state = store.getState();
    const ids = rowsToggledBy(modelRef.current, rowId);
    const selected = ids.every((id) => isRowSelected(state, id));
    store.batch(() => {
      const next = { ...state, ...applyRange(state, ids, [], selected ? "remove" : "add") };
      store.dispatch({ type: "SET_SELECTION", selection: selectionValueOf(next) });
      store.dispatch({ type: "SET_SELECTION_PHASE", phase: "selecting" });
    });
  };

  const selectLoaded = () =>
    store.batch(() => {
      store.dispatch({
        type: "SET_SELECTION",
        selection: { mode: "row", base: "none", rowIds: dataRowIds(modelRef.current), excludedRowIds: [] },
      });
      store.dispatch({ type: "SET_SELECTION_PHASE", phase: "selecting" });
    });

  const onHeaderCheck = () => {
    const state = store.getState();
    if (state.selectionBase === "all-matching" && state.excludedRowIds.length === 0) clearSelection(store);
    else selectAll(store, dataRowIds(modelRef.current));
  };

  return {
    anchor,
    activeBeforePress,
    columnIdsBetween,
    rowIdsBetween,
    applySelection,
    setActive,
    focusPending,
    pressCell,
    onBodyClick,
    toggleExpanded,
    toggleRow,
    selectLoaded,
    onHeaderCheck,
  };
}

export type GridSelection = ReturnType<typeof useSelection>;
