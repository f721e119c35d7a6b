// The archive as a person meets it at common sizes, in the built interface in
// Chromium over the mock core's fake archive: the Korean date picker and filter
// dialog, the folder actions and a row's selection and opening by keyboard
// alone, and the layout of a 1280 × 800 window (the grid fits its pane, the
// sticky toolbar is opaque, Settings opens at its top, a missing image shows
// the placeholder, check boxes follow the dark theme).
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { createArchiveApp } from "../mock-core/archive-app.js";
import { openPage, RESULTS, servedInChromium } from "./browser.mjs";

const DIST = fileURLToPath(new URL("../../dist", import.meta.url));

const setUp = (preferences = {}) => createArchiveApp({ size: 300, preferences });

async function openArchive(session, { preferences, colorScheme, width = 1280, height = 800 } = {}) {
  const { core } = setUp(preferences);
  const opened = await openPage(session.browser.context, core, { colorScheme });
  await opened.page.setViewportSize({ width, height });
  return { ...opened, core };
}

/**
 * Lets the test hold the page's animation frames: callbacks asked for while held
 * wait until `release`, then run in the next real frame, in the order asked.
 * Work that the page defers to a frame can so be made to land after the keys
 * that follow it, as it does on a loaded machine.
 */
const installFrameHold = (page) =>
  page.addInitScript(() => {
    const request = window.requestAnimationFrame.bind(window);
    const cancel = window.cancelAnimationFrame.bind(window);
    const held = new Map();
    let holding = false;
    let next = 1e9;
    window.requestAnimationFrame = (callback) => {
      if (!holding) return request(callback);
      next += 1;
      held.set(next, callback);
      return next;
    };
    window.cancelAnimationFrame = (id) => (held.delete(id) ? undefined : cancel(id));
    window.__frames = {
      hold: () => {
        holding = true;
      },
      release: () => {
        holding = false;
        const waiting = [...held.values()];
        held.clear();
        for (const callback of waiting) request(callback);
      },
    };
  });
const nextFrame = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));

const gridReady = (page) => page.locator('[role="gridcell"][data-column-id="accountId"]').first().waitFor();
const focused = (page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    return {
      role: element?.getAttribute("role") ?? element?.tagName.toLowerCase(),
      label: element?.getAttribute("aria-label") ?? element?.textContent?.trim() ?? "",
      column: element?.getAttribute("data-column-id") ?? null,
    };
  });

describe("the archive at common sizes, in Chromium", () => {
  const session = servedInChromium(DIST, {}, { thumbnails: true });

  test("Korean: the date picker speaks Korean, the filter dialog has one title, padding and a Korean close label", async () => {
    const { page, violations, errors } = await openArchive(session, { preferences: { locale: "ko" } });
    await page.goto(`${session.server.origin}/#/archive`);
    await gridReady(page);
    // The navigation and the section name the archive alike.
    const navigation = page.getByRole("navigation", { name: "기본 탐색" }).or(page.locator("nav").first());
    assert.equal(await page.getByRole("heading", { name: "아카이브" }).count(), 1);
    assert.ok((await navigation.first().textContent()).includes("아카이브"));

    await page.locator('[data-slot="date-range-picker-trigger"]').click();
    const calendar = page.locator('[data-slot="calendar"]');
    await calendar.waitFor();
    const weekdays = await calendar.locator("thead th").allTextContents();
    assert.deepEqual(weekdays, ["일", "월", "화", "수", "목", "금", "토"]);
    assert.match(await calendar.textContent(), /\d{4}년 \d{1,2}월/);
    assert.equal(await calendar.getByRole("button", { name: "이전 달로 이동" }).count(), 1);
    assert.equal(await calendar.getByRole("button", { name: "다음 달로 이동" }).count(), 1);
    await page.screenshot({ path: `${RESULTS}/reach-ko-date-picker.png` });
    await page.keyboard.press("Escape");
    await calendar.waitFor({ state: "detached" });

    await page.getByRole("button", { name: "필터", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "필터" });
    await dialog.waitFor();
    // The builder's code is fetched when the dialog first opens.
    await dialog.locator("[data-kuery-builder]").waitFor();
    assert.equal(await dialog.getByRole("button", { name: "닫기" }).count(), 1);
    const shownTitles = await dialog.evaluate((node) =>
      [...node.querySelectorAll("h1, h2, h3, h4")]
        .filter((heading) => heading.textContent === "필터" && heading.getBoundingClientRect().width > 1)
        .map((heading) => heading.tagName),
    );
    assert.equal(shownTitles.length, 1, `visible titles: ${shownTitles}`);
    const inset = await dialog.evaluate((node) => {
      const box = node.getBoundingClientRect();
      const builder = node.querySelector("[data-kuery-builder]").getBoundingClientRect();
      return { left: builder.left - box.left, right: box.right - builder.right };
    });
    assert.ok(inset.left >= 16 && inset.right >= 16, `builder inset ${JSON.stringify(inset)}`);
    await page.screenshot({ path: `${RESULTS}/reach-ko-filter-dialog.png` });
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("keyboard alone: a folder's actions by Tab and by Shift+F10, a row ticked with Space and opened with Enter", async () => {
    const { page, violations, errors } = await openArchive(session);
    await installFrameHold(page);
    await page.goto(`${session.server.origin}/#/archive`);
    await gridReady(page);

    // From the last fixed entry, Tab reaches the tree's node, then that node's actions.
    await page.getByRole("button", { name: "Unfiled" }).focus();
    await page.keyboard.press("Tab");
    const node = await focused(page);
    assert.equal(node.role, "treeitem");
    await page.keyboard.press("Tab");
    const actions = await focused(page);
    assert.match(actions.label, /^Actions for /);
    assert.equal(await page.locator(":focus").isVisible(), true);
    await page.keyboard.press("Enter");
    const menu = page.getByRole("menu");
    await menu.waitFor();
    await page.getByRole("menuitem", { name: "Rename, move or delete" }).waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute("role") === "menuitem");
    await page.keyboard.press("End");
    await page.waitForFunction(() => document.activeElement?.textContent === "Rename, move or delete");
    await page.keyboard.press("Enter");
    const manage = page.getByRole("dialog", { name: /^Manage / });
    await manage.waitFor();
    assert.equal(await manage.getByLabel("New name").count(), 1);
    await page.keyboard.press("Escape");
    await manage.waitFor({ state: "detached" });
    // Shift+F10 on the node opens the same menu.
    await page.locator('[role="treeitem"][tabindex="0"]').focus();
    await page.keyboard.press("Shift+F10");
    await menu.waitFor();
    assert.equal(await page.getByRole("menuitem").count(), 4);
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });

    // The grid's one tab stop is its first cell: the row check box's cell.
    await page.locator('[role="gridcell"][tabindex="0"]').focus();
    assert.equal((await focused(page)).column, "__select");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    assert.equal((await focused(page)).column, "text");
    await page.keyboard.press("Enter");
    const detail = page.locator('[data-slot="post-detail"]');
    await detail.waitFor();
    const opened = await detail.getAttribute("data-post-id");
    const rowKey = await page.locator('[role="gridcell"][data-row-index="1"]').first().getAttribute("data-row-key");
    assert.equal(opened, rowKey);
    // Frames held from the close until the bulk bar is up: whatever the close left for a frame comes after the
    // keys that follow, as it can on a loaded machine, and must not take the focus back from them.
    await page.evaluate(() => window.__frames.hold());
    await page.keyboard.press("Escape");
    await detail.waitFor({ state: "detached" });

    // The focus came back to the cell that opened the post; the row's check box is two cells to the left.
    // (Polled on a timer: the frames are held.)
    await page.waitForFunction(() => document.activeElement?.getAttribute("data-column-id") === "text", null, {
      polling: 20,
    });
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowLeft");
    assert.equal((await focused(page)).column, "__select");
    const checked = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('[role="gridcell"] input:checked')].map((box) =>
          box.closest("[data-row-index]").getAttribute("data-row-index"),
        ),
      );
    await page.keyboard.press("Space");
    await page.waitForFunction(() => document.querySelectorAll('[role="gridcell"] input:checked').length > 0, null, {
      polling: 20,
    });
    assert.deepEqual(await checked(), ["1"]);
    await page.locator("[data-bulk-bar]").waitFor();
    await page.evaluate(() => window.__frames.release());
    await nextFrame(page);
    assert.equal((await focused(page)).column, "__select");
    await page.keyboard.press("Space");
    await page.waitForFunction(() => document.querySelectorAll('[role="gridcell"] input:checked').length === 0);
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a row the keyboard reaches never sits under the bulk bar: arrows, PageDown, Ctrl+End, Tab", async () => {
    const { page, violations, errors } = await openArchive(session);
    await page.goto(`${session.server.origin}/#/archive`);
    await gridReady(page);
    // The focused cell's row against the band between the sticky grid header and the bulk bar.
    const placement = (rowIndex) =>
      page.evaluate((wanted) => {
        const index = wanted ?? document.activeElement?.getAttribute("data-row-index");
        const cell = document.querySelector(`[role="gridcell"][data-row-index="${index}"]`);
        const row = cell.getBoundingClientRect();
        const bar = document.querySelector("[data-bulk-bar] section").getBoundingClientRect();
        const header = document.querySelector('[role="columnheader"]').getBoundingClientRect();
        return { index: Number(index), top: row.top, bottom: row.bottom, barTop: bar.top, headerBottom: header.bottom };
      }, rowIndex);
    const assertShown = (place, how) =>
      assert.ok(
        place.top >= place.headerBottom - 0.5 && place.bottom <= place.barTop + 0.5,
        `${how}: row ${place.index} at ${place.top}–${place.bottom}, header ends at ${place.headerBottom}, bar starts at ${place.barTop}`,
      );

    // Tick the first row by keyboard: the bar appears.
    await page.locator('[role="gridcell"][tabindex="0"]').focus();
    await page.keyboard.press("Space");
    await page.locator("[data-bulk-bar] section").waitFor();
    // Measured: the placeholder that keeps room for the bar at the page's end has the bar's height.
    await page.waitForFunction(() => document.querySelector("[data-bulk-placeholder]").offsetHeight > 32);
    for (let step = 1; step <= 12; step += 1) {
      await page.keyboard.press("ArrowDown");
      await page.waitForFunction((row) => document.activeElement?.getAttribute("data-row-index") === String(row), step);
      assertShown(await placement(), `ArrowDown ${step}`);
    }

    // PageDown: the first row the bar covered before is shown whole after it, not passed by.
    const covered = await page.evaluate(() => {
      const barTop = document.querySelector("[data-bulk-bar] section").getBoundingClientRect().top;
      const cells = [...document.querySelectorAll('[role="gridcell"][data-column-id="__select"]')];
      const under = cells
        .filter((cell) => cell.getBoundingClientRect().bottom > barTop + 0.5)
        .map((cell) => Number(cell.getAttribute("data-row-index")));
      return Math.min(...under);
    });
    const before = await page.evaluate(() => window.scrollY);
    await page.keyboard.press("PageDown");
    await page.waitForFunction((y) => window.scrollY > y, before);
    assertShown(await placement(covered), "PageDown");

    // Ctrl+End: the last loaded row.
    await page.keyboard.press("Control+End");
    await page.waitForFunction(() => Number(document.activeElement?.getAttribute("data-row-index")) >= 99);
    assertShown(await placement(), "Ctrl+End");

    // Tab into the grid while its tab stop sits under the bar: back up so that the row is under the bar, then
    // Tab from the control before it in the tab order.
    await page.keyboard.press("Control+Home");
    await page.waitForFunction(() => document.activeElement?.getAttribute("data-row-index") === "0");
    for (let step = 1; step <= 10; step += 1) await page.keyboard.press("ArrowDown");
    await page.waitForFunction(() => document.activeElement?.getAttribute("data-row-index") === "10");
    const stop = await placement();
    await page.evaluate(() => {
      const tabbable = [...document.querySelectorAll("a[href], button, input, select, textarea, [tabindex]")].filter(
        (element) => element.tabIndex >= 0 && !element.disabled && element.getClientRects().length > 0,
      );
      tabbable[tabbable.indexOf(document.activeElement) - 1].focus();
    });
    await page.evaluate((by) => window.scrollBy(0, by), stop.bottom - stop.barTop - 20);
    await page.waitForFunction(
      () =>
        document.querySelector('[role="gridcell"][tabindex="0"]').getBoundingClientRect().bottom >
        document.querySelector("[data-bulk-bar] section").getBoundingClientRect().top,
    );
    await page.keyboard.press("Tab");
    await page.waitForFunction(() => document.activeElement?.getAttribute("data-row-index") === "10");
    assertShown(await placement(), "Tab");
    await page.screenshot({ path: `${RESULTS}/reach-row-above-bulk-bar.png` });

    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("1280 × 800: the frame that first shows rows already shows the post column fitted to the pane", async () => {
    const { page, violations, errors } = await openArchive(session);
    // In the page from its first script: in the animation frame of the first rows on screen (its callbacks run
    // before its paint), the right edges of the pane and of the headers.
    await page.addInitScript(() => {
      const observer = new MutationObserver(() => {
        const row = document.querySelector("[data-grid-row][data-row-key]");
        if (!row || row.getClientRects().length === 0) return;
        observer.disconnect();
        requestAnimationFrame(() => {
          const pane = document.querySelector("[data-archive-grid]").getBoundingClientRect().right;
          window.__firstFrame = {
            pane: Math.min(pane, window.innerWidth),
            headers: [...document.querySelectorAll('[role="columnheader"]')].map((header) => ({
              id: header.getAttribute("data-column-id"),
              right: header.getBoundingClientRect().right,
            })),
          };
        });
      });
      observer.observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ["hidden"] });
    });
    await page.goto(`${session.server.origin}/#/archive`);
    await page.waitForFunction(() => window.__firstFrame !== undefined);
    const first = await page.evaluate(() => window.__firstFrame);
    assert.ok(first.headers.some((header) => header.id === "text"));
    for (const header of first.headers)
      assert.ok(header.right <= first.pane + 0.5, `${header.id} ends at ${header.right}, the pane at ${first.pane}`);
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("1280 × 800: the grid fits its pane, the toolbar is opaque and takes no clicks meant for rows", async () => {
    const { page, violations, errors } = await openArchive(session);
    await page.goto(`${session.server.origin}/#/archive`);
    await gridReady(page);
    // The post column is fitted once the pane has been measured, which can come a frame after the rows.
    await page
      .waitForFunction(() => {
        const pane = document.querySelector("[data-archive-grid]").getBoundingClientRect().right;
        return [...document.querySelectorAll('[role="columnheader"]')].every(
          (header) => header.getBoundingClientRect().right <= Math.min(pane + 0.5, window.innerWidth),
        );
      })
      .catch(() => {});
    const fit = await page.evaluate(() => {
      const pane = document.querySelector("[data-archive-grid]").getBoundingClientRect();
      const headers = [...document.querySelectorAll('[role="columnheader"]')].map((header) => ({
        id: header.getAttribute("data-column-id"),
        right: header.getBoundingClientRect().right,
      }));
      return { pane: pane.right, viewport: window.innerWidth, headers };
    });
    assert.deepEqual(fit.headers.map((header) => header.id).sort(), [
      "__select",
      "accountId",
      "platform",
      "publishedAt",
      "text",
    ]);
    for (const header of fit.headers)
      assert.ok(header.right <= fit.pane + 0.5 && header.right <= fit.viewport, `${header.id} ends at ${header.right}`);
    await page.screenshot({ path: `${RESULTS}/reach-1280.png` });

    await page.mouse.wheel(0, 700);
    await page.waitForFunction(() => window.scrollY >= 600);
    const under = await page.evaluate(() => {
      const toolbar = document.querySelector("[data-archive-toolbar]");
      const bar = toolbar.getBoundingClientRect();
      const header = document.querySelector('[role="columnheader"]').getBoundingClientRect();
      const x = bar.left + bar.width / 2;
      const inBar = document.elementFromPoint(x, bar.top + bar.height / 2);
      const belowHeader = document.elementFromPoint(x, header.bottom + 4);
      return {
        background: getComputedStyle(toolbar).backgroundColor,
        barHit: toolbar.contains(inBar),
        headerBelowBar: header.top >= bar.bottom - 0.5,
        rowHit: Boolean(belowHeader?.closest('[role="gridcell"]')),
      };
    });
    assert.doesNotMatch(under.background, /\/ 0?\.\d|rgba\(.*, 0?\.\d+\)|transparent/, under.background);
    assert.equal(under.barHit, true);
    assert.equal(under.headerBelowBar, true);
    assert.equal(under.rowHit, true);
    await page.screenshot({ path: `${RESULTS}/reach-1280-scrolled.png` });

    // Settings opens at its top; the archive comes back where it was left.
    const left = await page.evaluate(() => window.scrollY);
    await page.getByRole("navigation").getByRole("button", { name: "Settings" }).click();
    await page.getByRole("heading", { name: "Preferences" }).waitFor();
    assert.equal(await page.evaluate(() => window.scrollY), 0);
    await page.getByRole("navigation").getByRole("button", { name: "Archive" }).click();
    await page.waitForFunction((y) => Math.abs(window.scrollY - y) <= 1, left);
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("narrow: the sticky toolbar is opaque above the cards", async () => {
    const { page, errors } = await openArchive(session, { width: 390, height: 844 });
    await page.goto(`${session.server.origin}/#/archive`);
    await page.locator("[data-archive-card]").first().waitFor();
    await page.mouse.wheel(0, 700);
    await page.waitForFunction(() => window.scrollY >= 600);
    const under = await page.evaluate(() => {
      const toolbar = document.querySelector("[data-archive-toolbar]");
      const bar = toolbar.getBoundingClientRect();
      const inBar = document.elementFromPoint(bar.left + 8, bar.bottom - 4);
      const below = document.elementFromPoint(bar.left + bar.width / 2, bar.bottom + 12);
      return {
        background: getComputedStyle(toolbar).backgroundColor,
        barHit: toolbar.contains(inBar),
        belowHit: !toolbar.contains(below),
      };
    });
    assert.doesNotMatch(under.background, /\/ 0?\.\d|rgba\(.*, 0?\.\d+\)|transparent/, under.background);
    assert.equal(under.barHit, true);
    assert.equal(under.belowHit, true);
    await page.screenshot({ path: `${RESULTS}/reach-narrow-scrolled.png` });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a preview that does not load shows the placeholder; dark check boxes are drawn dark", async () => {
    const { page, errors } = await openArchive(session, { colorScheme: "dark" });
    await page.route(/^https:\/\/cdn\.example\//, (route) => route.abort());
    await page.goto(`${session.server.origin}/#/archive`);
    await gridReady(page);
    await page.locator('[data-slot="media-placeholder"]').first().waitFor();
    const broken = await page.evaluate(
      () => [...document.querySelectorAll("[data-archive-grid] img")].filter((img) => img.complete).length,
    );
    assert.equal(broken, 0, "no image left broken");
    const lightness = await page.evaluate(() => {
      const box = document.querySelector('[role="gridcell"] input[type="checkbox"]');
      const probe = document.createElement("canvas").getContext("2d");
      probe.fillStyle = getComputedStyle(box).backgroundColor;
      probe.fillRect(0, 0, 1, 1);
      const [r, g, b] = probe.getImageData(0, 0, 1, 1).data;
      return { appearance: getComputedStyle(box).appearance, level: (r + g + b) / 3 };
    });
    assert.equal(lightness.appearance, "none");
    assert.ok(lightness.level < 128, `check box background level ${lightness.level}`);
    await page.screenshot({ path: `${RESULTS}/reach-dark.png` });
    assert.deepEqual(errors, []);
    await page.close();
  });
});
