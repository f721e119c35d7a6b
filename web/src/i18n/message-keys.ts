// The failure values of the core and the worker that the interface shows in
// its own words. Any other value (an English error, an abort, a key that a
// caller handles itself) shows the caller's fallback text.
export const MESSAGE_KEYS: ReadonlySet<string> = new Set([
  "sync.error.accountReconnect",
  "sync.error.rateLimited",
  "sync.error.network",
  "sync.error.providerResponse",
  "sync.error.importLimit",
  "sync.error.localDatabase",
  "sync.error.queueFull",
  "archive.error.queryTooLong",
  "archive.error.invalidFilter",
  "archive.error.notFound",
  "archive.error.localDatabase",
  "archive.error.exportFailed",
  "archive.error.invalidOriginal",
  "archive.error.openOriginalFailed",
  "archive.error.unsupportedFilter",
  "archive.error.importFailed",
  "archive.error.importExpired",
  "archive.error.importInvalidRows",
  "archive.error.savedViewInvalid",
  "archive.error.folderInvalid",
  "archive.error.folderNotFound",
  "archive.error.folderNotEmpty",
  "archive.error.folderCycle",
  "archive.error.folderConflict",
  "archive.error.bookmarkConflict",
  "archive.error.bookmarkNotEmpty",
  "archive.error.bookmarkInvalid",
  "archive.error.bulkInvalid",
  "archive.error.bulkTargetLimit",
  "archive.error.bulkPreviewExpired",
  "native.error.busy",
  "native.error.sidecarUnavailable",
  "native.error.sidecarProtocol",
  "native.error.sidecarRequestLimit",
  "native.error.sidecarRequestTooLarge",
  "native.error.sidecarTimeout",
  "native.error.sidecarCancelled",
  "updates.error.notConfigured",
  "updates.error.unavailable",
  "updates.error.noUpdate",
  "updates.error.installFailed",
  "common.error.unexpected",
  "account.error.connectionInProgress",
  "account.error.providerMismatch",
  "account.error.instagramProviderMismatch",
  "account.error.permissionRequired",
  "account.error.instagramPermissionRequired",
  "account.error.expired",
  "account.error.provider",
  "account.error.network",
  "account.error.invalidResponse",
  "account.error.secureStore",
  "account.error.localDatabase",
  "settings.error.defaultFolderUnavailable",
]);

export function isMessageKey(value: unknown): value is string {
  return typeof value === "string" && MESSAGE_KEYS.has(value);
}

/** The text of a failure value: its translation for a listed key, else the caller's fallback. */
export function messageText(value: unknown, t: (key: string) => string, fallback: string): string {
  return isMessageKey(value) ? t(value) : fallback;
}
