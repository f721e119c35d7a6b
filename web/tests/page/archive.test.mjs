// The archive's results, selection and bulk update bar (tests/gallery/archive.html)
// in Chromium over the mock core's fake archive of 100,000 posts, at a wide and
// a narrow window: scrolling through 3,000 posts keeps few row (or card)
// elements in the page and asks for each page once; select all then untick
// one shows the count pill; two posts move to a folder through preview and
// apply; screenshots in light and dark; no content-security-policy violation.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { createFakeArchive } from "../mock-core/fake-archive.js";
import { createMockCore } from "../mock-core/mock-core.js";
import { openPage, RESULTS, servedInChromium } from "./browser.mjs";

const GALLERY = fileURLToPath(new URL("../gallery/dist", import.meta.url));

function setUp() {
  const archive = createFakeArchive({ size: 100_000 });
  const core = createMockCore({ presentation: { initialized: true, entries: [] }, sidecar: archive.operations });
  return { archive, core };
}

/**
 * Scrolls the page down at a steady step until `done` holds, counting the most elements matching `selector`.
 * After each step it waits for the page to move on (the scroll went down, more rows arrived to scroll into, or
 * `done` holds) rather than for a fixed time, so that a busy machine only makes it slower.
 */
async function scrollCounting(page, selector, done) {
  let most = 0;
  for (let step = 0; step < 2000; step += 1) {
    most = Math.max(most, await page.locator(selector).count());
    if (await page.evaluate(done)) return most;
    const before = await page.evaluate(() => [window.scrollY, document.documentElement.scrollHeight]);
    await page.mouse.wheel(0, 1200);
    const moved = page.waitForFunction(
      ([y, height]) => window.scrollY > y || document.documentElement.scrollHeight > height,
      before,
    );
    const finished = page.waitForFunction(done);
    await Promise.race([moved, finished]);
    // The other wait ends with the page at the latest; its outcome is not needed.
    moved.catch(() => {});
    finished.catch(() => {});
  }
  assert.fail("the scroll did not reach its end");
}

function assertPagesOnce(archive, lastPage) {
  const pages = archive.searches.map((search) => search.page);
  const max = Math.max(...pages);
  assert.deepEqual(
    pages,
    Array.from({ length: max }, (_, i) => i + 1),
    `each page asked once, in order`,
  );
  assert.ok(max >= lastPage, `pages up to ${lastPage} were asked, got ${max}`);
}

describe("archive results in Chromium", () => {
  const session = servedInChromium(GALLERY, {}, { thumbnails: true });

  test("wide: 3,000 rows scrolled with few rows in the page, select all and untick one, two posts moved", async () => {
    const { archive, core } = setUp();
    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(`${session.server.origin}/archive.html`);
    await page.locator('[data-grid-row][data-row-key="post-000000"]').waitFor();
    assert.match(await page.locator("[data-archive-count-line]").textContent(), /100,000 posts/);
    // The thumbnails in view come from the local stand-in and are drawn, none broken.
    const widths = await page
      .waitForFunction(() => {
        const images = [...document.querySelectorAll("[data-grid-row] img")].filter(
          (img) => img.getBoundingClientRect().top < window.innerHeight,
        );
        return images.length > 0 && images.every((img) => img.complete) && images.map((img) => img.naturalWidth);
      })
      .then((handle) => handle.jsonValue());
    assert.ok(
      widths.every((width) => width > 0),
      `thumbnails in view drawn: ${widths}`,
    );
    await page.screenshot({ path: `${RESULTS}/archive-wide-light.png` });

    const most = await scrollCounting(
      page,
      "[data-grid-row]",
      () => document.querySelector('[data-grid-row][data-row-key="post-002999"]') !== null,
    );
    assert.ok(most > 5 && most < 40, `rows in the page stay bounded, the most was ${most}`);
    assertPagesOnce(archive, 30);

    // Select all matching through the grid's base menu, then untick one row.
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.getByRole("button", { name: "Choose what to select" }).click();
    await page.getByRole("menuitem", { name: /All matching rows/ }).click();
    const pill = page.locator("[data-bulk-pill]");
    assert.equal((await pill.textContent()).trim(), "100,000 selected");
    await page.locator('[data-grid-row][data-row-key="post-000001"]').getByRole("checkbox").click();
    await page.waitForFunction(() => document.querySelector("[data-bulk-pill]")?.textContent?.includes("excluded"));
    assert.equal((await pill.textContent()).trim(), "99,999 selected, 1 excluded");

    // Clear, then pick two posts and move them to "Travel".
    await page.getByRole("button", { name: "Clear selection" }).click();
    await page.getByText("Selection cleared").waitFor();
    for (const key of ["post-000001", "post-000002"])
      await page.locator(`[data-grid-row][data-row-key="${key}"]`).getByRole("checkbox").click();
    assert.equal((await pill.textContent()).trim(), "2 selected");
    await page.getByRole("button", { name: "Move to folder" }).click();
    await page.getByRole("combobox", { name: "Move selected posts to" }).selectOption({ label: "Travel" });
    await page.getByRole("button", { name: "Preview changes" }).click();
    await page.getByText("2 posts matched. 2 will change; 0 are already up to date.").first().waitFor();
    await page.getByRole("button", { name: "Review and apply" }).click();
    const dialog = page.getByRole("dialog", { name: "Apply this update?" });
    await dialog.getByRole("button", { name: "Apply to 2 posts" }).click();
    await page.getByText("Updated 2 posts.").waitFor();
    await page.waitForFunction(
      () =>
        document.querySelector('[data-grid-row][data-row-key="post-000002"]')?.textContent?.includes("Travel") ?? false,
    );
    assert.equal(await page.locator("[data-bulk-pill]").count(), 0);

    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("narrow: 3,000 cards scrolled with few cards in the page, each page asked once", async () => {
    const { archive, core } = setUp();
    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.setViewportSize({ width: 390, height: 844 });
    await page.goto(`${session.server.origin}/archive.html`);
    await page.locator('[data-post-card="post-000000"]').waitFor();
    await page.screenshot({ path: `${RESULTS}/archive-narrow-light.png` });
    const most = await scrollCounting(
      page,
      "[data-archive-card]",
      () => document.querySelector('[data-post-card="post-002999"]') !== null,
    );
    assert.ok(most > 3 && most < 30, `cards in the page stay bounded, the most was ${most}`);
    assertPagesOnce(archive, 30);

    await page.evaluate(() => window.scrollTo(0, 0));
    await page.getByRole("checkbox", { name: "Select all matching posts" }).click();
    await page.locator('[data-post-card="post-000000"]').getByRole("checkbox").click();
    await page.waitForFunction(() => document.querySelector("[data-bulk-pill]")?.textContent?.includes("excluded"));
    assert.equal((await page.locator("[data-bulk-pill]").textContent()).trim(), "99,999 selected, 1 excluded");
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("dark at both widths", async () => {
    for (const [name, width, height, selector] of [
      ["wide", 1440, 900, '[data-grid-row][data-row-key="post-000000"]'],
      ["narrow", 390, 844, '[data-post-card="post-000000"]'],
    ]) {
      const { core } = setUp();
      const { page, violations, errors } = await openPage(session.browser.context, core, { colorScheme: "dark" });
      await page.setViewportSize({ width, height });
      await page.goto(`${session.server.origin}/archive.html?theme=dark`);
      await page.locator(selector).waitFor();
      await page.screenshot({ path: `${RESULTS}/archive-${name}-dark.png` });
      assert.deepEqual(violations, []);
      assert.deepEqual(errors, []);
      await page.close();
    }
  });
});
