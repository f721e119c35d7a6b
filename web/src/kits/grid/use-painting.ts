// Painting a selection by dragging over cells, the view scrolling while the pointer rests near its edge.
import { type RefObject, useEffect, useRef, useState } from "react";
import { frozenRowCountOf, stickyHeaderBottom, windowScrollTop } from "./geometry";
import type { DirozuvoGridProps } from "./grid-props";
import { cellAtPoint, DRAG_THRESHOLD, edgeScrollStep, LONG_PRESS_MS, type PointGeometry } from "./painting";
import type { DisplayRows } from "./rows";
import { applyRange, isCellSelected, operationFor, selectionValueOf } from "./selection";
import type { GridState, GridStore } from "./state";
import type { CellPosition } from "./types";
import { ignoredTarget, type GridSelection } from "./use-selection";

/** Painting by pointer: the preview to show in place of the stored selection, and the body's press handler. */
export function usePainting<T>(
  store: GridStore,
  latest: RefObject<DirozuvoGridProps<T>>,
  rootRef: RefObject<HTMLDivElement | null>,
  scrollerRef: RefObject<HTMLDivElement | null>,
  displayRowsRef: RefObject<DisplayRows>,
  orderedRef: RefObject<string[]>,
  selection: GridSelection,
) {
  const { anchor, rowIdsBetween, columnIdsBetween, setActive } = selection;
  // Painting a selection by dragging over cells: a mouse press becomes a drag after a few pixels, a touch
  // after a hold. The preview is local state; the store is touched once, at release.
  const [paintPreview, setPaintPreview] = useState<Partial<GridState> | null>(null);
  const paintRef = useRef<(() => void) | null>(null);
  const swallowClick = useRef(false);

  const pointGeometry = (clientX: number, clientY: number): PointGeometry | null => {
    const scroller = scrollerRef.current;
    if (!scroller) return null;
    const state = store.getState();
    const rect = scroller.getBoundingClientRect();
    const windowMode = (latest.current.scrollMode ?? "container") === "window";
    const scrollTop = windowMode ? windowScrollTop(scroller, state) : scroller.scrollTop;
    const rows = displayRowsRef.current;
    return {
      x: clientX - rect.left,
      y: clientY - rect.top - (windowMode ? scrollTop : 0),
      scrollTop,
      scrollLeft: scroller.scrollLeft,
      rowHeight: state.essentials.cellHeight,
      rows,
      frozenRowCount: frozenRowCountOf(state, rows.positionCount),
      rightEdges: state.accumulatedColumnWidthArray,
      frozenColumnCount: state.essentials.freezingColumnCount,
    };
  };

  /** One frame of scrolling towards the edge the pointer is near; true when the view moved. */
  const autoScroll = (clientX: number, clientY: number): boolean => {
    const scroller = scrollerRef.current;
    if (!scroller) return false;
    const rect = scroller.getBoundingClientRect();
    const windowMode = (latest.current.scrollMode ?? "container") === "window";
    let moved = false;
    const dx = edgeScrollStep(clientX, rect.left, rect.right);
    if (dx !== 0) {
      const before = scroller.scrollLeft;
      scroller.scrollLeft = before + dx;
      moved = scroller.scrollLeft !== before;
    }
    if (windowMode) {
      const top = Math.max(rect.top, stickyHeaderBottom(scroller, store.getState()));
      const dy = edgeScrollStep(clientY, top, Math.min(rect.bottom, window.innerHeight));
      if (dy !== 0) {
        const before = window.scrollY;
        window.scrollBy(0, dy);
        moved = moved || window.scrollY !== before;
      }
    } else {
      const dy = edgeScrollStep(clientY, rect.top, rect.bottom);
      if (dy !== 0) {
        const before = scroller.scrollTop;
        scroller.scrollTop = before + dy;
        moved = moved || scroller.scrollTop !== before;
      }
    }
    return moved;
  };

  const onBodyPointerDown = (event: React.PointerEvent<HTMLDivElement>) => {
    const root = rootRef.current;
    if (!root) return;
    const touch = event.pointerType === "touch";
    if (paintRef.current) {
      // A second touch cancels the painting in progress.
      paintRef.current();
      if (touch) return;
    }
    if (!touch && event.button !== 0) return;
    const target = event.target;
    const rowCheck = target instanceof Element && target.matches("input[data-grid-row-check]");
    if (!rowCheck && ignoredTarget(target, root)) return;
    const cellElement = (target as Element).closest<HTMLElement>("[data-row-index][data-column-index]");
    if (!cellElement) return;
    startPaint(
      event,
      { rowIndex: Number(cellElement.dataset.rowIndex), columnIndex: Number(cellElement.dataset.columnIndex) },
      touch,
    );
  };

  const startPaint = (event: React.PointerEvent<HTMLElement>, startCell: CellPosition, touch: boolean) => {
    const startState = store.getState();
    const startRowId = orderedRef.current[startCell.rowIndex];
    const startColumn = startState.displaySchema[startCell.columnIndex];
    if (startRowId === undefined || !startColumn) return;
    const modifiers = { mod: event.ctrlKey || event.metaKey, shift: event.shiftKey };
    const from = modifiers.shift ? (anchor.current ?? startState.activeCell ?? startCell) : startCell;
    const operation = operationFor(
      startState.selectionMode,
      modifiers,
      isCellSelected(startState, startRowId, startColumn.id),
    );
    const startX = event.clientX;
    const startY = event.clientY;
    let last = { x: startX, y: startY };
    let dragging = false;
    let frame = 0;
    let holdTimer: ReturnType<typeof setTimeout> | undefined;
    const root = rootRef.current!;

    const selectionAt = (x: number, y: number) => {
      const geometry = pointGeometry(x, y);
      const cell = geometry && cellAtPoint(geometry);
      if (!cell) return null;
      const fields = applyRange(
        startState,
        rowIdsBetween(from.rowIndex, cell.rowIndex),
        columnIdsBetween(from.columnIndex, cell.columnIndex),
        operation,
      );
      return { cell, fields };
    };
    const paint = () => {
      frame = 0;
      const scrolled = autoScroll(last.x, last.y);
      const next = selectionAt(last.x, last.y);
      if (next) setPaintPreview(next.fields);
      // Near an edge the view keeps scrolling while the pointer rests there.
      if (scrolled) frame = requestAnimationFrame(paint);
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(paint);
    };
    const begin = () => {
      holdTimer = undefined;
      dragging = true;
      swallowClick.current = true;
      root.style.userSelect = "none";
      window.getSelection()?.removeAllRanges();
      const next = selectionAt(last.x, last.y);
      if (next) setPaintPreview(next.fields);
    };
    const onMove = (move: PointerEvent) => {
      if (move.pointerId !== event.pointerId) return;
      // A mouse released where the page did not hear it (outside the window) ends the painting there.
      if (move.pointerType === "mouse" && move.buttons === 0) return onUp(move);
      last = { x: move.clientX, y: move.clientY };
      const travel = Math.hypot(move.clientX - startX, move.clientY - startY);
      if (!dragging) {
        if (travel < DRAG_THRESHOLD) return;
        // A touch that travels before the hold is a scroll, not a selection.
        if (touch) return finish();
        begin();
      }
      schedule();
    };
    const onUp = (up: PointerEvent) => {
      if (up.pointerId !== event.pointerId) return;
      if (!dragging) return finish();
      const next = selectionAt(up.clientX, up.clientY);
      finish();
      if (!next) return;
      const value = selectionValueOf({ ...startState, ...store.getState(), ...next.fields });
      store.batch(() => {
        store.dispatch({ type: "SET_SELECTION", selection: value });
        if (store.getState().selectionMode === "row")
          store.dispatch({ type: "SET_SELECTION_PHASE", phase: "selecting" });
        setActive(next.cell);
      });
      anchor.current = from;
    };
    // While painting by touch the page must not scroll under the finger.
    const onTouchMove = (move: TouchEvent) => {
      if (dragging) move.preventDefault();
    };
    const onKey = (key: KeyboardEvent) => {
      if (key.key !== "Escape") return;
      key.preventDefault();
      key.stopPropagation();
      cancel();
    };
    const finish = () => {
      if (holdTimer !== undefined) clearTimeout(holdTimer);
      if (frame) cancelAnimationFrame(frame);
      frame = 0;
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", cancel);
      window.removeEventListener("blur", cancel);
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("touchmove", onTouchMove);
      root.style.userSelect = "";
      window.removeEventListener("contextmenu", onContextMenu, true);
      setPaintPreview(null);
      paintRef.current = null;
    };
    // A long press must not open the context menu over the painting.
    const onContextMenu = (menu: Event) => {
      if (dragging || touch) menu.preventDefault();
    };
    function cancel() {
      finish();
    }
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", cancel);
    window.addEventListener("blur", cancel);
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("touchmove", onTouchMove, { passive: false });
    window.addEventListener("contextmenu", onContextMenu, true);
    if (touch) holdTimer = setTimeout(begin, LONG_PRESS_MS);
    paintRef.current = cancel;
  };
  useEffect(() => () => paintRef.current?.(), []);

  // The click that ends a paint (finished or cancelled) is swallowed before anything in the grid sees it,
  // check boxes included. It follows the release at once; a new press starts afresh.
  useEffect(() => {
    const root = rootRef.current;
    if (!root) return;
    const onClick = (event: MouseEvent) => {
      if (!swallowClick.current) return;
      swallowClick.current = false;
      event.stopPropagation();
      event.preventDefault();
    };
    const onRelease = () => {
      if (!swallowClick.current) return;
      setTimeout(() => {
        if (!paintRef.current) swallowClick.current = false;
      }, 0);
    };
    const onPress = () => {
      if (!paintRef.current) swallowClick.current = false;
    };
    root.addEventListener("click", onClick, true);
    window.addEventListener("pointerup", onRelease);
    window.addEventListener("pointerdown", onPress, true);
    return () => {
      root.removeEventListener("click", onClick, true);
      window.removeEventListener("pointerup", onRelease);
      window.removeEventListener("pointerdown", onPress, true);
    };
  }, [rootRef]);

  return { paintPreview, onBodyPointerDown };
}
