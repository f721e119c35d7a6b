export interface FakeArchive {
  accounts: { id: string; platform: string; username: string }[];
  folders: { id: string; parentId: string | null; name: string; path: string | null }[];
  searches: { page: number; sort: string; elapsedMs: number }[];
  postAt(index: number): Record<string, unknown>;
  operations: Record<string, (payload: unknown) => unknown>;
}
export const FAKE_ACCOUNTS: { id: string; platform: string; username: string }[];
export function createFakeArchive(options?: { size?: number; now?: () => number; delayMs?: number }): FakeArchive;
