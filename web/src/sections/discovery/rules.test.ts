import { describe, expect, it } from "vitest";
import { type AccountSummary, profileName } from "@/client";
import { accountLabel, accountSignature, gateReason, threadsResults } from "./rules";

const account = (extra: Partial<AccountSummary> = {}): AccountSummary => ({
  id: "t1",
  platform: "threads",
  username: "amy",
  displayName: "Amy",
  avatarUrl: null,
  connectedAt: "2026-01-01T00:00:00Z",
  permissions: ["threads_basic", "threads_keyword_search"],
  status: "connected",
  ...extra,
});

describe("the gate of the chosen account", () => {
  it.each([
    ["no account", null, "no_account"],
    ["reconnect before limited", account({ status: "needs_reconnect", permissions: [] }), "reconnect"],
    ["limited before a missing permission", account({ status: "limited", permissions: [] }), "limited"],
    ["missing keyword permission", account({ permissions: ["threads_basic"] }), "keyword_permission"],
    ["ready", account(), "none"],
  ] as const)("%s", (_name, chosen, reason) => {
    expect(gateReason(chosen)).toBe(reason);
  });
});

describe("the account signature", () => {
  it("is fixed without an account and ignores permission order", () => {
    expect(accountSignature(null)).toBe("no-account");
    expect(accountSignature(account({ permissions: ["threads_keyword_search", "threads_basic"] }))).toBe(
      "t1|threads|connected|threads_basic,threads_keyword_search",
    );
  });

  it.each([
    ["a permission added", account({ permissions: ["threads_basic"] }), account()],
    ["the status changed", account({ status: "needs_reconnect" }), account()],
    ["another account", account({ id: "t2" }), account()],
  ])("changes when %s", (_name, before, after) => {
    expect(accountSignature(before)).not.toBe(accountSignature(after));
  });
});

describe("the shown results", () => {
  const post = (id: number, platform = "threads") => ({
    id: `p${id}`,
    platform,
    profileId: "threads:amy",
    text: `post ${id}`,
    publishedAt: "2026-01-01T00:00:00Z",
  });

  it.each([
    ["keeps only Threads posts, in reply order", [post(1), post(2, "instagram"), post(3)], ["p1", "p3"]],
    [
      "stops at the limit",
      Array.from({ length: 60 }, (_, i) => post(i)),
      Array.from({ length: 50 }, (_, i) => `p${i}`),
    ],
    [
      "counts the limit after filtering",
      [post(0, "instagram"), ...Array.from({ length: 55 }, (_, i) => post(i + 1))],
      Array.from({ length: 50 }, (_, i) => `p${i + 1}`),
    ],
    ["reads a reply that is not a list as empty", { posts: [post(1)] }, []],
    ["skips entries that are not records", [null, 7, post(1)], ["p1"]],
  ])("%s", (_name, reply, ids) => {
    expect(threadsResults(reply).map((shown) => shown.id)).toEqual(ids);
  });
});

describe("labels", () => {
  it.each([
    [{ displayName: "Amy", username: "amy" }, "Amy"],
    [{ displayName: null, username: "amy" }, "amy"],
    [{ displayName: "", username: "amy" }, "amy"],
    [{ displayName: "  ", username: "amy" }, "amy"],
  ])("an account %j is labelled %j", (summary, label) => {
    expect(accountLabel(summary)).toBe(label);
  });

  it.each([
    ["threads:amy", "amy"],
    ["amy", "amy"],
  ])("profile %j shows as %j", (profileId, name) => {
    expect(profileName(profileId)).toBe(name);
  });
});
