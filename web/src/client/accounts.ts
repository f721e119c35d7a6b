import { isFeatureEnabled, type ReleaseCapability, releaseCapabilities } from "@/boot/features";
import type { AccountSummary, Platform } from "./types";

const BASIC_PERMISSION: Record<Platform, string> = {
  threads: "threads_basic",
  instagram: "instagram_business_basic",
};

const CAPABILITY_PERMISSION: Record<ReleaseCapability, string> = {
  discovery: "threads_keyword_search",
  insights: "threads_manage_insights",
  replies: "threads_read_replies",
};

/** The provider permission that grants a release capability. */
export function capabilityPermission(capability: ReleaseCapability): string {
  return CAPABILITY_PERMISSION[capability];
}

export function isPlatformShown(platform: Platform): boolean {
  return platform === "threads" || (platform === "instagram" && isFeatureEnabled("instagram"));
}

export function basicPermission(platform: Platform): string {
  return BASIC_PERMISSION[platform];
}

export function isEligibleForImport(account: AccountSummary): boolean {
  return (
    isPlatformShown(account.platform) &&
    account.status === "connected" &&
    account.permissions.includes(basicPermission(account.platform))
  );
}

export function mayDeletePosts(account: AccountSummary): boolean {
  return (
    account.platform === "threads" && account.status === "connected" && account.permissions.includes("threads_delete")
  );
}

/** The release capabilities to ask for: those the account holds, plus the one requested. */
export function capabilitiesToRequest(account?: AccountSummary | null, requested?: ReleaseCapability | null) {
  const held = account?.permissions ?? [];
  return releaseCapabilities().filter(
    (capability) => held.includes(CAPABILITY_PERMISSION[capability]) || capability === requested,
  );
}
