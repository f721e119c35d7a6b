// The rendered window: the rows and columns in view plus overscan. Frozen
// leading rows and columns count as extra overscan and are always rendered.
import type { GridWindows } from "./types";

export interface WindowInput {
  scrollTop: number;
  scrollLeft: number;
  viewportWidth: number;
  viewportHeight: number;
  rowHeight: number;
  rowCount: number;
  columnCount: number;
  /** Running right edges of the displayed columns. */
  rightEdges: readonly number[];
  overScanRowCount: number;
  overScanColumnCount: number;
  freezingRowCount: number;
  freezingColumnCount: number;
}

function firstEdgeBeyond(edges: readonly number[], offset: number): number {
  let low = 0;
  let high = edges.length;
  while (low < high) {
    const mid = (low + high) >>> 1;
    if (edges[mid]! > offset) high = mid;
    else low = mid + 1;
  }
  return low < edges.length ? low : -1;
}

export function computeWindow(input: WindowInput): GridWindows {
  const rowHeight = input.rowHeight > 0 ? input.rowHeight : 1;
  const first = Math.floor(Math.max(0, input.scrollTop) / rowHeight);
  const startRowIndex = Math.max(0, first - input.overScanRowCount - input.freezingRowCount);
  const endRowIndex = Math.min(
    input.rowCount,
    first + Math.floor(input.viewportHeight / rowHeight) + input.overScanRowCount + input.freezingRowCount,
  );
  const firstColumn = Math.max(0, firstEdgeBeyond(input.rightEdges, input.scrollLeft));
  const beyond = firstEdgeBeyond(input.rightEdges, input.scrollLeft + input.viewportWidth);
  const lastColumn = beyond === -1 ? Math.max(0, input.columnCount - 1) : beyond;
  const startColumnIndex = Math.max(0, firstColumn - input.overScanColumnCount - input.freezingColumnCount);
  const endColumnIndex = Math.min(
    input.columnCount,
    lastColumn + input.overScanColumnCount + input.freezingColumnCount,
  );
  return {
    startRowIndex,
    startColumnIndex,
    startFreezingTopRowIndex: Math.max(startRowIndex, input.freezingRowCount),
    startFreezingLeftColumnIndex: Math.max(startColumnIndex, input.freezingColumnCount),
    endRowIndex,
    endColumnIndex,
  };
}

/** The rows a page moves by: those wholly in the band the rows are seen through, less one that stays in view. */
export function rowsPerPage(band: number, rowHeight: number): number {
  return rowHeight > 0 ? Math.max(1, Math.floor(band / rowHeight) - 1) : 1;
}

export function windowsEqual(a: GridWindows, b: GridWindows): boolean {
  return (
    a.startRowIndex === b.startRowIndex &&
    a.startColumnIndex === b.startColumnIndex &&
    a.startFreezingTopRowIndex === b.startFreezingTopRowIndex &&
    a.startFreezingLeftColumnIndex === b.startFreezingLeftColumnIndex &&
    a.endRowIndex === b.endRowIndex &&
    a.endColumnIndex === b.endColumnIndex
  );
}
