// Error and notice texts, and the other texts a person must read to act (a
// link), in Chromium, each reached where a person meets it, then read in light
// and dark of every colour theme: each must stand out from what is painted
// behind it by a contrast of at least 4.5:1, and an error is drawn in the
// theme's destructive text colour.
import { readFile } from "node:fs/promises";
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";
import { createArchiveApp } from "../mock-core/archive-app.js";
import { createFakeArchive } from "../mock-core/fake-archive.js";
import { accountSummary, createMockCore, DEFAULT_PREFERENCES } from "../mock-core/mock-core.js";
import { DIST, GALLERY, openPage, servedInChromium } from "./browser.mjs";
import { readabilityCheck } from "./contrast.mjs";

const LOCAL_DATABASE = "The local archive could not complete this request. Your saved posts remain unchanged.";
const PNG = fileURLToPath(new URL("../../src/assets/startup-icon.png", import.meta.url));

// Accounts are selected by the filter itself and none is chosen: the search cannot run.
const UNRESOLVED = {
  kind: "rule",
  id: "r1",
  field: "accountId",
  operator: "in",
  value: null,
  valueSource: { kind: "context", key: "selected-account-ids" },
};

const done = async (check, { page, violations, errors }) => {
  check.assertReadable();
  assert.deepEqual(violations, []);
  assert.deepEqual(errors, []);
  await page.close();
};

describe("error and notice texts in every colour theme, in the application", () => {
  const session = servedInChromium(DIST);

  test("the archive: unresolved conditions, the folders' load error, a query's syntax error, the add form's error", async () => {
    const { core } = createArchiveApp({ size: 30 });
    core.setSidecar("archive.list_folders", () => {
      throw "archive.error.localDatabase";
    });
    const opened = await openPage(session.browser.context, core);
    const { page } = opened;
    const check = readabilityCheck();
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(`${session.server.origin}/?filter=${encodeURIComponent(JSON.stringify(UNRESOLVED))}#/archive`);

    await check.read(
      page.getByRole("alert").filter({ hasText: "Review the filter conditions" }),
      "the unresolved-conditions alert",
      { destructive: true },
    );
    await check.read(
      page.getByRole("complementary", { name: "Folders" }).getByText(LOCAL_DATABASE),
      "the folders panel's load error",
      { destructive: true },
    );

    await page.goto(`${session.server.origin}/#/archive`);
    await page.locator("[data-grid-row]").first().waitFor();
    await page.getByRole("button", { name: /^Filters/ }).click();
    const builder = page.getByRole("dialog", { name: "Filters" });
    await builder.getByText("Filter query", { exact: true }).click();
    await builder.getByRole("textbox", { name: "Filter query" }).fill("text:(");
    await check.read(
      builder.locator("output[role=status]").filter({ hasText: "Check the filter syntax" }),
      "the query's syntax error",
      { destructive: true },
    );
    await builder.getByRole("combobox", { name: "Field" }).selectOption({ label: "Likes" });
    await builder.getByRole("button", { name: "Add filter" }).click();
    await check.read(builder.getByRole("alert").filter({ hasText: "Enter a valid value." }), "the add form's error", {
      destructive: true,
    });
    await done(check, opened);
  });

  test("an account's failed import; the default folder's notes in settings", async () => {
    const core = createMockCore({
      presentation: { initialized: true, entries: [] },
      agreementAccepted: true,
      preferences: { ...DEFAULT_PREFERENCES },
      sidecar: createFakeArchive({ size: 0 }).operations,
      defaultFolder: { customPath: "/media/amy/Gone", customAvailable: false, desktopCloudService: "other" },
      appState: {
        accounts: [accountSummary("amy", { displayName: "Amy" })],
        syncJobs: [
          {
            id: "failed-1",
            accountId: "amy",
            phase: "failed",
            completed: 3,
            total: 40,
            startedAt: "2026-03-04T10:05:00.000Z",
            updatedAt: "2026-03-04T10:06:00.000Z",
            error: "sync.error.localDatabase",
          },
        ],
      },
    });
    const opened = await openPage(session.browser.context, core);
    const { page } = opened;
    const check = readabilityCheck();
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(`${session.server.origin}/#/accounts`);
    await check.read(
      page.locator("[data-slot=job-error]").filter({ hasText: "The local archive could not save this import." }),
      "a failed import's error",
      { destructive: true },
    );

    await page.goto(`${session.server.origin}/#/settings`);
    await check.read(page.locator("[data-slot=default-folder-missing]"), "a missing default folder");
    await check.read(page.locator("[data-slot=default-folder-cloud]"), "a default folder in the cloud");
    await done(check, opened);
  });
});

describe("error and notice texts in every colour theme, in the galleries", () => {
  const session = servedInChromium(GALLERY);

  test("the kit: a field's error and its label", async () => {
    const opened = await openPage(session.browser.context, null);
    const { page } = opened;
    const check = readabilityCheck();
    await page.goto(`${session.server.origin}/`);
    const field = page.locator("[data-slot=field]").filter({ hasText: "At least three characters." });
    await check.read(field.getByText("At least three characters."), "a field's error", {
      destructive: true,
    });
    await check.read(field.getByText("Username"), "an invalid field's label", { destructive: true });
    await done(check, opened);
  });

  test("the filter kit: options that could not be loaded", async () => {
    const opened = await openPage(session.browser.context, null);
    const { page } = opened;
    const check = readabilityCheck();
    await page.goto(`${session.server.origin}/filters.html?options=fail`);
    await page.getByRole("combobox", { name: "Field" }).selectOption({ label: "Account" });
    await check.read(
      page.getByRole("alert").filter({ hasText: "Options could not be loaded." }),
      "the options' load error",
      { destructive: true },
    );
    await done(check, opened);
  });

  test("a promotion's link, and its error when the link could not be opened", async () => {
    const promotion = {
      id: "0f8fad5b-d9cb-469f-a165-708677289501",
      deliveryId: "7c9e6679-7425-40de-944b-e07fc1f90ae1",
      partnerName: "Partner 1",
      title: "Offer 1",
      description: "Printed albums of your year",
      imageUrl: "https://ads.zadodad.test/1.png",
      ctaUrl: "https://partner.zadodad.test/offer/1",
      ctaLabel: "Learn more",
    };
    const core = createMockCore({
      presentation: { initialized: true, entries: [] },
      promotions: { zadodadBookmarks: promotion },
    });
    core.fail("open_zadodad_ad", "promotion.error.unavailable");
    const opened = await openPage(session.browser.context, core);
    const { page } = opened;
    const check = readabilityCheck();
    const image = await readFile(PNG);
    await page.route("https://ads.zadodad.test/**", (route) =>
      route.fulfill({ status: 200, contentType: "image/png", body: image }),
    );
    await page.route("https://partner.zadodad.test/**", (route) => route.abort());
    await page.goto(`${session.server.origin}/promotions.html`);
    const card = page.locator("section[data-slot='product-ad-slot']").first();
    const link = card.getByRole("link", { name: "Learn more: Offer 1" });
    await check.read(link, "a promotion's link");
    await link.click();
    await check.read(
      card.getByRole("status").filter({ hasText: "Couldn’t open the link." }),
      "a promotion's opening error",
      { destructive: true },
    );
    await done(check, opened);
  });
});
