// Windowing: which rows and columns the scroll position brings into view, measured after every layout change,
// scroll and resize; the header and the frozen rows follow the scroll offsets directly on their elements.
import { type RefObject, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useLayoutInsets } from "@/kits/overlay";
import { shallowEqual } from "@/kits/store";
import { frozenRowCountOf, stickyHeaderBottom, windowScrollTop } from "./geometry";
import type { DirozuvoGridProps, ItemsRendered } from "./grid-props";
import { dataIndexAtPosition, dataRowAPageAway, type DisplayRows } from "./rows";
import { type GridStore, HEADER_ROW_HEIGHT, UNMEASURED_WINDOWS } from "./state";
import type { GridWindows } from "./types";
import type { GridView } from "./use-grid-store";
import { computeWindow, rowsPerPage, windowsEqual } from "./windowing";

/** Measures the grid's window into the store and scrolls cells into view. */
export function useWindowing<T>(
  store: GridStore,
  latest: RefObject<DirozuvoGridProps<T>>,
  view: GridView,
  displayRows: DisplayRows,
  scrollMode: "container" | "window",
) {
  const scrollerRef = useRef<HTMLDivElement>(null);
  const headerInnerRef = useRef<HTMLDivElement>(null);
  const headerFrozenRef = useRef<HTMLDivElement>(null);
  const frozenRowsRef = useRef<HTMLDivElement>(null);
  // With the page scrolling, the body is as tall as its rows and its own scroll bar lies at their end: a bar of the
  // grid's, kept in view at the window's bottom, scrolls it sideways instead, in step with it both ways.
  const scrollbarRef = useRef<HTMLDivElement>(null);
  const rowHeight = view.essentials.cellHeight;
  const [scrollFlags, setScrollFlags] = useState({ x: false, y: false, overflowX: false });
  // The flags last set: a measure that finds them unchanged sets nothing, so it never schedules a render.
  const scrollFlagsRef = useRef(scrollFlags);
  // With the page scrolling, what floats over the window's bottom edge (the owner's action bar, given as the
  // layout insets' bottom) hides the rows under it: the keyboard brings rows into view above it.
  const insets = useLayoutInsets();
  const bottomInset = scrollMode === "window" ? (insets?.bottom ?? 0) : 0;
  const bottomInsetRef = useRef(bottomInset);
  bottomInsetRef.current = bottomInset;

  // The sideways bar sticks above what floats over the window's bottom, but only as high as the grid's top: where
  // the grid starts lower than that (the owner's bar, grown tall, stands over its headers and first rows at the
  // page's top), the bar would stay under the floating one, out of reach. It goes to the window's bottom edge then,
  // below it, where the rows that still show are.
  const placeBar = useCallback(() => {
    const bar = scrollbarRef.current;
    if (!bar || (latest.current.scrollMode ?? "container") !== "window") return;
    const inset = bottomInsetRef.current;
    const gridTop = bar.parentElement?.getBoundingClientRect().top ?? 0;
    const bottom = inset > 0 && window.innerHeight - inset - gridTop < bar.offsetHeight ? 0 : inset;
    if (bar.style.bottom !== `${bottom}px`) bar.style.bottom = `${bottom}px`;
  }, [latest]);

  const measure = useCallback(() => {
    const scroller = scrollerRef.current;
    // A grid inside a hidden ancestor has no layout to measure: it is measured once shown (its size changes then).
    // A box with a height is rendered, which spares the visibility check on every scroll.
    if (!scroller || (scroller.clientHeight === 0 && scroller.checkVisibility?.() === false)) return;
    const state = store.getState();
    let scrollTop: number;
    let viewportHeight: number;
    if ((latest.current.scrollMode ?? "container") === "window") {
      viewportHeight = window.innerHeight - stickyHeaderBottom(scroller, state);
      scrollTop = windowScrollTop(scroller, state);
    } else {
      scrollTop = scroller.scrollTop;
      viewportHeight = scroller.clientHeight;
    }
    const windows = computeWindow({
      scrollTop,
      scrollLeft: scroller.scrollLeft,
      viewportWidth: scroller.clientWidth,
      viewportHeight,
      rowHeight: state.essentials.cellHeight,
      rowCount: displayRowsRef.current.positionCount,
      columnCount: state.essentials.columnCount,
      rightEdges: state.accumulatedColumnWidthArray,
      overScanRowCount: state.essentials.overScanRowCount,
      overScanColumnCount: state.essentials.overScanColumnCount,
      freezingRowCount: state.essentials.freezingRowCount,
      freezingColumnCount: state.essentials.freezingColumnCount,
    });
    // Until measured, the grid draws a window estimated from the viewport: a measure that agrees with it keeps
    // the estimate, so the first rows are not rendered a second time just to record the same window.
    const drawn = state.windows === UNMEASURED_WINDOWS ? drawnWindows.current : state.windows;
    if (drawn === null || !windowsEqual(windows, drawn)) store.dispatch({ type: "SET_WINDOWS", windows });
    const bar = scrollbarRef.current;
    if (bar && bar.scrollLeft !== scroller.scrollLeft) bar.scrollLeft = scroller.scrollLeft;
    if (headerInnerRef.current) headerInnerRef.current.style.transform = `translateX(${-scroller.scrollLeft}px)`;
    if (headerFrozenRef.current) headerFrozenRef.current.style.transform = `translateX(${scroller.scrollLeft}px)`;
    // Frozen rows follow the vertical offset so they stay just below the header, never past the body's end.
    if (frozenRowsRef.current) {
      const band = frozenRowCountOf(state, displayRowsRef.current.positionCount) * state.essentials.cellHeight;
      const limit = Math.max(0, displayRowsRef.current.positionCount * state.essentials.cellHeight - band);
      frozenRowsRef.current.style.transform = `translateY(${Math.min(scrollTop, limit)}px)`;
    }
    const flags = {
      x: scroller.scrollLeft > 0,
      y: scrollTop > 0,
      overflowX: scroller.scrollWidth > scroller.clientWidth,
    };
    if (!shallowEqual(scrollFlagsRef.current, flags)) {
      scrollFlagsRef.current = flags;
      setScrollFlags(flags);
    }
    placeBar();
    // The visible data rows (without overscan) for the owner, mapped back from display positions.
    const rows = displayRowsRef.current;
    if (rows.dataPositions.length > 0) {
      const first = Math.floor(scrollTop / state.essentials.cellHeight);
      const last = Math.min(rows.positionCount - 1, first + Math.ceil(viewportHeight / state.essentials.cellHeight));
      const range = {
        visibleStartIndex: dataIndexAtPosition(rows, first),
        visibleStopIndex: dataIndexAtPosition(rows, last),
        overscanStartIndex: dataIndexAtPosition(rows, windows.startRowIndex),
        overscanStopIndex: dataIndexAtPosition(
          rows,
          Math.max(0, Math.min(rows.positionCount, windows.endRowIndex) - 1),
        ),
      };
      const previous = reportedRange.current;
      if (!previous || !shallowEqual(previous, range)) {
        reportedRange.current = range;
        latest.current.onItemsRendered?.(range);
      }
    }
  }, [store, latest, placeBar]);
  const displayRowsRef = useRef(displayRows);
  displayRowsRef.current = displayRows;
  const reportedRange = useRef<ItemsRendered | null>(null);
  const drawnWindows = useRef<GridWindows | null>(null);

  // Re-measure after layout, row and size changes.
  useLayoutEffect(() => {
    measure();
  }, [
    measure,
    displayRows,
    view.accumulatedColumnWidthArray,
    rowHeight,
    view.headerRowCount,
    scrollMode,
    view.essentials.useFreezing,
    view.essentials.freezingRowCount,
  ]);

  useEffect(() => {
    const scroller = scrollerRef.current;
    if (!scroller) return;
    const onScroll = () => {
      measure();
      latest.current.onScroll?.({ scrollTop: scroller.scrollTop, scrollLeft: scroller.scrollLeft });
    };
    scroller.addEventListener("scroll", onScroll, { passive: true });
    const bar = scrollbarRef.current;
    const onBarScroll = () => {
      if (bar && scroller.scrollLeft !== bar.scrollLeft) scroller.scrollLeft = bar.scrollLeft;
    };
    bar?.addEventListener("scroll", onBarScroll, { passive: true });
    window.addEventListener("resize", measure);
    if (scrollMode === "window") window.addEventListener("scroll", measure, { passive: true });
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => measure());
    observer?.observe(scroller);
    return () => {
      scroller.removeEventListener("scroll", onScroll);
      bar?.removeEventListener("scroll", onBarScroll);
      window.removeEventListener("resize", measure);
      window.removeEventListener("scroll", measure);
      observer?.disconnect();
    };
  }, [measure, scrollMode, latest]);

  // The bar shown once the columns overflow starts where the body stands.
  useLayoutEffect(() => {
    const bar = scrollbarRef.current;
    const scroller = scrollerRef.current;
    if (bar && scroller && scrollFlags.overflowX) bar.scrollLeft = scroller.scrollLeft;
  }, [scrollFlags.overflowX]);

  // A column brought into view beside the frozen ones, by the body's sideways scroll.
  const scrollColumnIntoView = useCallback(
    (columnIndex: number) => {
      const scroller = scrollerRef.current;
      if (!scroller) return;
      const state = store.getState();
      const frozenWidth =
        state.essentials.freezingColumnCount > 0
          ? (state.accumulatedColumnWidthArray[state.essentials.freezingColumnCount - 1] ?? 0)
          : 0;
      const left = state.columnLeftArray[columnIndex] ?? 0;
      const right = state.accumulatedColumnWidthArray[columnIndex] ?? 0;
      if (left - frozenWidth < scroller.scrollLeft) scroller.scrollLeft = left - frozenWidth;
      else if (right > scroller.scrollLeft + scroller.clientWidth) scroller.scrollLeft = right - scroller.clientWidth;
    },
    [store],
  );

  const scrollCellIntoView = useCallback(
    (rowIndex: number, columnIndex: number) => {
      const scroller = scrollerRef.current;
      if (!scroller) return;
      const state = store.getState();
      const rows = displayRowsRef.current;
      const position = rows.dataPositions[rowIndex];
      if (position === undefined) return;
      const height = state.essentials.cellHeight;
      const top = position * height;
      const frozenRows = frozenRowCountOf(state, rows.positionCount);
      // Rows below the frozen ones must come out from under them.
      const frozenHeight = position < frozenRows ? 0 : frozenRows * height;
      if (columnIndex >= state.essentials.freezingColumnCount) scrollColumnIntoView(columnIndex);
      if ((latest.current.scrollMode ?? "container") === "window") {
        const bodyTop = scroller.getBoundingClientRect().top + window.scrollY;
        const stickyTop = parseFloat(getComputedStyle(scroller).getPropertyValue("--dirozuvo-grid-sticky-top")) || 0;
        const visibleTop = window.scrollY + stickyTop + state.headerRowCount * HEADER_ROW_HEIGHT + frozenHeight;
        const shownHeight = window.innerHeight - bottomInsetRef.current;
        if (bodyTop + top < visibleTop) window.scrollTo({ top: bodyTop + top - (visibleTop - window.scrollY) });
        else if (bodyTop + top + height > window.scrollY + shownHeight)
          window.scrollTo({ top: bodyTop + top + height - shownHeight });
      } else if (position < frozenRows) {
        // A frozen row is always in view.
      } else if (top - frozenHeight < scroller.scrollTop) scroller.scrollTop = top - frozenHeight;
      else if (top + height > scroller.scrollTop + scroller.clientHeight)
        scroller.scrollTop = top + height - scroller.clientHeight;
      measure();
    },
    [store, measure, latest, scrollColumnIntoView],
  );

  // A supplemental row (`span` display positions from `position`) brought wholly into view, or its top when it is
  // taller than the band it is seen through.
  const scrollRowsIntoView = useCallback(
    (position: number, span: number) => {
      const scroller = scrollerRef.current;
      if (!scroller) return;
      const state = store.getState();
      const height = state.essentials.cellHeight;
      const top = position * height;
      const bottom = top + span * height;
      const frozenHeight = frozenRowCountOf(state, displayRowsRef.current.positionCount) * height;
      if ((latest.current.scrollMode ?? "container") === "window") {
        const bodyTop = scroller.getBoundingClientRect().top + window.scrollY;
        const visibleTop = window.scrollY + stickyHeaderBottom(scroller, state) + frozenHeight;
        const visibleBottom = window.scrollY + window.innerHeight - bottomInsetRef.current;
        if (bodyTop + top < visibleTop || bottom - top > visibleBottom - visibleTop)
          window.scrollBy({ top: bodyTop + top - visibleTop });
        else if (bodyTop + bottom > visibleBottom) window.scrollBy({ top: bodyTop + bottom - visibleBottom });
      } else if (top - frozenHeight < scroller.scrollTop || bottom - top > scroller.clientHeight - frozenHeight)
        scroller.scrollTop = top - frozenHeight;
      else if (bottom > scroller.scrollTop + scroller.clientHeight) scroller.scrollTop = bottom - scroller.clientHeight;
      measure();
    },
    [store, measure, latest],
  );

  // PageDown and PageUp: the active row moves by a page, the rows wholly in the band they are seen through (with
  // the page scrolling, between the sticky header with the frozen rows and the bottom inset; else the box less its
  // frozen rows) less one, and the body scrolls by as far, so the new row takes the old one's place and no row
  // passes from under the inset to under the header unseen. Answers the row moved to.
  const scrollByPage = useCallback(
    (rowIndex: number, direction: 1 | -1): number => {
      const scroller = scrollerRef.current;
      const rows = displayRowsRef.current;
      if (!scroller || rows.dataPositions.length === 0) return rowIndex;
      const state = store.getState();
      const height = state.essentials.cellHeight;
      const frozenRows = frozenRowCountOf(state, rows.positionCount);
      const pageScrolls = (latest.current.scrollMode ?? "container") === "window";
      const band =
        (pageScrolls
          ? window.innerHeight - stickyHeaderBottom(scroller, state) - bottomInsetRef.current
          : scroller.clientHeight) -
        frozenRows * height;
      const to = dataRowAPageAway(rows, rowIndex, rowsPerPage(band, height), direction);
      const from = rows.dataPositions[rowIndex];
      // A frozen row has no place in the scrolled band to keep: the row moved to is scrolled into view alone.
      if (to < 0 || from === undefined || from < frozenRows) return Math.max(0, to);
      const distance = (rows.dataPositions[to]! - from) * height;
      if (pageScrolls) window.scrollBy({ top: distance });
      else scroller.scrollTop += distance;
      return to;
    },
    [store, latest],
  );

  // A cell focused by the keyboard from outside the grid (Tab, Shift+Tab, a focus given back) comes into view,
  // and so does a focused cell that the bottom inset grows over (the action bar appearing under it). After a
  // pointer's press nothing moves: the row under the pointer stays there.
  const pointerLast = usePointerWasLast();
  const revealFocusedCell = useCallback(
    (element: Element | null) => {
      const cell = element?.closest<HTMLElement>("[data-row-index][data-column-index]");
      if (!cell || cell !== element || !scrollerRef.current?.contains(cell) || pointerLast.current) return;
      scrollCellIntoView(Number(cell.dataset.rowIndex), Number(cell.dataset.columnIndex));
    },
    [scrollCellIntoView, pointerLast],
  );
  // A header's control taking the focus from the keyboard (Tab along the headers): its column comes into view beside
  // the frozen ones, the body scrolled for it. The header's clipping box, which the browser scrolls to show the
  // control, is put back: the header follows the body's scroll alone. A pointer's press moves nothing (it may be
  // starting a column's drag, which a scroll would cancel).
  const revealFocusedHeader = useCallback(
    (element: Element) => {
      const header = headerInnerRef.current?.parentElement;
      const columnHeader = element.closest<HTMLElement>('[role="columnheader"][data-column-id]');
      if (!header || !columnHeader || !header.contains(columnHeader)) return;
      header.scrollLeft = 0;
      const state = store.getState();
      const index = state.displaySchema.findIndex((column) => column.id === columnHeader.dataset.columnId);
      if (!pointerLast.current && index >= state.essentials.freezingColumnCount) scrollColumnIntoView(index);
      measure();
    },
    [store, measure, scrollColumnIntoView, pointerLast],
  );

  // Placed anew when what floats over the window's bottom changes, and once the bar is shown.
  useLayoutEffect(placeBar, [placeBar, bottomInset, scrollFlags.overflowX]);

  useEffect(() => {
    if (bottomInset > 0) revealFocusedCell(document.activeElement);
  }, [bottomInset, revealFocusedCell]);

  return {
    scrollerRef,
    scrollbarRef,
    headerInnerRef,
    headerFrozenRef,
    frozenRowsRef,
    drawnWindows,
    displayRowsRef,
    scrollFlags,
    measure,
    scrollCellIntoView,
    scrollRowsIntoView,
    scrollByPage,
    revealFocusedCell,
    revealFocusedHeader,
    pointerLast,
  };
}

/** Whether the page's last press was a pointer's rather than a key's. */
function usePointerWasLast() {
  const last = useRef(false);
  useEffect(() => {
    const key = () => {
      last.current = false;
    };
    const pointer = () => {
      last.current = true;
    };
    document.addEventListener("keydown", key, true);
    document.addEventListener("pointerdown", pointer, true);
    return () => {
      document.removeEventListener("keydown", key, true);
      document.removeEventListener("pointerdown", pointer, true);
    };
  }, []);
  return last;
}
