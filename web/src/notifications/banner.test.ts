import { describe, expect, it } from "vitest";
import type { AccountSummary, AccountTokenHealth } from "@/client";
import {
  addDismissed,
  bannerCandidates,
  bucketOf,
  DAY_MS,
  type HealthSnapshot,
  healthSignature,
  nextRecheck,
  parseDismissed,
  selectNotice,
  timerDelay,
} from "./banner";

const NOW = Date.parse("2026-12-13T12:00:00.000Z");
const HOUR = 3_600_000;
const iso = (ms: number) => new Date(ms).toISOString();

const account = (id: string, overrides: Partial<AccountSummary> = {}): AccountSummary => ({
  id,
  platform: "threads",
  username: id,
  displayName: null,
  avatarUrl: null,
  connectedAt: "2026-01-01T00:00:00.000Z",
  permissions: ["threads_basic"],
  status: "connected",
  ...overrides,
});

const health = (accountId: string, expiresIn: number | null, refresh: "failed" | "refreshed" | null) =>
  ({
    accountId,
    expiresAt: expiresIn === null ? null : iso(NOW + expiresIn),
    lastRefresh: refresh ? { outcome: refresh, attemptedAt: iso(NOW - HOUR) } : null,
  }) satisfies AccountTokenHealth;

const known = (...entries: AccountTokenHealth[]): HealthSnapshot => ({
  status: "known",
  health: entries,
  checkedAt: NOW,
});

describe("expiry buckets", () => {
  it.each([
    [HOUR, "1d"],
    [DAY_MS, "1d"],
    [DAY_MS + 1, "7d"],
    [30 * HOUR, "7d"],
    [7 * DAY_MS, "7d"],
    [7 * DAY_MS + 1, null],
    [0, null],
    [-HOUR, null],
  ])("%d ms left is %s", (left, bucket) => {
    expect(bucketOf(left)).toBe(bucket);
  });
});

describe("banner conditions", () => {
  const cases: [string, AccountSummary, AccountTokenHealth | undefined, string | null][] = [
    [
      "needs reconnect with an expiry",
      account("a", { status: "needs_reconnect" }),
      health("a", 5 * DAY_MS, null),
      "account-reconnect:a:2026-01-01T00:00:00.000Z",
    ],
    [
      "needs reconnect without an expiry raises nothing",
      account("a", { status: "needs_reconnect" }),
      health("a", null, "failed"),
      null,
    ],
    [
      "failed refresh past expiry",
      account("a"),
      health("a", -HOUR, "failed"),
      "account-reconnect:a:2026-01-01T00:00:00.000Z",
    ],
    [
      "failed refresh at the moment of expiry",
      account("a"),
      health("a", 0, "failed"),
      "account-reconnect:a:2026-01-01T00:00:00.000Z",
    ],
    [
      "failed refresh 30 hours ahead",
      account("a"),
      health("a", 30 * HOUR, "failed"),
      `token-expiring:a:${iso(NOW + 30 * HOUR)}:7d`,
    ],
    [
      "failed refresh 23 hours ahead",
      account("a"),
      health("a", 23 * HOUR, "failed"),
      `token-expiring:a:${iso(NOW + 23 * HOUR)}:1d`,
    ],
    ["failed refresh beyond seven days", account("a"), health("a", 8 * DAY_MS, "failed"), null],
    ["refreshed token near expiry", account("a"), health("a", HOUR, "refreshed"), null],
    [
      "limited without health",
      account("a", { status: "limited" }),
      undefined,
      "account-limited:a:2026-01-01T00:00:00.000Z",
    ],
    [
      "limited loses to expiring",
      account("a", { status: "limited" }),
      health("a", HOUR, "failed"),
      `token-expiring:a:${iso(NOW + HOUR)}:1d`,
    ],
  ];
  it.each(cases)("%s", (_name, acct, entry, key) => {
    const snapshot = known(...(entry ? [entry] : []));
    const found = bannerCandidates([acct], snapshot);
    expect(found.map((c) => c.key)).toEqual(key === null ? [] : [key]);
  });

  it("an unknown snapshot raises only limited accounts; no snapshot raises nothing", () => {
    const accounts = [account("a", { status: "needs_reconnect" }), account("b", { status: "limited" })];
    expect(bannerCandidates(accounts, { status: "unknown", checkedAt: NOW }).map((c) => c.kind)).toEqual([
      "account-limited",
    ]);
    expect(bannerCandidates(accounts, null)).toEqual([]);
  });
});

describe("ranking and dismissals", () => {
  it("orders by rank, then earlier expiry, then username, then account id", () => {
    const accounts = [
      account("z", { username: "zed", status: "limited" }),
      account("b", { username: "bea", status: "needs_reconnect" }),
      account("a", { username: "amy", status: "needs_reconnect" }),
      account("c", { username: "cat" }),
    ];
    const snapshot = known(health("b", 2 * DAY_MS, null), health("a", 3 * DAY_MS, null), health("c", HOUR, "failed"));
    const candidates = bannerCandidates(accounts, snapshot);
    expect(selectNotice(candidates, [])?.accountId).toBe("b");
    // Equal expiries: the smaller username wins.
    const tie = known(health("b", 2 * DAY_MS, null), health("a", 2 * DAY_MS, null));
    expect(selectNotice(bannerCandidates(accounts, tie), [])?.username).toBe("amy");
    // Dismissing both reconnect notices leaves the expiring one, then the limited one.
    const keys = candidates.map((c) => c.key);
    expect(selectNotice(candidates, [keys[1]!, keys[2]!])?.kind).toBe("token-expiring");
    expect(selectNotice(candidates, keys.slice(1))?.kind).toBe("account-limited");
    expect(selectNotice(candidates, keys)).toBeNull();
  });

  it("a new connectedAt raises a closed limited notice again", () => {
    const before = bannerCandidates([account("a", { status: "limited" })], known());
    const dismissed = [before[0]!.key];
    const after = bannerCandidates(
      [account("a", { status: "limited", connectedAt: "2026-12-13T00:00:00.000Z" })],
      known(),
    );
    expect(selectNotice(after, dismissed)?.kind).toBe("account-limited");
  });

  it("closing the 7d notice does not hide the 1d notice that follows", () => {
    const expiresIn = 30 * HOUR;
    const sevenDay = bannerCandidates([account("a")], known(health("a", expiresIn, "failed")));
    const dismissed = [sevenDay[0]!.key];
    const later: HealthSnapshot = {
      status: "known",
      health: [health("a", expiresIn, "failed")],
      checkedAt: NOW + 7 * HOUR,
    };
    const oneDay = bannerCandidates([account("a")], later);
    expect(oneDay[0]!.key.endsWith(":1d")).toBe(true);
    expect(selectNotice(oneDay, dismissed)).not.toBeNull();
  });

  it.each([
    ["not JSON", "{oops", []],
    ["not an array", '{"a":1}', []],
    ["mixed elements", JSON.stringify(["a", 1, "", "x".repeat(513), "x".repeat(512), null]), ["a", "x".repeat(512)]],
  ])("reading the stored list: %s", (_name, text, expected) => {
    expect(parseDismissed(text)).toEqual(expected);
  });

  it("keeps the last 50 keys, and a closed key moves to the end", () => {
    const sixty = Array.from({ length: 60 }, (_, i) => `key-${i}`);
    expect(parseDismissed(JSON.stringify(sixty))).toEqual(sixty.slice(10));
    const list = parseDismissed(JSON.stringify(sixty));
    const moved = addDismissed(list, "key-20");
    expect(moved).toHaveLength(50);
    expect(moved.at(-1)).toBe("key-20");
    expect(moved.filter((k) => k === "key-20")).toHaveLength(1);
    expect(addDismissed(list, "new")[0]).toBe("key-11");
  });
});

describe("re-check schedule", () => {
  it("schedules the earliest future bucket edge or expiry of failed refreshes", () => {
    const accounts = [account("a"), account("b"), account("c", { status: "needs_reconnect" })];
    const snapshot = known(
      health("a", 30 * HOUR, "failed"),
      health("b", 3 * DAY_MS, "refreshed"),
      health("c", HOUR, "failed"),
    );
    // a: one day before its expiry is 6 hours away.
    expect(nextRecheck(accounts, snapshot)).toBe(NOW + 6 * HOUR);
    expect(nextRecheck([account("a")], known(health("a", 20 * HOUR, "failed")))).toBe(NOW + 20 * HOUR);
    expect(nextRecheck(accounts, { status: "unknown", checkedAt: NOW })).toBeNull();
  });

  it("clamps timer delays to what the platform accepts", () => {
    expect(timerDelay(NOW - 5, NOW)).toBe(0);
    expect(timerDelay(NOW + 60 * DAY_MS, NOW)).toBe(2_147_483_647);
  });

  it("the signature follows accounts and jobs", () => {
    const jobs = [
      {
        id: "j",
        accountId: "a",
        phase: "queued" as const,
        completed: 0,
        total: null,
        startedAt: null,
        updatedAt: "",
        error: null,
      },
    ];
    expect(healthSignature([account("a")], jobs)).toBe("a:connected:2026-01-01T00:00:00.000Z#j:queued");
  });
});
