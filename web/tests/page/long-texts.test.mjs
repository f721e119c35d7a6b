// Long words and addresses wrap inside their boxes, in Chromium over the mock
// core, where the window's own engine cannot reach without a provider: the
// discovery section's results (a long author name, a text that is one word and
// one holding a long address) at 1280 and 700 px, and the CSV preview's row
// issues naming a file of a long name. The post detail, cards, folders,
// accounts and bookmarks are measured the same way in the real window by
// tests/e2e/text_test.py.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { createArchiveApp } from "../mock-core/archive-app.js";
import { createFakeBookmarks } from "../mock-core/fake-bookmarks.js";
import { accountSummary, bundledContext, createMockCore, DEFAULT_PREFERENCES } from "../mock-core/mock-core.js";
import { createFakeArchive } from "../mock-core/fake-archive.js";
import { DIST, openPage, RESULTS, servedInChromium } from "./browser.mjs";

const word = (seed, length) => seed.repeat(Math.ceil(length / seed.length)).slice(0, length);
const AUTHOR = word("someoneelsewrote", 64);
const WORD = word("Discoveredmorningword", 600);
const ADDRESS = `https://example.org/${word("gardenjournalentry", 180)}`;
const FILE = `${word("exportofmyarchive", 160)}.csv`;

/**
 * How each text under `root` holding `marker` sits: its lines, and how far its characters, its element and
 * every box from it up to the root reach past the root's or their own edges. A text its element cuts with
 * an ellipsis by design counts by its element alone.
 */
function layout(root, marker) {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const edge = root.getBoundingClientRect();
  const found = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.data.includes(marker)) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const element = node.parentElement.getBoundingClientRect();
    const cut = getComputedStyle(node.parentElement).textOverflow === "ellipsis";
    const text = cut ? element : range.getBoundingClientRect();
    const past = [];
    for (let box = cut ? node.parentElement.parentElement : node.parentElement; box; box = box.parentElement) {
      if (box.scrollWidth > box.clientWidth + 1 && (box === root || getComputedStyle(box).overflowX !== "visible"))
        past.push(`${box.tagName} ${box.scrollWidth - box.clientWidth}`);
      if (box === root) break;
    }
    found.push({
      cut,
      lines: new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size,
      pastRoot: Math.round(Math.max(text.right, element.right) - edge.right),
      pastElement: Math.round(text.right - element.right),
      past,
    });
  }
  return found;
}

async function assertWithin(page, root, marker, lines) {
  const found = await page.locator(root).first().evaluate(layout, marker.slice(0, 24));
  const seen = `${root} ${marker.slice(0, 24)}: ${JSON.stringify(found)}`;
  assert.ok(found.length > 0, seen);
  for (const text of found) {
    assert.ok(text.pastRoot <= 1 && text.pastElement <= 1, seen);
    assert.deepEqual(text.past, [], seen);
    if (!text.cut) assert.ok(text.lines >= lines, seen);
  }
}

const pageStill = (page) =>
  page.evaluate(() => document.scrollingElement.scrollWidth - document.scrollingElement.clientWidth);

describe("long texts in Chromium", () => {
  const session = servedInChromium(DIST);

  test("discovery: a long author, a text of one word and one with a long address wrap in their results", async () => {
    const searching = accountSummary("amy", { permissions: ["threads_basic", "threads_keyword_search"] });
    const core = createMockCore({
      presentation: { initialized: true, entries: [] },
      prepareReply: bundledContext(),
      agreementAccepted: true,
      preferences: DEFAULT_PREFERENCES,
      appState: { accounts: [searching], syncJobs: [] },
      sidecar: { ...createFakeArchive({ size: 0 }).operations, ...createFakeBookmarks().operations },
    });
    const result = (n, text) => ({
      id: `p${n}`,
      platform: "threads",
      profileId: `threads:${AUTHOR}`,
      text,
      publishedAt: "2026-03-01T09:30:00Z",
      permalink: `https://www.threads.net/@${AUTHOR}/post/${n}`,
    });
    core.setSidecar("social.search_keywords", () => [
      result(1, WORD),
      result(2, `All of it written down at ${ADDRESS} for later.`),
    ]);
    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(`${session.server.origin}/#/discovery`);
    const card = page.locator("[data-slot=discovery]");
    await card.getByRole("textbox", { name: "Keyword" }).fill("morning");
    await card.getByRole("button", { name: "Search public posts" }).click();
    await card.getByText("2 posts").waitFor();
    for (const width of [1280, 700]) {
      await page.setViewportSize({ width, height: 900 });
      const results = "li[data-slot=discovery-result]";
      await assertWithin(page, results, AUTHOR, 1);
      await assertWithin(page, results, WORD, 3);
      await assertWithin(page, `${results} >> nth=1`, ADDRESS, 3);
      assert.ok((await pageStill(page)) <= 1, `the page scrolls sideways at ${width} px`);
      await page.screenshot({ path: `${RESULTS}/long-texts-discovery-${width}.png`, fullPage: true });
    }
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the CSV preview: a row issue naming a file of a long name wraps in the popover", async () => {
    const { core } = createArchiveApp({ size: 3 });
    core.answerDialogs(`/d/${FILE}`).setSidecar("csv.preview_import", () => ({
      importId: "imp-1",
      validRows: 2,
      skippedRows: 1,
      inserted: 2,
      updated: 0,
      unchanged: 0,
      files: [{ fileName: FILE }, { fileName: "second.csv" }],
      issues: [{ fileName: FILE, row: 4, errorKey: "csv.issue.date" }],
    }));
    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(`${session.server.origin}/#/archive`);
    await page.locator("[data-grid-row]").first().waitFor();
    await page.getByRole("button", { name: "CSV backup" }).click();
    await page.getByRole("button", { name: "Preview a CSV" }).click();
    const issues = page.locator("[data-slot=csv-issues]");
    await issues.waitFor();
    await assertWithin(page, "[data-slot=csv-transfer]", FILE, 3);
    await page.screenshot({ path: `${RESULTS}/long-texts-csv-issues.png` });
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
