// The accounts section and "Sync posts" in Chromium against the mock core:
// one connection for two quick clicks, the provider events, a capability
// request, a failing disconnect, the disabled Instagram account, the sync run
// resuming a paused import, and screenshots in light and dark, all under the
// application's content-security policy.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { accountSummary, createMockCore, DEFAULT_PREFERENCES } from "../mock-core/mock-core.js";
import { createFakeArchive } from "../mock-core/fake-archive.js";
import { DIST, openPage, RESULTS, servedInChromium, until } from "./browser.mjs";

const accountsCore = (theme = "system") =>
  createMockCore({
    presentation: { initialized: true, entries: [] },
    agreementAccepted: true,
    preferences: { ...DEFAULT_PREFERENCES, theme },
    // The archive section is mounted beside every other one: it asks an empty archive, as a first start
    // would, instead of failing with notices that can come to lie over this section's dialogs.
    sidecar: createFakeArchive({ size: 0 }).operations,
    appState: {
      accounts: [
        accountSummary("amy", { displayName: "Amy", permissions: ["threads_basic", "threads_keyword_search"] }),
        accountSummary("gram", { platform: "instagram", permissions: ["instagram_business_basic"] }),
      ],
      syncJobs: [
        {
          id: "paused-1",
          accountId: "amy",
          phase: "paused",
          completed: 12,
          total: 40,
          startedAt: "2026-03-04T10:05:00.000Z",
          updatedAt: "2026-03-04T10:06:00.000Z",
          error: null,
        },
      ],
    },
  });

describe("accounts section in Chromium", () => {
  const session = servedInChromium(DIST);

  test("connect, provider events, capability, disconnect failure, Instagram off, Sync posts", async () => {
    const core = accountsCore();
    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(`${session.server.origin}/#/accounts`);
    await page.locator("#accounts-title").waitFor();

    // Two quick clicks start one connection.
    const connect = page.getByRole("button", { name: "Connect Threads" });
    await connect.evaluate((button) => {
      button.click();
      button.click();
    });
    const bar = page.locator("[data-slot=connect-pending]");
    await bar.waitFor();
    await until(() => core.callsOf("begin_provider_connect").length >= 1);
    assert.deepEqual(
      core.callsOf("begin_provider_connect").map((call) => call.args),
      [{ platform: "threads", capabilities: [] }],
    );

    // A retryable error keeps the attempt and tells why; the account arriving clears both.
    await until(() => core.listenerCount("provider-connect-retryable-error") > 0);
    await core.emit("provider-connect-retryable-error", "account.error.network");
    const notice = page.getByText("The provider could not be reached", { exact: false });
    await notice.first().waitFor();
    assert.equal(await bar.isVisible(), true);
    await core.emit("provider-connected", accountSummary("bo"));
    await page.getByRole("heading", { name: "@bo", level: 2 }).waitFor();
    await bar.waitFor({ state: "detached" });
    await notice.first().waitFor({ state: "detached" });

    // A capability request asks for what the account holds plus the new one, for this account.
    const amy = page.locator("[data-slot=account-card][data-account-id=amy]");
    await amy.getByRole("button", { name: "Enable insights" }).click();
    await until(() => core.callsOf("begin_provider_connect").length === 2);
    assert.deepEqual(core.callsOf("begin_provider_connect")[1].args, {
      platform: "threads",
      capabilities: ["discovery", "insights"],
      expectedAccountId: "amy",
    });
    await page.getByRole("button", { name: "Cancel connection" }).click();
    await page.getByText("Threads account connection cancelled").waitFor();

    // Instagram switched off: the note, no reconnect, an import button that stays off.
    const gram = page.locator("[data-slot=account-card][data-account-id=gram]");
    await gram.locator("[data-slot=platform-unavailable]").waitFor();
    assert.equal(await gram.getByRole("button", { name: "Import posts" }).isDisabled(), true);
    assert.equal(await gram.getByRole("button", { name: /Reconnect/ }).count(), 0);
    assert.equal(await page.getByRole("button", { name: "Connect Instagram" }).count(), 0);

    // A failing disconnect keeps the dialog open.
    core.fail("disconnect_account", "account.error.localDatabase");
    await page
      .locator("[data-slot=account-card][data-account-id=bo]")
      .getByRole("button", { name: "Disconnect" })
      .click();
    const dialog = page.getByRole("dialog", { name: "Disconnect account" });
    await dialog.waitFor();
    await dialog.getByRole("button", { name: "Disconnect" }).click();
    await until(() => core.callsOf("disconnect_account").length === 1);
    await page.getByText("The local account record could not be saved.").first().waitFor();
    assert.equal(await dialog.isVisible(), true);
    await page.screenshot({ path: `${RESULTS}/accounts-disconnect-failed.png` });
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });

    // Sync posts resumes the paused import rather than starting a new one.
    await page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: "Archive" }).click();
    await page.getByRole("button", { name: "Sync posts" }).click();
    await until(() => core.callsOf("resume_import").length === 1);
    assert.deepEqual(core.callsOf("resume_import")[0].args, { jobId: "paused-1" });
    // Then the other ready account, one command after the other.
    await until(() => core.callsOf("start_import").length === 1);
    assert.deepEqual(
      core.calls.filter((call) => call.cmd.endsWith("_import")).map((call) => [call.cmd, call.args]),
      [
        ["resume_import", { jobId: "paused-1" }],
        ["start_import", { accountId: "bo" }],
      ],
    );

    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  for (const theme of ["light", "dark"]) {
    test(`screenshot, ${theme}`, async () => {
      const core = accountsCore(theme);
      const { page, violations, errors } = await openPage(session.browser.context, core, { colorScheme: theme });
      await page.setViewportSize({ width: 1280, height: 900 });
      await page.goto(`${session.server.origin}/#/accounts`);
      await page.locator("[data-slot=account-card][data-account-id=gram]").waitFor();
      assert.equal(await page.evaluate(() => document.documentElement.getAttribute("data-theme")), theme);
      await page.screenshot({ path: `${RESULTS}/accounts-${theme}.png`, fullPage: true });
      assert.deepEqual(violations, []);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});
