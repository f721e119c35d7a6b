// The whole application over the fake archive, as the archive's page tests and
// its bench open it: the mock core with the fake's accounts connected (Threads
// basic access), the fake archive answering the worker's operations, and
// nothing else relayed.
import { createFakeArchive, FAKE_ACCOUNTS } from "./fake-archive.js";
import { createMockCore, DEFAULT_PREFERENCES } from "./mock-core.js";

export function connectedAccounts() {
  return FAKE_ACCOUNTS.map((account) => ({
    ...account,
    displayName: null,
    connectedAt: "2026-01-02T00:00:00Z",
    permissions: ["threads_basic"],
    status: "connected",
  }));
}

/**
 * A fake archive of `size` posts and a mock core over it; `preferences` are laid over the defaults,
 * `syncJobs` are the application state's jobs, and `core` is handed to the mock core as it is.
 */
export function createArchiveApp({ size, preferences = {}, syncJobs = [], core = {} }) {
  const archive = createFakeArchive({ size });
  return {
    archive,
    core: createMockCore({
      presentation: { initialized: true, entries: [] },
      preferences: { ...DEFAULT_PREFERENCES, ...preferences },
      prepareReply: { mode: "bundled", bridgeVersion: 1, appVersion: "1.3.0", features: {} },
      appState: { accounts: connectedAccounts(), syncJobs },
      sidecar: archive.operations,
      sidecarFallback: () => null,
      ...core,
    }),
  };
}
