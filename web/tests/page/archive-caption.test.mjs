// A result's caption in the archive's wide grid, in Chromium at 1280×800: a
// caption longer than its cell wraps onto two lines and is cut there with an
// ellipsis, and the row's fixed height still shows the line under it.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { createArchiveApp } from "../mock-core/archive-app.js";
import { DIST, openPage, RESULTS, servedInChromium } from "./browser.mjs";

const LONG =
  "A long walk along the river before the studio opened, with the light coming low over the water, " +
  "three stops for coffee, a conversation with the baker about sourdough and a notebook full of sketches";

describe("the archive's caption in Chromium", () => {
  const session = servedInChromium(DIST, {}, { thumbnails: true });

  test("a long caption shows two lines in the grid, cut with an ellipsis, above the detail line", async () => {
    const { archive, core } = createArchiveApp({ size: 30 });
    core.setSidecar("archive.search", async (payload, context) => {
      const reply = await archive.operations["archive.search"](payload, context);
      return { ...reply, items: reply.items.map((item) => ({ ...item, text: LONG })) };
    });
    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(`${session.server.origin}/#/archive`);
    const cell = page.locator('[data-grid-row][data-row-key="post-000000"] [data-column-id="text"]');
    const caption = cell.locator("button[data-post-id]");
    await caption.waitFor();
    await page.screenshot({ path: `${RESULTS}/archive-caption.png` });

    const measured = await caption.evaluate((button) => {
      const style = getComputedStyle(button);
      const cellBox = button.closest("[role=gridcell]").getBoundingClientRect();
      const detail = button.nextElementSibling.getBoundingClientRect();
      return {
        lineHeight: Number.parseFloat(style.lineHeight),
        clientHeight: button.clientHeight,
        scrollHeight: button.scrollHeight,
        clientWidth: button.clientWidth,
        scrollWidth: button.scrollWidth,
        boxOrient: style.webkitBoxOrient,
        lineClamp: style.webkitLineClamp,
        whiteSpace: style.whiteSpace,
        detailInCell: detail.height > 0 && detail.top >= cellBox.top && detail.bottom <= cellBox.bottom,
      };
    });
    // Two whole lines are shown, more are laid out below them and clamped away.
    assert.ok(Math.abs(measured.clientHeight - 2 * measured.lineHeight) <= 1, `two lines: ${JSON.stringify(measured)}`);
    assert.ok(measured.scrollHeight > measured.clientHeight, `clamped: ${JSON.stringify(measured)}`);
    assert.equal(measured.scrollWidth, measured.clientWidth, "no line runs past the cell");
    assert.notEqual(measured.whiteSpace, "nowrap");
    // The browser's line clamp, which ends the last line shown with an ellipsis.
    assert.deepEqual([measured.boxOrient, measured.lineClamp], ["vertical", "2"]);
    assert.equal(measured.detailInCell, true, "the detail line fits in the row");
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
