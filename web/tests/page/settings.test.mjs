// The settings section in Chromium against the mock core: the zone chooser by
// keyboard, a colour theme applied to the document, a backup exported and
// imported through the dialogs, and screenshots in both languages and both
// appearances, all under the application's content-security policy.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { createMockCore, DEFAULT_PREFERENCES } from "../mock-core/mock-core.js";
import { DIST, openPage, RESULTS, servedInChromium, until } from "./browser.mjs";

const settingsCore = (preferences = {}) =>
  createMockCore({
    presentation: { initialized: true, entries: [] },
    agreementAccepted: true,
    preferences: { ...DEFAULT_PREFERENCES, ...preferences },
  });

describe("settings section in Chromium", () => {
  const session = servedInChromium(DIST);

  test("zone by keyboard, colour theme, backup export and import, default folder", async () => {
    const core = createMockCore({
      presentation: { initialized: true, entries: [] },
      agreementAccepted: true,
      preferences: { ...DEFAULT_PREFERENCES, timezone: "UTC", followsDeviceTimezone: true },
    });
    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(`${session.server.origin}/#/settings`);
    await page.getByRole("heading", { name: "Preferences", level: 1 }).waitFor();

    // The zone chooser: open by keyboard, search, choose with Enter.
    const chooser = page.getByRole("combobox", { name: "Time zone" });
    await chooser.focus();
    await page.keyboard.press("ArrowDown");
    const search = page.getByRole("searchbox", { name: "Search Tokyo, Japan Standard Time or GMT+9" });
    await search.waitFor();
    // The 419 options are built when the chooser is first used; a busy machine can take a while.
    await page.getByRole("option", { name: /Automatic/ }).waitFor();
    await page.keyboard.type("Tokyo");
    await page.getByRole("option", { name: /Asia\/Tokyo · Japan Standard Time/ }).waitFor();
    await page.keyboard.press("Enter");
    await until(() => core.state.preferences.timezone === "Asia/Tokyo");
    assert.equal(core.state.preferences.followsDeviceTimezone, false);
    assert.match(await chooser.textContent(), /Asia\/Tokyo · Japan Standard Time \(GMT\+9\)/);

    // A colour theme tile recolours the document and is saved.
    await page.getByRole("radio", { name: "Sakura" }).click();
    await until(() => core.state.preferences.colorTheme === "sakura");
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute("data-color-theme")), "sakura");
    // The tile's miniature is drawn in its own theme's colours, not the page's.
    const [inkPrimary, tealPrimary] = await page.evaluate(() =>
      ["ink", "teal"].map(
        (theme) =>
          getComputedStyle(
            document.querySelector(`[data-slot=color-theme-miniature][data-color-theme=${theme}] .bg-primary`),
          ).backgroundColor,
      ),
    );
    assert.notEqual(inkPrimary, tealPrimary);

    // The default folder the core reports (Linux: "Desktop" and "Open folder").
    await page.getByText("/home/amy/Desktop").waitFor();
    await page.getByRole("button", { name: "Open folder" }).click();
    await until(() => core.state.opened.length === 1);

    // Backup export through the save dialog, then import through the open dialog and the confirmation.
    core.answerDialogs("/home/amy/Backups/zadodad.backup.json");
    await page.getByRole("button", { name: "Export backup" }).click();
    await page.getByText("Backup saved to /home/amy/Backups/zadodad.backup.json").waitFor();
    core.answerDialogs("/home/amy/Backups/zadodad.backup.json");
    await page.getByRole("button", { name: "Import backup" }).click();
    const dialog = page.getByRole("dialog", { name: "Import this backup?" });
    await dialog.waitFor();
    await page.screenshot({ path: `${RESULTS}/settings-backup-dialog.png` });
    await dialog.getByRole("button", { name: "Import data" }).click();
    await page.getByText("Backup imported. Reload the app to use the restored data.").waitFor();
    assert.equal(core.callsOf("apply_archive_backup_import").length, 1);
    await page.getByRole("button", { name: "Reload app" }).waitFor();

    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  for (const locale of ["ko", "ja"]) {
    for (const theme of ["light", "dark"]) {
      test(`screenshot in ${locale}, ${theme}`, async () => {
        const core = settingsCore({ locale, theme, followsDeviceTimezone: false, timezone: "Asia/Tokyo" });
        const { page, violations, errors } = await openPage(session.browser.context, core, { colorScheme: theme });
        await page.setViewportSize({ width: 1280, height: 900 });
        await page.goto(`${session.server.origin}/#/settings`);
        await page.locator("#display-settings-title").waitFor();
        await page.locator("[data-slot=default-folder-path]").getByText("/home/amy/Desktop").waitFor();
        // The archive stays mounted (hidden) beside the settings; its sort select is not counted.
        const options = await page
          .locator('[data-section-content="settings"] select:not([data-archive-sort]) option')
          .allTextContents();
        assert.deepEqual(options, ["한국어", "English", "日本語"]);
        assert.equal(await page.evaluate(() => document.documentElement.getAttribute("data-theme")), theme);
        await page.screenshot({ path: `${RESULTS}/settings-${locale}-${theme}.png`, fullPage: true });
        assert.deepEqual(violations, []);
        assert.deepEqual(errors, []);
        await page.close();
      });
    }
  }
});
