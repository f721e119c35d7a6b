// What the discovery section decides without drawing anything: which
// account may search, when a search goes stale, which results are shown and
// which addresses may be opened.
import type { AccountSummary } from "@/client";
import originalPostHosts from "../../../../data/original-post-hosts.json";

/** Threads returns one page; the section shows at most this many of it. */
export const DISCOVERY_LIMIT = 50;

/** The Threads web hosts whose posts the app opens, shared with the core. */
export const THREADS_WEB_HOSTS: readonly string[] = originalPostHosts.threads;

export type GateReason = "no_account" | "reconnect" | "limited" | "keyword_permission" | "none";

export interface PublicPost {
  id: string;
  platform: string;
  profileId: string;
  text: string;
  publishedAt: string;
  permalink?: string | null;
}

export function threadsAccounts(accounts: readonly AccountSummary[]): AccountSummary[] {
  return accounts.filter((account) => account.platform === "threads");
}

/** An account without a display name (absent or blank) is shown by its user name. */
export function accountLabel(account: Pick<AccountSummary, "displayName" | "username">): string {
  const name = account.displayName?.trim();
  return name ? (account.displayName as string) : account.username;
}

/** Why the chosen account cannot search, tested in this order. */
export function gateReason(account: AccountSummary | null | undefined): GateReason {
  if (!account) return "no_account";
  if (account.status === "needs_reconnect") return "reconnect";
  if (account.status === "limited") return "limited";
  if (!account.permissions.includes("threads_keyword_search")) return "keyword_permission";
  return "none";
}

/** Changes whenever anything that decides the gate changes, so stale results are cleared. */
export function accountSignature(account: AccountSummary | null | undefined): string {
  if (!account) return "no-account";
  return [account.id, account.platform, account.status, [...account.permissions].sort().join(",")].join("|");
}

/**
 * The address a result may be opened at: an absolute https address on a
 * Threads web host, without port or user information, in its serialized
 * form; null for anything else.
 */
export function openableAddress(permalink: string | null | undefined): string | null {
  const trimmed = permalink?.trim();
  if (!trimmed) return null;
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return null;
  }
  if (url.protocol !== "https:" || url.port !== "" || url.username !== "" || url.password !== "") return null;
  if (!THREADS_WEB_HOSTS.includes(url.hostname.toLowerCase())) return null;
  return url.href;
}

/** The Threads posts of a reply, at most the first fifty, in reply order. */
export function threadsResults(reply: unknown): PublicPost[] {
  if (!Array.isArray(reply)) return [];
  return (reply as PublicPost[])
    .filter((post) => post !== null && typeof post === "object" && post.platform === "threads")
    .slice(0, DISCOVERY_LIMIT);
}

/** The user name shown for a result: its profile id without the "threads:" prefix. */
export function profileName(profileId: string): string {
  return profileId.startsWith("threads:") ? profileId.slice("threads:".length) : profileId;
}
