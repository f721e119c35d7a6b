"""End to end: texts and focus indicators readable in the colour themes, in the
real window. Dark in the default colour theme, then light in mustard (a tinted
yellow page, where dimmed and coloured texts have the least room), each chosen
in the settings: on the settings, the archive with the date range picker open
(its dimmed days outside the month read among them) and the Disconnect dialog
of the accounts, every shown text that is not on a disabled control stands at
least 4.5:1 against what is painted under it; and
each field, select and button reached by the Tab key draws a focus indicator
at least 3:1 against what lies beside it.

    python3 tests/e2e/themes_test.py --app build/zadodad --source .
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_seed import write_many_posts  # noqa: E402
from session import ARCHIVE_DRAWN, BUTTON_NAMED, agreed_home, logged_driver, run_main  # noqa: E402
from webdriver import ELEMENT_KEY, ESCAPE, TAB, WAIT  # noqa: E402

APP = None
SOURCE = None

# Colours as the page paints them: a CSS colour laid on a 1 px canvas and read back, so that every form the
# engine gives (rgb(), oklch(), color()) reads alike. Shared by the two readings below.
PAINT = r"""
const canvas = document.createElement('canvas');
canvas.width = canvas.height = 1;
const context = canvas.getContext('2d', {willReadFrequently: true});
const rgba = (color) => {
  context.clearRect(0, 0, 1, 1);
  context.fillStyle = '#010203';
  context.fillStyle = color;
  context.fillRect(0, 0, 1, 1);
  return [...context.getImageData(0, 0, 1, 1).data];
};
const channel = (v) => { const c = v / 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
const ratio = (a, b) => { const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
                          return (x + 0.05) / (y + 0.05); };
const over = (top, under, opacity = 1) => {
  const a = (top[3] / 255) * opacity;
  return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a));
};
// What is painted under an element: the background colours of it and its ancestors, from the first opaque one
// inwards (white under a page without one); with the opacity of the chain, for what is drawn on it.
const behind = (element) => {
  const layers = [];
  let opacity = 1;
  for (let node = element; node; node = node.parentElement) {
    const style = getComputedStyle(node);
    opacity *= Number(style.opacity);
    const color = rgba(style.backgroundColor);
    if (color[3] > 0) layers.unshift(color);
    if (color[3] === 255) break;
  }
  return {color: layers.reduce((under, layer) => over(layer, under), [255, 255, 255]), opacity};
};
const rgb = (c) => 'rgb(' + c.map(Math.round).join(', ') + ')';
"""

# Every shown text of the scope (the element matched by arguments[0]) on a control that is not disabled: its text,
# its ratio against what is painted under it, the two colours, and whether it is inside an element matched by
# arguments[1] (when given).
TEXTS = PAINT + r"""
const scope = document.querySelector(arguments[0]);
const mark = arguments[1];
if (!scope) return null;
const seen = new Set();
const readings = [];
const walker = document.createTreeWalker(scope, NodeFilter.SHOW_TEXT);
while (walker.nextNode()) {
  const element = walker.currentNode.parentElement;
  if (!walker.currentNode.data.trim() || !element || seen.has(element)) continue;
  seen.add(element);
  if (element.closest('option, script, style, template, svg')) continue;
  if (element.closest(':disabled, [aria-disabled=true], [data-disabled], [data-inactive]')) continue;
  const box = element.getBoundingClientRect();
  const style = getComputedStyle(element);
  if (box.width <= 1 || box.height <= 1 || style.visibility !== 'visible') continue;
  const text = rgba(style.color);
  const under = behind(element);
  if (text[3] === 0 || under.opacity === 0) continue;
  const drawn = over(text, under.color, under.opacity);
  readings.push({text: element.textContent.trim().slice(0, 60), ratio: ratio(drawn, under.color),
                 color: style.color, under: rgb(under.color), marked: !!mark && !!element.closest(mark)});
}
return readings;
"""

# The focused element, null when it is not in the scope (matched by arguments[0]): its name and, when it is a field,
# a select or a button, its kind and its focus indicator's colour (the outermost ring of its box shadow, else its
# outline) against what lies beside it.
FOCUSED = PAINT + r"""
const element = document.activeElement;
if (!element || !document.querySelector(arguments[0]).contains(element)) return null;
const kind = element.matches('input:not([type=checkbox]):not([type=radio]), textarea') ? 'field'
  : element.matches('select, [role=combobox]') ? 'select'
  : element.matches('button, [role=button]') ? 'button' : null;
const name = (element.getAttribute('aria-label') || (element.labels && element.labels[0]?.textContent) ||
              element.textContent || element.getAttribute('placeholder') || element.tagName)
  .trim().replace(/\s+/g, ' ').slice(0, 60);
if (!kind) return {name, kind: null};
const style = getComputedStyle(element);
// Top-level parts of a list such as the box shadow: commas inside brackets do not split it.
const parts = (value) => { const out = []; let depth = 0, start = 0;
  for (let i = 0; i < value.length; i++) {
    if (value[i] === '(') depth++; else if (value[i] === ')') depth--;
    else if (value[i] === ',' && depth === 0) { out.push(value.slice(start, i)); start = i + 1; }
  }
  out.push(value.slice(start)); return out.map((p) => p.trim()).filter((p) => p && p !== 'none'); };
let ring = null;
for (const shadow of parts(style.boxShadow)) {
  if (/\binset\b/.test(shadow)) continue;
  const color = (shadow.match(/^[a-z-]+\([^)]*\)|^#\w+/) || shadow.match(/[a-z-]+\([^)]*\)$/) || [null])[0];
  const lengths = shadow.replace(color || '', '').trim().split(/\s+/).map(parseFloat);
  if (!color || lengths.length < 4 || lengths[0] || lengths[1] || lengths[2] || !(lengths[3] > 0)) continue;
  if (rgba(color)[3] === 0) continue;
  if (!ring || lengths[3] > ring.spread) ring = {color, spread: lengths[3]};
}
let indicator = ring ? ring.color : null;
if (!indicator && style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0) indicator = style.outlineColor;
const beside = behind(element.parentElement).color;
if (!indicator) return {name, kind, ratio: 0, indicator: 'none', beside: rgb(beside)};
return {name, kind, ratio: ratio(over(rgba(indicator), beside), beside), indicator, beside: rgb(beside)};
"""

# Changes of colour at once, not through a transition read half-way.
NO_TRANSITIONS = r"""
if (!document.getElementById('themes-no-transitions')) {
  const style = document.createElement('style');
  style.id = 'themes-no-transitions';
  style.textContent = '*, *::before, *::after { transition: none !important; }';
  document.head.append(style);
}
"""


# The themes read: the default colour theme in dark, and mustard in light.
THEMES = [("paper", "Dark"), ("mustard", "Light")]


class ThemesEndToEnd(unittest.TestCase):
    def setUp(self):
        self.home, self.env, data = agreed_home(self, "themes", SOURCE)
        write_many_posts(data, SOURCE, long_captions=False)

    def button(self, scope, name):
        return self.driver.wait_for(BUTTON_NAMED, [scope, name], wait=WAIT)

    def choose_theme(self, colour, appearance):
        driver = self.driver
        driver.execute("location.hash = '#/settings';")
        driver.click(driver.wait_for(
            "return document.querySelector(arguments[0]);",
            ["[data-slot='color-theme-tile'] button[role='radio'][value='%s']" % colour], wait=WAIT)[ELEMENT_KEY])
        driver.click(driver.find("css selector", "[data-slot='display-card'] [data-slot='appearance-menu-trigger']"))
        driver.click(driver.find("xpath", "//*[@role='menuitemradio' and normalize-space()='%s']" % appearance))
        driver.wait_for("const root = document.documentElement; return root.dataset.colorTheme === arguments[0] &&"
                        " root.dataset.theme === arguments[1] && !document.querySelector('[role=menu]')"
                        " ? true : null;", [colour, appearance.lower()], wait=WAIT)

    def read_texts(self, faults, theme, screen, scope, least=5, mark=None, marked=""):
        """Reads the texts of the scope, noting each below 4.5:1 in `faults`; at least `least` texts are read. The
        texts inside an element matched by `mark` are named `marked` in the faults."""
        # Read once they stand still: a panel that fades or zooms in would be read half-way.
        reading = "return (() => { %s })();" % TEXTS
        self.driver.wait_steady(reading, [scope, mark], wait=WAIT)
        readings = self.driver.execute(reading, [scope, mark])
        self.assertGreaterEqual(len(readings), least, (theme, screen, readings))
        for r in readings:
            if r["ratio"] < 4.5:
                faults.append("%s, %s: %s%r %s on %s %.2f:1" % (theme, screen, marked + " " if r["marked"] else "",
                                                               r["text"], r["color"], r["under"], r["ratio"]))
        return readings

    def read_focus(self, faults, theme, screen, scope):
        """Tabs through the controls of the scope (the element matched by `scope`), from its start to where the
        focus leaves it, reading the focus indicator of each field, select and button it reaches; returns their
        names by kind."""
        driver = self.driver
        # The Tab key goes on from a focused element: the scope itself, focusable for a moment.
        driver.execute("const scope = document.querySelector(arguments[0]); scope.tabIndex = -1; scope.focus();"
                       " scope.addEventListener('blur', () => scope.removeAttribute('tabindex'), {once: true});",
                       [scope])
        reached = {}
        for _ in range(60):
            driver.keys(TAB)
            focused = driver.execute("return (() => { %s })();" % FOCUSED, [scope])
            if not focused:
                break
            if not focused["kind"]:
                continue
            reached.setdefault(focused["kind"], []).append(focused["name"])
            if focused["ratio"] < 3:
                faults.append("%s, %s: focused %s %r, indicator %s beside %s %.2f:1" % (
                    theme, screen, focused["kind"], focused["name"], focused["indicator"], focused["beside"],
                    focused["ratio"]))
        else:
            self.fail("%s, %s: the focus did not leave %s" % (theme, screen, scope))
        return reached

    def test_texts_and_focus_indicators_in_two_themes(self):
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.driver = driver
            driver.set_window_size(1280, 800)
            driver.wait_for(ARCHIVE_DRAWN, wait=WAIT)
            driver.execute(NO_TRANSITIONS)
            faults = []
            for colour, appearance in THEMES:
                theme = "%s %s" % (colour, appearance.lower())
                self.choose_theme(colour, appearance)
                driver.wait_for("return document.getElementById('timezone-title') ? true : null;", wait=WAIT)
                self.read_texts(faults, theme, "settings", "[data-section-content]")
                reached = self.read_focus(faults, theme, "settings", "[data-section-content]")
                self.assertTrue(reached.get("select"), (theme, reached))
                self.assertTrue(reached.get("button"), (theme, reached))

                driver.execute("location.hash = '#/archive';")
                driver.wait_for(ARCHIVE_DRAWN, wait=WAIT)
                driver.wait_for("return (document.querySelector('[data-archive-count-line]')?.textContent || '')"
                                ".includes('60 posts') ? true : null;", wait=WAIT)
                self.read_texts(faults, theme, "archive", "[data-section-content]")
                reached = self.read_focus(faults, theme, "archive", "[data-archive-toolbar]")
                self.assertTrue(reached.get("field"), (theme, reached))
                self.assertIn("All time", reached.get("button", []), (theme, reached))
                driver.click(self.button("[data-archive-toolbar]", "All time")[ELEMENT_KEY])
                driver.wait_for("return document.querySelector('[data-slot=date-range-picker-panel] [data-day]')"
                                " ? true : null;", wait=WAIT)
                # The days of the month before and after, dimmed (the kit draws them in the footnote colour), are
                # among the texts read, each at 4.5:1 like the rest.
                readings = self.read_texts(faults, theme, "date range picker", "[data-slot=date-range-picker-panel]",
                                           least=28, mark="[data-outside]", marked="the day outside the month")
                outside = [r["text"] for r in readings if r["marked"]]
                self.assertTrue(outside, "%s: no day outside the month read in %r" % (theme, readings))
                driver.keys(ESCAPE)
                driver.wait_for("return document.querySelector('[data-slot=date-range-picker-panel]')"
                                " ? null : true;", wait=WAIT)

                driver.execute("location.hash = '#/accounts';")
                driver.click(self.button("[data-section-content]", "Disconnect")[ELEMENT_KEY])
                driver.wait_for("return document.querySelector('[data-slot=disconnect-dialog]') ? true : null;",
                                wait=WAIT)
                readings = self.read_texts(faults, theme, "Disconnect dialog", "[data-slot=disconnect-dialog]",
                                           least=4)
                self.assertIn("Disconnect", [r["text"] for r in readings], theme)
                driver.keys(ESCAPE)
                driver.wait_for("return document.querySelector('[data-slot=disconnect-dialog]') ? null : true;",
                                wait=WAIT)
            self.assertEqual(faults, [], "\n" + "\n".join(faults))


if __name__ == "__main__":
    run_main(globals())
