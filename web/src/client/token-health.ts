export interface TokenRefresh {
  outcome: "refreshed" | "failed";
  attemptedAt: string;
}

export interface AccountTokenHealth {
  accountId: string;
  expiresAt: string | null;
  lastRefresh: TokenRefresh | null;
}

export const TOKEN_HEALTH_NOT_A_LIST = "The desktop host returned token health that is not a list";

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** Keeps the well-formed entries of a token-health reply, in order. */
export function parseTokenHealth(reply: unknown): AccountTokenHealth[] {
  if (!Array.isArray(reply)) throw new Error(TOKEN_HEALTH_NOT_A_LIST);
  const result: AccountTokenHealth[] = [];
  for (const item of reply) {
    if (!isPlainObject(item) || typeof item.accountId !== "string") continue;
    const { expiresAt, lastRefresh } = item;
    if (expiresAt !== undefined && expiresAt !== null && typeof expiresAt !== "string") continue;
    let refresh: TokenRefresh | null = null;
    if (lastRefresh !== undefined && lastRefresh !== null) {
      if (!isPlainObject(lastRefresh)) continue;
      const { outcome, attemptedAt } = lastRefresh;
      if ((outcome !== "refreshed" && outcome !== "failed") || typeof attemptedAt !== "string") continue;
      refresh = { outcome, attemptedAt };
    }
    result.push({ accountId: item.accountId, expiresAt: expiresAt ?? null, lastRefresh: refresh });
  }
  return result;
}
