export interface FakeBookmarkItem {
  id: string;
  collectionId: string | null;
  post: Record<string, unknown>;
}
export interface FakeBookmarks {
  operations: Record<string, (payload: unknown) => unknown>;
  all(): { items: FakeBookmarkItem[]; total: number };
  collectionNamed(name: string): { id: string; name: string } | null;
}
export function createFakeBookmarks(seed?: {
  collections?: { name: string }[];
  bookmarks?: { post: Record<string, unknown>; collection?: string }[];
}): FakeBookmarks;
