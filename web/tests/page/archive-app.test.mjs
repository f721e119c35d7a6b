// The whole archive section in the built interface, in Chromium over the mock
// core's fake archive: a caption search, a builder condition, a folder, a bulk
// move, a saved view kept across a reload, the calendar and a post's detail on
// a wide window; the narrow layout; the folders' status line across a change
// of language; and the remote release page, whose view state lives in the
// history entry so the core's gate keeps trusting it.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { extname, join } from "node:path";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { createArchiveApp } from "../mock-core/archive-app.js";
import { openPage, RESULTS, servedInChromium } from "./browser.mjs";
import { CONTENT_SECURITY_POLICY } from "./server.mjs";

const DIST = fileURLToPath(new URL("../../dist", import.meta.url));
const CONTRACT = JSON.parse(await readFile(new URL("../../../data/delivery-contract.json", import.meta.url), "utf8"));
const RELEASE = `${CONTRACT.origin}${CONTRACT.releasePrefix}${"0123456789abcdef".repeat(2)}01234567/index.html`;

const setUp = (core = {}) => createArchiveApp({ size: 3_000, core });

const param = (page, key) => page.evaluate((name) => new URLSearchParams(location.search).get(name), key);

async function waitForCount(page, pattern) {
  await page.waitForFunction(
    (source) => new RegExp(source).test(document.querySelector("[data-archive-count-line]")?.textContent ?? ""),
    pattern.source,
  );
}

describe("the archive section in Chromium", () => {
  const session = servedInChromium(DIST, {}, { thumbnails: true });

  test("wide: search, builder, folder, bulk move, saved view across a reload, calendar, detail", async () => {
    const { archive, core } = setUp();
    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(`${session.server.origin}/#/archive`);
    await page.locator("[data-grid-row]").first().waitFor();
    await waitForCount(page, /3,000 posts/);
    await page.screenshot({ path: `${RESULTS}/archive-app-wide.png` });

    // A caption search.
    const search = page.getByRole("searchbox", { name: "Search post text" });
    await search.fill("coffee");
    await search.press("Enter");
    await waitForCount(page, /^\D*[1-9][\d,]* posts?/);
    assert.equal(await param(page, "q"), "coffee");

    // A builder condition: Instagram posts only.
    await page.getByRole("button", { name: /^Filters/ }).click();
    const builder = page.getByRole("dialog", { name: "Filters" });
    await builder.getByText("Filter query", { exact: true }).click();
    await builder.getByRole("textbox", { name: "Filter query" }).fill("platform:instagram");
    await builder.getByRole("button", { name: "Apply filters" }).click();
    await page.waitForFunction(() => new URLSearchParams(location.search).has("filter"));
    await page.locator("[data-rule-count]").waitFor();
    // Every coffee post of the fake archive was written on Threads.
    await page.getByText("No posts match").first().waitFor();
    assert.match(JSON.stringify(archive.searches.at(-1).filter), /"platform"/);

    // A new folder, then two posts moved into it with the bulk bar.
    const clearFilters = page.getByRole("button", { name: "Clear filters" }).first();
    await clearFilters.click();
    await waitForCount(page, /3,000 posts/);
    await page.getByRole("button", { name: "Create folder" }).first().click();
    const create = page.getByRole("dialog");
    await create.getByLabel("Folder name").fill("Picked");
    await create.getByRole("button", { name: "Create folder" }).click();
    await page.waitForFunction(() => new URLSearchParams(location.search).get("folder")?.endsWith(":tree"));
    const picked = (await param(page, "folder")).split(":")[0];
    await page.getByText("No posts match").first().waitFor();
    await page.getByRole("button", { name: "All posts" }).click();
    await waitForCount(page, /3,000 posts/);
    for (const key of ["post-000001", "post-000002"])
      await page.locator(`[data-grid-row][data-row-key="${key}"]`).getByRole("checkbox").click();
    await page.locator("[data-bulk-pill]").waitFor();
    await page.screenshot({ path: `${RESULTS}/archive-app-bulk.png` });
    await page.getByRole("button", { name: "Move to folder" }).click();
    await page.getByRole("combobox", { name: "Move selected posts to" }).selectOption({ label: "Picked" });
    await page.getByRole("button", { name: "Preview changes" }).click();
    await page.getByRole("button", { name: "Review and apply" }).click();
    await page
      .getByRole("dialog", { name: "Apply this update?" })
      .getByRole("button", { name: "Apply to 2 posts" })
      .click();
    await page.getByText("Updated 2 posts.").waitFor();
    assert.deepEqual(
      [archive.postAt(1).folderId, archive.postAt(2).folderId, archive.postAt(3).folderId],
      [picked, picked, null],
    );

    // A saved view, still selected after a reload.
    await page.getByRole("combobox", { name: "Sort" }).selectOption("oldest");
    await page.locator("[data-archive-save-view]").click();
    await page.getByLabel("View name").fill("Oldest first");
    await page.getByRole("form", { name: "Save view" }).getByRole("button", { name: "Save view" }).click();
    const savedViews = page.getByRole("navigation", { name: "Saved views" });
    await savedViews.getByRole("button", { name: "Oldest first", pressed: true }).waitFor();
    await page.reload();
    await savedViews.getByRole("button", { name: "Oldest first", pressed: true }).waitFor();
    await page.goto(`${session.server.origin}/#/archive`);
    await savedViews.getByRole("button", { name: "Oldest first", pressed: true }).waitFor();
    assert.equal(await param(page, "sort"), "oldest");

    // The calendar month, then a post's detail.
    await page.getByRole("button", { name: "Calendar" }).click();
    await page.locator('[data-slot="archive-calendar"]').waitFor();
    await page.screenshot({ path: `${RESULTS}/archive-app-calendar.png` });
    await page.getByRole("button", { name: "List" }).click();
    await page.locator("[data-grid-row]").first().waitFor();
    await page.locator("[data-grid-row] button[data-post-id]").first().click();
    const detail = page.getByRole("dialog").last();
    await detail.waitFor();
    await page.screenshot({ path: `${RESULTS}/archive-app-detail.png` });
    await page.keyboard.press("Escape");
    await detail.waitFor({ state: "detached" });

    assert.deepEqual(core.state.refused, []);
    assert.deepEqual(errors, []);
    assert.deepEqual(violations, []);
    await page.close();
  });

  test("narrow: cards, the mode select and the folders dialog", async () => {
    const { core } = setUp();
    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.setViewportSize({ width: 390, height: 844 });
    await page.goto(`${session.server.origin}/#/archive`);
    await page.locator("[data-archive-card]").first().waitFor();
    await page.screenshot({ path: `${RESULTS}/archive-app-narrow.png` });
    await page.getByRole("combobox", { name: "View" }).selectOption("calendar");
    assert.equal(await param(page, "mode"), "calendar");
    await page.getByRole("button", { name: "Folders" }).click();
    const dialog = page.getByRole("dialog", { name: "Folders" });
    await dialog.getByRole("navigation", { name: "Saved views" }).waitFor();
    await page.screenshot({ path: `${RESULTS}/archive-app-narrow-folders.png` });
    assert.deepEqual(errors, []);
    assert.deepEqual(violations, []);
    await page.close();
  });

  test("the folders' status line follows the language chosen in Settings", async () => {
    const { core } = createArchiveApp({ size: 40 });
    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(`${session.server.origin}/#/archive`);
    await page.locator("[data-grid-row]").first().waitFor();
    const panel = page.locator('[data-slot="folders-panel"]');
    const status = panel.locator('[data-slot="folders-status"]');
    await panel.getByRole("button", { name: "Create folder" }).click();
    const create = page.getByRole("dialog", { name: "New folder" });
    await create.getByLabel("Folder name").fill("Ideas");
    await create.getByRole("button", { name: "Create folder" }).click();
    await status.filter({ hasText: "Folder “Ideas” created." }).waitFor();
    await panel.getByRole("treeitem", { name: /Ideas/ }).hover();
    await panel.getByRole("button", { name: "Actions for Ideas" }).click();
    await page.getByRole("menuitem", { name: "Rename, move or delete" }).click();
    await page
      .getByRole("dialog", { name: "Manage “Ideas”" })
      .getByRole("button", { name: "Delete empty folder" })
      .click();
    await status.filter({ hasText: "Folder “Ideas” deleted." }).waitFor();

    // The archive stays mounted behind Settings, status line and all.
    await page.getByRole("navigation").getByRole("button", { name: "Settings" }).click();
    await page.getByLabel("Language", { exact: true }).selectOption({ label: "日本語" });
    await page.getByRole("navigation").getByRole("button", { name: "アーカイブ" }).click();
    await panel.getByRole("heading", { name: "フォルダー" }).waitFor();
    assert.equal(await status.textContent(), "フォルダー「Ideas」を削除しました。");
    assert.deepEqual(errors, []);
    assert.deepEqual(violations, []);
    await page.close();
  });

  test("the grid, its count and the folders' counts follow an import the worker undid at its start", async () => {
    const { core, archive } = setUp();
    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.setViewportSize({ width: 1280, height: 800 });
    // Oldest first: the rows on screen are the import's own, the last posts of the archive.
    await page.goto(`${session.server.origin}/?sort=oldest#/archive`);
    await waitForCount(page, /3,000 posts/);
    const firstRow = () => page.locator("[data-grid-row]").first().getAttribute("data-row-key");
    assert.equal(await firstRow(), "post-002999");
    // The first folder of the tree ("Travel") holds posts of both parts of the archive.
    const folderCount = page.locator('[data-slot="folders-panel"] [data-slot="folder-count"]').first();
    const before = Number((await folderCount.textContent()).replace(/\D/g, ""));

    // The first answers came while the worker undid the import that added posts 1,000 to 2,999;
    // then it reports the import as one that stopped.
    archive.undoImport(1_000);
    await core.emit("task-progress", {
      kind: "csv-import",
      id: "undone-0f6c",
      phase: "failed",
      completed: 0,
      total: null,
      partsWritten: null,
      errorKey: "archive.error.localDatabase",
      accountId: null,
      sequence: 1,
    });
    await waitForCount(page, /^\D*1,000 posts/);
    await page.waitForFunction(
      () => document.querySelector("[data-grid-row]")?.getAttribute("data-row-key") === "post-000999",
    );
    const after = Number((await folderCount.textContent()).replace(/\D/g, ""));
    assert.ok(after < before, `the folder's count went from ${before} to ${after}`);
    // A row on screen opens its post.
    await page.locator("[data-grid-row]").first().locator("[data-post-id]").first().click();
    await page.getByRole("dialog").getByText("Open original post").first().waitFor();
    assert.equal(await page.getByText("Posts couldn’t be loaded", { exact: false }).count(), 0);
    assert.deepEqual(errors, []);
    assert.deepEqual(violations, []);
    await page.close();
  });

  test("a worker that ends after each answer is started again for one read only, and the archive says it is unavailable", async () => {
    const { core } = createArchiveApp({ size: 40 });
    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(`${session.server.origin}/#/archive`);
    await waitForCount(page, /40 posts/);
    const results = page.locator("[data-archive-results]");
    const tryAgain = results.getByRole("button", { name: "Try again" });

    /**
     * Runs `action`, then waits until the page has asked the worker nothing through ten of its
     * frames in a row with no worker session running, failing once more than `most` sessions have
     * started since the action; returns how many did.
     */
    async function settleAfter(most, action) {
      const from = core.state.workerGeneration;
      const started = () => core.state.workerGeneration - from;
      await action();
      let asked = -1;
      for (let quiet = 0; quiet < 10;) {
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
        assert.ok(started() <= most, `${started()} worker sessions started, at most ${most} expected`);
        const now = core.callsOf("sidecar_request").length;
        quiet = core.state.workerRunning || now !== asked ? 0 : quiet + 1;
        asked = now;
      }
      return started();
    }
    async function shownUnavailable() {
      await tryAgain.waitFor();
      await page.getByText("The local archive service is unavailable. Try again shortly.").first().waitFor();
      assert.equal(await page.getByText("Loading posts…").count(), 0);
    }

    core.workerDies("after-first-answer");
    // The worker that answered the archive ends; so does each one started after it. The lists read
    // everything again once: the folder list, the saved views and the search may each meet a worker
    // of their own (the search waits for the folder list, and the channel may bring the first two
    // apart, after that worker's end).
    assert.ok((await settleAfter(3, () => core.endWorkerSession())) >= 1);
    await shownUnavailable();
    await page.screenshot({ path: `${RESULTS}/archive-app-unavailable.png` });

    // Try again reads every list again, and the lists read again once more when that worker ends.
    const folderLists = () =>
      core.callsOf("sidecar_request").filter((c) => c.args.operation === "archive.list_folders");
    const lists = folderLists().length;
    // (Pressed from the keyboard: the notices lie over the button.)
    assert.ok((await settleAfter(6, () => tryAgain.press("Enter"))) >= 2);
    assert.ok(folderLists().length >= lists + 2);
    await shownUnavailable();

    // A worker that stays: Try again shows the posts.
    core.workerDies(null);
    await tryAgain.press("Enter");
    await waitForCount(page, /40 posts/);
    assert.deepEqual(errors, []);
    assert.deepEqual(violations, []);
    await page.close();
  });

  test("remote release page: the view state survives a sort change, a step back and a reload with the gate admitting", async () => {
    const { core, archive } = setUp({ remote: true });
    const { page, violations, errors } = await openPage(session.browser.context, core);
    // The contract origin's release path serves this build, as the real release host would.
    await page.route(`${CONTRACT.origin}/**`, async (route) => {
      const path = new URL(route.request().url()).pathname;
      const file = path.startsWith(CONTRACT.releasePrefix) ? "index.html" : path.slice(1);
      try {
        const body = await readFile(join(DIST, file));
        const html = extname(file) === ".html";
        const type =
          {
            ".js": "text/javascript",
            ".css": "text/css",
            ".html": "text/html",
            ".png": "image/png",
            ".wasm": "application/wasm",
          }[extname(file)] ?? "application/octet-stream";
        await route.fulfill({
          status: 200,
          body,
          headers: { "content-type": type, ...(html ? { "content-security-policy": CONTENT_SECURITY_POLICY } : {}) },
        });
      } catch {
        await route.fulfill({ status: 404, body: "" });
      }
    });
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(`${RELEASE}#/archive`);
    await page.locator("[data-grid-row]").first().waitFor();
    const before = archive.searches.length;

    await page.getByRole("combobox", { name: "Sort" }).selectOption("oldest");
    await page.locator('[data-grid-row][data-row-key="post-002999"]').waitFor();
    assert.equal(await page.evaluate(() => location.search), "");
    assert.equal(await page.evaluate(() => location.hash), "#/archive");
    assert.ok(archive.searches.length > before);

    await page.goBack();
    await page.locator('[data-grid-row][data-row-key="post-000000"]').waitFor();
    await page.goForward();
    await page.locator('[data-grid-row][data-row-key="post-002999"]').waitFor();
    await page.reload();
    await page.locator('[data-grid-row][data-row-key="post-002999"]').waitFor();
    assert.equal(await page.evaluate(() => location.href), `${RELEASE}#/archive`);
    assert.equal(await page.getByRole("combobox", { name: "Sort" }).inputValue(), "oldest");

    // The gate still admits the page's worker requests.
    const relayed = core.callsOf("sidecar_request").length;
    await page.getByRole("combobox", { name: "Sort" }).selectOption("newest");
    await page.locator('[data-grid-row][data-row-key="post-000000"]').waitFor();
    assert.ok(core.callsOf("sidecar_request").length > relayed);
    assert.deepEqual(core.state.refused, []);
    assert.deepEqual(errors, []);
    assert.deepEqual(violations, []);
    await page.close();
  });
});
