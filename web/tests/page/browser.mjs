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

/** Waits for a condition of the Node side (the mock core's records), checking every 10 ms a bounded number of times. */
export async function until(condition, attempts = 1000) {
  for (let i = 0; i < attempts; i += 1) {
    if (condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  assert.fail("condition not reached");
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
