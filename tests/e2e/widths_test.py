"""End to end: the archive at in-between widths, in the real application over
60 seeded posts.

Below the wide layout the application's header sticks at the window's top,
and the archive's toolbar sticks below it, not under it: once the page is
scrolled, every toolbar control is wholly shown below the header and a press
at its centre reaches it, at 700, 1000 and 1279 px as at 1280 and 1920 px
(no header there); the grid's column headers, or the cards' band, follow just
below the toolbar, and the folders panel beside the results below the header.

The focus is kept on the same post when the window crosses the width where
the grid gives way to the cards, both ways: a grid cell becomes the post's
card control (its check box for the check box cell, else its summary), a
card's control the post's cell (its check box cell for the check box, else
its post cell), drawn however far the post was from the rows in view, shown
whole below the sticky band, and Page Down moves on from there.

    python3 tests/e2e/widths_test.py --app build/zadodad --source .
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_seed import ORDER, write_many_posts  # noqa: E402
from session import ARCHIVE_DRAWN, agreed_home, logged_driver, resize_steady, run_main  # noqa: E402
from webdriver import ARROW_RIGHT, CONTROL, END, ESCAPE, HOME, PAGE_DOWN, PAGE_UP, WAIT, WebDriverError  # noqa: E402

APP = None
SOURCE = None

HEIGHT = 600

# The layout a window width gives, once it has that width and its results: the header's, toolbar's, side panel's
# and column headers' boxes, the sticky band's offset and the drawn rows or cards; null until then.
LAYOUT = r"""
const width = arguments[0];
const toolbar = document.querySelector('[data-archive-toolbar]');
const rows = document.querySelector('[data-grid-row], [data-post-card]');
if (innerWidth !== width || !toolbar || !rows) return null;
const box = (selector) => {
  const element = document.querySelector(selector);
  return element && element.getClientRects().length > 0 ? element.getBoundingClientRect().toJSON() : null;
};
return [scrollY, box('[data-slot=app-shell-header]'), toolbar.getBoundingClientRect().toJSON(),
        box('[data-archive-section] > aside'), box('[role=columnheader]'),
        getComputedStyle(toolbar.parentElement).getPropertyValue('--dirozuvo-grid-sticky-top'),
        [...document.querySelectorAll('[data-grid-row], [data-post-card]')].map((row) =>
          row.getBoundingClientRect().top)];
"""

# Every shown control of the toolbar: its name, its box, whether the point at its centre is the control (or inside
# it), and the boxes around it: the app header (when shown), the toolbar, the side panel, the grid's column header
# band and the band the cards are seen in (the sticky offset the section gives its results).
TOOLBAR = r"""
const header = document.querySelector('[data-slot=app-shell-header]');
const shown = (e) => e && e.getClientRects().length > 0;
const headerBottom = shown(header) ? header.getBoundingClientRect().bottom : 0;
const toolbar = document.querySelector('[data-archive-toolbar]');
const controls = [...toolbar.querySelectorAll('button, select, input, a[href], [role=combobox]')].filter((control) => {
  const r = control.getBoundingClientRect();
  return r.width > 0 && r.height > 0 && getComputedStyle(control).visibility !== 'hidden';
}).map((control) => {
  const r = control.getBoundingClientRect();
  const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  return {name: (control.getAttribute('aria-label') || control.textContent || control.tagName).replace(/\s+/g, ' ').trim(),
          top: r.top, bottom: r.bottom, hit: !!hit && control.contains(hit),
          under: hit && !control.contains(hit) ? hit.tagName + ' ' + (hit.closest('[data-slot]') || hit).getAttribute('data-slot') : null};
});
const side = document.querySelector('[data-archive-section] > aside');
const column = document.querySelector('[role=columnheader]');
const cards = document.querySelector('[data-archive-cards]');
return {scrollY, headerBottom, innerHeight, controls,
        toolbar: toolbar.getBoundingClientRect().toJSON(),
        side: shown(side) ? side.getBoundingClientRect().toJSON() : null,
        column: shown(column) ? column.getBoundingClientRect().toJSON() : null,
        cardsTop: cards ? parseFloat(getComputedStyle(cards).getPropertyValue('--dirozuvo-grid-sticky-top')) : null};
"""

# The control of the toolbar with that accessible name (its text or label), shown.
CONTROL_NAMED = r"""
const [name] = arguments;
const clean = (text) => (text || '').replace(/\s+/g, ' ').trim();
return [...document.querySelectorAll('[data-archive-toolbar] button')].find((control) =>
  control.getClientRects().length > 0 && clean(control.getAttribute('aria-label') || control.textContent) === name) || null;
"""

# The centre of an element in the window's coordinates, and a record of the next press's target: a click that reaches
# the control named is taken from the page (Sync posts would start a run) and noted.
PRESS_AT = r"""
const [control, swallow] = arguments;
const r = control.getBoundingClientRect();
window.__pressed = null;
const note = (event) => {
  if (window.__pressed !== null) return;
  window.__pressed = control.contains(event.target) ? 'control' : String(event.target.tagName) + ' ' +
    ((event.target.closest && event.target.closest('[data-slot]') || event.target).getAttribute('data-slot'));
  if (swallow) {
    event.stopPropagation();
    event.preventDefault();
  }
  removeEventListener('click', note, true);
};
addEventListener('click', note, true);
return [Math.round((r.left + r.right) / 2), Math.round((r.top + r.bottom) / 2)];
"""

# Where the focus is: the layout it is in, the post it belongs to, which control of the post, and whether that is
# shown whole in the band the results are seen through (below the sticky header and toolbar, or the grid's column
# headers, and above the window's bottom). Null while the focus is on the page's body.
FOCUS = r"""
const a = document.activeElement;
if (!a || a === document.body || a === document.documentElement) return null;
const header = document.querySelector('[data-slot=app-shell-header]');
const toolbar = document.querySelector('[data-archive-toolbar]');
const column = document.querySelector('[role=columnheader]');
const bottoms = [header, toolbar, column].filter((e) => e && e.getClientRects().length > 0)
  .map((e) => e.getBoundingClientRect().bottom);
const top = Math.max(0, ...bottoms);
const cell = a.closest('[role=gridcell][data-row-key]');
const card = a.closest('[data-post-card]');
const r = (card ? card.querySelector('article') : a).getBoundingClientRect();
const whole = r.height > 0 && r.top >= top - 0.5 && r.bottom <= innerHeight + 0.5 && a.getClientRects().length > 0;
if (cell && cell === a)
  return {layout: 'grid', key: cell.dataset.rowKey, control: 'cell ' + cell.dataset.columnId,
          active: cell.hasAttribute('data-active'), whole, top: r.top, band: top};
if (card)
  return {layout: 'cards', key: card.dataset.postCard, whole, top: r.top, band: top,
          control: a.matches('[role=checkbox]') ? 'check box' : a.matches('button[data-post-id]') ? 'summary' : a.tagName};
return {layout: null, key: null, control: a.tagName + ' ' + (a.getAttribute('aria-label') || ''), whole, band: top};
"""


class WidthsEndToEnd(unittest.TestCase):
    def setUp(self):
        self.home, self.env, data = agreed_home(self, "widths", SOURCE)
        write_many_posts(data, SOURCE, long_captions=True)

    # -- helpers -----------------------------------------------------------

    def resize(self, width):
        """The window at that width, once its layout stands still."""
        resize_steady(self.driver, width, HEIGHT, LAYOUT, wait=WAIT)

    def open_archive(self, width):
        self.driver.wait_for(ARCHIVE_DRAWN, wait=WAIT)
        self.resize(width)

    def press(self, name, swallow):
        """Clicks the toolbar's control named at its centre; says what the click reached."""
        control = self.driver.execute(CONTROL_NAMED, [name])
        self.assertIsNotNone(control, name)
        x, y = self.driver.execute(PRESS_AT, [control, swallow])
        self.driver.click_at(x, y)
        return self.driver.wait_for("return window.__pressed;", wait=WAIT)

    def focus_now(self, how, layout, key=None, control=None):
        """The focus once it is on a control of `layout` (of the post `key`, when given; another than the post
        `control` names, when that is a post key to move from) shown whole; checked."""
        script = ("const f = (() => { %s })(); const [layout, key] = arguments;"
                  " return f && f.layout === layout && f.whole && (key === null || f.key === key) ? f : null;" % FOCUS)
        try:
            focus = self.driver.wait_for(script, [layout, key], wait=WAIT)
        except WebDriverError:
            focus = self.driver.execute(FOCUS)
            self.driver.screenshot(os.path.join(self.home, "widths-%s.png" % how.replace(" ", "-")))
        self.assertIsNotNone(focus, "%s: the focus fell to the page body" % how)
        self.assertEqual(focus["layout"], layout, (how, focus))
        if key is not None:
            self.assertEqual(focus["key"], key, (how, focus))
        self.assertTrue(focus["whole"], (how, focus))
        if control is not None:
            self.assertEqual(focus["control"], control, (how, focus))
        return focus

    def page_down_moves(self, how, layout, focus):
        """Page Down moves the focus to the same control of a later post, shown whole."""
        self.driver.keys(PAGE_DOWN)
        script = ("const f = (() => { %s })(); const [layout, key] = arguments;"
                  " return f && f.layout === layout && f.key !== key && f.whole ? f : null;" % FOCUS)
        try:
            moved = self.driver.wait_for(script, [layout, focus["key"]], wait=WAIT)
        except WebDriverError:
            moved = self.driver.execute(FOCUS)
        self.assertIsNotNone(moved, "%s: Page Down left the focus on the page body" % how)
        self.assertEqual(moved["layout"], layout, (how, moved))
        self.assertGreater(ORDER.index(moved["key"]), ORDER.index(focus["key"]), (how, focus, moved))
        self.assertEqual(moved["control"], focus["control"], (how, moved))
        self.assertTrue(moved["whole"], (how, moved))
        return moved

    # -- the tests ---------------------------------------------------------

    def test_toolbar_below_the_header(self):
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.driver = driver
            self.open_archive(1280)
            for width in (700, 1000, 1279, 1280, 1920):
                how = "%d px" % width
                self.resize(width)
                driver.execute("window.scrollTo(0, 900);")
                driver.wait_steady(LAYOUT, [width], wait=WAIT)
                place = driver.execute(TOOLBAR)
                self.assertGreater(place["scrollY"], 0, how)
                self.assertEqual(place["headerBottom"] > 0, width < 1024, (how, place["headerBottom"]))
                self.assertGreater(len(place["controls"]), 4, (how, place))
                for control in place["controls"]:
                    self.assertGreaterEqual(control["top"], place["headerBottom"] - 0.5, (how, control, place))
                    self.assertLessEqual(control["bottom"], place["innerHeight"] + 0.5, (how, control))
                    self.assertTrue(control["hit"], (how, control))
                # What sticks below the toolbar follows it: the grid's column headers, or the cards' band.
                toolbar_bottom = place["toolbar"]["bottom"]
                if width >= 768:
                    self.assertIsNotNone(place["column"], how)
                    self.assertAlmostEqual(place["column"]["top"], toolbar_bottom, delta=1, msg=(how, place))
                else:
                    self.assertAlmostEqual(place["cardsTop"], toolbar_bottom, delta=1, msg=(how, place))
                # The folders panel beside the results (from 768 px) sticks below the header too.
                self.assertEqual(place["side"] is not None, width >= 768, (how, place))
                if width >= 768:
                    self.assertGreaterEqual(place["side"]["top"], place["headerBottom"] - 0.5, (how, place))
                # A person's clicks reach Sync posts and the folders button.
                self.assertEqual(self.press("Sync posts", True), "control", how + ": Sync posts")
                self.assertEqual(self.press("Folders", False), "control", how + ": Folders")
                if width < 768:
                    driver.wait_for("return document.querySelector('[role=dialog]') ? true : null;", wait=WAIT)
                    driver.keys(ESCAPE)
                    driver.wait_for("return document.querySelector('[role=dialog]') ? null : true;", wait=WAIT)
                else:
                    # The panel folded away comes back with a second press.
                    driver.wait_for("return document.querySelector('[data-archive-section] > aside[hidden]')"
                                    " ? true : null;", wait=WAIT)
                    driver.wait_steady(LAYOUT, [width], wait=WAIT)
                    self.assertEqual(self.press("Folders", False), "control", how + ": Folders again")
                    driver.wait_for("return document.querySelector('[data-archive-section] > aside:not([hidden])')"
                                    " ? true : null;", wait=WAIT)

    def test_focus_across_the_layouts(self):
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.driver = driver
            self.open_archive(1280)
            # The last row's check box cell, the page scrolled to it: the narrow list has not drawn its card.
            driver.execute("document.querySelector('[role=gridcell][tabindex=\"0\"]').focus(); window.scrollTo(0, 0);")
            self.focus_now("start", "grid", ORDER[0], "cell __select")
            driver.keys((CONTROL, END), HOME)
            focus = self.focus_now("the last row", "grid", ORDER[-1], "cell __select")
            self.assertTrue(focus["active"])

            self.resize(700)
            focus = self.focus_now("grid check box cell to 700", "cards", ORDER[-1], "check box")
            # Page Up twice then Page Down: the keys go on within the cards.
            driver.keys(PAGE_UP, PAGE_UP)
            focus = self.focus_now("Page Up in the cards", "cards", None, "check box")
            self.assertLess(ORDER.index(focus["key"]), len(ORDER) - 1)
            focus = self.page_down_moves("cards after the switch", "cards", focus)

            self.resize(1280)
            focus = self.focus_now("card check box to 1280", "grid", focus["key"], "cell __select")
            self.assertTrue(focus["active"], focus)
            # The arrows move from there: two columns on is the post's cell.
            driver.keys(ARROW_RIGHT, ARROW_RIGHT)
            focus = self.focus_now("arrows after the switch", "grid", focus["key"], "cell text")
            self.assertTrue(focus["active"], focus)

            # A page from the start: the grid's cell of a post whose card is not drawn at the page's top.
            driver.keys((CONTROL, HOME), ARROW_RIGHT, ARROW_RIGHT, PAGE_DOWN, PAGE_DOWN)
            focus = self.focus_now("pages down in the grid", "grid", None, "cell text")
            self.assertGreater(ORDER.index(focus["key"]), 4)
            driver.execute("window.scrollTo(0, 0);")
            self.resize(700)
            focus = self.focus_now("grid cell to 700", "cards", focus["key"], "summary")
            focus = self.page_down_moves("summaries after the switch", "cards", focus)

            # The page scrolled to its end, away from the focused card: the grid draws the post's row.
            driver.execute("window.scrollTo(0, document.documentElement.scrollHeight);")
            self.resize(1280)
            focus = self.focus_now("card summary to 1280", "grid", focus["key"], "cell text")
            self.assertTrue(focus["active"], focus)
            self.page_down_moves("grid after the switch", "grid", focus)


if __name__ == "__main__":
    run_main(globals())
