// Data rows and supplemental rows in one display order. Each data row is
// followed by the supplemental rows anchored to it; a supplemental row takes
// `rowSpan` display positions.
import type { SupplementalRow } from "./types";

export const SUPPLEMENTAL_ID_ERROR = "Supplemental grid rows require non-empty IDs and anchor IDs.";
export const SUPPLEMENTAL_DUPLICATE_ERROR = "Supplemental grid row IDs must be unique.";
export const SUPPLEMENTAL_SPAN_ERROR = "Supplemental grid row spans must be positive safe integers.";

export type DisplayEntry<C = unknown> =
  | { kind: "data"; position: number; span: 1; rowIndex: number }
  | { kind: "supplemental"; position: number; span: number; row: SupplementalRow<C>; afterRowIndex: number };

export interface DisplayRows<C = unknown> {
  entries: DisplayEntry<C>[];
  /** Display position of each data row, ascending. */
  dataPositions: number[];
  positionCount: number;
}

export function validateSupplementalRows(rows: readonly SupplementalRow<unknown>[]): void {
  const seen = new Set<string>();
  for (const row of rows) {
    if (typeof row.id !== "string" || row.id === "" || typeof row.afterRowId !== "string" || row.afterRowId === "")
      throw new Error(SUPPLEMENTAL_ID_ERROR);
    if (seen.has(row.id)) throw new Error(SUPPLEMENTAL_DUPLICATE_ERROR);
    seen.add(row.id);
    const span = row.rowSpan ?? 1;
    if (!Number.isSafeInteger(span) || span < 1) throw new Error(SUPPLEMENTAL_SPAN_ERROR);
  }
}

/**
 * The display order of `rowCount` data rows (ids from `rowIdAt`) with the
 * supplemental rows placed after their anchors. Rows anchored to an id that
 * is not loaded are left out until their anchor arrives.
 */
export function buildDisplayRows<C>(
  rowCount: number,
  rowIdAt: (index: number) => string | undefined,
  supplemental: readonly SupplementalRow<C>[],
): DisplayRows<C> {
  validateSupplementalRows(supplemental);
  const dataPositions = new Array<number>(rowCount);
  if (supplemental.length === 0) {
    const entries = new Array<DisplayEntry<C>>(rowCount);
    for (let i = 0; i < rowCount; i += 1) {
      dataPositions[i] = i;
      entries[i] = { kind: "data", position: i, span: 1, rowIndex: i };
    }
    return { entries, dataPositions, positionCount: rowCount };
  }
  const byAnchor = new Map<string, SupplementalRow<C>[]>();
  for (const row of supplemental) {
    const list = byAnchor.get(row.afterRowId);
    if (list) list.push(row);
    else byAnchor.set(row.afterRowId, [row]);
  }
  const entries: DisplayEntry<C>[] = [];
  let position = 0;
  for (let i = 0; i < rowCount; i += 1) {
    dataPositions[i] = position;
    entries.push({ kind: "data", position, span: 1, rowIndex: i });
    position += 1;
    const id = rowIdAt(i);
    const anchored = id === undefined ? undefined : byAnchor.get(id);
    if (!anchored) continue;
    for (const row of anchored) {
      const span = row.rowSpan ?? 1;
      entries.push({ kind: "supplemental", position, span, row, afterRowIndex: i });
      position += span;
    }
  }
  return { entries, dataPositions, positionCount: position };
}

/** The last index whose value is at or below `target` in an ascending list; -1 when none. */
export function bisectRight(sorted: readonly number[], target: number): number {
  let low = 0;
  let high = sorted.length;
  while (low < high) {
    const mid = (low + high) >>> 1;
    if (sorted[mid]! <= target) low = mid + 1;
    else high = mid;
  }
  return low - 1;
}

/** The data row shown at, or nearest before, a display position (0 when the position precedes every data row). */
export function dataIndexAtPosition(rows: DisplayRows<unknown>, position: number): number {
  if (rows.dataPositions.length === 0) return -1;
  return Math.max(0, bisectRight(rows.dataPositions, position));
}

/**
 * The data row a page of `positions` display positions down (`direction` 1) or up (-1) from data row `rowIndex`:
 * the farthest one within the page, so that no row between them is passed by, though at least the next data row
 * (supplemental rows longer than a page are passed by) and never past the first or last data row; -1 without rows.
 */
export function dataRowAPageAway(
  rows: DisplayRows<unknown>,
  rowIndex: number,
  positions: number,
  direction: 1 | -1,
): number {
  const last = rows.dataPositions.length - 1;
  if (last < 0) return -1;
  const from = Math.max(0, Math.min(last, rowIndex));
  const target = rows.dataPositions[from]! + direction * Math.max(1, positions);
  // Down: the last data row at or before the target; up: the first at or after it.
  const to =
    direction > 0
      ? Math.max(from + 1, bisectRight(rows.dataPositions, target))
      : Math.min(from - 1, bisectRight(rows.dataPositions, target - 1) + 1);
  return Math.max(0, Math.min(last, to));
}

/** The entries that overlap display positions [start, end). */
export function entriesInWindow<C>(rows: DisplayRows<C>, start: number, end: number): DisplayEntry<C>[] {
  if (end <= start) return [];
  const positions = rows.entries;
  // Bisection over entry positions: the last entry starting at or before `start`.
  let low = 0;
  let high = positions.length;
  while (low < high) {
    const mid = (low + high) >>> 1;
    if (positions[mid]!.position <= start) low = mid + 1;
    else high = mid;
  }
  const out: DisplayEntry<C>[] = [];
  for (let i = Math.max(0, low - 1); i < positions.length; i += 1) {
    const entry = positions[i]!;
    if (entry.position >= end) break;
    if (entry.position + entry.span > start) out.push(entry);
  }
  return out;
}
