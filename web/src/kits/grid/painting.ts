// Geometry of painting a selection by dragging over the cells: which cell lies
// under the pointer, and how fast the view scrolls near its edges.
import { dataIndexAtPosition, type DisplayRows } from "./rows";
import type { CellPosition } from "./types";

/** A mouse press becomes a drag after this much travel; a touch that travels this far before the hold scrolls. */
export const DRAG_THRESHOLD = 6;
/** A touch held this long (milliseconds) without travelling becomes a drag. */
export const LONG_PRESS_MS = 350;
export const AUTO_SCROLL_MARGIN = 36;
export const AUTO_SCROLL_MAX_STEP = 18;

/**
 * Scroll step for one animation frame along one axis: within the margin of
 * an edge (or past it) the view moves towards that edge, faster the deeper
 * the pointer is in the margin, at most the maximum step.
 */
export function edgeScrollStep(pointer: number, start: number, end: number): number {
  if (end - start <= 0) return 0;
  const margin = Math.min(AUTO_SCROLL_MARGIN, (end - start) / 2);
  const depth = (into: number) => Math.min(1, into / margin);
  if (pointer < start + margin) return -Math.ceil(AUTO_SCROLL_MAX_STEP * depth(start + margin - pointer));
  if (pointer > end - margin) return Math.ceil(AUTO_SCROLL_MAX_STEP * depth(pointer - (end - margin)));
  return 0;
}

export interface PointGeometry {
  /** Pointer offsets from the body's visible top-left corner. */
  x: number;
  y: number;
  /** How far the body has scrolled (vertically: under the header). */
  scrollTop: number;
  scrollLeft: number;
  rowHeight: number;
  rows: DisplayRows<unknown>;
  /** Leading display positions that stay in view at the top. */
  frozenRowCount: number;
  rightEdges: readonly number[];
  frozenColumnCount: number;
}

/**
 * The data cell under a point, clamped to the grid: a point over a
 * supplemental row picks the data row before it, frozen rows and columns are
 * measured without scrolling. Null when there is no data row or column.
 */
export function cellAtPoint(geometry: PointGeometry): CellPosition | null {
  const { rows, rowHeight, rightEdges } = geometry;
  if (rows.dataPositions.length === 0 || rightEdges.length === 0 || rowHeight <= 0) return null;
  const frozenHeight = geometry.frozenRowCount * rowHeight;
  const contentY = geometry.y < frozenHeight ? geometry.y : geometry.y + geometry.scrollTop;
  const position = Math.max(0, Math.min(rows.positionCount - 1, Math.floor(contentY / rowHeight)));
  const frozenWidth = geometry.frozenColumnCount > 0 ? (rightEdges[geometry.frozenColumnCount - 1] ?? 0) : 0;
  const contentX = geometry.x < frozenWidth ? geometry.x : geometry.x + geometry.scrollLeft;
  let columnIndex = rightEdges.findIndex((edge) => edge > contentX);
  if (columnIndex < 0) columnIndex = rightEdges.length - 1;
  return { rowIndex: dataIndexAtPosition(rows, position), columnIndex: Math.max(0, columnIndex) };
}
