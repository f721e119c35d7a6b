// Saved views as the archive sees them: reading the worker's records and the
// archive preferences, the list order, the copy name and the rule that says
// whether the current view differs from the selected one.
import type { Filter } from "@/kits/kuery";
import type { ColumnState, ColumnStateEntry } from "../results";
import { CONTROL_CHARACTER as CONTROL } from "@/generated/lists";
import { type FolderSelection, isUuid, normaliseArchiveFilter } from "../filter-conventions";
import { isKnownTimeZone } from "../url-state";

export const TOOLBAR_NAME_LIMIT = 80;
export const PANEL_NAME_LIMIT = 48;
export const DEFAULT_LAYOUT_ID = "all";

export interface SavedView {
  id: string;
  name: string;
  filter: Filter;
  timezone: string;
  sort: "newest" | "oldest";
  mode: "list" | "calendar";
  columnState: ColumnState;
}

/** What is compared with the selected view and sent when saving. */
export interface CurrentViewState {
  columnState: ColumnState;
  filter: Filter;
  mode: "list" | "calendar";
  sort: "newest" | "oldest";
  timezone: string;
}

export interface ArchivePreferences {
  selectedViewId: string | null;
  folderSelection: FolderSelection;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export const isViewId = (value: unknown): value is string =>
  typeof value === "string" && value.length > 0 && value.length <= 80 && !CONTROL.test(value);

function readColumnState(value: unknown): ColumnStateEntry[] | null {
  if (!Array.isArray(value)) return null;
  const out: ColumnStateEntry[] = [];
  for (const entry of value) {
    if (!isRecord(entry) || typeof entry.id !== "string" || typeof entry.visible !== "boolean") return null;
    if (typeof entry.order !== "number" || !Number.isInteger(entry.order)) return null;
    const width = entry.width;
    if (width !== null && (typeof width !== "number" || !Number.isFinite(width) || width <= 0)) return null;
    out.push({ id: entry.id, visible: entry.visible, order: entry.order, width });
  }
  return out;
}

/** One record of "saved_views.list" or "saved_views.save", or null when it cannot be used. */
export function readSavedView(value: unknown): SavedView | null {
  if (!isRecord(value) || !isViewId(value.id) || typeof value.name !== "string") return null;
  const filter = normaliseArchiveFilter(value.filter ?? null);
  const columnState = readColumnState(value.columnState);
  if (filter === undefined || columnState === null) return null;
  if (typeof value.timezone !== "string" || !isKnownTimeZone(value.timezone)) return null;
  if (value.sort !== "newest" && value.sort !== "oldest") return null;
  if (value.mode !== "list" && value.mode !== "calendar") return null;
  return {
    id: value.id,
    name: value.name,
    filter,
    timezone: value.timezone,
    sort: value.sort,
    mode: value.mode,
    columnState,
  };
}

/** The list as the worker gave it, without records the archive cannot use. */
export function readSavedViews(reply: unknown): SavedView[] {
  if (!Array.isArray(reply)) return [];
  return reply.map(readSavedView).filter((view): view is SavedView => view !== null);
}

function readFolderSelection(value: unknown): FolderSelection {
  if (isRecord(value)) {
    if (value.kind === "unfiled") return { kind: "unfiled" };
    if (
      value.kind === "folder" &&
      typeof value.folderId === "string" &&
      isUuid(value.folderId) &&
      typeof value.includeSubfolders === "boolean"
    )
      return { kind: "folder", folderId: value.folderId, includeSubfolders: value.includeSubfolders };
  }
  return { kind: "all" };
}

export function readPreferences(reply: unknown): ArchivePreferences {
  const record = isRecord(reply) ? reply : {};
  return {
    selectedViewId: isViewId(record.selectedViewId) ? record.selectedViewId : null,
    folderSelection: readFolderSelection(record.folderSelection),
  };
}

/** The list after a save: the stored view replaces its namesake by id or joins, then all by name. */
export function withSavedView(list: readonly SavedView[], saved: SavedView, locale: string): SavedView[] {
  const next = list.some((view) => view.id === saved.id)
    ? list.map((view) => (view.id === saved.id ? saved : view))
    : [...list, saved];
  const collator = new Intl.Collator(locale);
  return next.sort((a, b) => collator.compare(a.name, b.name));
}

export const copyName = (name: string, suffix: string) => `${name} ${suffix}`;

/**
 * JSON text with every object's keys sorted and lists kept in order. The core
 * hands worker replies over with sorted keys, so a stored filter never has
 * the key order the interface built it with; only this form compares.
 */
export function canonicalJson(value: unknown): string {
  const sorted = (node: unknown): unknown => {
    if (Array.isArray(node)) return node.map(sorted);
    if (!isRecord(node)) return node;
    const out: Record<string, unknown> = {};
    for (const key of Object.keys(node).sort()) if (node[key] !== undefined) out[key] = sorted(node[key]);
    return out;
  };
  return JSON.stringify(sorted(value)) ?? "null";
}

export function hasUnsavedChanges(current: CurrentViewState, view: SavedView): boolean {
  return (
    canonicalJson(current.filter) !== canonicalJson(view.filter) ||
    current.timezone !== view.timezone ||
    current.sort !== view.sort ||
    current.mode !== view.mode ||
    canonicalJson(current.columnState) !== canonicalJson(view.columnState)
  );
}

/** The "saved_views.save" payload; `id` only when an existing view is updated. */
export function savePayload(current: CurrentViewState, name: string, id: string | null) {
  return {
    ...(id === null ? {} : { id }),
    name: name.trim(),
    filter: current.filter,
    timezone: current.timezone,
    sort: current.sort,
    mode: current.mode,
    columnState: current.columnState,
  };
}
