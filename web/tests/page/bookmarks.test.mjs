// The bookmarks and discovery sections in Chromium against the mock core, the
// bookmarks kept by an in-memory fake of the worker's eight operations:
// collections, moving, search, paging, removing on the last page; discovery's
// connect and capability buttons, a search whose result is opened and saved
// (then found in Bookmarks); the placeholder when the feature is off. All
// under the application's content-security policy.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { createFakeArchive } from "../mock-core/fake-archive.js";
import { createFakeBookmarks } from "../mock-core/fake-bookmarks.js";
import {
  accountSummary,
  bundledContext,
  createMockCore,
  DEFAULT_FEATURES,
  DEFAULT_PREFERENCES,
} from "../mock-core/mock-core.js";
import { DIST, openPage, RESULTS, servedInChromium, until } from "./browser.mjs";

const post = (n, extra = {}) => ({
  id: `p${n}`,
  platform: "threads",
  profileId: `threads:user${n}`,
  text: `saved ${n}`,
  publishedAt: "2026-03-01T09:30:00Z",
  permalink: `https://www.threads.net/@user${n}/post/${n}`,
  ...extra,
});

function coreWith(fake, { accounts = [], features = DEFAULT_FEATURES } = {}) {
  return createMockCore({
    presentation: { initialized: true, entries: [] },
    prepareReply: bundledContext({ features: { ...features } }),
    agreementAccepted: true,
    preferences: DEFAULT_PREFERENCES,
    appState: { accounts, syncJobs: [] },
    // The archive stays mounted behind the other sections: an empty one.
    sidecar: { ...createFakeArchive({ size: 0 }).operations, ...fake.operations },
  });
}

const sidecarCalls = (core, operation) =>
  core.callsOf("sidecar_request").filter((call) => call.args.operation === operation);

describe("bookmarks and discovery in Chromium", () => {
  const session = servedInChromium(DIST);

  test("bookmarks: collections, moving, search, paging and removing on the last page", async () => {
    const fake = createFakeBookmarks({
      collections: [{ name: "Trips" }],
      bookmarks: Array.from({ length: 26 }, (_, i) => ({ post: post(i), collection: i === 0 ? "Trips" : undefined })),
    });
    const core = coreWith(fake);
    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(`${session.server.origin}/#/bookmarks`);
    const main = page.locator("[data-slot=bookmarks]");
    await main.getByText("26 saved posts").waitFor();
    const nav = main.getByRole("navigation", { name: "Collections" });

    // A collection that holds a post cannot be deleted.
    await nav.getByRole("button", { name: /Trips/ }).click();
    await main.getByRole("heading", { level: 2, name: "Trips" }).waitFor();
    assert.equal(await main.getByRole("button", { name: "Delete collection" }).isDisabled(), true);

    const field = main.getByPlaceholder("Collection name");
    await field.fill("Recipes");
    await main.getByRole("button", { name: "Create collection" }).click();
    await nav.getByRole("button", { name: /Recipes/ }).waitFor();
    assert.equal(await field.inputValue(), "");

    await nav.getByRole("button", { name: "All saved posts" }).click();
    await main.getByText("26 saved posts").waitFor();
    const newest = main.locator("li[data-slot=bookmark]").filter({ hasText: "saved 25" });
    await newest.getByRole("combobox", { name: "Collection" }).selectOption({ label: "Recipes" });
    await until(() => sidecarCalls(core, "bookmarks.move").length === 1);
    await nav.getByRole("button", { name: "Recipes 1" }).waitFor();
    await page.screenshot({ path: `${RESULTS}/bookmarks.png` });

    const search = main.getByRole("searchbox", { name: "Search saved posts" });
    await search.fill("SAVED 25");
    await search.press("Enter");
    await main.getByText("1 saved post", { exact: true }).waitFor();
    assert.deepEqual(await main.locator("li[data-slot=bookmark] p").allTextContents(), ["saved 25"]);
    await search.fill("");
    await search.press("Enter");
    await main.getByText("26 saved posts").waitFor();

    // The last page holds one post; removing it shows the page before.
    await main.getByRole("button", { name: "Next" }).click();
    await main.locator("li[data-slot=bookmark]").filter({ hasText: "saved 0" }).waitFor();
    await main.getByRole("button", { name: "Remove bookmark" }).click();
    await main.getByText("25 saved posts").waitFor();
    await until(() => sidecarCalls(core, "bookmarks.search").at(-1)?.args.payload.offset === 0);
    // The count comes with the emptied page; the page before is read after it.
    await main.locator("li[data-slot=bookmark]").nth(24).waitFor();
    assert.equal(await main.locator("li[data-slot=bookmark]").count(), 25);

    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("discovery: connect, enable keyword search, search, open and save, then the post in Bookmarks", async () => {
    const fake = createFakeBookmarks();
    const core = coreWith(fake);
    const results = [
      post(1, { text: "quiet morning by the river", permalink: " https://WWW.Threads.NET/@user1/post/1 " }),
      post(2, { text: "not on Threads", permalink: "https://example.com/p/2" }),
    ];
    core.setSidecar("social.search_keywords", () => results);
    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(`${session.server.origin}/#/discovery`);
    const card = page.locator("[data-slot=discovery]");

    await card.getByRole("button", { name: "Connect Threads" }).click();
    await until(() => core.callsOf("begin_provider_connect").length === 1);
    assert.deepEqual(core.callsOf("begin_provider_connect")[0].args, { platform: "threads", capabilities: [] });
    await core.emit("provider-connected", accountSummary("amy"));

    await card.getByRole("button", { name: "Enable keyword search" }).click();
    await until(() => core.callsOf("begin_provider_connect").length === 2);
    const capability = core.callsOf("begin_provider_connect")[1].args;
    assert.equal(capability.capabilities[0], "discovery");
    assert.equal(capability.expectedAccountId, "amy");
    await core.emit(
      "provider-connected",
      accountSummary("amy", { permissions: ["threads_basic", "threads_keyword_search"] }),
    );
    await card.locator("[data-slot=discovery-gate]").waitFor({ state: "detached" });

    await card.getByRole("textbox", { name: "Keyword" }).fill("quiet morning");
    await card.getByRole("button", { name: "Search public posts" }).click();
    await card.getByText("2 posts").waitFor();
    const [first, second] = [0, 1].map((n) => card.locator("li[data-slot=discovery-result]").nth(n));
    assert.equal(await second.getByRole("button", { name: "Save post" }).count(), 0);
    assert.equal(await second.getByRole("button", { name: "Open on Threads" }).count(), 0);

    await first.getByRole("button", { name: "Open on Threads" }).click();
    await until(() => core.state.opened.length === 1);
    assert.deepEqual(core.state.opened, ["https://www.threads.net/@user1/post/1"]);

    await first.getByRole("button", { name: "Save post" }).dblclick();
    await first.getByRole("button", { name: "Saved" }).waitFor();
    assert.equal(sidecarCalls(core, "bookmarks.save").length, 1);
    await page.screenshot({ path: `${RESULTS}/discovery-results.png` });

    await page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: "Bookmarks" }).click();
    await page.locator("li[data-slot=bookmark]").filter({ hasText: "quiet morning by the river" }).waitFor();
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("discovery off: the placeholder points to the archive", async () => {
    const core = coreWith(createFakeBookmarks(), { features: { ...DEFAULT_FEATURES, discovery: false } });
    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.setViewportSize({ width: 1000, height: 700 });
    await page.goto(`${session.server.origin}/#/discovery`);
    const placeholder = page.locator("[data-slot=discovery-coming-soon]");
    await placeholder.getByText("Coming soon").waitFor();
    assert.equal(await page.locator("[data-slot=discovery]").count(), 0);
    // The artwork loads its player once in view and plays; the outline icon gives way to it.
    await page.locator("[data-archive-feedback-artwork=search]:is([data-phase=playing], [data-phase=done])").waitFor();
    await page.locator("[data-archive-feedback-artwork=search][data-phase=done]").waitFor();
    await page.screenshot({ path: `${RESULTS}/discovery-coming-soon.png` });
    await page.getByRole("button", { name: "Search your archive" }).click();
    await page.waitForFunction(() => window.location.hash === "#/archive");
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("discovery off with reduced motion: the artwork stays the outline icon", async () => {
    const core = coreWith(createFakeBookmarks(), { features: { ...DEFAULT_FEATURES, discovery: false } });
    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.emulateMedia({ reducedMotion: "reduce" });
    await page.goto(`${session.server.origin}/#/discovery`);
    const artwork = page.locator("[data-archive-feedback-artwork=search]");
    await artwork.waitFor();
    await page.waitForTimeout(300);
    assert.equal(await artwork.getAttribute("data-phase"), "still");
    assert.equal(await artwork.locator("svg").isVisible(), true);
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
