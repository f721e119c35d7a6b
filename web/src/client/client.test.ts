import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { configureFeatures } from "@/boot/features";
import { createMockCore, DEFAULT_FEATURES, type MockCore } from "../../tests/mock-core/mock-core.js";
import { installMockCore } from "../../tests/mock-core/install";
import { capabilitiesToRequest, isEligibleForImport, isPlatformShown, mayDeletePosts } from "./accounts";
import { reconnectAccount } from "./commands";
import { createWorkerGateway } from "./gateway";
import { parseTokenHealth, TOKEN_HEALTH_NOT_A_LIST } from "./token-health";
import type { AccountSummary } from "./types";

const account = (overrides: Partial<AccountSummary> = {}): AccountSummary => ({
  id: "acc-1",
  platform: "threads",
  username: "me",
  displayName: null,
  avatarUrl: null,
  connectedAt: "2026-01-01T00:00:00.000Z",
  permissions: ["threads_basic"],
  status: "connected",
  ...overrides,
});

afterEach(() => configureFeatures(null));

describe("token health", () => {
  test("keeps well-formed entries in order and writes an absent expiry as null", () => {
    expect(
      parseTokenHealth([
        { accountId: "a", lastRefresh: { outcome: "refreshed", attemptedAt: "t" } },
        { accountId: "b", expiresAt: "x", lastRefresh: { outcome: "unknown", attemptedAt: "t" } },
        { accountId: 3 },
        { accountId: "c", expiresAt: 5 },
        { accountId: "d", expiresAt: null, lastRefresh: null },
      ]),
    ).toEqual([
      { accountId: "a", expiresAt: null, lastRefresh: { outcome: "refreshed", attemptedAt: "t" } },
      { accountId: "d", expiresAt: null, lastRefresh: null },
    ]);
  });

  test("a reply that is not a list fails", () => {
    expect(() => parseTokenHealth({})).toThrow(TOKEN_HEALTH_NOT_A_LIST);
  });
});

describe("account rules", () => {
  test.each([
    [
      "flag off hides Instagram",
      null,
      account({ platform: "instagram", permissions: ["instagram_business_basic"] }),
      false,
    ],
    [
      "flag on shows Instagram",
      { ...DEFAULT_FEATURES, instagram: true },
      account({ platform: "instagram", permissions: ["instagram_business_basic"] }),
      true,
    ],
    ["needs reconnect", null, account({ status: "needs_reconnect" }), false],
    ["missing the basic permission", null, account({ permissions: ["threads_delete"] }), false],
    ["connected Threads account", null, account(), true],
  ])("import eligibility: %s", (_name, features, subject, eligible) => {
    configureFeatures(features);
    expect(isEligibleForImport(subject)).toBe(eligible);
    expect(isPlatformShown("threads")).toBe(true);
  });

  test("deleting posts needs a connected Threads account holding the delete permission", () => {
    expect(mayDeletePosts(account({ permissions: ["threads_delete"] }))).toBe(true);
    expect(mayDeletePosts(account({ permissions: ["threads_delete"], status: "limited" }))).toBe(false);
    expect(mayDeletePosts(account())).toBe(false);
  });

  test.each([
    [
      "held insights plus requested discovery",
      null,
      ["threads_manage_insights"],
      "discovery",
      ["discovery", "insights"],
    ],
    ["no account, nothing requested", null, undefined, undefined, []],
    [
      "a release flag off drops its capability",
      { ...DEFAULT_FEATURES, insights: false },
      ["threads_manage_insights", "threads_read_replies"],
      null,
      ["replies"],
    ],
  ] as const)("capabilities: %s", (_name, features, permissions, requested, expected) => {
    configureFeatures(features);
    const subject = permissions ? account({ permissions: [...permissions] }) : undefined;
    expect(capabilitiesToRequest(subject, requested)).toEqual(expected);
  });
});

describe("commands and the gateway", () => {
  let core: MockCore;
  let uninstall: () => void;
  beforeEach(() => {
    core = createMockCore({ sidecarFallback: () => ({ ok: true }) });
    uninstall = installMockCore(core);
  });
  afterEach(() => uninstall());

  test("reconnecting asks again for the capabilities the account holds", async () => {
    core.on("begin_provider_connect", () => null);
    await reconnectAccount(account({ permissions: ["threads_basic", "threads_read_replies"] }));
    await reconnectAccount(account({ id: "ig", platform: "instagram", permissions: ["threads_read_replies"] }));
    expect(core.callsOf("begin_provider_connect").map((c) => c.args)).toEqual([
      { platform: "threads", capabilities: ["replies"], expectedAccountId: "acc-1" },
      { platform: "instagram", capabilities: [], expectedAccountId: "ig" },
    ]);
  });

  test.each([
    ["getPost", (g: Gateway) => g.archive.getPost("p1"), "archive.get_post", { postId: "p1" }],
    ["listFolders", (g: Gateway) => g.archive.listFolders(), "archive.list_folders", null],
    [
      "deletePost",
      (g: Gateway) => g.archive.deletePost("a", "p"),
      "social.delete_post",
      { accountId: "a", postId: "p" },
    ],
    ["deleteSavedView", (g: Gateway) => g.savedViews.deleteSavedView("v"), "saved_views.delete", { viewId: "v" }],
    ["applyCsvImport", (g: Gateway) => g.csv.applyCsvImport("i"), "csv.apply_import", { importId: "i" }],
    [
      "searchKeywords",
      (g: Gateway) => g.discovery.searchKeywords({ platform: "threads", accountId: "a", query: "q", limit: 5 }),
      "social.search_keywords",
      { platform: "threads", accountId: "a", query: "q", limit: 5 },
    ],
    ["listCollections", (g: Gateway) => g.bookmarks.listCollections(), "bookmarks.collections", null],
  ] as [string, (g: Gateway) => Promise<unknown>, string, unknown][])(
    "%s sends its operation and payload",
    async (_name, call, operation, payload) => {
      await call(createWorkerGateway([]));
      expect(core.callsOf("sidecar_request")[0]?.args).toMatchObject({ operation, payload });
    },
  );

  test("removal members discard the worker's result", async () => {
    await expect(createWorkerGateway([]).bookmarks.remove("b")).resolves.toBeUndefined();
  });

  test("the CSV preview sends only its own request id", async () => {
    core.on("preview_archive_csv_import", () => null);
    await createWorkerGateway([]).csv.previewCsvImport("ignored");
    const [call] = core.callsOf("preview_archive_csv_import");
    expect(Object.keys(call!.args)).toEqual(["requestId"]);
  });
});

type Gateway = ReturnType<typeof createWorkerGateway>;
