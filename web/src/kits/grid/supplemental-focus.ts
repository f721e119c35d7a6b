// Supplemental rows and the keyboard. The grid stays one stop of the Tab key: a supplemental row's controls (a
// promotion's link and its dismiss button) stay out of the tab order, and the grid's own keys lead to them. The
// arrows move onto a supplemental row as onto any row; its cell then holds the grid's stop. Enter on it goes into
// its controls, where Tab and Shift+Tab move between them, Shift+Tab from the first or Escape comes back to the
// row, and Tab from the last leaves the grid as Tab from a cell does.
import { createContext, type KeyboardEvent as ReactKeyboardEvent, useContext } from "react";
import { focusable } from "tabbable";
import { type DisplayEntry, type DisplayRows, entriesInWindow } from "./rows";

/** Marks the content of a grid's supplemental row: its controls keep out of the tab order (`tabIndex` -1). */
export const SupplementalRowContext = createContext(false);

/** Whether the element is drawn inside a grid's supplemental row, whose controls the grid's keys lead to. */
export function useInsideSupplementalRow(): boolean {
  return useContext(SupplementalRowContext);
}

/** The supplemental row holding the grid's stop, and the data row it follows (the focus's way back). */
export interface SupplementalStop {
  id: string;
  afterRowIndex: number;
}

export const SUPPLEMENTAL_CELL = "data-supplemental-cell";

/** The supplemental row's cell an element is, or is in; null outside one. */
export function supplementalCellOf(element: EventTarget | null): HTMLElement | null {
  return element instanceof Element ? element.closest<HTMLElement>(`[${SUPPLEMENTAL_CELL}]`) : null;
}

/** The display entry next to `entry` going `direction` (1 down, -1 up); undefined at either end. */
export function entryBeside<C>(
  rows: DisplayRows<C>,
  entry: { position: number; span: number },
  direction: 1 | -1,
): DisplayEntry<C> | undefined {
  const at = direction > 0 ? entry.position + entry.span : entry.position - 1;
  if (at < 0 || at >= rows.positionCount) return undefined;
  return entriesInWindow(rows, at, at + 1)[0];
}

/** The entry of the supplemental row `id`; undefined when it is not in the rows (dismissed, or its anchor gone). */
export function supplementalEntry<C>(rows: DisplayRows<C>, id: string) {
  for (const entry of rows.entries) if (entry.kind === "supplemental" && entry.row.id === id) return entry;
  return undefined;
}

/** The controls of a supplemental row's cell, in their order. */
const controlsOf = (cell: HTMLElement) =>
  focusable(cell, { displayCheck: "none" }).filter((element) => element !== cell);

/**
 * The keys inside a supplemental row's cell (on the cell itself: Enter; on one of its controls: Tab, Shift+Tab and
 * Escape). Answers whether the key was taken; the arrows on the cell are the grid's (`onArrow`).
 */
export function supplementalKey(
  event: ReactKeyboardEvent,
  cell: HTMLElement,
  onArrow: (direction: 1 | -1) => void,
): boolean {
  const target = event.target as HTMLElement;
  const plain = !event.ctrlKey && !event.metaKey && !event.altKey;
  if (target === cell) {
    if (!plain || event.shiftKey) return false;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      onArrow(event.key === "ArrowDown" ? 1 : -1);
      return true;
    }
    if (event.key === "Enter") {
      const [first] = controlsOf(cell);
      if (!first) return false;
      event.preventDefault();
      first.focus();
      return true;
    }
    return false;
  }
  if (!plain) return false;
  if (event.key === "Escape") {
    event.preventDefault();
    cell.focus();
    return true;
  }
  if (event.key !== "Tab") return false;
  const controls = controlsOf(cell);
  const index = controls.indexOf(target);
  if (index < 0) return false;
  const next = event.shiftKey ? (index === 0 ? cell : controls[index - 1]) : controls[index + 1];
  // Tab from the last control leaves the grid, as from any of its cells.
  if (!next) return false;
  event.preventDefault();
  next.focus();
  return true;
}
