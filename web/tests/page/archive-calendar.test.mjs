// The archive's calendar and the results' open-original action in the built
// interface, in Chromium over the mock core's fake archive: the month counts
// its days in the display time zone (not the view's) and loads again when an
// import moves on; a failed open names the core's reason.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { createArchiveApp } from "../mock-core/archive-app.js";
import { DIST, openPage, servedInChromium, until } from "./browser.mjs";

function setUp(preferences) {
  return createArchiveApp({
    size: 3_000,
    preferences,
    syncJobs: [
      {
        id: "job-1",
        accountId: "acc-amy",
        phase: "completed",
        completed: 3,
        total: 3,
        startedAt: "2026-01-01T00:00:00.000Z",
        updatedAt: "2026-01-01T00:00:00.000Z",
        error: null,
      },
    ],
  });
}

// The calendar's searches are the ones bounded by publication dates.
const monthSearches = (archive) => archive.searches.filter((s) => JSON.stringify(s.filter).includes("publishedAt"));

describe("the archive calendar in Chromium", () => {
  const session = servedInChromium(DIST);

  // The fake's newest post is at 2026-12-01 12:00 UTC and one follows every 37 minutes before it, so
  // 1 December holds 35 posts in Tokyo (from 30 November 15:00 UTC) and 20 in UTC.
  for (const [zone, count] of [
    ["Asia/Tokyo", 35],
    ["UTC", 20],
  ]) {
    test(`the days are those of the display zone ${zone}, whatever the view's zone; an import reloads the month`, async () => {
      const { archive, core } = setUp({ timezone: zone, followsDeviceTimezone: false });
      const { page, violations, errors } = await openPage(session.browser.context, core);
      await page.setViewportSize({ width: 1280, height: 900 });
      // The view's own zone is another one than the display zone.
      const viewZone = zone === "UTC" ? "Asia/Tokyo" : "UTC";
      await page.goto(`${session.server.origin}/?mode=calendar&timezone=${viewZone}&calendarDate=2026-12-01#/archive`);
      const cell = page.locator(`[data-cell-day-ms="${Date.UTC(2026, 11, 1)}"]`);
      await page.waitForFunction(
        ([ms, n]) =>
          document.querySelector(`[data-cell-day-ms="${ms}"]`)?.getAttribute("aria-label")?.endsWith(`, ${n} posts`),
        [Date.UTC(2026, 11, 1), count],
      );
      assert.match(await cell.getAttribute("aria-label"), new RegExp(`December 1, 2026, ${count} posts$`));
      assert.ok(monthSearches(archive).every((s) => s.timezone === zone));

      // An import moves on: the month is asked for again.
      const before = monthSearches(archive).length;
      await until(() => core.listenerCount("task-progress") > 0);
      core.emit("task-progress", {
        kind: "sync",
        id: "job-1",
        accountId: "acc-amy",
        phase: "fetching_posts",
        completed: 5,
        sequence: 1,
      });
      await until(() => monthSearches(archive).length > before);
      assert.deepEqual(violations, []);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  for (const [failure, text] of [
    ["archive.error.invalidOriginal", "The original post link is not valid."],
    ["native.error.sidecarTimeout", "The archive request took too long. Try again."],
    ["an English error", "The original post could not be opened."],
  ]) {
    test(`opening an original from the results that fails with ${failure} says why`, async () => {
      const { core } = setUp({});
      core.fail("open_original", failure);
      const { page, violations, errors } = await openPage(session.browser.context, core);
      await page.setViewportSize({ width: 1280, height: 900 });
      await page.goto(`${session.server.origin}/#/archive`);
      // The fifth post is a repost whose original was not found: its row offers the original.
      await page.getByRole("button", { name: "Open original post" }).first().click();
      await page.getByText(text).waitFor();
      assert.equal(core.callsOf("open_original").length, 1);
      assert.deepEqual(violations, []);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});
