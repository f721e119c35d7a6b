"""End to end: Page Down and Page Up in the archive's results, in the real
application over 60 seeded posts, with and without the bulk bar floating over
the window's bottom: in the wide grid (1280 px, a low window) and in the
narrow window's cards (700 px).

Pressed to the list's end and back, each key leaves the focus on a cell (or
on the same control of a card) whose row is wholly shown between the sticky
header and the bar, once the page has drawn the rows that fill that band,
and every row has been shown whole on the way: none passes from under the
bar to under the header unseen. In the grid the arrows
go on moving from there, also after Ctrl+End and two Page Ups, and after the
page is scrolled away from the focused row; in the cards the focus stays on
its control while the page is scrolled away, and Page Down from there brings
the card a page on into view.

    python3 tests/e2e/keys_test.py --app build/zadodad --source .
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_seed import COUNT, ORDER, write_many_posts  # noqa: E402
from session import ARCHIVE_DRAWN, agreed_home, logged_driver, resize_steady, run_main  # noqa: E402
from webdriver import (  # noqa: E402
    ARROW_DOWN, ARROW_UP, CONTROL, END, HOME, PAGE_DOWN, PAGE_UP, SPACE, WAIT, WebDriverError)

APP = None
SOURCE = None

# Where the focus is, against the band between the results' sticky header and the bulk bar (the window's
# bottom without it), and which rows (or cards) that band shows whole. The grid's header is its column
# header band; the cards' is the section's toolbar, with the narrow window's app header over its top.
PLACE = r"""
const wide = arguments[0];
const bar = document.querySelector('[data-bulk-bar] > section');
const barTop = bar ? bar.getBoundingClientRect().top : innerHeight;
const headers = wide ? ['[role=columnheader]'] : ['[data-archive-toolbar]', '[data-slot=app-shell-header]'];
const headerBottom = Math.max(...headers.map((s) => document.querySelector(s))
  .filter((e) => e && e.getClientRects().length > 0).map((e) => e.getBoundingClientRect().bottom));
const boxOf = (row) => wide ? row : row.querySelector('article');
const keyOf = (row) => row.getAttribute(wide ? 'data-row-key' : 'data-post-card');
const whole = (box) => {
  const r = box.getBoundingClientRect();
  return r.height > 0 && r.top >= headerBottom - 0.5 && r.bottom <= barTop + 0.5;
};
const rows = [...document.querySelectorAll(wide ? '[data-grid-row][data-row-key]' : '[data-post-card]')];
const seen = rows.filter((row) => whole(boxOf(row))).map(keyOf);
// Whether the drawn rows fill the band, one after another from its top to its bottom (or the list's ends): until
// the page has drawn the rows a scroll brings in, what the band shows is not yet what it will show.
const indexOf = (row) => Number(wide ? row.querySelector('[data-row-index]').dataset.rowIndex : row.dataset.index);
const band = rows.map((row) => [indexOf(row), row.getBoundingClientRect()])
  .filter(([, r]) => r.bottom > headerBottom + 0.5 && r.top < barTop - 0.5).sort((a, b) => a[0] - b[0]);
const filled = band.length > 0 && (band[0][0] === 0 || band[0][1].top <= headerBottom + 0.5) &&
  (band[band.length - 1][0] === arguments[1] - 1 || band[band.length - 1][1].bottom >= barTop - 0.5) &&
  band.every(([index, r], i) => i === 0 || (index === band[i - 1][0] + 1 && Math.abs(r.top - band[i - 1][1].bottom) < 1));
const a = document.activeElement;
let focus = null;
if (a && a !== document.body && a !== document.documentElement) {
  const row = a.closest(wide ? '[data-grid-row][data-row-key]' : '[data-post-card]');
  const r = row ? boxOf(row).getBoundingClientRect() : null;
  const control = wide ? (a.matches('[role=gridcell][data-row-index]') ? 'cell ' + a.getAttribute('data-column-id') : null)
    : a.matches('[role=checkbox]') ? 'check box' : a.matches('button[data-post-id]') ? 'summary' : null;
  focus = {key: row && keyOf(row), control, whole: !!row && whole(boxOf(row)),
           top: r && r.top, bottom: r && r.bottom, tag: a.tagName, label: a.getAttribute('aria-label')};
}
return {focus, seen, filled, headerBottom, barTop, scrollY};
"""


# The layout a window size gives: the toolbar's box, the sticky band it gives the results, the navigation's width and
# every drawn row's place and size; null until the window has that width and its rows.
LAYOUT = r"""
const [rows, width] = arguments;
const toolbar = document.querySelector('[data-archive-toolbar]');
const nav = document.querySelector('[data-slot=sidebar]');
if (innerWidth !== width || !toolbar || !document.querySelector(rows)) return null;
return [toolbar.getBoundingClientRect().toJSON(),
        getComputedStyle(toolbar.parentElement).getPropertyValue('--dirozuvo-grid-sticky-top'),
        nav ? nav.getBoundingClientRect().width : 0,
        [...document.querySelectorAll(rows)].map((row) => [row.getBoundingClientRect().top, row.getBoundingClientRect().height])];
"""


class PageKeysEndToEnd(unittest.TestCase):
    def setUp(self):
        self.home, self.env, data = agreed_home(self, "keys", SOURCE)
        write_many_posts(data, SOURCE, long_captions=True)

    # -- helpers -----------------------------------------------------------

    def open_archive(self, width, height, rows):
        """The archive in a window of that size, once the rows (or cards) it lays out stand still."""
        driver = self.driver
        driver.wait_for(ARCHIVE_DRAWN, wait=WAIT)
        resize_steady(driver, width, height, LAYOUT, [rows, width], wait=WAIT)

    def place(self, wide):
        return self.driver.execute(PLACE, [wide, COUNT])

    def settle(self, wide, how, expected):
        """The place once the focus is on the row (or card) `expected` (any other than a row or card key,
        when `expected` is a callable saying which will do) shown whole, or at once when the focus fell to
        the page body; then checks it."""
        driver = self.driver
        script = ("const p = (() => { %s })(); const f = p.focus;"
                  " return !f || (f.key === arguments[2] && f.whole && p.filled) ? p : null;" % PLACE)
        try:
            place = driver.wait_for(script, [wide, COUNT, expected], wait=WAIT)
        except WebDriverError:
            place = self.place(wide)
        focus = place["focus"]
        if not (focus and focus["key"] == expected and focus["whole"] and place["filled"]):
            driver.screenshot(os.path.join(self.home, "keys-%s.png" % how.replace(" ", "-")))
        self.assertIsNotNone(focus, "%s: the focus fell to the page body (%s)" % (how, place))
        self.assertEqual(focus["key"], expected, (how, place))
        self.assertTrue(focus["whole"], (how, place))
        self.assertTrue(place["filled"], (how, place))
        self.assertIsNotNone(focus["control"], (how, place))
        return place

    def moved(self, wide, how, before):
        """The row (or card) the focus moves to from the one with the key `before`."""
        script = ("const f = (() => { %s })().focus;"
                  " return !f || f.key !== arguments[2] ? (f ? f.key : 'body') : null;" % PLACE)
        try:
            moved = self.driver.wait_for(script, [wide, COUNT, before], wait=WAIT)
        except WebDriverError:
            moved = "still %s" % before
        if moved not in ORDER:
            self.driver.screenshot(os.path.join(self.home, "keys-%s.png" % how.replace(" ", "-")))
        self.assertIn(moved, ORDER, (how, moved, self.place(wide)))
        return moved

    def sweep(self, wide, label):
        """Page Down to the list's end, then Page Up back to its start, from the first row (or card) with
        the focus on it; every row is seen whole on the way, each way."""
        driver = self.driver
        control = self.place(wide)["focus"]["control"]
        for key, step, end in ((PAGE_DOWN, 1, len(ORDER) - 1), (PAGE_UP, -1, 0)):
            name = "%s %s" % (label, "Page Down" if step > 0 else "Page Up")
            at = ORDER.index(self.place(wide)["focus"]["key"])
            seen = set(self.place(wide)["seen"])
            for press in range(1, len(ORDER)):
                if at == end:
                    break
                driver.keys(key)
                how = "%s %d" % (name, press)
                moved = self.moved(wide, how, ORDER[at])
                self.assertGreater((ORDER.index(moved) - at) * step, 0, (how, at, moved))
                place = self.settle(wide, how, moved)
                self.assertEqual(place["focus"]["control"], control, how)
                seen |= set(place["seen"])
                at = ORDER.index(moved)
                if wide:
                    self.arrows(how, at)
            self.assertEqual(at, end, name)
            self.assertEqual([k for k in ORDER if k not in seen], [], "%s: rows never shown whole" % name)

    def arrows(self, how, at):
        """The arrows go on moving in the grid from the row at `at`: away one row and back."""
        there, back = (ARROW_UP, ARROW_DOWN) if at == len(ORDER) - 1 else (ARROW_DOWN, ARROW_UP)
        self.driver.keys(there)
        self.settle(True, how + " then an arrow", ORDER[at + (-1 if there == ARROW_UP else 1)])
        self.driver.keys(back)
        self.settle(True, how + " and back", ORDER[at])

    # -- the tests ---------------------------------------------------------

    def test_wide_grid(self):
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.driver = driver
            self.open_archive(1280, 560, "[data-grid-row]")
            # The grid's tab stop (the first row's check box cell), from the page's top.
            driver.execute("document.querySelector('[role=gridcell][tabindex=\"0\"]').focus(); window.scrollTo(0, 0);")
            self.settle(True, "start", ORDER[0])
            self.sweep(True, "without the bar")

            # Ctrl+End, then Page Up twice.
            driver.keys((CONTROL, END))
            self.settle(True, "Ctrl+End", ORDER[-1])
            at = len(ORDER) - 1
            for press in (1, 2):
                driver.keys(PAGE_UP)
                moved = self.moved(True, "Ctrl+End, Page Up %d" % press, ORDER[at])
                self.assertLess(ORDER.index(moved), at)
                at = ORDER.index(moved)
                self.settle(True, "Ctrl+End, Page Up %d" % press, moved)
                self.arrows("Ctrl+End, Page Up %d" % press, at)

            # The page scrolled away from the focused row (as by the wheel): it keeps the focus, and an arrow
            # moves on from it into view.
            driver.execute("window.scrollTo(0, 0);")
            self.assertEqual(self.place(True)["focus"]["key"], ORDER[at], "scrolled away")
            driver.keys(ARROW_DOWN)
            self.settle(True, "an arrow after scrolling away", ORDER[at + 1])

            # With the bulk bar: the first row ticked by Space on its check box cell.
            driver.keys((CONTROL, HOME))
            self.settle(True, "Ctrl+Home", ORDER[0])
            driver.keys(SPACE)
            driver.wait_for("return document.querySelector('[data-bulk-bar] > section') ? true : null;", wait=WAIT)
            driver.execute("window.scrollTo(0, 0);")
            self.settle(True, "the bar shown", ORDER[0])
            self.sweep(True, "with the bar")

    def test_narrow_cards(self):
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.driver = driver
            self.open_archive(700, 560, "[data-post-card]")
            first = "[data-post-card='%s'] " % ORDER[0]
            # The first card's summary, from the page's top.
            driver.execute("document.querySelector(arguments[0]).focus(); window.scrollTo(0, 0);",
                           [first + "button[data-post-id]"])
            self.settle(False, "start", ORDER[0])
            self.sweep(False, "without the bar")

            # The page scrolled away from the focused card: it keeps the focus, and Page Down from there
            # brings the card a page on into view.
            driver.execute("window.scrollTo(0, document.documentElement.scrollHeight);")
            self.assertEqual(self.place(False)["focus"]["key"], ORDER[0], "scrolled away")
            driver.keys(PAGE_DOWN)
            moved = self.moved(False, "Page Down after scrolling away", ORDER[0])
            self.assertIn(moved, ORDER[1:10], "Page Down after scrolling away")
            self.settle(False, "Page Down after scrolling away", moved)

            # With the bulk bar: the first card ticked by Space on its check box.
            driver.execute("window.scrollTo(0, 0); document.querySelector(arguments[0]).focus();",
                           [first + "[role=checkbox]"])
            driver.keys(SPACE)
            driver.wait_for("return document.querySelector('[data-bulk-bar] > section') ? true : null;", wait=WAIT)
            driver.execute("window.scrollTo(0, 0);")
            self.settle(False, "the bar shown", ORDER[0])
            self.sweep(False, "with the bar")


if __name__ == "__main__":
    run_main(globals())
