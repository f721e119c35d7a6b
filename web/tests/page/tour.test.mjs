// The first-use tour and the updates it holds back, in Chromium against the
// mock core: the offer on a first start, the four steps across their
// sections, a hidden target's fallback, an import hiding the tour and giving
// it back at the same step, Escape storing "dismissed" with the focus outside
// the popover, Settings opening at its top although the tour had scrolled it,
// then one update check and one installer offer, and Install and
// restart sending the offered version. The target rules run on their own page
// over elements hidden in each way they know. All under the application's
// content-security policy.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { createFakeArchive } from "../mock-core/fake-archive.js";
import { accountSummary, createMockCore, DEFAULT_PREFERENCES } from "../mock-core/mock-core.js";
import { DIST, GALLERY, openPage, RESULTS, servedInChromium, until } from "./browser.mjs";

const UPDATE = { version: "1.3.1", notes: "Faster search", publishedAt: "2026-01-01T00:00:00Z" };

function tourCore() {
  const archive = createFakeArchive({ size: 40 });
  return createMockCore({
    presentation: { initialized: true, entries: [] },
    agreementAccepted: true,
    preferences: { ...DEFAULT_PREFERENCES },
    firstUseTour: null,
    update: UPDATE,
    sidecar: archive.operations,
    appState: {
      accounts: [accountSummary("acct-1", { username: "amy", displayName: "Amy" })],
      // An earlier import, finished; the test starts it again.
      syncJobs: [
        {
          id: "job-1",
          accountId: "acct-1",
          phase: "completed",
          completed: 3,
          total: 3,
          startedAt: "2026-01-01T00:00:00.000Z",
          updatedAt: "2026-01-01T00:00:00.000Z",
          error: null,
        },
      ],
    },
  });
}

describe("first-use tour in Chromium", () => {
  const session = servedInChromium(DIST, {}, { thumbnails: true });

  test("offer, four steps, fallback, an import in between, Escape; then one update check and one installer offer", async () => {
    const core = tourCore();
    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.setViewportSize({ width: 1280, height: 860 });
    await page.goto(`${session.server.origin}/#/archive`);

    const offer = page.getByRole("dialog", { name: "Take a quick tour" });
    await offer.waitFor();
    await page.screenshot({ path: `${RESULTS}/tour-offer.png` });
    await offer.getByRole("button", { name: "Start tour" }).click();

    const popover = page.getByRole("dialog", { name: "Zadodad tour" });
    const atStep = async (n, title, hash) => {
      await popover.getByText(`Step ${n} of 4`).waitFor();
      await popover.getByRole("heading", { name: title }).waitFor();
      assert.equal(await page.evaluate(() => window.location.hash), hash);
    };
    await atStep(1, "Connect an account", "#/accounts");
    // The accounts section is highlighted, and the focus is in the popover.
    await page.locator("section.driver-active-element #accounts-title").waitFor();
    assert.equal(await popover.evaluate((element) => element.contains(document.activeElement)), true);
    assert.equal(await popover.getAttribute("aria-modal"), "true");
    await page.screenshot({ path: `${RESULTS}/tour-step-1.png` });

    await popover.getByRole("button", { name: "Next step" }).click();
    await atStep(2, "Search your archive", "#/archive");
    await page.locator('[data-zadodad-tour="archive-search"].driver-active-element').waitFor();

    // An import starts: the tour steps aside; when it ends, the same step comes back.
    await until(() => core.listenerCount("task-progress") > 0);
    const sync = (phase, sequence) =>
      core.emit("task-progress", { kind: "sync", id: "job-1", accountId: "acct-1", phase, completed: 3, sequence });
    await sync("fetching_posts", 1);
    await popover.waitFor({ state: "detached" });
    await sync("completed", 2);
    await atStep(2, "Search your archive", "#/archive");

    // Step 3's target is hidden: the step shows without highlight, with the fallback text.
    await page.evaluate(() => {
      document.querySelector('[data-zadodad-tour="archive-folders"]').style.display = "none";
    });
    await popover.getByRole("button", { name: "Next step" }).click();
    await popover.getByText("Step 3 of 4").waitFor();
    await popover
      .getByText("This part isn't visible right now. You can keep going, or replay the tour later in Settings.")
      .waitFor();
    await page.screenshot({ path: `${RESULTS}/tour-step-3-fallback.png` });
    await page.evaluate(() => {
      document.querySelector('[data-zadodad-tour="archive-folders"]').style.display = "";
    });

    await popover.getByRole("button", { name: "Next step" }).click();
    await atStep(4, "Back up your archive", "#/settings");
    assert.equal(await popover.getByRole("button", { name: "Finish tour" }).count(), 1);
    // The step brought the backup card into view; a frame later the page has heard of that scroll.
    await page.waitForFunction(() => window.scrollY > 0);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
    await popover.getByRole("button", { name: "Previous step" }).click();
    await popover.getByText("Step 3 of 4").waitFor();
    await popover.getByRole("button", { name: "Previous step" }).click();
    await atStep(2, "Search your archive", "#/archive");

    // Nothing of the updates or the installer while the tour holds the start.
    assert.equal(core.callsOf("check_for_updates").length, 0);
    assert.equal(core.callsOf("offer_installer_cleanup").length, 0);

    // Step 2 as its user sees it: the search highlighted and the focus in the popover (the focus is returned
    // only from there).
    await page.locator("[data-zadodad-tour='archive-search'].driver-active-element").waitFor();
    await page.waitForFunction(() => document.activeElement?.closest(".driver-popover") !== null);
    await page.keyboard.press("Escape");
    await popover.waitFor({ state: "detached" });
    await until(() => core.state.firstUseTour?.status === "dismissed");
    assert.deepEqual(
      core.callsOf("save_first_use_tour_state").map((call) => call.args),
      [{ status: "dismissed" }],
    );
    // Focus goes back to the search once the popover has gone (a frame later on a busy machine).
    await page.waitForFunction(() => document.activeElement?.closest('[data-zadodad-tour="archive-search"]') !== null);
    assert.equal(await page.evaluate(() => document.activeElement?.closest(".driver-popover") !== null), false);

    // Step 4 scrolled Settings down to the backup card; that was the tour's doing, not the user's: Settings
    // opens at its top.
    await page.getByRole("navigation").getByRole("button", { name: "Settings" }).click();
    await page.getByRole("heading", { name: "Preferences" }).waitFor();
    assert.equal(await page.evaluate(() => window.scrollY), 0);
    await page.getByRole("navigation").getByRole("button", { name: "Archive" }).click();

    // Once it settles: one installer offer and, a second later, one automatic check that finds the update.
    await until(() => core.callsOf("offer_installer_cleanup").length === 1);
    const rail = page.locator('[data-slot="updates-button"]').first();
    await page.locator('[data-slot="updates-dot"]').first().waitFor();
    assert.equal(core.callsOf("check_for_updates").length, 1);
    assert.equal(core.callsOf("offer_installer_cleanup").length, 1);

    await rail.click();
    const install = page.getByRole("button", { name: "Install and restart" });
    await install.click();
    await until(() => core.state.installed === "1.3.1");
    assert.deepEqual(
      core.callsOf("install_app_update").map((call) => call.args),
      [{ expectedVersion: "1.3.1" }],
    );
    await page.screenshot({ path: `${RESULTS}/tour-updates-installing.png` });

    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("tour target rules in Chromium", () => {
  const session = servedInChromium(GALLERY);

  test("displayable and visible for elements hidden in each way", async () => {
    const { page, violations, errors } = await openPage(session.browser.context, null);
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(`${session.server.origin}/tour.html`);
    await page.locator('[data-case="shown"]').waitFor();
    const rules = await page.evaluate(() => window.tourTargetRules());
    // [displayable, visible]
    assert.deepEqual(rules, {
      shown: [true, true],
      "display-none-ancestor": [false, false],
      "visibility-hidden": [false, false],
      "visibility-collapse-ancestor": [false, false],
      "hidden-ancestor": [false, false],
      "inert-ancestor": [false, false],
      "aria-hidden-ancestor": [false, false],
      "zero-height": [false, false],
      "clipped-away": [true, false],
      "partly-clipped": [true, true],
      "below-a-sideways-clip": [true, true],
      "off-screen": [true, false],
    });
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
