// The root in Chromium against the mock core: the agreement gate on a first
// start, acceptance, then the workspace across its five sections.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { accountSummary, bundledContext, createMockCore } from "../mock-core/mock-core.js";
import { DIST, openPage, RESULTS, servedInChromium, until } from "./browser.mjs";

const SECTIONS = [
  ["Archive", "Archive", "#/archive"],
  ["Discovery", "Discovery", "#/discovery"],
  ["Bookmarks", "Bookmarks", "#/bookmarks"],
  ["Integrations", "Connected accounts", "#/accounts"],
  ["Settings", "Preferences", "#/settings"],
];

describe("interface root in Chromium", () => {
  const session = servedInChromium(DIST);

  test("from the agreement gate through acceptance to the workspace and its five sections", async () => {
    const core = createMockCore({
      presentation: { initialized: true, entries: [] },
      prepareReply: bundledContext(),
      agreementAccepted: false,
      appState: {
        accounts: [accountSummary("acct-1", { username: "amy", displayName: "Amy" })],
        syncJobs: [],
      },
    });
    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(`${session.server.origin}/`);

    const accept = page.getByRole("button", { name: "Agree and start" });
    await accept.waitFor();
    assert.equal(await accept.isDisabled(), true);
    // The chosen language is painted as pressed, not only marked so.
    const languages = await page
      .getByRole("group", { name: "Language" })
      .getByRole("button")
      .evaluateAll((buttons) =>
        buttons.map((button) => ({
          pressed: button.getAttribute("aria-pressed"),
          paint: `${getComputedStyle(button).backgroundColor} ${getComputedStyle(button).color}`,
        })),
      );
    assert.deepEqual(
      languages.map((language) => language.pressed),
      ["false", "true", "false"],
    );
    assert.equal(languages[0].paint, languages[2].paint);
    assert.notEqual(languages[1].paint, languages[0].paint);
    await page.screenshot({ path: `${RESULTS}/root-agreement.png` });
    await page.getByRole("checkbox").click();
    await accept.click();

    const nav = page.getByRole("navigation", { name: "Main navigation" });
    await nav.waitFor();
    assert.equal(core.state.agreementAccepted, true);
    assert.notEqual(core.state.preferences, null);
    await until(() => core.state.menuLocale === "en");

    for (const [label, heading, hash] of SECTIONS) {
      await nav.getByRole("button", { name: label }).click();
      await page.getByRole("heading", { name: heading, level: 1 }).waitFor();
      assert.equal(await page.evaluate(() => window.location.hash), hash);
      assert.equal(await nav.getByRole("button", { name: label }).getAttribute("aria-current"), "page");
      await page.screenshot({ path: `${RESULTS}/root-${hash.slice(2)}.png` });
    }

    // A long task shows in the sidebar's status indicator.
    await until(() => core.listenerCount("task-progress") > 0);
    await core.emit("task-progress", {
      kind: "csv-export",
      id: "export-1",
      phase: "writing",
      completed: 120,
      sequence: 1,
    });
    await page.getByRole("img", { name: "Saving CSV files · 120 posts so far" }).waitFor();

    // An unknown route opens the archive.
    await page.evaluate(() => {
      window.location.hash = "#/nowhere";
    });
    await page.getByRole("heading", { name: "Archive", level: 1 }).waitFor();
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("acceptance persists: a second start skips the gate", async () => {
    const core = createMockCore({ presentation: { initialized: true, entries: [] }, agreementAccepted: true });
    const { page, errors } = await openPage(session.browser.context, core);
    await page.goto(`${session.server.origin}/#/settings`);
    await page.getByRole("heading", { name: "Preferences", level: 1 }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Agree and start" }).count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
