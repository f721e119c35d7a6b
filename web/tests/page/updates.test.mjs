// Application updates in Chromium against the mock core: a failed manual
// check says why in the error notice, and the first-use tour's backup step
// shows no "wait for the current import" line while nothing runs.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { createMockCore, DEFAULT_PREFERENCES, SEEN_TOUR } from "../mock-core/mock-core.js";
import { DIST, openPage, servedInChromium } from "./browser.mjs";

const BUSY_LINE = "Wait for the current import, export or backup to finish before installing an update.";

const updatesCore = (extra = {}) =>
  createMockCore({
    presentation: { initialized: true, entries: [] },
    agreementAccepted: true,
    // No automatic check gets in the way of the manual one.
    preferences: { ...DEFAULT_PREFERENCES, automaticallyCheckUpdates: false },
    firstUseTour: SEEN_TOUR,
    ...extra,
  });

describe("application updates in Chromium", () => {
  const session = servedInChromium(DIST);

  for (const [failure, text] of [
    ["updates.error.unavailable", "The signed update could not be verified. Try again later."],
    ["updates.error.notConfigured", "App updates are not configured for this build."],
    ["something odd", "Something unexpected happened. Try again."],
  ]) {
    test(`a failed manual check (${failure}) shows its notice`, async () => {
      const core = updatesCore();
      core.fail("check_for_updates", failure);
      const { page, violations, errors } = await openPage(session.browser.context, core);
      await page.setViewportSize({ width: 1280, height: 900 });
      await page.goto(`${session.server.origin}/#/settings`);
      const card = page.locator("section", { has: page.getByRole("heading", { name: "App updates" }) }).last();
      await card.getByRole("button", { name: "Check for updates" }).click();
      await page.getByText(text).waitFor();
      // The panel's state line says nothing of its own: the notice says it.
      assert.equal(await card.getByText("Checking…").count(), 0);
      assert.equal(await card.getByRole("button", { name: "Check for updates" }).isEnabled(), true);
      assert.equal(core.callsOf("check_for_updates").length, 1);
      assert.deepEqual(violations, []);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  test("the tour's backup step shows the updates card without a busy line while nothing runs", async () => {
    const core = updatesCore({ firstUseTour: null, preferences: { ...DEFAULT_PREFERENCES } });
    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(`${session.server.origin}/#/archive`);
    await page.getByRole("dialog", { name: "Take a quick tour" }).getByRole("button", { name: "Start tour" }).click();
    const popover = page.getByRole("dialog", { name: "Zadodad tour" });
    for (const step of [1, 2, 3]) {
      await popover.getByText(`Step ${step} of 4`).waitFor();
      await popover.getByRole("button", { name: "Next step" }).click();
    }
    await popover.getByText("Step 4 of 4").waitFor();
    await page.locator('[data-slot="update-panel"]').first().waitFor();
    assert.equal(await page.getByText(BUSY_LINE).count(), 0);
    // The tour still holds back the automatic check.
    assert.equal(core.callsOf("check_for_updates").length, 0);
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
