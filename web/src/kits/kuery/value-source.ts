import type { ValueSource } from "./types";

const PRESETS = new Set(["today", "yesterday", "last-7-days", "last-30-days"]);
const BOUNDARIES = new Set(["since", "until"]);

function hasExactKeys(value: object, keys: readonly string[]): boolean {
  const own = Object.keys(value);
  return own.length === keys.length && keys.every((key) => Object.prototype.hasOwnProperty.call(value, key));
}

/** A relative date or a context key; extra members are refused so nothing rides along unseen. */
export function isValueSource(value: unknown): value is ValueSource {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const record = value as Record<string, unknown>;
  if (record.kind === "relative-date") {
    return (
      hasExactKeys(record, ["kind", "preset", "boundary"]) &&
      PRESETS.has(record.preset as string) &&
      BOUNDARIES.has(record.boundary as string)
    );
  }
  if (record.kind === "context") {
    return (
      hasExactKeys(record, ["kind", "key"]) &&
      typeof record.key === "string" &&
      record.key.length >= 1 &&
      record.key.length <= 128
    );
  }
  return false;
}
