// The archive's calendar, folders panel and post detail
// (tests/gallery/archive-parts.html) in Chromium under the core's
// content-security policy, with the mock core standing in for the worker.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { createMockCore } from "../mock-core/mock-core.js";
import { openPage, RESULTS, servedInChromium, until } from "./browser.mjs";

const GALLERY = fileURLToPath(new URL("../gallery/dist", import.meta.url));
const VIDEO = "https://video.cdninstagram.com/o1/v/clip.mp4";

const metrics = (views, likes) => [
  { key: "views", label: "Views", value: views },
  { key: "likes", label: "Likes", value: likes },
];

const POSTS = [
  {
    id: "p1",
    accountId: "acc-amy",
    platform: "threads",
    text: "Morning tea on the balcony",
    publishedAt: "2026-02-10T09:00:00.000Z",
    observedAt: "2026-02-12T09:00:00.000Z",
    permalink: null,
    mediaType: "TEXT_POST",
    mediaPreviewUrl: null,
    metrics: metrics(1500, 42),
    insightHistory: [
      { observedAt: "2026-02-10T12:00:00.000Z", metrics: metrics(300, 8) },
      { observedAt: "2026-02-11T09:00:00.000Z", metrics: [{ key: "views", label: "Views", value: 900 }] },
      { observedAt: "2026-02-12T09:00:00.000Z", metrics: metrics(1500, 42) },
    ],
    continuations: [],
    repost: null,
  },
  {
    id: "p2",
    accountId: "acc-amy",
    platform: "threads",
    text: "Evening walk",
    publishedAt: "2026-02-10T18:00:00.000Z",
    observedAt: null,
    permalink: null,
    mediaType: "TEXT_POST",
    mediaPreviewUrl: null,
    metrics: [],
    insightHistory: [],
    continuations: [],
    repost: null,
  },
  {
    id: "p3",
    accountId: "acc-amy",
    platform: "threads",
    text: "A short clip",
    publishedAt: "2026-02-12T12:00:00.000Z",
    observedAt: null,
    permalink: null,
    mediaType: "VIDEO",
    mediaPreviewUrl: null,
    metrics: [],
    insightHistory: [],
    continuations: [],
    repost: null,
  },
];

/** The publishedAt bounds of a request's range group. */
function bounds(node, found = {}) {
  if (!node) return found;
  if (node.kind === "rule" && node.field === "publishedAt") found[node.operator] = node.value;
  for (const child of node.children ?? []) bounds(child, found);
  return found;
}

/**
 * A worker that keeps folders and answers the calendar's searches and the detail's reads. Like the worker, it
 * refuses a name already used at the same level; `createAttempts` counts what reached it.
 */
function archiveCore() {
  const folders = [];
  let createAttempts = 0;
  const pathOf = (folder) => {
    const parent = folders.find((entry) => entry.id === folder.parentId);
    return parent ? `${pathOf(parent)}/${folder.name}` : folder.name;
  };
  const listed = () =>
    folders.map((folder) => ({
      ...folder,
      postCount: 0,
      childCount: folders.filter((entry) => entry.parentId === folder.id).length,
      path: pathOf(folder),
    }));
  const core = createMockCore({
    sidecar: {
      "archive.search": (payload) => {
        const { gte, lt } = bounds(payload.filter);
        const items = POSTS.filter((post) => post.publishedAt >= gte && post.publishedAt < lt);
        const start = (payload.page - 1) * payload.pageSize;
        const page = items.slice(start, start + payload.pageSize);
        return { items: page, total: items.length, hasMore: start + page.length < items.length };
      },
      "archive.get_post": (payload) => {
        const post = POSTS.find((entry) => entry.id === payload.postId);
        if (!post) throw "archive.error.notFound";
        return post;
      },
      "archive.video_source": () => ({ url: VIDEO }),
      "archive.list_folders": () => listed(),
      "archive.create_folder": ({ name, parentId }) => {
        createAttempts += 1;
        if (folders.some((entry) => entry.name === name && entry.parentId === parentId))
          throw "archive.error.folderConflict";
        const folder = { id: randomUUID(), name, parentId };
        folders.push(folder);
        return folder;
      },
      "archive.rename_folder": ({ folderId, name }) => {
        folders.find((entry) => entry.id === folderId).name = name;
        return { name };
      },
      "archive.move_folder": ({ folderId, parentId }) => {
        folders.find((entry) => entry.id === folderId).parentId = parentId;
        return null;
      },
      "archive.delete_folder": ({ folderId }) => {
        folders.splice(
          folders.findIndex((entry) => entry.id === folderId),
          1,
        );
        return null;
      },
    },
  });
  return Object.assign(core, { createAttempts: () => createAttempts });
}

const focusedCellDay = (page) =>
  page.evaluate(() => {
    const cell = document.activeElement?.closest("[data-cell-day-ms]");
    return cell ? new Date(Number(cell.getAttribute("data-cell-day-ms"))).toISOString().slice(0, 10) : null;
  });

describe("archive calendar, folders and post detail in Chromium", () => {
  const session = servedInChromium(GALLERY);

  test("a month of posts by keyboard, then a post's detail with its chart and hidden table", async () => {
    const { page, violations, errors } = await openPage(session.browser.context, archiveCore());
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(`${session.server.origin}/archive-parts.html`);
    await page.locator('[data-item-id="p1"]').waitFor();
    assert.equal(await page.locator('[data-slot="calendar-period"]').textContent(), "February 2026");

    // Today lies outside February 2026, so the first visible day is the one in the tab order.
    await page.locator('[role="gridcell"][tabindex="0"]').focus();
    assert.equal(await focusedCellDay(page), "2026-02-01");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    assert.equal(await focusedCellDay(page), "2026-02-10");
    assert.match(
      await page.evaluate(() => document.activeElement.getAttribute("aria-label")),
      /February 10, 2026, 2 posts/,
    );
    await page.keyboard.press("Enter");
    const dayList = page.locator('[data-slot="calendar-day-list"]');
    await dayList.getByRole("button", { name: /Evening walk/ }).waitFor();
    assert.equal(
      await page.evaluate(() => document.activeElement.getAttribute("aria-label")),
      "Threads: Morning tea on the balcony",
    );
    await page.keyboard.press("Escape");
    assert.equal(await focusedCellDay(page), "2026-02-10");
    await page.keyboard.press("PageDown");
    await page.locator('[data-slot="calendar-period"]', { hasText: "March 2026" }).waitFor();
    assert.equal(await focusedCellDay(page), "2026-03-10");
    // The day of February is cleared in March.
    assert.equal(await dayList.count(), 0);
    await page.keyboard.press("PageUp");
    await page.locator('[data-item-id="p1"]').waitFor();

    await page.locator('[data-item-id="p1"]').click();
    const sheet = page.getByRole("dialog", { name: /^Post by / });
    await sheet.locator(".recharts-line").first().waitFor();
    assert.equal(await sheet.locator(".recharts-line").count(), 2);
    assert.equal(await sheet.locator('[data-slot="insight-chart-figure"]').getAttribute("aria-hidden"), "true");
    const table = sheet.getByRole("table", { name: "Insight history" });
    assert.deepEqual(await table.locator("thead th").allTextContents(), ["Recorded at", "Views", "Likes"]);
    assert.deepEqual(await table.locator("tbody tr").nth(1).locator("td").allTextContents(), ["900", "Not available"]);
    await sheet.getByText("Views use the left axis; other metrics use the right axis.").waitFor();
    await page.screenshot({ path: `${RESULTS}/archive-post-detail-light.png` });
    await sheet.getByRole("button", { name: "Close" }).click();
    await sheet.waitFor({ state: "detached" });

    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the detail sheet in dark", async () => {
    const { page, violations, errors } = await openPage(session.browser.context, archiveCore(), {
      colorScheme: "dark",
    });
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(`${session.server.origin}/archive-parts.html?theme=dark&post=p1`);
    await page
      .getByRole("dialog", { name: /^Post by / })
      .locator(".recharts-line")
      .first()
      .waitFor();
    await page.screenshot({ path: `${RESULTS}/archive-post-detail-dark.png` });
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("folders are created, renamed, moved and deleted", async () => {
    const { page, violations, errors } = await openPage(session.browser.context, archiveCore());
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(`${session.server.origin}/archive-parts.html`);
    const panel = page.locator('[data-slot="folders-panel"]');
    const status = panel.locator('[data-slot="folders-status"]');
    await panel.getByRole("tree", { name: "Folder tree" }).waitFor();

    for (const name of ["Work", "Recipes"]) {
      await panel.getByRole("button", { name: "Create folder" }).click();
      const dialog = page.getByRole("dialog", { name: "New folder" });
      await dialog.getByLabel("Folder name").fill(name);
      await dialog.getByRole("button", { name: "Create folder" }).click();
      await status.filter({ hasText: `Folder “${name}” created.` }).waitFor();
      await dialog.waitFor({ state: "detached" });
    }
    await panel.getByRole("treeitem", { name: /Recipes/ }).waitFor();
    assert.match(
      await page.locator("[data-selection]").textContent(),
      /"folderId":"[0-9a-f-]{36}","includeSubfolders":true/,
    );

    const manage = async (name) => {
      await panel.getByRole("treeitem", { name: new RegExp(name) }).hover();
      await panel.getByRole("button", { name: `Actions for ${name}` }).click();
      await page.getByRole("menuitem", { name: "Rename, move or delete" }).click();
      return page.getByRole("dialog", { name: `Manage “${name}”` });
    };
    // The focused element's accessible label or text, and whether it lies in the open dialog.
    const focus = () =>
      page.evaluate(() => {
        const element = document.activeElement;
        if (!element || element === document.body) return "the page body";
        return {
          name: element.getAttribute("aria-label") ?? element.textContent.trim(),
          inDialog: Boolean(element.closest('[role="dialog"]')),
          shown: element.getClientRects().length > 0,
        };
      });
    // The reloaded list has reached the dialog once the given control is active again (or stays inactive).
    const settled = (control, inactive) =>
      page.waitForFunction(
        ([name, wanted]) =>
          [...document.querySelectorAll('[role="dialog"] button')].some(
            (button) => button.textContent === name && button.hasAttribute("data-inactive") === wanted,
          ) && document.querySelector('[data-slot="folders-panel"] [aria-busy]') === null,
        [control, inactive],
      );

    let dialog = await manage("Recipes");
    await dialog.getByLabel("New name").fill("Kitchen");
    await dialog.getByRole("button", { name: "Rename" }).click();
    await status.filter({ hasText: "Folder renamed to “Kitchen”." }).waitFor();
    await page.getByRole("dialog", { name: "Manage “Kitchen”" }).waitFor();
    await settled("Rename", false);
    // The pressed button keeps the focus through the request and the reload.
    assert.deepEqual(await focus(), { name: "Rename", inDialog: true, shown: true });
    dialog = page.getByRole("dialog", { name: "Manage “Kitchen”" });
    await dialog.getByLabel("Move to").selectOption({ label: "Work" });
    await dialog.getByRole("button", { name: "Move" }).click();
    await status.filter({ hasText: "Folder moved." }).waitFor();
    // Work is now the current parent: Move stays inactive, and keeps the focus.
    await settled("Move", true);
    assert.deepEqual(await focus(), { name: "Move", inDialog: true, shown: true });
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    // Back to the button whose menu opened the dialog, shown while it has the focus.
    await page.waitForFunction(() => document.activeElement !== document.body);
    assert.deepEqual(await focus(), { name: "Actions for Kitchen", inDialog: false, shown: true });
    // Kitchen now sits under Work, which opened to show the chosen folder.
    const kitchen = panel.getByRole("treeitem", { name: /Kitchen/ });
    await panel.locator('[role="treeitem"][aria-level="2"]', { hasText: "Kitchen" }).waitFor();
    assert.equal(
      await panel.getByRole("button", { name: "Show or hide subfolders of Work" }).getAttribute("aria-expanded"),
      "true",
    );

    // The close button gives the focus back alike.
    dialog = await manage("Kitchen");
    await dialog.getByRole("button", { name: "Close" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.waitForFunction(() => document.activeElement !== document.body);
    assert.deepEqual(await focus(), { name: "Actions for Kitchen", inDialog: false, shown: true });

    dialog = await manage("Kitchen");
    await dialog.getByRole("button", { name: "Delete empty folder" }).click();
    await status.filter({ hasText: "Folder “Kitchen” deleted." }).waitFor();
    await kitchen.waitFor({ state: "detached" });
    assert.equal(await page.locator("[data-selection]").textContent(), '{"kind":"all"}');

    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a refused name keeps one notice and marks its field; the focus finds its place after each folder action", async () => {
    const core = archiveCore();
    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(`${session.server.origin}/archive-parts.html`);
    const panel = page.locator('[data-slot="folders-panel"]');
    const status = panel.locator('[data-slot="folders-status"]');
    await panel.getByRole("tree", { name: "Folder tree" }).waitFor();
    // The focused element's accessible label or text ("the page body" when nothing has it).
    const focus = () =>
      page.evaluate(() => {
        const element = document.activeElement;
        if (!element || element === document.body) return "the page body";
        return element.getAttribute("aria-label") ?? element.textContent.trim();
      });
    // Waits until the list read again after a change is on screen and the focus has left the page body.
    const settledFocus = async () => {
      await page.waitForFunction(
        () =>
          document.querySelector('[data-slot="folders-panel"] [aria-busy]') === null &&
          document.activeElement !== document.body,
      );
      return focus();
    };

    const create = page.getByRole("dialog", { name: "New folder" });
    const name = create.getByLabel("Folder name");
    await panel.getByRole("button", { name: "Create folder" }).click();
    await name.fill("Work");
    await name.press("Enter");
    await status.filter({ hasText: "Folder “Work” created." }).waitFor();
    await create.waitFor({ state: "detached" });

    // The same name again: Enter three times, then the button. One notice, the field marked and focused.
    await panel.getByRole("button", { name: "Create folder" }).click();
    await name.fill("Work");
    const submit = create.getByRole("button", { name: "Create folder" });
    // Each press has reached the worker and its refusal has been handled once the button is active again.
    const refusedAfter = async (attempts) => {
      await until(() => core.createAttempts() >= attempts);
      await page.waitForFunction(
        () => !document.querySelector('[role="dialog"] button[type="submit"]').hasAttribute("data-inactive"),
      );
    };
    for (const attempt of [2, 3, 4]) {
      await name.press("Enter");
      await refusedAfter(attempt);
    }
    await submit.click();
    await refusedAfter(5);
    const notices = create.locator("[data-sonner-toast]");
    assert.equal(await notices.count(), 1);
    assert.match(await notices.textContent(), /A folder with that name already exists at this level\./);
    assert.equal(await name.getAttribute("aria-invalid"), "true");
    assert.equal(
      await page.evaluate(
        () => document.getElementById(document.activeElement.getAttribute("aria-describedby"))?.textContent,
      ),
      "A folder with that name already exists at this level.",
    );
    // After the pointer's press too, the focus is on the field holding the refused name.
    assert.equal(await page.evaluate(() => document.activeElement.id), "folder-create-name");
    // The notice, drawn inside the dialog, leaves its field, Location and Create button uncovered.
    const box = (locator) => locator.boundingBox();
    const notice = await box(notices);
    for (const control of [name, create.getByLabel("Location"), submit]) {
      const shown = await box(control);
      assert.ok(notice.y + notice.height <= shown.y || shown.y + shown.height <= notice.y, "a control is covered");
    }
    await page.screenshot({ path: `${RESULTS}/folders-refused-name.png` });
    // Typing clears the mark.
    await name.press("End");
    await name.press("s");
    assert.equal(await name.getAttribute("aria-invalid"), null);
    await page.keyboard.press("Escape");
    await create.waitFor({ state: "detached" });
    assert.equal(await settledFocus(), "Create folder");

    // "New subfolder": closing its dialog, and creating in it, give the focus back to that folder's actions.
    const subfolder = async () => {
      await panel.getByRole("treeitem", { name: /Work/ }).hover();
      await panel.getByRole("button", { name: "Actions for Work" }).click();
      await page.getByRole("menuitem", { name: "New subfolder" }).click();
      await create.waitFor();
    };
    await subfolder();
    await page.keyboard.press("Escape");
    await create.waitFor({ state: "detached" });
    assert.equal(await settledFocus(), "Actions for Work");
    await subfolder();
    await name.fill("Inner");
    await name.press("Enter");
    await status.filter({ hasText: "Folder “Inner” created." }).waitFor();
    assert.equal(await settledFocus(), "Actions for Work");

    // Deleting: the focus goes to the folder's parent (it had no sibling), then, with no folder left, to All posts.
    const remove = async (folderName) => {
      await panel.getByRole("treeitem", { name: new RegExp(folderName) }).hover();
      await panel.getByRole("button", { name: `Actions for ${folderName}` }).click();
      await page.getByRole("menuitem", { name: "Rename, move or delete" }).click();
      await page
        .getByRole("dialog", { name: `Manage “${folderName}”` })
        .getByRole("button", { name: "Delete empty folder" })
        .click();
      await status.filter({ hasText: `Folder “${folderName}” deleted.` }).waitFor();
      await panel.getByRole("treeitem", { name: new RegExp(folderName) }).waitFor({ state: "detached" });
    };
    await remove("Inner");
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute("role")), "treeitem");
    assert.match(await settledFocus(), /^Work/);
    await remove("Work");
    assert.equal(await settledFocus(), "All posts");

    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a video whose media address fails shows the notice with a retry", async () => {
    const { page, violations, errors } = await openPage(session.browser.context, archiveCore());
    await page.setViewportSize({ width: 1280, height: 900 });
    let asked = 0;
    await page.route("https://video.cdninstagram.com/**", (route) => {
      asked += 1;
      return route.fulfill({ status: 404, contentType: "text/plain", body: "gone" });
    });
    await page.goto(`${session.server.origin}/archive-parts.html?post=p3`);
    const sheet = page.getByRole("dialog", { name: /^Post by / });
    await sheet.getByRole("button", { name: "Play video" }).click();
    await page.getByText("The video could not be played.").waitFor();
    assert.ok(asked > 0);
    assert.ok(await page.getByRole("button", { name: "Try again" }).isVisible());
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
