// The worker operations the interface may relay through `sidecar_request`:
// every operation of the core's allow-list that is not reserved to the core's
// own commands. The list itself lives in data/worker-operations.json, which
// the core compiles in; RelayedOperation names the same set for the type
// checker, and a test holds the two together.
import table from "../../../data/worker-operations.json";

export const RELAYED_OPERATION_NAMES = [
  "archive.search",
  "archive.get_post",
  "archive.refresh_insights",
  "archive.video_source",
  "archive.get_insight_history",
  "archive.list_folders",
  "archive.create_folder",
  "archive.rename_folder",
  "archive.move_folder",
  "archive.delete_folder",
  "archive.preview_bulk_update",
  "archive.apply_bulk_update",
  "archive.list_accounts",
  "archive.sync_jobs",
  "archive.start_sync",
  "archive.pause_sync",
  "archive.resume_sync",
  "archive.disconnect_account",
  "bookmarks.search",
  "bookmarks.save",
  "bookmarks.move",
  "bookmarks.remove",
  "bookmarks.collections",
  "bookmarks.create_collection",
  "bookmarks.rename_collection",
  "bookmarks.delete_collection",
  "preferences.get",
  "preferences.save",
  "saved_views.list",
  "saved_views.save",
  "saved_views.delete",
  "social.search_keywords",
  "social.get_public_profile",
  "social.list_public_profile_posts",
  "social.delete_post",
  "csv.apply_import",
] as const;

export type RelayedOperation = (typeof RELAYED_OPERATION_NAMES)[number];

export interface WorkerOperationInfo {
  name: string;
  timeout: "standard" | "bulkUpdate" | "fileTransfer";
  credentials: boolean;
  reserved: boolean;
}

/** The core's allow-list, in the data file's order. */
export const WORKER_OPERATIONS: readonly WorkerOperationInfo[] = table.operations as WorkerOperationInfo[];

/** The names the relay passes on: allowed and not reserved. */
export function isRelayedOperation(name: string): name is RelayedOperation {
  return WORKER_OPERATIONS.some((op) => op.name === name && !op.reserved);
}
