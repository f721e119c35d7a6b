export { AccountsSection, JobCard } from "./accounts-section";
export * from "./rules";
export { runSyncTargets, SyncPostsControl, type SyncPromotionSlot, useSyncPosts } from "./sync-posts";
