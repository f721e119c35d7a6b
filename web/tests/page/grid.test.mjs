// The grid kit in Chromium: a 100,000-row grid keeps only its window of rows
// in the document while scrolling, in its own box and with the page scrolling.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { openPage, RESULTS, servedInChromium } from "./browser.mjs";

const GALLERY = fileURLToPath(new URL("../gallery/dist", import.meta.url));

const rowCount = (page) => page.locator("[data-grid-row]").count();
const rowKeys = (page) => page.$$eval("[data-grid-row]", (rows) => rows.map((row) => row.getAttribute("data-row-key")));

describe("grid kit in Chromium", () => {
  const session = servedInChromium(GALLERY);

  test("a 100,000-row grid renders only its window while its box scrolls", async () => {
    const { page, violations, errors } = await openPage(session.browser.context, null);
    await page.setViewportSize({ width: 800, height: 800 });
    await page.goto(`${session.server.origin}/grid.html`);
    const grid = page.getByRole("grid", { name: "Posts" });
    await grid.waitFor();
    assert.equal(await grid.getAttribute("aria-rowcount"), String(100_000 + 2));
    await page.locator('[data-grid-row][data-row-key="post-0"]').waitFor();
    const initial = await rowCount(page);
    assert.ok(initial > 5 && initial < 40, `window of rows at the top, got ${initial}`);
    await page.screenshot({ path: `${RESULTS}/grid-100k-top.png` });

    const body = page.locator('[data-slot="grid-body"]');
    // Scroll to the middle, then to the end, counting the rendered rows each time.
    for (const fraction of [0.5, 1]) {
      await body.evaluate((element, f) => {
        element.scrollTop = (element.scrollHeight - element.clientHeight) * f;
      }, fraction);
      await page.waitForFunction((f) => {
        const keys = [...document.querySelectorAll("[data-grid-row]")].map((row) =>
          Number(row.getAttribute("data-row-key").slice(5)),
        );
        return keys.length > 0 && Math.min(...keys) > 100_000 * f - 200;
      }, fraction);
      const count = await rowCount(page);
      assert.ok(count > 5 && count < 40, `only the window is rendered at ${fraction}, got ${count}`);
    }
    const keys = await rowKeys(page);
    assert.ok(keys.includes("post-99999"), "the last row is rendered at the end");
    // The frozen column stays at the left edge while scrolling sideways.
    await body.evaluate((element) => {
      element.scrollLeft = 200;
    });
    assert.equal(await body.evaluate((element) => element.scrollLeft), 200);
    const frozenLeft = await page
      .locator('[data-grid-row][data-row-key="post-99999"] [data-column-id="caption"]')
      .evaluate((element) => element.getBoundingClientRect().left);
    const bodyLeft = await body.evaluate((element) => element.getBoundingClientRect().left);
    assert.ok(Math.abs(frozenLeft - (bodyLeft + 64)) < 2, `frozen column sticks, ${frozenLeft} vs ${bodyLeft}`);
    await page.screenshot({ path: `${RESULTS}/grid-100k-end.png` });
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("with window scrolling the header sticks and rows follow the page", async () => {
    const { page, violations, errors } = await openPage(session.browser.context, null);
    await page.setViewportSize({ width: 1100, height: 800 });
    await page.goto(`${session.server.origin}/grid.html?scroll=window`);
    await page.locator('[data-grid-row][data-row-key="post-0"]').waitFor();
    await page.evaluate(() => window.scrollTo(0, 44 * 50_000));
    await page.waitForFunction(() =>
      [...document.querySelectorAll("[data-grid-row]")].some(
        (row) => row.getAttribute("data-row-key") === "post-50000",
      ),
    );
    const count = await rowCount(page);
    assert.ok(count > 5 && count < 40, `only the window is rendered, got ${count}`);
    const headerTop = await page
      .locator('[data-slot="grid-header"]')
      .evaluate((element) => element.getBoundingClientRect().top);
    assert.ok(Math.abs(headerTop) < 1, `header sticks at the top, got ${headerTop}`);
    await page.screenshot({ path: `${RESULTS}/grid-100k-window.png` });
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("clicking a row's check box selects it and the keyboard moves the active cell", async () => {
    const { page, errors } = await openPage(session.browser.context, null);
    await page.goto(`${session.server.origin}/grid.html`);
    await page.locator('[data-grid-row][data-row-key="post-1"]').waitFor();
    await page.locator('[data-row-key="post-1"] input[type="checkbox"]').click();
    assert.equal(await page.locator('[data-grid-row][data-row-key="post-1"]').getAttribute("aria-selected"), "true");
    await page.locator('[data-row-index="0"][data-column-id="likes"]').click();
    await page.keyboard.press("ArrowDown");
    const focused = await page.evaluate(() => document.activeElement?.getAttribute("data-row-key"));
    assert.equal(focused, "post-1");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("with the page scrolled, dragging over rows selects exactly the rows under the pointer and scrolls at the edge", async () => {
    const { page, errors } = await openPage(session.browser.context, null);
    await page.setViewportSize({ width: 1100, height: 800 });
    await page.goto(`${session.server.origin}/grid.html?scroll=window`);
    await page.locator('[data-grid-row][data-row-key="post-0"]').waitFor();
    await page.evaluate(() => window.scrollTo(0, 44 * 1000 + 17));
    await page.locator('[data-grid-row][data-row-key="post-1010"]').waitFor();
    const centre = async (key) => {
      const box = await page.locator(`[data-row-key="${key}"][data-column-id="likes"]`).boundingBox();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    };
    const selected = (key) => page.locator(`[data-grid-row][data-row-key="${key}"]`).getAttribute("aria-selected");
    const from = await centre("post-1003");
    const to = await centre("post-1007");
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x, from.y + 20, { steps: 2 });
    await page.mouse.move(to.x, to.y, { steps: 4 });
    await page.mouse.up();
    for (const [key, expected] of [
      ["post-1002", "false"],
      ["post-1003", "true"],
      ["post-1007", "true"],
      ["post-1008", "false"],
    ])
      assert.equal(await selected(key), expected, key);
    // Held near the window's bottom edge, the page scrolls and the painting follows to the row under the pointer.
    const start = await centre("post-1010");
    const rowAtBottom = () =>
      page.evaluate(
        (x) =>
          Number(document.elementFromPoint(x, 796)?.closest("[data-grid-row]")?.getAttribute("data-row-key").slice(5)),
        start.x,
      );
    const bottomBefore = await rowAtBottom();
    const scrolledBefore = await page.evaluate(() => window.scrollY);
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x, 796, { steps: 4 });
    await page.waitForFunction((before) => window.scrollY > before + 200, scrolledBefore);
    await page.mouse.up();
    const bottomAfter = await rowAtBottom();
    assert.ok(bottomAfter > bottomBefore + 3, `the page scrolled under the pointer: ${bottomBefore} → ${bottomAfter}`);
    const lastSelected = await page.$$eval('[data-grid-row][aria-selected="true"]', (rows) =>
      Math.max(...rows.map((row) => Number(row.getAttribute("data-row-key").slice(5)))),
    );
    assert.equal(lastSelected, bottomAfter);
    assert.equal(await selected("post-1010"), "true");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("dragging a header reorders within its band; a frozen column dropped on an unfrozen one stays", async () => {
    const { page, errors } = await openPage(session.browser.context, null);
    await page.setViewportSize({ width: 1200, height: 700 });
    await page.goto(`${session.server.origin}/grid.html`);
    await page.locator('[data-grid-row][data-row-key="post-0"]').waitFor();
    const headerOrder = () =>
      page.$$eval('[role="columnheader"][data-column-id]', (cells) =>
        cells
          .map((cell) => [cell.getAttribute("data-column-id"), cell.getBoundingClientRect().left])
          .sort((a, b) => a[1] - b[1])
          .map(([id]) => id),
      );
    const drag = async (from, to) => {
      const source = await page.locator(`[role="columnheader"][data-column-id="${from}"] button`).boundingBox();
      const target = await page.locator(`[role="columnheader"][data-column-id="${to}"]`).boundingBox();
      await page.mouse.move(source.x + 10, source.y + source.height / 2);
      await page.mouse.down();
      await page.mouse.move(source.x + 30, source.y + source.height / 2, { steps: 3 });
      await page.mouse.move(target.x + target.width / 2, target.y + target.height / 2, { steps: 5 });
      await page.mouse.up();
    };
    const before = await headerOrder();
    await drag("caption", "published");
    assert.deepEqual(await headerOrder(), before);
    await drag("published", "kind");
    assert.deepEqual(await headerOrder(), ["__select", "caption", "likes", "replies", "views", "kind", "published"]);
    // The click that ends a drag does not sort.
    assert.equal(
      await page.locator('[role="columnheader"][data-column-id="published"]').getAttribute("aria-sort"),
      "none",
    );
    assert.deepEqual(errors, []);
    await page.close();
  });
});
