// What a start fetches: the archive's first screen with its rows, and none of
// the code of what that screen does not show until asked (the filter builder,
// the calendar, the post detail and its chart, the
// animation player's WebAssembly, the tour library, the other sections).
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { createArchiveApp } from "../mock-core/archive-app.js";
import { DIST, openPage, servedInChromium } from "./browser.mjs";

// Stems of the built files (the name before the content hash) that load on demand.
const ON_DEMAND = [
  "filter-builder",
  "calendar",
  "post-detail",
  "insight-chart",
  "dotlottie-player",
  "driver.js",
  "discovery",
  "bookmarks",
  "accounts",
  "settings-view",
];

const stemOf = (url) => /\/assets\/(.+)-[A-Za-z0-9_-]{8}\.[a-z]+$/.exec(new URL(url).pathname)?.[1] ?? null;

describe("the start-up's assets in Chromium", () => {
  const session = servedInChromium(DIST);

  test("the archive's first screen fetches only what it shows; a post opened fetches its detail then", async () => {
    const { core } = createArchiveApp({ size: 300 });
    const { page, violations, errors } = await openPage(session.browser.context, core);
    const fetched = [];
    page.on("request", (request) => {
      const stem = stemOf(request.url());
      if (stem !== null) fetched.push(stem);
    });
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(`${session.server.origin}/`);
    await page.locator("[data-grid-row]").first().waitFor();

    assert.ok(fetched.includes("sections"), `the workspace's chunk is fetched (${fetched.join(", ")})`);
    assert.deepEqual(
      fetched.filter((stem) => ON_DEMAND.includes(stem)),
      [],
    );

    await page.locator("[data-grid-row] button[data-post-id]").first().click();
    await page.locator('[data-slot="post-detail"]').waitFor();
    assert.ok(fetched.includes("post-detail"), "the detail's code is fetched when a post is opened");
    assert.deepEqual(errors, []);
    assert.deepEqual(violations, []);
  });
});
