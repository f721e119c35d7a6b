// "Sync posts": the control that starts or resumes every ready account's
// import at once. The archive header carries it and the accounts section's
// tests drive it; below the sections, so that neither imports the other.
export { syncDialogShouldClose, syncStatusText, type SyncStatusText } from "./rules";
export { runSyncTargets, SyncPostsControl, type SyncPromotionSlot, useSyncPosts } from "./sync-posts";
