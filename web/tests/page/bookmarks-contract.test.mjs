// Discovery and bookmarks in Chromium with the real archive worker behind the
// mock core: its `sidecar_request` and `cancel_sidecar_request` go to
// worker/src/main.js over a temporary archive, and the worker's Threads calls
// go to its fake provider through the test-only base address. The provider
// credentials are added to social operations here, as the core adds them.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { createMockCore, DEFAULT_PREFERENCES, sortedKeys } from "../mock-core/mock-core.js";
import { openPage, RESULTS, servedInChromium } from "./browser.mjs";

const DIST = fileURLToPath(new URL("../../dist", import.meta.url));
const requireWorker = createRequire(new URL("../../../worker/test/", import.meta.url));
const { startWorker } = requireWorker("./helpers/process");
const { startFakeProvider } = requireWorker("./fake-provider");
const { accountInput, credentials } = requireWorker("./helpers/archive");

const TOKEN = "tok-contract-5e7a";
const PERMISSIONS = ["threads_basic", "threads_keyword_search"];

describe("discovery and bookmarks over the real worker in Chromium", () => {
  const session = servedInChromium(DIST);
  const running = { fake: null, worker: null, dir: null };
  before(async () => {
    running.fake = await startFakeProvider({ token: TOKEN });
    running.dir = await mkdtemp(join(tmpdir(), "zadodad-contract-"));
    running.worker = startWorker({
      database: join(running.dir, "vaultnest.sqlite3"),
      env: { ZADODAD_WORKER_TEST_THREADS_BASE_URL: running.fake.baseUrl },
    });
  });
  after(async () => {
    await running.worker?.close();
    await running.fake?.close();
    if (running.dir) await rm(running.dir, { recursive: true, force: true });
  });

  test("a keyword search, Save post, then the post in Bookmarks, moved into a new collection and found by text", async () => {
    const { worker } = running;
    const registered = await worker.call("internal.account_register", {
      account: accountInput({ permissions: PERMISSIONS }),
    });
    const core = createMockCore({
      presentation: { initialized: true, entries: [] },
      agreementAccepted: true,
      preferences: DEFAULT_PREFERENCES,
      appState: {
        accounts: [
          {
            id: registered.id,
            platform: "threads",
            username: "archivist",
            displayName: "The Archivist",
            avatarUrl: null,
            connectedAt: "2026-01-01T00:00:00.000Z",
            permissions: PERMISSIONS,
            status: "connected",
          },
        ],
        syncJobs: [],
      },
    });
    core.on("sidecar_request", async ({ requestId, operation, payload }) => {
      const sent =
        typeof operation === "string" && operation.startsWith("social.")
          ? { ...payload, _nativeProvider: credentials(payload.accountId, TOKEN, PERMISSIONS) }
          : payload;
      const frame = await worker.request(operation, sent ?? null, requestId);
      if (!frame.ok) throw frame.error.key;
      return sortedKeys(frame.result ?? null);
    });
    core.on("cancel_sidecar_request", ({ requestId }) => {
      worker.send({ version: 1, type: "cancel", id: requestId });
      return null;
    });

    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(`${session.server.origin}/#/discovery`);
    const card = page.locator("[data-slot=discovery]");
    await card.getByRole("textbox", { name: "Keyword" }).fill("quiet");
    await card.getByRole("button", { name: "Search public posts" }).click();
    const hit = card.locator("li[data-slot=discovery-result]").filter({ hasText: "A quiet morning with coffee" });
    await hit.waitFor();
    await hit.getByRole("button", { name: "Save post" }).click();
    await hit.getByRole("button", { name: "Saved" }).waitFor();

    await page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: "Bookmarks" }).click();
    const main = page.locator("[data-slot=bookmarks]");
    const saved = main.locator("li[data-slot=bookmark]").filter({ hasText: "A quiet morning with coffee" });
    await saved.waitFor();
    assert.equal(await main.locator("li[data-slot=bookmark]").count(), 1);

    await main.getByPlaceholder("Collection name").fill("Mornings");
    await main.getByRole("button", { name: "Create collection" }).click();
    const nav = main.getByRole("navigation", { name: "Collections" });
    await nav.getByRole("button", { name: /Mornings/ }).waitFor();
    await saved.getByRole("combobox", { name: "Collection" }).selectOption({ label: "Mornings" });
    await nav.getByRole("button", { name: "Mornings 1" }).waitFor();

    await nav.getByRole("button", { name: /Mornings/ }).click();
    await main.getByRole("heading", { level: 2, name: "Mornings" }).waitFor();
    const search = main.getByRole("searchbox", { name: "Search saved posts" });
    await search.fill("COFFEE");
    await search.press("Enter");
    await main.getByText("1 saved post", { exact: true }).waitFor();
    await saved.waitFor();
    await search.fill("no such words");
    await search.press("Enter");
    await main.getByText("No saved posts here").waitFor();
    await page.screenshot({ path: `${RESULTS}/bookmarks-worker.png` });

    const stored = await worker.call("bookmarks.search", {
      selection: { kind: "all" },
      query: "",
      offset: 0,
      limit: 25,
    });
    assert.equal(stored.total, 1);
    const collections = await worker.call("bookmarks.collections", null);
    assert.deepEqual(
      collections.map((entry) => [entry.name, entry.bookmarkCount]),
      [["Mornings", 1]],
    );
    assert.equal(stored.items[0].collectionId, collections[0].id);
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
