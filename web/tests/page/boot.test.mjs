import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { bundledContext, createMockCore } from "../mock-core/mock-core.js";
import { DIST, openPage, RESULTS, servedInChromium, until } from "./browser.mjs";

const stored = (entries) => ({
  initialized: true,
  entries: Object.entries(entries).map(([key, value]) => ({ key, value })),
});

// Checks of the harness itself: a page that breaks the policy must be caught.
const INLINE_SCRIPT_PAGE = "<!doctype html><title>x</title><script>document.title = 'ran'</script>";

describe("built interface in Chromium", () => {
  const session = servedInChromium(DIST, { "/harness-inline-script": INLINE_SCRIPT_PAGE });

  test("the harness reports a policy violation", async () => {
    const { page, violations } = await openPage(session.browser.context, null);
    await page.goto(`${session.server.origin}/harness-inline-script`);
    assert.equal(await page.title(), "x");
    await page.waitForFunction(() => true);
    assert.ok(violations.length > 0, "an inline script must be refused and reported");
    await page.close();
  });

  test("the start-up placeholder paints in the default theme before any script runs", async () => {
    const { page, violations } = await openPage(session.browser.context, null);
    const cdp = await session.browser.context.newCDPSession(page);
    await cdp.send("Emulation.setScriptExecutionDisabled", { value: true });
    await page.goto(`${session.server.origin}/`);
    const placeholder = page.getByRole("status", { name: "Zadodad" });
    assert.equal(await placeholder.textContent(), "Zadodad");
    const shown = await placeholder.evaluate((element) => {
      const image = element.querySelector("img");
      const style = getComputedStyle(element);
      return {
        loaded: image.complete && image.naturalWidth === 32,
        display: style.display,
        background: style.backgroundColor,
      };
    });
    assert.equal(shown.loaded, true);
    assert.equal(shown.display, "flex");
    assert.notEqual(shown.background, "rgba(0, 0, 0, 0)");
    assert.deepEqual(violations, []);
    await page.close();
  });

  test("an ordinary browser mounts the application without calling the core", async () => {
    const { page, violations, errors } = await openPage(session.browser.context, null);
    await page.goto(`${session.server.origin}/`);
    await page.locator('[data-slot="app-root"]').waitFor();
    assert.equal(await page.locator('[data-slot="frontend-startup"]').count(), 0);
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("first start in the window seeds the core, mounts and reports ready once", async () => {
    const core = createMockCore({ presentation: null });
    const { page, violations, errors } = await openPage(session.browser.context, core);
    await page.addInitScript(() => {
      if (!sessionStorage.getItem("seeded")) {
        sessionStorage.setItem("seeded", "1");
        localStorage.setItem("vaultnest:locale", "ja");
        localStorage.setItem("vaultnest:color-theme", "indigo");
        localStorage.setItem("unrelated", "kept");
      }
    });
    await page.goto(`${session.server.origin}/index.html`);
    await page.locator('[data-slot="app-root"]').waitFor();
    await until(() => core.callsOf("frontend_ready").length > 0);
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    const BOOT = new Set([
      "read_frontend_presentation",
      "write_frontend_presentation",
      "prepare_frontend",
      "frontend_ready",
    ]);
    assert.deepEqual(
      // The boot's own calls; the application writes presentation entries of its own afterwards.
      core.calls
        .map((c) => c.cmd)
        .filter((c) => BOOT.has(c))
        .slice(0, 5),
      [
        "read_frontend_presentation",
        "write_frontend_presentation",
        "read_frontend_presentation",
        "prepare_frontend",
        "frontend_ready",
      ],
    );
    assert.equal(core.state.presentation.get("vaultnest:color-theme"), "indigo");
    assert.equal(await page.getAttribute("html", "data-color-theme"), "indigo");
    // The first preferences file is written from what the page already knew.
    await until(() => core.state.preferences !== null);
    assert.equal(core.state.preferences.locale, "ja");
    assert.equal(core.state.preferences.colorTheme, "indigo");
    await page.locator('[data-section="archive"]').waitFor();
    assert.equal(await page.locator('[data-slot="app-root"]').getAttribute("lang"), "ja");
    assert.equal(await page.evaluate(() => localStorage.getItem("unrelated")), "kept");
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a move to a remote release leaves the start-up placeholder in place", async () => {
    const core = createMockCore({ presentation: stored({}), prepareReply: bundledContext({ mode: "remote" }) });
    const { page, violations } = await openPage(session.browser.context, core);
    await page.goto(`${session.server.origin}/`);
    await until(() => core.callsOf("prepare_frontend").length === 1);
    // The reply went out before this round trip, so the boot has finished with it.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    assert.equal(await page.locator('[data-slot="frontend-startup"][role="status"]').count(), 1);
    assert.equal(await page.locator('[data-slot="app-root"]').count(), 0);
    assert.deepEqual(violations, []);
    await page.close();
  });

  for (const colorTheme of ["paper", "teal"]) {
    for (const theme of ["light", "dark"]) {
      test(`colour theme ${colorTheme} in ${theme}`, async () => {
        const core = createMockCore({
          presentation: stored({ "vaultnest:theme": theme, "vaultnest:color-theme": colorTheme }),
          prepareReply: bundledContext(),
        });
        const { page, violations, errors } = await openPage(session.browser.context, core, {
          colorScheme: theme === "dark" ? "light" : "dark",
        });
        await page.goto(`${session.server.origin}/`);
        await page.locator('[data-slot="app-root"]').waitFor();
        const applied = await page.evaluate(() => ({
          theme: document.documentElement.dataset.theme,
          colorTheme: document.documentElement.dataset.colorTheme,
          dark: document.documentElement.classList.contains("dark"),
          scheme: getComputedStyle(document.documentElement).colorScheme,
          background: getComputedStyle(document.querySelector('[data-slot="app-root"]')).backgroundColor,
        }));
        assert.deepEqual(
          { theme: applied.theme, colorTheme: applied.colorTheme, dark: applied.dark, scheme: applied.scheme },
          { theme, colorTheme, dark: theme === "dark", scheme: theme },
        );
        await page.screenshot({ path: `${RESULTS}/theme-${colorTheme}-${theme}.png` });
        assert.deepEqual(violations, []);
        assert.deepEqual(errors, []);
        await page.close();
      });
    }
  }

  test("the four theme screenshots differ in their background", async () => {
    const core = createMockCore({ presentation: stored({}), prepareReply: bundledContext() });
    const { page } = await openPage(session.browser.context, core);
    await page.goto(`${session.server.origin}/`);
    await page.locator('[data-slot="app-root"]').waitFor();
    const backgrounds = await page.evaluate(() => {
      const out = [];
      for (const colorTheme of ["paper", "teal"]) {
        for (const theme of ["light", "dark"]) {
          const probe = document.createElement("div");
          probe.dataset.colorTheme = colorTheme;
          probe.dataset.theme = theme;
          probe.style.background = "var(--background)";
          document.body.append(probe);
          out.push(getComputedStyle(probe).backgroundColor);
          probe.remove();
        }
      }
      return out;
    });
    assert.equal(new Set(backgrounds).size, 4, backgrounds.join(" | "));
    await page.close();
  });
});
