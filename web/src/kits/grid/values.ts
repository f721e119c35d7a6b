// Reading a record's values and writing them as text, for cells, edits and CSV.

/** The value of a record at a property path ("a.b"); a record that is not a plain object is its own value. */
export function valueAt(record: unknown, path: string): unknown {
  if (record === null || typeof record !== "object" || Array.isArray(record)) return record;
  let value: unknown = record;
  for (const part of path.split(".")) {
    if (value === null || typeof value !== "object") return undefined;
    value = (value as Record<string, unknown>)[part];
  }
  return value;
}

export const NUMERIC = /^-?\d+(\.\d+)?$/;
export const isNumericValue = (value: unknown) =>
  (typeof value === "number" && Number.isFinite(value)) || (typeof value === "string" && NUMERIC.test(value));

/** Plain text of a cell value: objects as JSON rather than "[object Object]". */
export function textOf(value: unknown): string {
  if (value === null || value === undefined) return "";
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean" || typeof value === "bigint") return value.toString();
  return JSON.stringify(value) ?? "";
}

export function csvField(value: unknown): string {
  const text = value === null || value === undefined ? "" : textOf(value);
  return /[",\n\r]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}
