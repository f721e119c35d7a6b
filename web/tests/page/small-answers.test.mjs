// Small answers in the built interface, in Chromium against the mock core: the
// toolbar's save button compared with the view as saved, an insights request
// the provider did not grant, discovery's chooser with one account, and a
// public result that cannot be saved or opened saying why.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { createFakeArchive, FAKE_ACCOUNTS } from "../mock-core/fake-archive.js";
import { createFakeBookmarks } from "../mock-core/fake-bookmarks.js";
import {
  accountSummary,
  bundledContext,
  createMockCore,
  DEFAULT_FEATURES,
  DEFAULT_PREFERENCES,
} from "../mock-core/mock-core.js";
import { DIST, openPage, servedInChromium, until } from "./browser.mjs";

const NOT_GRANTED = "This Threads account hasn’t granted the access required for that action.";

function coreWith(accounts, sidecar = {}) {
  return createMockCore({
    presentation: { initialized: true, entries: [] },
    prepareReply: bundledContext({ features: { ...DEFAULT_FEATURES } }),
    agreementAccepted: true,
    preferences: DEFAULT_PREFERENCES,
    appState: { accounts, syncJobs: [] },
    sidecar: { ...createFakeArchive({ size: 30 }).operations, ...sidecar },
    sidecarFallback: () => null,
  });
}

describe("small answers in Chromium", () => {
  const session = servedInChromium(DIST);

  test("the toolbar offers Save changes only while the saved view differs from what was saved", async () => {
    const core = coreWith(
      FAKE_ACCOUNTS.map((a) => accountSummary(a.id, { platform: a.platform, username: a.username })),
    );
    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(`${session.server.origin}/#/archive`);
    await page.locator("[data-grid-row]").first().waitFor();
    const save = page.locator("[data-archive-save-view]");
    await save.click();
    await page.getByLabel("View name").fill("Mine");
    await page.getByRole("form", { name: "Save view" }).getByRole("button", { name: "Save view" }).click();
    const savedViews = page.getByRole("navigation", { name: "Saved views" });
    await savedViews.getByRole("button", { name: "Mine", pressed: true }).waitFor();
    assert.equal((await save.textContent()).trim(), "Save view");
    await page.locator("[data-archive-sort]").selectOption("oldest");
    await save.getByText("Save changes").waitFor();
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  for (const [granted, notice] of [
    [false, true],
    [true, false],
  ]) {
    test(`Enable insights ${granted ? "granted" : "not granted"} by the provider ${notice ? "says so" : "says nothing"}`, async () => {
      const core = coreWith([accountSummary("amy")]);
      const { page, violations, errors } = await openPage(session.browser.context, core);
      await page.setViewportSize({ width: 1280, height: 900 });
      await page.goto(`${session.server.origin}/#/accounts`);
      const amy = page.locator("[data-slot=account-card][data-account-id=amy]");
      await amy.getByRole("button", { name: "Enable insights" }).click();
      await until(() => core.callsOf("begin_provider_connect").length === 1);
      const permissions = granted ? ["threads_basic", "threads_manage_insights"] : ["threads_basic"];
      await core.emit("provider-connected", accountSummary("amy", { permissions }));
      await page.getByRole("button", { name: "Cancel connection" }).waitFor({ state: "detached" });
      if (notice) {
        await page.getByText(NOT_GRANTED).waitFor();
        await amy.getByRole("button", { name: "Enable insights" }).waitFor();
      } else {
        await amy.getByRole("button", { name: "Enable insights" }).waitFor({ state: "detached" });
        assert.equal(await page.getByText(NOT_GRANTED).count(), 0);
      }
      assert.deepEqual(violations, []);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  test("discovery with one account chooses it; a result without a Threads address says why it offers nothing", async () => {
    const fake = createFakeBookmarks();
    const core = coreWith([accountSummary("amy", { permissions: ["threads_basic", "threads_keyword_search"] })], {
      ...fake.operations,
    });
    core.setSidecar("social.search_keywords", () => [
      {
        id: "p1",
        platform: "threads",
        profileId: "threads:one",
        text: "with an address",
        publishedAt: "2026-03-01T09:30:00Z",
        permalink: "https://www.threads.net/@one/post/1",
      },
      {
        id: "p2",
        platform: "threads",
        profileId: "threads:two",
        text: "without one",
        publishedAt: "2026-03-01T09:30:00Z",
      },
    ]);
    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(`${session.server.origin}/#/discovery`);
    const card = page.locator("[data-slot=discovery]");
    const chooser = card.getByRole("combobox", { name: "Threads account" });
    await chooser.waitFor();
    assert.equal(await chooser.inputValue(), "amy");
    assert.equal(await chooser.locator("option", { hasText: "Choose an account" }).count(), 0);

    await card.getByRole("textbox", { name: "Keyword" }).fill("morning");
    await card.getByRole("button", { name: "Search public posts" }).click();
    await card.getByText("2 posts").waitFor();
    const [first, second] = [0, 1].map((n) => card.locator("li[data-slot=discovery-result]").nth(n));
    await first.getByRole("button", { name: "Open on Threads" }).waitFor();
    assert.equal(await first.locator("[data-slot=discovery-no-address]").count(), 0);
    assert.equal(await second.getByRole("button", { name: "Save post" }).count(), 0);
    assert.equal(await second.getByRole("button", { name: "Open on Threads" }).count(), 0);
    await second.getByText("This post has no Threads address, so it can’t be saved or opened here.").waitFor();
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
