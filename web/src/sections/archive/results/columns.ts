// The archive grid's columns: six fixed ones, then one per metric key seen in
// the loaded posts; the saved column state orders, sizes and hides them.
import { MEDIA_TYPES } from "@/generated/lists";
import { type GridColumn, type GridLayout, SELECT_COLUMN_WIDTH, type SortEntry } from "@/kits/grid";
import type { PostSummary, Sort } from "./state";

export interface ColumnStateEntry {
  id: string;
  visible: boolean;
  order: number;
  width: number | null;
}

export type ColumnState = readonly ColumnStateEntry[];

interface FixedColumn {
  id: string;
  width: number;
  headerKey: string;
  visible: boolean;
}

export const FIXED_COLUMNS: readonly FixedColumn[] = [
  { id: "platform", width: 144, headerKey: "archive.platformLabel", visible: true },
  { id: "text", width: 560, headerKey: "archive.postListLabel", visible: true },
  { id: "publishedAt", width: 190, headerKey: "archive.publishedLabel", visible: true },
  { id: "accountId", width: 175, headerKey: "archive.accountLabel", visible: true },
  { id: "mediaType", width: 150, headerKey: "archive.mediaLabel", visible: false },
  { id: "observedAt", width: 170, headerKey: "archive.observedLabel", visible: false },
];

export const METRIC_COLUMN_PREFIX = "metric.";
export const METRIC_COLUMN_WIDTH = 120;
export const UNKNOWN_COLUMN_WIDTH = 120;

const METRIC_KEYS: Readonly<Record<string, string>> = Object.fromEntries(
  (
    [
      ["post.metric.views", ["view", "views", "view_count"]],
      ["post.metric.likes", ["like", "likes", "like_count"]],
      ["post.metric.comments", ["comment", "comments", "comment_count"]],
      ["post.metric.replies", ["reply", "replies", "reply_count"]],
      ["post.metric.shares", ["share", "shares", "share_count"]],
      ["post.metric.saves", ["save", "saves", "saved", "saved_count"]],
      ["post.metric.reach", ["reach", "reach_count"]],
      ["post.metric.impressions", ["impression", "impressions", "impression_count"]],
      ["post.metric.reposts", ["repost", "reposts", "repost_count"]],
      ["post.metric.quotes", ["quote", "quotes", "quote_count"]],
    ] as const
  ).flatMap(([messageKey, names]) => names.map((name) => [name, messageKey])),
);

/** A metric's label: the catalogue's word for the known ones, else the provider's label, else the key. */
export function metricLabel(key: string, providerLabel: string | null | undefined, t: (key: string) => string): string {
  const known = METRIC_KEYS[key.toLowerCase().replace(/-/g, "_")];
  if (known) return t(known);
  const label = (providerLabel ?? "").trim();
  return label === "" ? key : label;
}

// Every name of a stored media type (the filter's and the provider's), lower-cased, to its label key:
// looked up once a cell rather than searched through the list.
const MEDIA_LABELS = new Map(
  MEDIA_TYPES.flatMap((type) => [type.value, ...type.providerTypes].map((name) => [name.toLowerCase(), type.label])),
);

/**
 * The label of a provider media type, or null for a post without one: the label of the stored
 * type it names (by a provider name or the filter's name, in any case), else "video" for a type
 * that speaks of one, else the provider's own text.
 */
export function mediaTypeLabel(mediaType: string | null | undefined, t: (key: string) => string): string | null {
  if (mediaType === null || mediaType === undefined) return null;
  const lower = mediaType.toLowerCase();
  const known = MEDIA_LABELS.get(lower);
  if (known) return t(known);
  if (lower.includes("video")) return t("archive.mediaVideo");
  return mediaType;
}

// One collator for every sort of the metric keys: comparing with `localeCompare` makes one per comparison.
let keyCollator: Intl.Collator | null = null;

/** Adds the metric keys of `post` not yet in `labels`, each with the label of the first post having it. */
export function addMetricLabels(labels: Map<string, string>, post: PostSummary): void {
  for (const metric of post.metrics ?? []) if (!labels.has(metric.key)) labels.set(metric.key, metric.label);
}

/** The metric columns of collected labels: each key once, in the locale's order. */
export function metricColumnsOf(labels: ReadonlyMap<string, string>): { key: string; label: string }[] {
  keyCollator ??= new Intl.Collator();
  const collator = keyCollator;
  return [...labels.keys()].sort(collator.compare).map((key) => ({ key, label: labels.get(key) ?? "" }));
}

/** Metric keys of the loaded posts, once each, in the locale's order, with a label from the first post having it. */
export function metricColumns(items: readonly PostSummary[]): { key: string; label: string }[] {
  const labels = new Map<string, string>();
  for (const item of items) addMetricLabels(labels, item);
  return metricColumnsOf(labels);
}

/** The schema handed to the grid: the state's entries by `order`, then every other known column. */
export function buildColumnSchema(
  columnState: ColumnState,
  items: readonly PostSummary[],
  t: (key: string) => string,
  metrics: readonly { key: string; label: string }[] = metricColumns(items),
): GridColumn[] {
  const known = new Map<string, { header: string; width: number; visible: boolean }>();
  for (const column of FIXED_COLUMNS)
    known.set(column.id, { header: t(column.headerKey), width: column.width, visible: column.visible });
  for (const metric of metrics)
    known.set(METRIC_COLUMN_PREFIX + metric.key, {
      header: metricLabel(metric.key, metric.label, t),
      width: METRIC_COLUMN_WIDTH,
      visible: false,
    });
  const placed = new Set<string>();
  const schema: GridColumn[] = [];
  for (const entry of [...columnState].sort((a, b) => a.order - b.order)) {
    if (placed.has(entry.id)) continue;
    placed.add(entry.id);
    const column = known.get(entry.id);
    schema.push({
      itemSelector: entry.id,
      header: column?.header ?? entry.id,
      columnWidth: entry.width ?? column?.width ?? UNKNOWN_COLUMN_WIDTH,
      isVisible: entry.visible,
    });
  }
  for (const [id, column] of known) {
    if (placed.has(id)) continue;
    schema.push({ itemSelector: id, header: column.header, columnWidth: column.width, isVisible: column.visible });
  }
  return schema;
}

/** The narrowest the post column gets when it gives way to the others in a narrow pane. */
export const TEXT_COLUMN_MIN_WIDTH = 240;

/**
 * The schema with the post column narrowed so that every shown column fits a
 * pane `available` pixels wide: the post column gives up what the others
 * need, never going below TEXT_COLUMN_MIN_WIDTH nor above its own width.
 * A post column the user sized keeps its size (`sized`).
 */
export function fitTextColumn(schema: GridColumn[], available: number, sized: boolean): GridColumn[] {
  const text = schema.find((column) => column.itemSelector === "text");
  if (sized || !text || text.isVisible === false || !(available > 0)) return schema;
  const others = schema.reduce(
    (sum, column) => (column === text || column.isVisible === false ? sum : sum + (column.columnWidth ?? 150)),
    SELECT_COLUMN_WIDTH,
  );
  const own = text.columnWidth ?? 150;
  const width = Math.max(TEXT_COLUMN_MIN_WIDTH, Math.min(own, Math.floor(available - others)));
  return width === own
    ? schema
    : schema.map((column) => (column === text ? { ...column, columnWidth: width } : column));
}

/** The column state a grid layout stands for: one entry per id of its column order. */
export function columnStateFromLayout(
  layout: Pick<GridLayout, "columnOrder" | "columnVisibility" | "columnSizing">,
): ColumnStateEntry[] {
  return layout.columnOrder.map((id, order) => ({
    id,
    visible: layout.columnVisibility[id] !== false,
    order,
    width: layout.columnSizing[id] ?? null,
  }));
}

export type SortOutcome = { kind: "sort"; sort: Sort } | { kind: "unchanged" } | { kind: "unsupported" };

/** What a header sort change of the grid means for the archive: only publication date sorts. */
export function sortFromGrid(query: {
  sorting: readonly SortEntry[];
  columnFilters: readonly unknown[];
  grouping: readonly string[];
}): SortOutcome {
  if (query.sorting.length === 0 && query.columnFilters.length === 0 && query.grouping.length === 0)
    return { kind: "unchanged" };
  const [only] = query.sorting;
  if (
    query.sorting.length === 1 &&
    only!.id === "publishedAt" &&
    query.columnFilters.length === 0 &&
    query.grouping.length === 0
  )
    return { kind: "sort", sort: only!.desc ? "newest" : "oldest" };
  return { kind: "unsupported" };
}
