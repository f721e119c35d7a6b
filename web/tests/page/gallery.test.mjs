// The kit gallery (tests/gallery, built by vite.gallery.config.ts) in Chromium
// under the core's content-security policy: overlays stack as the layer
// manager says, and every component renders in both colour schemes.
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { openPage, RESULTS, servedInChromium } from "./browser.mjs";

const GALLERY = fileURLToPath(new URL("../gallery/dist", import.meta.url));
const APP_ASSETS = fileURLToPath(new URL("../../dist/assets", import.meta.url));

/** The element painted at the centre of `locator`, as seen by the page. */
function topmostAtCentre(locator) {
  return locator.evaluate((element) => {
    const box = element.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return hit !== null && (hit === element || element.contains(hit));
  });
}

function zIndexOf(locator) {
  return locator.evaluate((element) => {
    for (let node = element; node; node = node.parentElement) {
      const z = getComputedStyle(node).zIndex;
      if (z !== "auto") return Number(z);
    }
    return 0;
  });
}

describe("kit gallery in Chromium", () => {
  const session = servedInChromium(GALLERY);

  test("a select inside a modal dialog opens above it, and a notification shows above the modal", async () => {
    const { page, violations, errors } = await openPage(session.browser.context, null);
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(`${session.server.origin}/`);
    await page.getByRole("button", { name: "Open dialog" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.waitFor();
    const dialogZ = await zIndexOf(dialog);
    assert.ok(dialogZ >= 1060 && dialogZ < 2000, `dialog in the modal band, got ${dialogZ}`);

    await page.getByRole("combobox", { name: "Dialog select" }).click();
    const listbox = page.getByRole("listbox");
    await listbox.waitFor();
    const listZ = await zIndexOf(listbox);
    assert.ok(listZ > dialogZ && listZ < 2000, `select (${listZ}) above its dialog (${dialogZ}) in the modal band`);
    assert.equal(
      await topmostAtCentre(page.getByRole("option", { name: "Cherry" })),
      true,
      "the option is painted on top",
    );
    await page.getByRole("option", { name: "Cherry" }).click();
    await listbox.waitFor({ state: "detached" });
    assert.equal(await page.getByRole("combobox", { name: "Dialog select" }).textContent(), "Cherry");
    assert.equal(await dialog.isVisible(), true, "choosing an option leaves the dialog open");

    await page.getByRole("button", { name: "Show notification" }).click();
    const notice = page.getByText("Saved to the archive");
    await notice.waitFor();
    const noticeZ = await notice.evaluate((element) =>
      Number(getComputedStyle(element.closest("[data-sonner-toaster]")).zIndex),
    );
    assert.ok(noticeZ >= 2000, `notification in the toast layer, got ${noticeZ}`);
    // The notification slides in; once it has arrived it is what the page shows at its centre.
    await page.waitForFunction(() => {
      const element = [...document.querySelectorAll("[data-sonner-toast]")].find((n) =>
        n.textContent.includes("Saved to the archive"),
      );
      if (!element) return false;
      const box = element.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return hit !== null && element.contains(hit);
    });

    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    // The primitives give focus back in a task after the content goes.
    await page.waitForFunction(() => document.activeElement?.textContent === "Open dialog");
    assert.deepEqual(errors, []);
    assert.deepEqual(violations, []);
    await page.close();
  });

  test("the application's build does not carry the gallery", async () => {
    for (const file of await readdir(APP_ASSETS)) {
      if (!file.endsWith(".js")) continue;
      assert.doesNotMatch(await readFile(`${APP_ASSETS}/${file}`, "utf8"), /data-gallery-section|Kit gallery/, file);
    }
  });

  for (const theme of ["light", "dark"]) {
    test(`every component renders in ${theme}`, async () => {
      const { page, violations, errors } = await openPage(session.browser.context, null, { colorScheme: theme });
      await page.setViewportSize({ width: 1280, height: 900 });
      await page.goto(`${session.server.origin}/?theme=${theme}`);
      await page.locator("[data-gallery-section]").first().waitFor();
      const slots = await page.evaluate(
        () => new Set([...document.querySelectorAll("[data-slot]")].map((n) => n.getAttribute("data-slot"))).size,
      );
      assert.ok(slots > 40, `the gallery shows the kit's parts (${slots} kinds)`);
      const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      // The glass surface draws its edge light exactly when the browser offers WebGL.
      const light = await page.evaluate(() => ({
        webgl: document.createElement("canvas").getContext("webgl") !== null,
        drawn: document.querySelectorAll('canvas[data-slot="liquid-glass-light"]').length === 1,
      }));
      assert.equal(light.drawn, light.webgl);
      await page.screenshot({ path: `${RESULTS}/gallery-${theme}.png`, fullPage: true });
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dark")), theme === "dark");
      assert.notEqual(background, "rgba(0, 0, 0, 0)");
      assert.deepEqual(errors, []);
      assert.deepEqual(violations, []);
      await page.close();
    });
  }
});
