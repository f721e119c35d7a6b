// The media types of data/media-types.json in the built interface, in Chromium
// over the mock core's fake archive (which stores posts of every type): every type is a filter the builder takes, its posts read its label in
// the list, and a repost reads the same words in the calendar as in the list.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { describe, test } from "node:test";
import { createArchiveApp } from "../mock-core/archive-app.js";
import { DIST, openPage, servedInChromium } from "./browser.mjs";

const readJson = async (path) => JSON.parse(await readFile(new URL(path, import.meta.url), "utf8"));
const { mediaTypes: MEDIA_TYPES } = await readJson("../../../data/media-types.json");
const ENGLISH = await readJson("../../src/i18n/main/en.json");
const SIZE = 60;

const setUp = () => createArchiveApp({ size: SIZE });

const countLine = (page) => page.locator("[data-archive-count-line]");

describe("media types in Chromium", () => {
  const session = servedInChromium(DIST);

  test("every stored media type is a filter option whose posts read its label", async () => {
    const { archive, core } = setUp();
    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(`${session.server.origin}/#/archive`);
    await page.locator("[data-grid-row]").first().waitFor();

    const builder = page.getByRole("dialog", { name: "Filters" });
    for (const { value, label, providerTypes } of MEDIA_TYPES) {
      // The builder takes the type as an option of the media-type field, labelled as the list labels it.
      await page.getByRole("button", { name: /^Filters/ }).click();
      await builder.getByText("Filter query", { exact: true }).click();
      await builder.getByRole("textbox", { name: "Filter query" }).fill(`mediaType:${value}`);
      const chip = builder.locator("[data-kuery-chip]");
      await chip.first().waitFor();
      assert.match(await chip.first().textContent(), new RegExp(`Media type.*${ENGLISH[label]}`));
      await builder.getByRole("button", { name: "Apply filters" }).click();
      await builder.waitFor({ state: "detached" });
      const stored = Array.from({ length: SIZE }, (_, i) => archive.postAt(i).mediaType);
      const count = stored.filter((type) => providerTypes.includes(type)).length;
      assert.ok(count > 0, value);
      await page.waitForFunction(
        ([n]) =>
          new RegExp(`(^|\\D)${n} posts?`).test(document.querySelector("[data-archive-count-line]")?.textContent ?? ""),
        [count],
      );
      assert.match(JSON.stringify(archive.searches.at(-1).filter), new RegExp(`"value":"${value}"`));
      const rows = page.locator("[data-grid-row]");
      await rows.first().waitFor();
      const texts = await rows.allTextContents();
      assert.ok(texts.length > 0, value);
      for (const text of texts) assert.ok(text.includes(ENGLISH[label]), `${value}: ${text}`);
      await page.getByRole("button", { name: "Clear filters" }).first().click();
      await countLine(page).getByText(`${SIZE} posts`).waitFor();
    }
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a repost reads the same words in the calendar as in the list", async () => {
    const { core } = setUp();
    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(`${session.server.origin}/?mode=calendar&calendarDate=2026-12-01&calendarDay=2026-12-01#/archive`);
    // The fifth post is a repost whose original is not known here.
    const item = page.locator('[data-item-id="post-000004"]');
    await item.waitFor();
    assert.match(await item.textContent(), /Reposted a post/);
    assert.doesNotMatch(await item.textContent(), /Untitled post/);
    // So does the day's list under the month.
    await page.locator('button[data-post-id="post-000004"]').getByText("Reposted a post").waitFor();
    await page.getByRole("button", { name: "List" }).click();
    await page.locator('[data-grid-row][data-row-key="post-000004"]').getByText("Reposted a post").first().waitFor();
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
