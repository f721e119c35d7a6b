// The grid's keys: the commands' shortcuts, moving the active cell (by a cell, to the ends, by a page; shift
// extends the selection), space to select (on a row's check box cell it ticks the box, as a click on it would),
// Enter to expand a row, edit a cell or, in row mode, open the row as a plain click does; Escape to end an edit;
// focus follows the active cell.
import { type KeyboardEvent as ReactKeyboardEvent, type RefObject, useLayoutEffect } from "react";
import { type CommandContext, type GridCommand, shortcutMatches } from "./commands";
import type { CellEditing } from "./editing";
import type { DirozuvoGridProps } from "./grid-props";
import { dataRowIds, type RowModel } from "./row-model";
import type { GridStore } from "./state";
import type { CellPosition } from "./types";
import type { GridSelection } from "./use-selection";

/** The grid's key handler; the cell made active by it (or by a press) takes the focus once rendered. */
export function useGridKeyboard<T>(grid: {
  store: GridStore;
  latest: RefObject<DirozuvoGridProps<T>>;
  rootRef: RefObject<HTMLDivElement | null>;
  orderedRef: RefObject<string[]>;
  modelRef: RefObject<RowModel>;
  registry: readonly GridCommand[];
  executeCommand: (id: string) => Promise<boolean>;
  selection: GridSelection;
  editing: CellEditing;
  scrollCellIntoView: (rowIndex: number, columnIndex: number) => void;
  /** Scrolls the body by a page from a row and answers the row a page away (PageDown, PageUp). */
  scrollByPage: (rowIndex: number, direction: 1 | -1) => number;
  activeCell: CellPosition | null;
  /** Moves onto the supplemental row beside a data row, if there is one that way; answers whether it did. */
  toSupplemental: (rowIndex: number, direction: 1 | -1) => boolean;
}) {
  const { store, latest, rootRef, orderedRef, modelRef, registry, executeCommand, scrollCellIntoView } = grid;
  const { anchor, applySelection, setActive, focusPending, pressCell, toggleExpanded, toggleRow } = grid.selection;
  const { cellKeyAt, endEditOnEscape } = grid.editing;
  const onKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    const root = rootRef.current;
    if (!root) return;
    const target = event.target as Element;
    const cellElement = target.closest<HTMLElement>("[data-row-index][data-column-index]");
    if (!cellElement || target !== cellElement) return;
    latest.current.onKeyDown?.(event);
    if (event.defaultPrevented) return;
    const state = store.getState();
    for (const command of registry) {
      if (!command.shortcut || !shortcutMatches(command.shortcut, event)) continue;
      const context: CommandContext = {
        store,
        columnId: state.displaySchema[Number(cellElement.dataset.columnIndex)]?.id,
        targetColumnId: undefined,
        rowIds: () => dataRowIds(modelRef.current),
      };
      if (command.isEnabled && !command.isEnabled(context)) continue;
      event.preventDefault();
      if (command.id === "selection.clear") endEditOnEscape(cellElement);
      void executeCommand(command.id);
      return;
    }
    const active = state.activeCell ?? {
      rowIndex: Number(cellElement.dataset.rowIndex),
      columnIndex: Number(cellElement.dataset.columnIndex),
    };
    const mod = event.ctrlKey || event.metaKey;
    const lastRow = orderedRef.current.length - 1;
    const lastColumn = state.displaySchema.length - 1;
    let next: CellPosition;
    // A plain arrow onto a supplemental row (a promotion between the posts) stops there.
    if (
      (event.key === "ArrowUp" || event.key === "ArrowDown") &&
      !mod &&
      !event.shiftKey &&
      !event.altKey &&
      grid.toSupplemental(active.rowIndex, event.key === "ArrowDown" ? 1 : -1)
    ) {
      event.preventDefault();
      return;
    }
    switch (event.key) {
      case "ArrowUp":
        next = { ...active, rowIndex: mod ? 0 : Math.max(0, active.rowIndex - 1) };
        break;
      case "ArrowDown":
        next = { ...active, rowIndex: mod ? lastRow : Math.min(lastRow, active.rowIndex + 1) };
        break;
      case "ArrowLeft":
        next = { ...active, columnIndex: mod ? 0 : Math.max(0, active.columnIndex - 1) };
        break;
      case "ArrowRight":
        next = { ...active, columnIndex: mod ? lastColumn : Math.min(lastColumn, active.columnIndex + 1) };
        break;
      case "Home":
        next = { rowIndex: mod ? 0 : active.rowIndex, columnIndex: 0 };
        break;
      case "End":
        next = { rowIndex: mod ? lastRow : active.rowIndex, columnIndex: lastColumn };
        break;
      case " ": {
        event.preventDefault();
        const rowId = orderedRef.current[active.rowIndex];
        // The check box is the selection column's only content; its cell holds the focus for it.
        if (state.displaySchema[active.columnIndex]?.isSelect && rowId !== undefined) {
          setActive(active);
          toggleRow(rowId);
        } else if (state.selectionMode === "row" && state.selectionPhase === "idle") setActive(active);
        else pressCell(active, { mod: true, shift: false }, false);
        return;
      }
      case "Escape":
        endEditOnEscape(cellElement);
        return;
      case "PageDown":
      case "PageUp":
        // With Ctrl or Alt these keys are the window's.
        if (mod || event.altKey) return;
        next = { ...active, rowIndex: grid.scrollByPage(active.rowIndex, event.key === "PageDown" ? 1 : -1) };
        break;
      case "Enter": {
        const column = state.displaySchema[active.columnIndex];
        const rowId = orderedRef.current[active.rowIndex];
        if (rowId !== undefined && (modelRef.current.nodes.get(rowId)?.childIds.length ?? 0) > 0) {
          event.preventDefault();
          toggleExpanded(rowId);
          return;
        }
        const key = cellKeyAt(active);
        // A cell whose commit is still pending cannot be edited again.
        if (column?.editable && key !== null && state.editTransactions[key]?.status !== "pending") {
          event.preventDefault();
          store.dispatch({ type: "START_EDIT", cellKey: key });
          return;
        }
        // Otherwise Enter is the keyboard's plain click: in row mode while idle it opens the row.
        if (!event.shiftKey && !mod && !column?.isSelect && state.selectionMode === "row") {
          event.preventDefault();
          pressCell(active, { mod: false, shift: false }, true);
        }
        return;
      }
      default:
        return;
    }
    event.preventDefault();
    if (next.rowIndex < 0 || lastColumn < 0) return;
    if (event.shiftKey && !(state.selectionMode === "row" && state.selectionPhase === "idle")) {
      const from = anchor.current ?? active;
      anchor.current = from;
      applySelection(from, next, "replace");
    } else if (!event.shiftKey) anchor.current = next;
    setActive(next);
    scrollCellIntoView(next.rowIndex, next.columnIndex);
  };

  // Focus follows the active cell once it is rendered.
  useLayoutEffect(() => {
    if (!focusPending.current || !grid.activeCell) return;
    const element = rootRef.current?.querySelector<HTMLElement>(
      `[data-row-index="${grid.activeCell.rowIndex}"][data-column-index="${grid.activeCell.columnIndex}"]`,
    );
    if (element) {
      focusPending.current = false;
      element.focus({ preventScroll: true });
    }
  });

  return onKeyDown;
}
