// The global banner's rules: which account notice is raised, which one wins,
// which the user has closed, and when the token health must be read again.
// Pure functions of their inputs (the moment of reading is passed in).
import type { AccountSummary, AccountTokenHealth, SyncJobSummary } from "@/client";

export const DAY_MS = 86_400_000;
export const BUCKETS = [
  { name: "1d", span: DAY_MS },
  { name: "7d", span: 7 * DAY_MS },
] as const;
export type BucketName = (typeof BUCKETS)[number]["name"];

export type BannerKind = "account-reconnect" | "token-expiring" | "account-limited";
const RANK: Record<BannerKind, number> = { "account-reconnect": 1, "token-expiring": 2, "account-limited": 3 };

export type HealthSnapshot =
  { status: "known"; health: AccountTokenHealth[]; checkedAt: number } | { status: "unknown"; checkedAt: number };

export interface BannerCandidate {
  kind: BannerKind;
  rank: number;
  key: string;
  expiry: number;
  expiresAt: string | null;
  username: string;
  accountId: string;
  account: AccountSummary;
}

export const DISMISSED_LIMIT = 50;
export const DISMISSED_KEY_MAX = 512;
export const MAX_TIMER_MS = 2_147_483_647;

/** The bucket whose span the time left does not exceed; none past seven days or once expired. */
export function bucketOf(timeLeft: number): BucketName | null {
  if (!(timeLeft > 0)) return null;
  return BUCKETS.find((bucket) => timeLeft <= bucket.span)?.name ?? null;
}

const parseTime = (text: string | null | undefined): number | null => {
  if (typeof text !== "string") return null;
  const value = Date.parse(text);
  return Number.isFinite(value) ? value : null;
};

function candidate(
  kind: BannerKind,
  key: string,
  account: AccountSummary,
  expiry: number | null,
  expiresAt: string | null,
): BannerCandidate {
  return {
    kind,
    rank: RANK[kind],
    key,
    expiry: expiry ?? Number.POSITIVE_INFINITY,
    expiresAt,
    username: account.username,
    accountId: account.id,
    account,
  };
}

/** The first condition of the table that holds for one account, or null. */
export function conditionFor(
  account: AccountSummary,
  health: AccountTokenHealth | undefined,
  checkedAt: number,
): BannerCandidate | null {
  const expiry = parseTime(health?.expiresAt);
  if (health && expiry !== null) {
    const expiresAt = health.expiresAt;
    const refreshFailed = health.lastRefresh?.outcome === "failed";
    if (account.status === "needs_reconnect" || (refreshFailed && expiry <= checkedAt)) {
      return candidate(
        "account-reconnect",
        `account-reconnect:${account.id}:${account.connectedAt}`,
        account,
        expiry,
        expiresAt,
      );
    }
    const bucket = refreshFailed ? bucketOf(expiry - checkedAt) : null;
    if (bucket) {
      return candidate(
        "token-expiring",
        `token-expiring:${account.id}:${expiresAt}:${bucket}`,
        account,
        expiry,
        expiresAt,
      );
    }
  }
  if (account.status === "limited") {
    return candidate(
      "account-limited",
      `account-limited:${account.id}:${account.connectedAt}`,
      account,
      expiry,
      health?.expiresAt ?? null,
    );
  }
  return null;
}

export function bannerCandidates(
  accounts: readonly AccountSummary[],
  snapshot: HealthSnapshot | null,
): BannerCandidate[] {
  if (!snapshot) return [];
  const result: BannerCandidate[] = [];
  for (const account of accounts) {
    if (snapshot.status === "unknown") {
      if (account.status === "limited") {
        result.push(
          candidate("account-limited", `account-limited:${account.id}:${account.connectedAt}`, account, null, null),
        );
      }
      continue;
    }
    const health = snapshot.health.find((entry) => entry.accountId === account.id);
    const found = conditionFor(account, health, snapshot.checkedAt);
    if (found) result.push(found);
  }
  return result;
}

const compareText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** The notice to show: undismissed candidates by rank, expiry, username, then account id. */
export function selectNotice(
  candidates: readonly BannerCandidate[],
  dismissed: readonly string[],
): BannerCandidate | null {
  const closed = new Set(dismissed);
  const open = candidates.filter((entry) => !closed.has(entry.key));
  open.sort(
    (a, b) =>
      a.rank - b.rank ||
      (a.expiry === b.expiry ? 0 : a.expiry < b.expiry ? -1 : 1) ||
      compareText(a.username, b.username) ||
      compareText(a.accountId, b.accountId),
  );
  return open[0] ?? null;
}

/** What token health is read again for: a change in the accounts or the jobs. */
export function healthSignature(accounts: readonly AccountSummary[], jobs: readonly SyncJobSummary[]): string {
  return `${accounts.map((a) => `${a.id}:${a.status}:${a.connectedAt}`).join("|")}#${jobs
    .map((j) => `${j.id}:${j.phase}`)
    .join("|")}`;
}

/** The next moment a notice can change without the user: a bucket edge or an expiry. */
export function nextRecheck(accounts: readonly AccountSummary[], snapshot: HealthSnapshot | null): number | null {
  if (!snapshot || snapshot.status !== "known") return null;
  let next: number | null = null;
  for (const account of accounts) {
    if (account.status === "needs_reconnect") continue;
    const health = snapshot.health.find((entry) => entry.accountId === account.id);
    const expiry = parseTime(health?.expiresAt);
    if (expiry === null || health?.lastRefresh?.outcome !== "failed") continue;
    for (const moment of [expiry - DAY_MS, expiry - 7 * DAY_MS, expiry]) {
      if (moment > snapshot.checkedAt && (next === null || moment < next)) next = moment;
    }
  }
  return next;
}

/** A timer delay the platform accepts; a clamped delay fires early and is set again. */
export const timerDelay = (moment: number, now: number) => Math.min(MAX_TIMER_MS, Math.max(0, moment - now));

/** The stored dismissed keys: texts of 1 to 512 characters, the last 50. Anything else reads as none. */
export function parseDismissed(text: string | null): string[] {
  if (text === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  const keys = value.filter(
    (item): item is string => typeof item === "string" && item.length > 0 && item.length <= DISMISSED_KEY_MAX,
  );
  return keys.slice(-DISMISSED_LIMIT);
}

/** Moves the key to the end (the newest), keeping the last 50. */
export function addDismissed(list: readonly string[], key: string): string[] {
  return [...list.filter((entry) => entry !== key), key].slice(-DISMISSED_LIMIT);
}
