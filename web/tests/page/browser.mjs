// Headless Chromium from the Debian package, driven by playwright-core. The
// page gets the shell's bridge the way the real window does: the page-side
// client runs as an injected script (outside the page's content-security
// policy), and its channel ends in a mock core living in this Node process.
import { mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { serveDist } from "./server.mjs";
import { serveThumbnails } from "./thumbnails.mjs";

const CLIENT = fileURLToPath(new URL("../../src/kits/bridge/native-client.js", import.meta.url));

/** Where page tests leave their screenshots. */
export const RESULTS = fileURLToPath(new URL("../../test-results", import.meta.url));

/** The built interface, and the built kit gallery. */
export const DIST = fileURLToPath(new URL("../../dist", import.meta.url));
export const GALLERY = fileURLToPath(new URL("../gallery/dist", import.meta.url));

/**
 * How long any one wait of a page test may last: Playwright's own waits and
 * `until`. A hang guard only: each wait ends when what it waits for happens.
 * Page tests run several Chromiums at once beside builds of the whole project,
 * where a single test has taken four minutes (load 60 on 8 cores) and waits of
 * over 10 s were seen; Playwright's default of 30 s is no wider a margin.
 */
export const WAIT_CEILING_MS = 120_000;

/** Waits for a condition of the Node side (the mock core's records), checking every 10 ms until the ceiling. */
export async function until(condition) {
  const deadline = Date.now() + WAIT_CEILING_MS;
  while (!condition()) {
    if (Date.now() > deadline) assert.fail("condition not reached");
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

export const CHROMIUM = process.env.ZADODAD_CHROMIUM ?? "/usr/bin/chromium";

/** Launches Chromium; `args` are switches added to the usual ones (e.g. those of serveThumbnails). */
export async function launchBrowser({ args = [] } = {}) {
  const profile = await mkdtemp(join(tmpdir(), "zadodad-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    chromiumSandbox: false,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      ...args,
    ],
    viewport: { width: 1000, height: 640 },
  });
  context.setDefaultTimeout(WAIT_CEILING_MS);
  return {
    context,
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

/**
 * Serves `root` (plus `routes`) and launches Chromium for the enclosing
 * describe block. The returned object's `server` and `browser` are set once the
 * block's set-up has run. With `thumbnails`, the posts' preview images come from
 * a local stand-in (./thumbnails.mjs), set as `thumbnails`, instead of the network.
 */
export function servedInChromium(root, routes, { thumbnails = false } = {}) {
  const session = { server: null, browser: null, thumbnails: null };
  before(async () => {
    await mkdir(RESULTS, { recursive: true });
    session.server = await serveDist(root, routes);
    if (thumbnails) session.thumbnails = await serveThumbnails();
    session.browser = await launchBrowser({ args: session.thumbnails?.browserArgs });
  });
  after(async () => {
    await session.browser?.close();
    await session.server?.close();
    await session.thumbnails?.close();
  });
  return session;
}

/**
 * Opens a page wired to `core` (or to no shell at all when core is null).
 * Collects content-security-policy violations and page errors.
 */
export async function openPage(context, core, { colorScheme = "light" } = {}) {
  const page = await context.newPage();
  await page.emulateMedia({ colorScheme });
  const violations = [];
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  page.on("console", (message) => {
    if (/Content.Security.Policy/i.test(message.text())) violations.push(message.text());
  });
  await page.exposeBinding("__zadodadReportViolation", (_source, text) => {
    violations.push(text);
  });
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (event) => {
      window.__zadodadReportViolation(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  if (core) {
    await page.exposeBinding("__zadodadMockChannel", (source, text) => core.serve(text, source.frame.url()));
    await page.addInitScript(() => {
      window.webkit = {
        messageHandlers: { zadodadInvoke: { postMessage: (text) => window.__zadodadMockChannel(text) } },
      };
    });
    // Called the way the shell calls it: with the window and a channel token.
    await page.addInitScript({ content: `(${await readFile(CLIENT, "utf8")}\n)(window, "page-test-token");` });
    core.setDispatcher((event, payloadText) =>
      page.evaluate(([e, p]) => window.__ZADODAD_BRIDGE__.dispatch(e, p), [event, payloadText]),
    );
  }
  return { page, violations, errors };
}
