// Korean and Japanese text on screen is drawn with real glyphs, not the
// missing-glyph boxes a machine without a CJK font shows. A label's width is
// compared with that of a string of the same length of a private-use code
// point no font draws (spaces kept), set in the label's own font: boxes are
// all alike, so without a font for the script both widths are the same.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { createMockCore, DEFAULT_PREFERENCES } from "../mock-core/mock-core.js";
import { DIST, openPage, servedInChromium } from "./browser.mjs";

/** In the page: the widths of the element's text and of as many missing-glyph boxes, in its own font. */
function measureAgainstBoxes(selector) {
  const element = document.querySelector(selector);
  const text = element.textContent.trim();
  const style = getComputedStyle(element);
  const measure = (content) => {
    const probe = document.createElement("span");
    for (const property of ["fontFamily", "fontSize", "fontWeight", "fontStyle", "letterSpacing"]) {
      probe.style[property] = style[property];
    }
    probe.style.whiteSpace = "pre";
    probe.style.position = "absolute";
    probe.textContent = content;
    element.parentElement.append(probe);
    const width = probe.getBoundingClientRect().width;
    probe.remove();
    return width;
  };
  // Spaces stay spaces: only the characters that need a glyph become boxes.
  return { text, width: measure(text), boxes: measure(text.replace(/\S/gu, "\uE000")) };
}

// Each language with a pattern of its own script the title must hold.
const cases = [
  { locale: "ko", script: /[\uAC00-\uD7A3]/u },
  { locale: "ja", script: /[\u3040-\u30FF\u4E00-\u9FFF]/u },
];

describe("Korean and Japanese glyphs in Chromium", () => {
  const session = servedInChromium(DIST);

  for (const { locale, script } of cases) {
    test(`the settings title in ${locale} is drawn with real glyphs`, async () => {
      const core = createMockCore({
        presentation: { initialized: true, entries: [] },
        agreementAccepted: true,
        preferences: { ...DEFAULT_PREFERENCES, locale },
      });
      const { page, errors } = await openPage(session.browser.context, core);
      await page.goto(`${session.server.origin}/#/settings`);
      await page.locator("#display-settings-title").waitFor();
      await page.evaluate(() => document.fonts.ready);
      const measured = await page.evaluate(measureAgainstBoxes, "#display-settings-title");
      assert.match(measured.text, script);
      assert.ok(measured.width > 0, JSON.stringify(measured));
      assert.notEqual(Math.round(measured.width * 10), Math.round(measured.boxes * 10), JSON.stringify(measured));
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});
