// The focus in the grid's body, whatever scrolls or loads. A cell holding the focus is the active cell (the grid
// makes it so as it takes the focus), which the body keeps drawn out of the scroll window. When the items change the
// active cell follows its row into them; a row gone from them hands it to the cell in the same column of the row now at
// its place (else the last row), so the person goes on from where they were rather than from the top. Should the
// element holding the focus leave the page all the same (drawn anew), the focus goes to the grid's tab stop, never to
// the page or the header. Browsers (WebKit among them) send no blur for an element that leaves the page: what follows
// the focus here asks where it is rather than waiting to be told it left.
import { type RefObject, useEffect, useLayoutEffect, useRef } from "react";
import { focusIsLost } from "@/kits/components";
import type { GridStore } from "./state";
import type { CellPosition } from "./types";
import type { GridView } from "./use-grid-store";

/**
 * The grid's own tab stop: the body's active cell (or its first cell while none is active). The header's controls
 * (sort buttons, resize handles) are tab stops too, so "the first tab stop of the grid" is not this one.
 */
export const GRID_CELL_TAB_STOP = '[data-slot="grid-body"] [role="gridcell"][tabindex="0"]';

/**
 * Gives the focus to the grid's tab stop: drawn, it takes it now; else it is made the active cell, drawn and focused
 * once rendered (and shown, as a cell focused by the keyboard is). Without rows, the body's empty status takes it.
 */
export function focusGridStop(grid: {
  store: GridStore;
  rootRef: RefObject<HTMLDivElement | null>;
  scrollerRef: RefObject<HTMLDivElement | null>;
  orderedRowIds: readonly string[];
  setActive: (cell: CellPosition) => void;
}): void {
  const stop = grid.rootRef.current?.querySelector<HTMLElement>(GRID_CELL_TAB_STOP);
  if (stop) stop.focus({ preventScroll: true });
  else if (grid.orderedRowIds.length > 0)
    grid.setActive(grid.store.getState().activeCell ?? { rowIndex: 0, columnIndex: 0 });
  else grid.scrollerRef.current?.querySelector<HTMLElement>("[data-grid-empty]")?.focus({ preventScroll: true });
}

/** The active cell's row and column, by id, to find it again among changed items. */
interface FollowedCell {
  cell: CellPosition;
  columnId: string | undefined;
  /** Its row is gone: the cell is the one now at its place, made active, scrolled to and focused. */
  gone: boolean;
}

export function useFocusKeptInBody(grid: {
  store: GridStore;
  view: GridView;
  items: readonly unknown[];
  orderedRowIds: readonly string[];
  rootRef: RefObject<HTMLDivElement | null>;
  scrollerRef: RefObject<HTMLDivElement | null>;
  /** Makes a cell active; the focus follows it once it is drawn. */
  setActive: (cell: CellPosition) => void;
  scrollCellIntoView: (rowIndex: number, columnIndex: number) => void;
  anchor: RefObject<CellPosition | null>;
}): GridView {
  const { store, view, items, orderedRowIds, scrollerRef } = grid;
  // The rows last drawn, which the stored active cell's place is counted in.
  const drawn = useRef<{ items: readonly unknown[]; rowIds: readonly string[] } | null>(null);
  // Items changed: the store clears its active cell once it has them (after this render). Meanwhile the active cell is
  // its row's place among the new rows, so that the row holding the focus stays drawn; none when the row is gone (the
  // row now at its place, else the last, is followed instead, made active once the store has the items).
  const before = drawn.current;
  const active = view.activeCell;
  let followed: FollowedCell | null = null;
  let shown = view;
  if (before !== null && before.items !== items && active !== null) {
    const rowId = before.rowIds[active.rowIndex];
    const rowIndex = rowId === undefined ? -1 : orderedRowIds.indexOf(rowId);
    const cell = rowIndex < 0 ? null : rowIndex === active.rowIndex ? active : { ...active, rowIndex };
    const columnId = view.displaySchema[active.columnIndex]?.id;
    if (cell) followed = { cell, columnId, gone: false };
    else if (orderedRowIds.length > 0)
      followed = {
        cell: { ...active, rowIndex: Math.min(active.rowIndex, orderedRowIds.length - 1) },
        columnId,
        gone: true,
      };
    if (cell !== active) shown = { ...view, activeCell: cell };
  }
  const followedRef = useRef(followed);
  followedRef.current = followed;
  const latest = useRef(grid);
  latest.current = grid;
  // The element of the body holding the focus (see below).
  const holding = useRef<Element | null>(null);

  // With the focus in the body the active cell stays on its row in the new items (the column found again by its id);
  // elsewhere it is cleared, as the store does for new items. After the store took the items (its own effect runs
  // first), before anything is drawn from them.
  useLayoutEffect(() => {
    const follow = followedRef.current;
    followedRef.current = null;
    const scroller = scrollerRef.current;
    if (!follow || !scroller) return;
    const doc = scroller.ownerDocument;
    // A row gone took its element, and the focus with it, from the page already.
    const held = follow.gone
      ? holding.current !== null && !holding.current.isConnected && focusIsLost(doc)
      : scroller.contains(doc.activeElement);
    if (!held) return;
    const state = store.getState();
    if (state.activeCell !== null) return;
    const columnIndex = state.displaySchema.findIndex((column) => column.id === follow.columnId);
    const cell =
      columnIndex < 0 || columnIndex === follow.cell.columnIndex ? follow.cell : { ...follow.cell, columnIndex };
    const anchor = latest.current.anchor;
    if (anchor.current?.rowIndex === active?.rowIndex && anchor.current?.columnIndex === active?.columnIndex)
      anchor.current = cell;
    if (follow.gone) {
      // Its element left with the row: the focus follows once the cell is drawn, scrolled into view.
      holding.current = null;
      latest.current.setActive(cell);
      latest.current.scrollCellIntoView(cell.rowIndex, cell.columnIndex);
      return;
    }
    store.dispatch({ type: "SET_ACTIVE_CELL", activeCell: cell });
    // Only when the items change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [items]);
  useLayoutEffect(() => {
    drawn.current = { items, rowIds: orderedRowIds };
  });

  // The element of the body holding the focus, until the person moves it elsewhere (another element takes it, or a
  // press of the pointer places it where they mean, on the page too). Once it has left the page with the focus, the
  // focus goes to the grid's tab stop.
  useEffect(() => {
    const scroller = scrollerRef.current;
    const view = scroller?.ownerDocument.defaultView;
    if (!scroller || !view) return;
    const doc = scroller.ownerDocument;
    holding.current = scroller.contains(doc.activeElement) ? doc.activeElement : null;
    const onFocusIn = (event: FocusEvent) => {
      holding.current = event.target instanceof Element && scroller.contains(event.target) ? event.target : null;
    };
    const onPointerDown = () => {
      holding.current = null;
    };
    const observer = new view.MutationObserver(() => {
      if (holding.current === null || holding.current.isConnected || !focusIsLost(doc)) return;
      holding.current = null;
      focusGridStop(latest.current);
    });
    observer.observe(scroller, { childList: true, subtree: true });
    doc.addEventListener("focusin", onFocusIn, true);
    doc.addEventListener("pointerdown", onPointerDown, true);
    return () => {
      observer.disconnect();
      doc.removeEventListener("focusin", onFocusIn, true);
      doc.removeEventListener("pointerdown", onPointerDown, true);
    };
  }, [store, scrollerRef]);

  return shown;
}
