import { afterEach, describe, expect, it } from "vitest";
import { type AccountSummary, configureFeatures, FEATURE_DEFAULTS, type SyncJobSummary } from "@/client";
import {
  capabilityButtons,
  importAction,
  importPlan,
  isReadyToImport,
  latestJob,
  permissionChips,
  showsReconnect,
} from "./index";
import { runSyncTargets, syncDialogShouldClose, syncStatusText } from "@/sync-posts";

const account = (extra: Partial<AccountSummary> = {}): AccountSummary => ({
  id: "a1",
  platform: "threads",
  username: "amy",
  displayName: "Amy",
  avatarUrl: null,
  connectedAt: "2026-01-01T00:00:00Z",
  permissions: ["threads_basic"],
  status: "connected",
  ...extra,
});

const job = (id: string, phase: SyncJobSummary["phase"], updatedAt: string, extra: Partial<SyncJobSummary> = {}) =>
  ({
    id,
    accountId: "a1",
    phase,
    completed: 0,
    total: null,
    startedAt: null,
    updatedAt,
    error: null,
    ...extra,
  }) satisfies SyncJobSummary;

const features = (extra: Partial<typeof FEATURE_DEFAULTS> = {}) => configureFeatures({ ...FEATURE_DEFAULTS, ...extra });
afterEach(() => configureFeatures(null));

describe("ready to import", () => {
  it.each([
    // platform, status, permissions, instagram switch → ready
    ["threads", "connected", ["threads_basic"], false, true],
    ["threads", "connected", ["threads_manage_insights"], false, false],
    ["threads", "connected", [], false, false],
    ["threads", "needs_reconnect", ["threads_basic"], false, false],
    ["threads", "limited", ["threads_basic"], false, false],
    ["threads", "connected", ["instagram_business_basic"], true, false],
    ["instagram", "connected", ["instagram_business_basic"], false, false],
    ["instagram", "connected", ["instagram_business_basic"], true, true],
    ["instagram", "connected", ["threads_basic"], true, false],
    ["instagram", "needs_reconnect", ["instagram_business_basic"], true, false],
  ] as const)("%s %s %j instagram=%s → %s", (platform, status, permissions, instagram, ready) => {
    features({ instagram });
    expect(isReadyToImport(account({ platform, status, permissions: [...permissions] }))).toBe(ready);
  });
});

describe("latest job", () => {
  it.each([
    ["no job", [], null],
    ["another account's job only", [job("x", "queued", "2026-05-01", { accountId: "a2" })], null],
    [
      "an active job beats a newer settled one",
      [job("old", "fetching_posts", "2026-01"), job("new", "completed", "2026-06")],
      "old",
    ],
    ["newest of the active ones", [job("a", "queued", "2026-01"), job("b", "connecting", "2026-03")], "b"],
    ["newest of all when none is active", [job("a", "paused", "2026-01"), job("b", "failed", "2026-03")], "b"],
    [
      "equal times: the first listed",
      [job("first", "completed", "2026-02"), job("second", "failed", "2026-02")],
      "first",
    ],
    // Compared as text, so "2026-10" sorts after "2026-09" but "2026-9" after "2026-10".
    ["compared as text", [job("nine", "paused", "2026-9"), job("ten", "paused", "2026-10")], "nine"],
  ] as const)("%s", (_, jobs, expected) => {
    expect(latestJob("a1", jobs)?.id ?? null).toBe(expected);
  });
});

describe("import action", () => {
  it.each([
    [null, { kind: "start", label: "accounts.import", accountId: "a1" }],
    ["completed", { kind: "start", label: "accounts.import", accountId: "a1" }],
    ["paused", { kind: "resume", label: "sync.resume", jobId: "j" }],
    ["failed", { kind: "resume", label: "sync.resume", jobId: "j" }],
    ["queued", { kind: "pause", label: "sync.pause", jobId: "j" }],
    ["connecting", { kind: "pause", label: "sync.pause", jobId: "j" }],
    ["fetching_posts", { kind: "pause", label: "sync.pause", jobId: "j" }],
    ["fetching_insights", { kind: "pause", label: "sync.pause", jobId: "j" }],
  ] as const)("latest job %s", (phase, expected) => {
    expect(importAction("a1", phase === null ? null : job("j", phase, "2026"))).toEqual(expected);
  });
});

describe("capability and reconnect buttons", () => {
  it.each([
    ["ready, basic only", {}, {}, ["discovery", "insights", "replies"], false],
    [
      "holds keyword search",
      { permissions: ["threads_basic", "threads_keyword_search"] },
      {},
      ["insights", "replies"],
      false,
    ],
    ["switched-off features have no button", {}, { discovery: false, replies: false }, ["insights"], false],
    ["limited: reconnect, no capability", { status: "limited" }, {}, [], true],
    ["needs reconnect", { status: "needs_reconnect" }, {}, [], true],
    ["not ready (no basic permission)", { permissions: [] }, {}, [], false],
    [
      "instagram has none",
      { platform: "instagram", permissions: ["instagram_business_basic"] },
      { instagram: true },
      [],
      false,
    ],
    ["disabled instagram is never reconnected", { platform: "instagram", status: "limited" }, {}, [], false],
    ["enabled instagram is", { platform: "instagram", status: "limited" }, { instagram: true }, [], true],
  ] as const)("%s", (_, extra, switches, buttons, reconnect) => {
    features(switches);
    const subject = account(extra as Partial<AccountSummary>);
    expect(capabilityButtons(subject)).toEqual(buttons);
    expect(showsReconnect(subject)).toBe(reconnect);
  });
});

describe("permission chips", () => {
  it.each([
    [
      "both basics in one chip, tooltip joined",
      ["threads_basic", "threads_manage_insights", "instagram_business_basic"],
      {},
      [
        { label: "accounts.permission.basic", tooltip: "threads_basic, instagram_business_basic" },
        { label: "accounts.permission.insights", tooltip: "threads_manage_insights" },
      ],
    ],
    [
      "unknown strings dropped, order of first permission",
      ["threads_read_replies", "threads_delete", "threads_keyword_search", "threads_profile_discovery"],
      {},
      [
        { label: "accounts.permission.replies", tooltip: "threads_read_replies" },
        { label: "accounts.permission.keywordSearch", tooltip: "threads_keyword_search" },
        { label: "accounts.permission.profileDiscovery", tooltip: "threads_profile_discovery" },
      ],
    ],
    [
      "discovery and replies off drop their permissions",
      ["threads_keyword_search", "threads_profile_discovery", "threads_read_replies", "threads_basic"],
      { discovery: false, replies: false },
      [{ label: "accounts.permission.basic", tooltip: "threads_basic" }],
    ],
    ["nothing known: no chip", ["constructor", "threads_delete"], {}, []],
  ] as const)("%s", (_, permissions, switches, expected) => {
    features(switches);
    expect(permissionChips(permissions)).toEqual(expected);
  });
});

describe("Sync posts targets and status", () => {
  const ig = account({ id: "ig", platform: "instagram", username: "ig", permissions: ["instagram_business_basic"] });
  const bo = account({ id: "b2", username: "bo" });
  it.each([
    [
      "a paused latest job resumes with its id",
      [account()],
      [job("old", "completed", "2026-01"), job("p", "paused", "2026-02")],
      false,
      { kind: "ready", targets: [{ accountId: "a1", action: "resume", jobId: "p" }] },
      null,
    ],
    [
      "a completed latest job starts anew",
      [account()],
      [job("p", "failed", "2026-01"), job("c", "completed", "2026-02")],
      false,
      { kind: "ready", targets: [{ accountId: "a1", action: "start" }] },
      null,
    ],
    [
      "a queued job of any ready account blocks, with no text",
      [account(), bo],
      [job("q", "queued", "2026-01", { accountId: "b2" })],
      false,
      { kind: "blocked", job: job("q", "queued", "2026-01", { accountId: "b2" }) },
      null,
    ],
    [
      "an active job of an account that is not ready does not block",
      [account(), account({ id: "x", status: "limited" })],
      [job("q", "queued", "2026-01", { accountId: "x" })],
      false,
      { kind: "ready", targets: [{ accountId: "a1", action: "start" }] },
      null,
    ],
    [
      "no ready account",
      [account({ status: "limited" }), ig],
      [],
      false,
      { kind: "unavailable" },
      { key: "sync.connectThreadsFirst" },
    ],
    [
      "no ready account, instagram on",
      [account({ status: "limited" })],
      [],
      true,
      { kind: "unavailable" },
      { key: "sync.connectAccountFirst" },
    ],
    [
      "instagram on: both platforms are targets, in list order",
      [ig, account()],
      [],
      true,
      {
        kind: "ready",
        targets: [
          { accountId: "ig", action: "start" },
          { accountId: "a1", action: "start" },
        ],
      },
      null,
    ],
  ] as const)("%s", (_, accounts, jobs, instagram, plan, text) => {
    features({ instagram });
    const found = importPlan(accounts, jobs);
    expect(found).toEqual(plan);
    expect(syncStatusText(found, jobs, false)).toEqual(text);
  });

  it("shows the error of the newest failed job among the resume targets", () => {
    const jobs = [
      job("f1", "failed", "2026-01", { error: "sync.error.network" }),
      job("f2", "failed", "2026-03", { accountId: "b2", error: "sync.error.rateLimited" }),
      // Failed but not a target: the account's latest job is newer.
      job("f3", "failed", "2026-09", { accountId: "c3", error: "sync.error.importLimit" }),
      job("c3-done", "completed", "2026-10", { accountId: "c3" }),
    ];
    const plan = importPlan([account(), bo, account({ id: "c3" })], jobs);
    expect(syncStatusText(plan, jobs, false)).toEqual({ errorOf: jobs[1] });
  });

  it.each([
    [false, "sync.startingAccounts"],
    [true, "sync.startingImports"],
  ])("while running (instagram %s) the text is %s", (instagram, key) => {
    features({ instagram });
    expect(syncStatusText({ kind: "unavailable" }, [], true)).toEqual({ key });
  });
});

describe("Sync posts run", () => {
  it("stops at the first failure and reports what came back before it", async () => {
    const sent: string[] = [];
    const returned: string[] = [];
    const send = {
      start: async (accountId: string) => {
        sent.push(`start ${accountId}`);
        if (accountId === "b2") throw "not-a-listed-key";
        return job(`new-${accountId}`, "queued", "2026");
      },
      resume: async (jobId: string) => {
        sent.push(`resume ${jobId}`);
        return job(jobId, "queued", "2026");
      },
    };
    const run = runSyncTargets(
      [
        { accountId: "a1", action: "resume", jobId: "p" },
        { accountId: "b2", action: "start" },
        { accountId: "c3", action: "start" },
      ],
      (found) => returned.push(found.id),
      send,
    );
    await expect(run).rejects.toBe("not-a-listed-key");
    expect(sent).toEqual(["resume p", "start b2"]);
    expect(returned).toEqual(["p"]);
  });

  it.each([
    ["a returned job failed, run still going", [job("a", "failed", "1")], [job("a", "queued", "0")], false, true],
    ["run going, all settled", [job("a", "completed", "1")], [job("a", "queued", "0")], false, false],
    [
      "run ended, one still active",
      [job("a", "completed", "1"), job("b", "fetching_posts", "1")],
      [job("a", "queued", "0"), job("b", "queued", "0")],
      true,
      false,
    ],
    [
      "run ended, all settled",
      [job("a", "completed", "1"), job("b", "paused", "1")],
      [job("a", "queued", "0"), job("b", "queued", "0")],
      true,
      true,
    ],
    ["run ended with nothing returned", [], [], true, true],
    ["a job missing from the live list counts as returned", [], [job("a", "queued", "0")], true, false],
  ] as const)("promotion dialog: %s", (_, live, returned, ended, closes) => {
    expect(syncDialogShouldClose(returned, live, ended)).toBe(closes);
  });
});
