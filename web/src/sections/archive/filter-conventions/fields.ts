import type { OperatorId } from "@/kits/kuery";

export type ArchiveFieldKind = "text" | "option" | "folderSubtree" | "date" | "number";

/** Operators each kind allows; the first is what the builder picks by default. */
export const KIND_OPERATORS: Readonly<Record<ArchiveFieldKind, readonly OperatorId[]>> = {
  text: ["contains", "like", "eq", "ne", "in", "nin", "isNull", "isNotNull", "isEmpty", "isNotEmpty"],
  option: ["eq", "in", "ne", "nin", "like", "contains", "isNull", "isNotNull", "isEmpty", "isNotEmpty"],
  folderSubtree: ["eq"],
  date: ["gte", "lt", "eq", "ne", "gt", "lte", "between", "in", "nin", "isNull", "isNotNull"],
  number: ["eq", "gt", "gte", "lt", "lte", "between", "ne", "in", "nin", "isNull", "isNotNull"],
};

const FIXED_KINDS: ReadonlyMap<string, ArchiveFieldKind> = new Map([
  ["text", "text"],
  ["memo", "text"],
  ["platform", "option"],
  ["accountId", "option"],
  ["folderId", "option"],
  ["folderName", "text"],
  ["folderPath", "text"],
  ["folderSubtreeId", "folderSubtree"],
  ["publishedAt", "date"],
  ["mediaType", "option"],
]);

export const METRIC_PREFIX = "metric.";
const METRIC_NAME = /^[a-z][a-z0-9_]{0,63}$/;

/** A metric name the archive can filter on. */
export function isMetricName(name: string): boolean {
  return METRIC_NAME.test(name);
}

/** The kind of an archive field id, or undefined for an id the archive does not know. */
export function archiveFieldKind(field: string): ArchiveFieldKind | undefined {
  const fixed = FIXED_KINDS.get(field);
  if (fixed) return fixed;
  if (field.startsWith(METRIC_PREFIX) && isMetricName(field.slice(METRIC_PREFIX.length))) return "number";
  return undefined;
}

export const ARCHIVE_LIMITS = {
  /** UTF-8 bytes of the filter's JSON text. */
  jsonBytes: 65536,
  rules: 100,
  /** Levels below the root. */
  depth: 8,
  /** Text and option values, in string units. */
  textLength: 2048,
  fieldLength: 128,
  idLength: 256,
  listValues: 100,
} as const;

export const FOLDER_FIELDS = ["folderId", "folderName", "folderSubtreeId", "folderPath"] as const;
export type FolderField = (typeof FOLDER_FIELDS)[number];
