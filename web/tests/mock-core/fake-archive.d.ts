export interface FakeArchive {
  accounts: { id: string; platform: string; username: string }[];
  /** The folders as they are now (created, renamed, moved and deleted ones included). */
  readonly folders: { id: string; parentId: string | null; name: string; path: string | null }[];
  searches: { page: number; sort: string; filter: unknown; timezone?: string; elapsedMs: number }[];
  /** Stored saved views by id: the JSON text of what was sent. */
  views: Map<string, { id: string; text: string }>;
  readonly preferences: { selectedViewId: string | null; folderSelection: Record<string, unknown> };
  postAt(index: number): Record<string, unknown>;
  /** Only posts 0 to `kept` - 1 stay: the rest came from an import the worker undid. */
  undoImport(kept: number): void;
  operations: Record<string, (payload: unknown) => unknown>;
}
export const FAKE_ACCOUNTS: { id: string; platform: string; username: string }[];
export function createFakeArchive(options?: { size?: number; now?: () => number; delayMs?: number }): FakeArchive;
