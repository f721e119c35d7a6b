// What the bookmarks section decides without drawing anything: the list's
// selection, paging, and which collection changes the forms allow.
import type { PublicPost } from "@/client";

export const PAGE_SIZE = 25;
export const MAX_NAME_CHARS = 80;
export const MAX_SEARCH_CHARS = 200;

export type Selection = { kind: "all" } | { kind: "uncollected" } | { kind: "collection"; collectionId: string };

export interface Bookmark {
  id: string;
  collectionId: string | null;
  post: PublicPost;
}

export interface Collection {
  id: string;
  name: string;
  bookmarkCount: number;
}

export interface SearchResult {
  items: Bookmark[];
  total: number;
}

export const ALL: Selection = { kind: "all" };

export function sameSelection(a: Selection, b: Selection): boolean {
  if (a.kind !== b.kind) return false;
  return a.kind !== "collection" || a.collectionId === (b as { collectionId: string }).collectionId;
}

/** A reply that is not the worker's shape reads as an empty page. */
export function readSearchResult(reply: unknown): SearchResult {
  const value = (reply ?? {}) as { items?: unknown; total?: unknown };
  const items = Array.isArray(value.items)
    ? (value.items as Bookmark[]).filter(
        (item) => item !== null && typeof item === "object" && typeof item.id === "string" && item.post,
      )
    : [];
  const total = typeof value.total === "number" && Number.isFinite(value.total) ? value.total : items.length;
  return { items, total };
}

export function readCollections(reply: unknown): Collection[] {
  if (!Array.isArray(reply)) return [];
  return (reply as Collection[]).filter(
    (entry) => entry !== null && typeof entry === "object" && typeof entry.id === "string",
  );
}

/**
 * Where a finished load leaves the list: a page emptied past the first (its
 * last entry removed) steps back one page, which loads again; null keeps it.
 */
export function steppedBackOffset(offset: number, itemCount: number): number | null {
  if (offset > 0 && itemCount === 0) return Math.max(0, offset - PAGE_SIZE);
  return null;
}

export function canGoBack(offset: number, loading: boolean): boolean {
  return !loading && offset > 0;
}

export function canGoForward(offset: number, total: number, loading: boolean): boolean {
  return !loading && offset + PAGE_SIZE < total;
}

export function canCreate(name: string, busy: boolean): boolean {
  return !busy && name.trim() !== "";
}

export function canRename(name: string, current: string, busy: boolean): boolean {
  return !busy && name.trim() !== "" && name !== current;
}

export function canDelete(collection: Pick<Collection, "bookmarkCount">, busy: boolean): boolean {
  return !busy && collection.bookmarkCount <= 0;
}

/** The heading of the list: the chosen collection's name, else the kind's own text key. */
export function selectionTitle(
  selection: Selection,
  collections: readonly Collection[],
): { name: string } | { key: "all" | "uncollected" } {
  if (selection.kind === "collection") {
    const found = collections.find((entry) => entry.id === selection.collectionId);
    return found ? { name: found.name } : { key: "all" };
  }
  return { key: selection.kind };
}
