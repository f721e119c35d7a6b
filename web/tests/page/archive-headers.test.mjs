// The archive grid's column headers in Chromium at 1280×800, in every language:
// each header's title is read whole where the grid draws it. A title too long
// for one line of its column (a Japanese word in the 144 px Platform column, a
// metric in a 120 px one) takes a second line inside the 40 px header instead
// of being cut with an ellipsis, and the columns keep their widths. A title
// longer than two lines is cut at the second, inside the header, beside its
// whole sort icon.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { createArchiveApp } from "../mock-core/archive-app.js";
import { DIST, openPage, RESULTS, servedInChromium } from "./browser.mjs";

const FIXED = ["platform", "text", "publishedAt", "accountId", "mediaType", "observedAt"];
// The metrics of the fake archive, one with the longest of the interface's own metric labels in Japanese
// ("インプレッション"), and one whose provider's label is too long for two lines of its column.
const EXTRA = [
  { key: "impressions", label: "Impressions", value: 120 },
  { key: "navigation", label: "Story navigation taps forward, back and exits", value: 4 },
];
const TOO_LONG = "metric.navigation";
const METRICS = [
  "clicks",
  "follows",
  "impressions",
  "likes",
  "navigation",
  "quotes",
  "reach",
  "replies",
  "reposts",
  "saves",
  "shares",
  "views",
].map((key) => `metric.${key}`);
const ALL = [...FIXED, ...METRICS];
// Sets of columns that fit the window together, each shown beside the frozen Platform column.
const PASSES = [FIXED, ["platform", ...METRICS.slice(0, 6)], ["platform", ...METRICS.slice(6)]];
const ICON = 14;
const WIDTHS = { platform: 144, publishedAt: 190, accountId: 175, mediaType: 150, observedAt: 170 };

function layoutEntry(visible) {
  const state = {
    columnOrder: visible,
    columnVisibility: Object.fromEntries(ALL.map((id) => [id, visible.includes(id)])),
    columnSizing: {},
    columnPinning: { start: [], end: [] },
  };
  const record = { version: 2, viewId: null, viewName: null, savedAt: "2026-01-01T00:00:00.000Z", state };
  return { key: "vaultnest:column-layout:v1:all", value: JSON.stringify(record) };
}

describe("the archive grid's column headers in Chromium", () => {
  const session = servedInChromium(DIST);

  for (const locale of ["en", "ko", "ja"])
    test(`in ${locale}, every header's title is shown whole inside its header at 1280 px`, async () => {
      const faults = [];
      for (const [pass, visible] of PASSES.entries()) {
        const { archive, core } = createArchiveApp({
          size: 30,
          preferences: { locale },
          core: { presentation: { initialized: true, entries: [layoutEntry(visible)] } },
        });
        core.setSidecar("archive.search", async (payload, context) => {
          const reply = await archive.operations["archive.search"](payload, context);
          return { ...reply, items: reply.items.map((item) => ({ ...item, metrics: [...item.metrics, ...EXTRA] })) };
        });
        const { page, violations, errors } = await openPage(session.browser.context, core);
        await page.setViewportSize({ width: 1280, height: 800 });
        await page.goto(`${session.server.origin}/#/archive`);
        await page.locator("[data-grid-row]").first().waitFor();
        const headers = page.locator("[role=columnheader][data-column-id]:not([data-column-id='__select'])");
        await page.waitForFunction(
          (count) => document.querySelectorAll("[role=columnheader][data-column-id]").length === count,
          visible.length + 1,
        );
        if (pass === 0) await page.screenshot({ path: `${RESULTS}/archive-headers-${locale}.png` });

        const measured = await headers.evaluateAll((all) =>
          all.map((header) => {
            const title = header.querySelector("button > span");
            const box = header.getBoundingClientRect();
            const shown = title.getBoundingClientRect();
            const lineHeight = Number.parseFloat(getComputedStyle(title).lineHeight);
            return {
              id: header.dataset.columnId,
              text: title.textContent,
              width: box.width,
              // Laid out beyond what is shown (cut by the clamp or the box) in either direction.
              cut: title.scrollHeight > title.clientHeight + 1 || title.scrollWidth > title.clientWidth,
              inside:
                shown.left >= box.left &&
                shown.right <= box.right &&
                shown.top >= box.top &&
                shown.bottom <= box.bottom,
              lines: Math.round(title.clientHeight / lineHeight),
              icon: header.querySelector("button > svg").getBoundingClientRect().width,
            };
          }),
        );
        assert.deepEqual(
          measured.map((header) => header.id),
          visible,
        );
        for (const header of measured) {
          const clamped = header.id === TOO_LONG;
          if (header.cut !== clamped || !header.inside || header.lines > 2 || header.icon !== ICON)
            faults.push(`${locale} ${header.id} "${header.text}": ${JSON.stringify(header)}`);
          // The header's text never widens its column.
          const width = WIDTHS[header.id] ?? (header.id.startsWith("metric.") ? 120 : undefined);
          if (width !== undefined) assert.equal(header.width, width, `${header.id} keeps its width`);
        }
        assert.deepEqual(violations, []);
        assert.deepEqual(errors, []);
        await page.close();
      }
      assert.deepEqual(faults, []);
    });
});
