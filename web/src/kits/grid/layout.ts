// The column layout the grid reports and stores, and the cleaning of a stored
// layout against the current schema (columns may have been removed since).
import { type GridState, isColumnVisible } from "./state";
import type { GridColumn, GridLayout } from "./types";

export function layoutOf(
  state: Pick<GridState, "schema" | "columnOrder" | "columnVisibility" | "columnSizing" | "columnPinning">,
): GridLayout {
  const columnVisibility: Record<string, boolean> = {};
  for (const column of state.schema)
    columnVisibility[column.itemSelector] = isColumnVisible(column, state.columnVisibility);
  return {
    columnOrder: [...state.columnOrder],
    columnVisibility,
    columnSizing: { ...state.columnSizing },
    columnPinning: { start: [...state.columnPinning.start], end: [...state.columnPinning.end] },
  };
}

export function layoutsEqual(a: GridLayout, b: GridLayout): boolean {
  return JSON.stringify(normalise(a)) === JSON.stringify(normalise(b));
}

function normalise(layout: GridLayout) {
  const sorted = <V>(record: Record<string, V>) =>
    Object.keys(record)
      .sort()
      .map((key) => [key, record[key]]);
  return [layout.columnOrder, sorted(layout.columnVisibility), sorted(layout.columnSizing), layout.columnPinning];
}

/** A stored layout with everything dropped that the schema no longer knows or that makes no sense. */
export function cleanLayout(layout: Partial<GridLayout> | null | undefined, schema: readonly GridColumn[]): GridLayout {
  const known = new Set(schema.map((column) => column.itemSelector));
  const unique = (ids: readonly unknown[] | undefined) => {
    const out: string[] = [];
    for (const id of ids ?? []) if (typeof id === "string" && known.has(id) && !out.includes(id)) out.push(id);
    return out;
  };
  const start = unique(layout?.columnPinning?.start);
  const end = unique(layout?.columnPinning?.end).filter((id) => !start.includes(id));
  const columnVisibility: Record<string, boolean> = {};
  for (const [id, shown] of Object.entries(layout?.columnVisibility ?? {}))
    if (known.has(id) && typeof shown === "boolean") columnVisibility[id] = shown;
  const columnSizing: Record<string, number> = {};
  for (const [id, width] of Object.entries(layout?.columnSizing ?? {}))
    if (known.has(id) && typeof width === "number" && Number.isFinite(width) && width > 0) columnSizing[id] = width;
  return { columnOrder: unique(layout?.columnOrder), columnVisibility, columnSizing, columnPinning: { start, end } };
}
