// Where the grid's rows stand: the band of frozen leading rows, and with the page scrolling the sticky header
// the body passes under.
import { type GridState, HEADER_ROW_HEIGHT } from "./state";

/** The number of leading display rows that stay below the header: none while freezing is off. */
export function frozenRowCountOf(state: Pick<GridState, "essentials">, positionCount: number): number {
  const { useFreezing, freezingRowCount } = state.essentials;
  return useFreezing ? Math.max(0, Math.min(Math.floor(freezingRowCount) || 0, positionCount)) : 0;
}

/** With the page scrolling: where the sticky header band ends, from the window's top. */
export function stickyHeaderBottom(scroller: HTMLElement, state: GridState): number {
  const stickyTop = parseFloat(getComputedStyle(scroller).getPropertyValue("--dirozuvo-grid-sticky-top")) || 0;
  return stickyTop + state.headerRowCount * HEADER_ROW_HEIGHT;
}

/** With the page scrolling: how far the body has passed under the sticky header. */
export function windowScrollTop(scroller: HTMLElement, state: GridState): number {
  return Math.max(0, stickyHeaderBottom(scroller, state) - scroller.getBoundingClientRect().top);
}
