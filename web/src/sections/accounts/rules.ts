// The rules behind the accounts screen: which account may import, which job a
// card shows, what the import button does, which capabilities can be added and
// how permissions read. Pure functions.
import {
  type AccountSummary,
  isEligibleForImport,
  isFeatureEnabled,
  isPlatformShown,
  type ReleaseCapability,
  releaseCapabilities,
  type SyncJobSummary,
} from "@/client";
import { ACTIVE_SYNC_PHASES } from "@/tasks";

export { importPlan, type ImportPlan, type ImportTarget } from "@/tasks";

/** Ready to import: an enabled platform, connected, holding the platform's basic permission. */
export const isReadyToImport = isEligibleForImport;

/** The job a card shows: the newest active one, else the newest of all; of equal times the first listed. */
export function latestJob(accountId: string, jobs: readonly SyncJobSummary[]): SyncJobSummary | null {
  let active: SyncJobSummary | null = null;
  let any: SyncJobSummary | null = null;
  for (const job of jobs) {
    if (job.accountId !== accountId) continue;
    if (any === null || job.updatedAt > any.updatedAt) any = job;
    if (ACTIVE_SYNC_PHASES.has(job.phase) && (active === null || job.updatedAt > active.updatedAt)) active = job;
  }
  return active ?? any;
}

export type ImportAction =
  | { kind: "start"; label: "accounts.import"; accountId: string }
  | { kind: "resume"; label: "sync.resume"; jobId: string }
  | { kind: "pause"; label: "sync.pause"; jobId: string };

/** What the card's import button does, from the latest job; a completed job starts a new import. */
export function importAction(accountId: string, latest: SyncJobSummary | null): ImportAction {
  if (latest === null || latest.phase === "completed") return { kind: "start", label: "accounts.import", accountId };
  if (latest.phase === "paused" || latest.phase === "failed") {
    return { kind: "resume", label: "sync.resume", jobId: latest.id };
  }
  return { kind: "pause", label: "sync.pause", jobId: latest.id };
}

const CAPABILITY_PERMISSION: Record<ReleaseCapability, string> = {
  discovery: "threads_keyword_search",
  insights: "threads_manage_insights",
  replies: "threads_read_replies",
};

export const CAPABILITY_LABEL: Record<ReleaseCapability, string> = {
  discovery: "accounts.enableDiscovery",
  insights: "accounts.enableInsights",
  replies: "accounts.enableReplies",
};

/** The capabilities a ready Threads account can still be given, in their fixed order. */
export function capabilityButtons(account: AccountSummary): ReleaseCapability[] {
  if (account.platform !== "threads" || !isReadyToImport(account)) return [];
  return releaseCapabilities().filter((capability) => !account.permissions.includes(CAPABILITY_PERMISSION[capability]));
}

/** The reconnect button shows for an enabled platform whose account is not fully connected. */
export function showsReconnect(account: AccountSummary): boolean {
  return isPlatformEnabled(account.platform) && account.status !== "connected";
}

export const isPlatformEnabled = isPlatformShown;

const PERMISSION_LABEL: Record<string, string> = {
  threads_basic: "accounts.permission.basic",
  instagram_business_basic: "accounts.permission.basic",
  threads_manage_insights: "accounts.permission.insights",
  threads_keyword_search: "accounts.permission.keywordSearch",
  threads_profile_discovery: "accounts.permission.profileDiscovery",
  threads_read_replies: "accounts.permission.replies",
};

const PERMISSION_FEATURE: Record<string, "discovery" | "replies"> = {
  threads_keyword_search: "discovery",
  threads_profile_discovery: "discovery",
  threads_read_replies: "replies",
};

export interface PermissionChip {
  label: string;
  /** The permission strings behind the chip, joined with ", ". */
  tooltip: string;
}

/** One chip per label, in the order of its first permission; unknown or switched-off permissions are dropped. */
export function permissionChips(permissions: readonly string[]): PermissionChip[] {
  const groups = new Map<string, string[]>();
  for (const permission of permissions) {
    const label = Object.hasOwn(PERMISSION_LABEL, permission) ? PERMISSION_LABEL[permission] : undefined;
    if (!label) continue;
    const feature = PERMISSION_FEATURE[permission];
    if (feature && !isFeatureEnabled(feature)) continue;
    const group = groups.get(label);
    if (group) group.push(permission);
    else groups.set(label, [permission]);
  }
  return [...groups].map(([label, members]) => ({ label, tooltip: members.join(", ") }));
}

/** The card's title: the display name when there is one, else "@username". */
export const accountTitle = (account: AccountSummary) =>
  account.displayName ? account.displayName : `@${account.username}`;
