// The object of worker operations and file commands that the interface root
// hands to the sections.
import { invoke } from "@/kits/bridge";
import { getAccountTokenHealth } from "./commands";
import { cancellableFileCommand, newRequestId, withAbort, workerRequest } from "./requests";
import type { RelayedOperation } from "./operations";
import type { AccountSummary, CloudFolderWarningCopy, Platform } from "./types";

type Signal = AbortSignal | undefined;

const discard = async (pending: Promise<unknown>): Promise<void> => {
  await pending;
};

export function createWorkerGateway(accounts: readonly AccountSummary[]) {
  const op =
    <T = unknown>(operation: RelayedOperation) =>
    (payload: unknown, signal?: Signal) =>
      workerRequest<T>(operation, payload, signal);

  return {
    accounts,
    accountHealth: {
      // Token health is a core command, so an abort only drops the reply.
      getTokenHealth: (signal?: Signal) => withAbort(getAccountTokenHealth, signal),
    },
    archive: {
      searchPosts: op("archive.search"),
      getPost: (postId: string, signal?: Signal) => workerRequest("archive.get_post", { postId }, signal),
      refreshInsights: (postId: string, signal?: Signal) =>
        workerRequest("archive.refresh_insights", { postId }, signal),
      resolveVideoSource: (postId: string, signal?: Signal) =>
        workerRequest("archive.video_source", { postId }, signal),
      openOriginal: (url: string) => invoke<null>("open_original", { url }),
      deletePost: (accountId: string, postId: string, signal?: Signal) =>
        discard(workerRequest("social.delete_post", { accountId, postId }, signal)),
      listFolders: (signal?: Signal) => workerRequest("archive.list_folders", null, signal),
      createFolder: op("archive.create_folder"),
      renameFolder: op("archive.rename_folder"),
      moveFolder: op("archive.move_folder"),
      deleteFolder: op("archive.delete_folder"),
      previewBulkUpdate: op("archive.preview_bulk_update"),
      // Applying is never aborted from the page: the worker finishes or fails it.
      applyBulkUpdate: (payload: unknown) => workerRequest("archive.apply_bulk_update", payload),
    },
    savedViews: {
      listSavedViews: (signal?: Signal) => workerRequest("saved_views.list", null, signal),
      saveSavedView: op("saved_views.save"),
      deleteSavedView: (viewId: string, signal?: Signal) =>
        discard(workerRequest("saved_views.delete", { viewId }, signal)),
      getPreferences: (signal?: Signal) => workerRequest("preferences.get", null, signal),
      savePreferences: op("preferences.save"),
    },
    csv: {
      exportCsv: (request: object, cloudWarning: CloudFolderWarningCopy, signal?: Signal) => {
        const requestId = newRequestId();
        return cancellableFileCommand("export_archive_csv", { requestId, request, cloudWarning }, requestId, signal);
      },
      previewCsvImport: (_ignored?: unknown, signal?: Signal) => {
        const requestId = newRequestId();
        return cancellableFileCommand("preview_archive_csv_import", { requestId }, requestId, signal);
      },
      // Applying is never aborted from the page: the worker keeps what it committed.
      applyCsvImport: (importId: string) => workerRequest("csv.apply_import", { importId }),
    },
    discovery: {
      searchKeywords: (
        args: { platform: Platform; accountId: string; query: string; limit: number },
        signal?: Signal,
      ) =>
        workerRequest(
          "social.search_keywords",
          { platform: args.platform, accountId: args.accountId, query: args.query, limit: args.limit },
          signal,
        ),
      getPublicProfile: (args: { platform: Platform; accountId: string; username: string }, signal?: Signal) =>
        workerRequest(
          "social.get_public_profile",
          { platform: args.platform, accountId: args.accountId, username: args.username },
          signal,
        ),
      listPublicProfilePosts: (
        args: { platform: Platform; accountId: string; profileId: string; cursor: string | null; limit: number },
        signal?: Signal,
      ) =>
        workerRequest(
          "social.list_public_profile_posts",
          {
            platform: args.platform,
            accountId: args.accountId,
            profileId: args.profileId,
            cursor: args.cursor,
            limit: args.limit,
          },
          signal,
        ),
    },
    bookmarks: {
      search: op("bookmarks.search"),
      save: op("bookmarks.save"),
      move: op("bookmarks.move"),
      remove: (bookmarkId: string, signal?: Signal) =>
        discard(workerRequest("bookmarks.remove", { bookmarkId }, signal)),
      listCollections: (signal?: Signal) => workerRequest("bookmarks.collections", null, signal),
      createCollection: op("bookmarks.create_collection"),
      renameCollection: op("bookmarks.rename_collection"),
      deleteCollection: (collectionId: string, signal?: Signal) =>
        discard(workerRequest("bookmarks.delete_collection", { collectionId }, signal)),
    },
  };
}

export type WorkerGateway = ReturnType<typeof createWorkerGateway>;
