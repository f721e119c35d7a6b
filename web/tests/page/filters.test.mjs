// The archive's filter builder (tests/gallery/filters.html) in Chromium under
// the core's content-security policy, driven by the keyboard alone: typed query
// text becomes chips, a condition added through the form shows in the query
// text, and Apply hands the filter over.
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { openPage, RESULTS, servedInChromium } from "./browser.mjs";

const GALLERY = fileURLToPath(new URL("../gallery/dist", import.meta.url));
const APP_ASSETS = fileURLToPath(new URL("../../dist/assets", import.meta.url));

/** Presses Tab until the focused element is the one described, and fails after `limit` presses. */
async function tabTo(page, describe, limit = 60) {
  for (let step = 0; step < limit; step += 1) {
    await page.keyboard.press("Tab");
    const here = await page.evaluate(() => {
      const element = document.activeElement;
      if (!element) return "";
      const label = element.getAttribute("aria-label") ?? "";
      return `${element.tagName.toLowerCase()}|${label}|${element.textContent?.trim() ?? ""}`;
    });
    if (describe(here)) return;
  }
  assert.fail("the element was not reached by Tab");
}

const named = (tag, name) => (here) => {
  const [elementTag, label, text] = here.split("|");
  return elementTag === tag && (label === name || (label === "" && text === name));
};

const appliedFilter = async (page) => JSON.parse((await page.locator("[data-applied]").textContent()) ?? "null");

describe("filter builder in Chromium", () => {
  const session = servedInChromium(GALLERY);

  test("query text, chips, a metric range through the form and Apply, by keyboard alone", async () => {
    const { page, violations, errors } = await openPage(session.browser.context, null);
    await page.setViewportSize({ width: 1100, height: 900 });
    await page.goto(`${session.server.origin}/filters.html`);
    await page.locator("[data-kuery-builder]").waitFor();

    // The query input sits in the collapsed "Filter query" block.
    await tabTo(page, named("summary", "Filter query"));
    await page.keyboard.press("Enter");
    await tabTo(page, named("input", "Filter query"));
    await page.keyboard.type("text:coffee platform:threads,instagram");
    const chips = page.locator("[data-kuery-chip]");
    // The text is read as it is typed: on a loaded machine two chips may show
    // while the last word is still half typed ("instagr"), so wait for the whole.
    await page.waitForFunction(() => {
      const shown = document.querySelectorAll("[data-kuery-chip]");
      return shown.length === 2 && /Platform.*is any of.*Threads, Instagram/.test(shown[1].textContent);
    });
    assert.equal(await chips.count(), 2);
    assert.match(await chips.nth(1).textContent(), /Platform.*is any of.*Threads, Instagram/);

    // A metric range through the add form.
    await tabTo(page, named("select", "Field"));
    await page.keyboard.type("Likes");
    await tabTo(page, named("select", "Operator"));
    await page.keyboard.type("is b");
    assert.equal(await page.getByRole("combobox", { name: "Operator" }).inputValue(), "between");
    await tabTo(page, named("input", "Value From"));
    await page.keyboard.type("10");
    await tabTo(page, named("input", "Value To"));
    await page.keyboard.type("20");
    await tabTo(page, named("button", "Add filter"));
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelectorAll("[data-kuery-chip]").length === 3);
    const query = page.getByRole("textbox", { name: "Filter query" });
    const text = await query.inputValue();
    assert.match(text, /^text:coffee platform:threads,instagram metric\.likes:/);
    assert.match(text, /10/);
    assert.match(text, /20/);
    assert.equal(await page.getByRole("status").first().textContent(), "Unapplied changes");

    await tabTo(page, named("button", "Apply filters"));
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelector("[data-applied]")?.textContent !== "null");
    const applied = await appliedFilter(page);
    assert.equal(applied.kind, "group");
    assert.deepEqual(
      applied.children.map((rule) => [rule.field, rule.operator, rule.value]),
      [
        ["text", "eq", "coffee"],
        ["platform", "in", ["threads", "instagram"]],
        ["metric.likes", "between", [10, 20]],
      ],
    );
    assert.equal(await page.getByRole("button", { name: "Apply filters" }).isDisabled(), true);

    await page.screenshot({ path: `${RESULTS}/filters-light.png`, fullPage: true });
    assert.deepEqual(errors, []);
    assert.deepEqual(violations, []);
    await page.close();
  });

  // The field once showed "15" after 1.05 was typed: each keystroke's number was written back over the text.
  test("a number typed into the add form keeps what is typed, and -0 is added as zero", async () => {
    const { page, violations, errors } = await openPage(session.browser.context, null);
    await page.setViewportSize({ width: 1100, height: 900 });
    await page.goto(`${session.server.origin}/filters.html`);
    await page.locator("[data-kuery-builder]").waitFor();
    await page.getByRole("combobox", { name: "Field" }).selectOption({ label: "Likes" });
    const value = page.getByRole("spinbutton", { name: "Value" });
    for (const typed of ["1.05", "-0.5", "-0", "2.50", "10"]) {
      await value.fill("");
      await value.pressSequentially(typed);
      assert.equal(await value.inputValue(), typed);
    }
    await page.getByRole("combobox", { name: "Operator" }).selectOption("between");
    const from = page.getByRole("spinbutton", { name: "Value From" });
    const to = page.getByRole("spinbutton", { name: "Value To" });
    await from.pressSequentially("-0");
    await to.pressSequentially("1.05");
    assert.deepEqual([await from.inputValue(), await to.inputValue()], ["-0", "1.05"]);
    await page.getByRole("button", { name: "Add filter" }).click();
    await page.getByText("Filter query", { exact: true }).click();
    assert.match(await page.getByRole("textbox", { name: "Filter query" }).inputValue(), /metric\.likes:0\.\.1\.05$/);
    await page.getByRole("button", { name: "Apply filters" }).click();
    await page.waitForFunction(() => document.querySelector("[data-applied]")?.textContent !== "null");
    const applied = await appliedFilter(page);
    const rule = applied.kind === "rule" ? applied : applied.children.at(-1);
    assert.deepEqual([rule.field, rule.operator, rule.value], ["metric.likes", "between", [0, 1.05]]);
    assert.deepEqual(errors, []);
    assert.deepEqual(violations, []);
    await page.close();
  });

  test("an applied filter in dark, its chips and its query text", async () => {
    const { page, violations, errors } = await openPage(session.browser.context, null, { colorScheme: "dark" });
    await page.setViewportSize({ width: 1100, height: 900 });
    await page.goto(`${session.server.origin}/filters.html?theme=dark&preset=1`);
    await page.locator("[data-kuery-chip]").nth(2).waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dark")), true);
    await page.getByText("Filter query", { exact: true }).click();
    assert.match(
      await page.getByRole("textbox", { name: "Filter query" }).inputValue(),
      /^text:coffee platform:threads,instagram metric\.likes:/,
    );
    await page.screenshot({ path: `${RESULTS}/filters-dark.png`, fullPage: true });
    assert.deepEqual(errors, []);
    assert.deepEqual(violations, []);
    await page.close();
  });

  test("the application's build does not carry the harness page", async () => {
    for (const file of await readdir(APP_ASSETS)) {
      if (!file.endsWith(".js")) continue;
      assert.doesNotMatch(await readFile(`${APP_ASSETS}/${file}`, "utf8"), /data-filters-harness/, file);
    }
  });
});
