import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { createMockCore } from "../mock-core/mock-core.js";
import { launchBrowser, openPage } from "./browser.mjs";
import { serveDist } from "./server.mjs";

const DIST = fileURLToPath(new URL("../../dist", import.meta.url));
const RESULTS = fileURLToPath(new URL("../../test-results", import.meta.url));

describe("built interface in Chromium", () => {
  let server;
  let browser;
  before(async () => {
    await mkdir(RESULTS, { recursive: true });
    server = await serveDist(DIST);
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  test("an ordinary browser mounts the application without calling the core", async () => {
    const { page, violations, errors } = await openPage(browser.context, null);
    await page.goto(`${server.origin}/`);
    await page.locator('[data-slot="app-root"]').waitFor();
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the application window boots against the core with no policy violation", async () => {
    const core = createMockCore({ presentation: { initialized: true, entries: [] } });
    const { page, violations, errors } = await openPage(browser.context, core);
    await page.goto(`${server.origin}/index.html`);
    await page.locator('[data-slot="app-root"]').waitFor();
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
