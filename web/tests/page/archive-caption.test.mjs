// A result's caption in the archive's wide grid, in Chromium at 1280×800: a
// caption longer than its cell wraps onto two lines and is cut there with an
// ellipsis, and the row's fixed height still shows the line under it. The
// application's own engine (WebKitGTK) is measured the same way by the
// end-to-end import case (tests/e2e/import_test.py).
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
      // The clamp is on the block inside the button (WebKit does not clamp a button's own content).
      const block = button.querySelector(":scope > span");
      const style = getComputedStyle(block);
      const rowBox = button.closest("[data-grid-row]").getBoundingClientRect();
      const cellBox = button.closest("[role=gridcell]").getBoundingClientRect();
      const buttonBox = button.getBoundingClientRect();
      const blockBox = block.getBoundingClientRect();
      const detail = button.nextElementSibling.getBoundingClientRect();
      const centreY = buttonBox.top + buttonBox.height / 2;
      return {
        lineHeight: Number.parseFloat(style.lineHeight),
        clientHeight: block.clientHeight,
        scrollHeight: block.scrollHeight,
        clientWidth: block.clientWidth,
        scrollWidth: block.scrollWidth,
        buttonHeight: buttonBox.height,
        boxOrient: style.webkitBoxOrient,
        lineClamp: style.webkitLineClamp,
        whiteSpace: style.whiteSpace,
        blockInRow: blockBox.top >= rowBox.top && blockBox.bottom <= rowBox.bottom,
        centreInRow: centreY > rowBox.top && centreY < rowBox.bottom,
        detailInCell: detail.height > 0 && detail.top >= cellBox.top && detail.bottom <= cellBox.bottom,
      };
    });
    const seen = JSON.stringify(measured);
    // Two whole lines are shown, more are laid out below them and clamped away.
    assert.ok(Math.abs(measured.clientHeight - 2 * measured.lineHeight) <= 1, `two lines: ${seen}`);
    assert.ok(measured.scrollHeight > measured.clientHeight, `clamped: ${seen}`);
    assert.equal(measured.scrollWidth, measured.clientWidth, "no line runs past the cell");
    assert.notEqual(measured.whiteSpace, "nowrap");
    // The browser's line clamp, which ends the last line shown with an ellipsis (Chromium reports the
    // clamped box's display as flow-root, WebKit as -webkit-box).
    assert.deepEqual([measured.boxOrient, measured.lineClamp], ["vertical", "2"]);
    // The button is no taller than its clamped text, so a click at its centre lands in its own row.
    assert.ok(Math.abs(measured.buttonHeight - measured.clientHeight) <= 1, `button as tall as the text: ${seen}`);
    assert.equal(measured.blockInRow, true, `the caption inside its row: ${seen}`);
    assert.equal(measured.centreInRow, true, `the button's centre inside its row: ${seen}`);
    assert.equal(measured.detailInCell, true, "the detail line fits in the row");
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
