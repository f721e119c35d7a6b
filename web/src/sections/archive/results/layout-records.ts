// Remembered grid layouts, one per saved view ("all" without one), kept in the
// presentation store. Versions 1 and 2 are read, version 2 is written; a value
// that does not validate is treated as absent.
import { PRESENTATION_KEYS } from "@/boot/contract";
import { readPresentation, writePresentation } from "@/boot/presentation";
import type { GridLayout } from "@/kits/grid";

export const COLUMN_LAYOUT_PREFIX = PRESENTATION_KEYS.columnLayoutPrefix;
export const MAX_LAYOUT_COLUMNS = 200;
export const MAX_COLUMN_WIDTH = 10_000;
export const MAX_VIEW_NAME = 200;

export const columnLayoutKey = (viewId: string | null) => COLUMN_LAYOUT_PREFIX + (viewId ?? "all");

export interface ColumnLayoutRecord {
  version: 1 | 2;
  viewId: string | null;
  viewName: string | null;
  savedAt: string | null;
  state: GridLayout;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const isStringList = (value: unknown): value is string[] =>
  Array.isArray(value) && value.every((entry) => typeof entry === "string");

// An RFC 3339 instant in UTC written with "Z", naming a real moment.
const UTC_INSTANT = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d+)?Z$/;
function isUtcInstant(value: unknown): value is string {
  if (typeof value !== "string") return false;
  const match = UTC_INSTANT.exec(value);
  if (!match) return false;
  const [y, mo, d, h, mi, s] = match.slice(1, 7).map((part) => Number(part));
  const date = new Date(Date.UTC(y ?? 0, (mo ?? 0) - 1, d, h, mi, s));
  // Date.UTC rolls over (a 31st of April becomes a 1st of May): read the parts back.
  return (
    date.getUTCFullYear() === y &&
    date.getUTCMonth() === (mo ?? 0) - 1 &&
    date.getUTCDate() === d &&
    date.getUTCHours() === h &&
    date.getUTCMinutes() === mi &&
    date.getUTCSeconds() === s
  );
}

function readGridLayout(value: unknown): GridLayout | null {
  if (!isObject(value)) return null;
  const { columnOrder, columnVisibility, columnSizing, columnPinning } = value;
  if (!isStringList(columnOrder) || columnOrder.length > MAX_LAYOUT_COLUMNS) return null;
  if (!isObject(columnVisibility) || !Object.values(columnVisibility).every((v) => typeof v === "boolean")) return null;
  if (
    !isObject(columnSizing) ||
    !Object.values(columnSizing).every(
      (v) => typeof v === "number" && Number.isFinite(v) && v > 0 && v <= MAX_COLUMN_WIDTH,
    )
  )
    return null;
  if (!isObject(columnPinning)) return null;
  const start = columnPinning.start ?? [];
  const end = columnPinning.end ?? [];
  if (!isStringList(start) || !isStringList(end)) return null;
  return {
    columnOrder: [...columnOrder],
    columnVisibility: { ...(columnVisibility as Record<string, boolean>) },
    columnSizing: { ...(columnSizing as Record<string, number>) },
    columnPinning: { start: [...start], end: [...end] },
  };
}

/** A stored record, or null when the text is not JSON or does not validate. */
export function parseColumnLayout(text: string | null): ColumnLayoutRecord | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(value)) return null;
  const state = readGridLayout(value.state);
  if (state === null) return null;
  if (value.version === 1) return { version: 1, viewId: null, viewName: null, savedAt: null, state };
  if (value.version !== 2) return null;
  const { viewId, viewName, savedAt } = value;
  if (viewId !== null && typeof viewId !== "string") return null;
  if (viewName !== null && (typeof viewName !== "string" || Array.from(viewName).length > MAX_VIEW_NAME)) return null;
  if (!isUtcInstant(savedAt)) return null;
  return { version: 2, viewId, viewName, savedAt, state };
}

/** The stored grid layout of a saved view (null: the default view), or null. */
export function readColumnLayout(viewId: string | null): GridLayout | null {
  return parseColumnLayout(readPresentation(columnLayoutKey(viewId)))?.state ?? null;
}

/** Stores a version-2 record; true when it was kept, false on any failure (never throws). */
export async function writeColumnLayout(options: {
  viewId: string | null;
  viewName: string | null;
  layout: GridLayout;
  now?: Date;
}): Promise<boolean> {
  try {
    const state = readGridLayout(options.layout);
    if (state === null) return false;
    const record = {
      version: 2,
      viewId: options.viewId,
      viewName: options.viewName === null ? null : Array.from(options.viewName).slice(0, MAX_VIEW_NAME).join(""),
      savedAt: (options.now ?? new Date()).toISOString(),
      state,
    };
    await writePresentation([{ key: columnLayoutKey(options.viewId), value: JSON.stringify(record) }]);
    return true;
  } catch {
    return false;
  }
}
