// Headless Chromium from the Debian package, driven by playwright-core. The
// page gets the shell's bridge the way the real window does: the page-side
// client runs as an injected script (outside the page's content-security
// policy), and its channel ends in a mock core living in this Node process.
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const CLIENT = fileURLToPath(new URL("../../src/kits/bridge/native-client.js", import.meta.url));

export const CHROMIUM = process.env.ZADODAD_CHROMIUM ?? "/usr/bin/chromium";

export async function launchBrowser() {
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
    await page.exposeBinding("__zadodadMockChannel", (_source, text) => core.serve(text));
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
