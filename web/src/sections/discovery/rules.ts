// What the discovery section decides without drawing anything: which
// account may search, when a search goes stale and which results are shown.
// Which address a result may be opened at is the client's rule for every
// public post (src/client/public-posts.ts).
import type { AccountSummary, PublicPost } from "@/client";

/** Threads returns one page; the section shows at most this many of it. */
export const DISCOVERY_LIMIT = 50;

export type GateReason = "no_account" | "reconnect" | "limited" | "keyword_permission" | "none";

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

/** The Threads posts of a reply, at most the first fifty, in reply order. */
export function threadsResults(reply: unknown): PublicPost[] {
  if (!Array.isArray(reply)) return [];
  return (reply as PublicPost[])
    .filter((post) => post !== null && typeof post === "object" && post.platform === "threads")
    .slice(0, DISCOVERY_LIMIT);
}
