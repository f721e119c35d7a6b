"""End to end: the archive's wide grid is one stop of the Tab key, in the real
application over 60 seeded posts at 1280 px, with and without the bulk bar
floating over the window's bottom.

From a cell one Tab leaves the grid, whatever rows are drawn; one Shift+Tab
from the control reached comes back to that cell, shown whole between the
grid's sticky header and the bar (the window's bottom without it) however
the page was scrolled meanwhile. Enter on a post's text cell opens its
detail, Escape gives the focus back to the cell, and one Tab leaves the
grid from there too.

    python3 tests/e2e/grid_tab_test.py --app build/zadodad --source .
"""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_seed import ORDER, write_many_posts  # noqa: E402
from session import ARCHIVE_DRAWN, agreed_home, logged_driver, resize_steady, run_main  # noqa: E402
from webdriver import ARROW_DOWN, ARROW_LEFT, ARROW_RIGHT, ENTER, ESCAPE, SHIFT, SPACE, TAB, WAIT  # noqa: E402

APP = None
SOURCE = None

# Where the focus is and, when it is on a body cell, its row against the band between the grid's sticky header and
# the bulk bar (the window's bottom without it). `drawn` counts the rows the page has drawn.
PLACE = r"""
const a = document.activeElement;
const bar = document.querySelector('[data-bulk-bar] > section');
const barTop = bar ? bar.getBoundingClientRect().top : innerHeight;
const header = document.querySelector('[role=columnheader]');
const headerBottom = header ? header.getBoundingClientRect().bottom : 0;
const drawn = document.querySelectorAll('[data-grid-row][data-row-key]').length;
if (!a || a === document.body || a === document.documentElement) return {where: 'body', drawn};
const inBody = !!a.closest('[data-slot=grid-body]');
const where = a.closest('[data-bulk-bar]') ? 'bar' : a.closest('[data-slot=grid]') ? (inBody ? 'body' : 'grid')
  : 'page';
const cell = a.matches('[role=gridcell][data-row-index]');
const row = a.closest('[data-grid-row][data-row-key]');
const r = row ? row.getBoundingClientRect() : null;
return {where: inBody ? (cell ? 'cell' : 'inside a cell') : where, drawn,
        key: row && row.getAttribute('data-row-key'), column: cell ? a.getAttribute('data-column-id') : null,
        top: r && r.top, bottom: r && r.bottom, headerBottom, barTop,
        whole: !!r && r.top >= headerBottom - 0.5 && r.bottom <= barTop + 0.5,
        control: a.tagName + ' ' + (a.getAttribute('aria-label') || a.textContent || '').trim().slice(0, 40)};
"""

# The layout of the window: its width, the toolbar's box and every drawn row's place; null until the rows are drawn.
LAYOUT = r"""
const toolbar = document.querySelector('[data-archive-toolbar]');
if (innerWidth !== arguments[0] || !toolbar || !document.querySelector('[data-grid-row]')) return null;
return [toolbar.getBoundingClientRect().toJSON(),
        [...document.querySelectorAll('[data-grid-row]')].map((row) => row.getBoundingClientRect().top)];
"""


class GridTabStopEndToEnd(unittest.TestCase):
    def setUp(self):
        self.home, self.env, data = agreed_home(self, "tab", SOURCE)
        write_many_posts(data, SOURCE, long_captions=False)

    # -- helpers -----------------------------------------------------------

    def place(self):
        return self.driver.execute(PLACE)

    def focus_settles(self, how, wanted):
        """The place once the focus is where `wanted` (a place's test, in script) says and holds across two frames
        (the page may still be scrolling it into view); then read again."""
        reading = "const p = (() => { %s })(); return (%s) ? p : null;" % (PLACE, wanted)
        try:
            self.driver.wait_steady(reading, wait=WAIT)
        except Exception:  # noqa: BLE001 - the assertion below says what was there instead
            self.driver.screenshot(os.path.join(self.home, "tab-%s.png" % how.replace(" ", "-")))
        return self.place()

    def on_cell(self, how, key, column="text"):
        """Waits for the focus on the cell of `key` in `column`, its row wholly shown, and checks it."""
        place = self.focus_settles(how, "p.where === 'cell' && p.key === %s && p.column === %s && p.whole"
                                   % (json.dumps(key), json.dumps(column)))
        self.assertEqual((place["where"], place["key"], place["column"]), ("cell", key, column), (how, place))
        self.assertTrue(place["whole"], (how, place))
        return place

    def go_to_column(self, how, key, column):
        """Arrows along the focused cell's row until the cell in `column` has the focus."""
        for _ in range(12):
            place = self.place()
            if place.get("column") == column:
                break
            self.driver.keys(ARROW_RIGHT)
            self.driver.wait_for("const p = (() => { %s })(); return p.column !== arguments[0] ? true : null;"
                                 % PLACE, [place.get("column")], wait=WAIT)
        self.on_cell(how, key, column)

    def tab_leaves(self, how, outside):
        """One Tab from a cell: the focus leaves the grid, for the bar when `outside` is 'bar'."""
        self.driver.keys(TAB)
        place = self.focus_settles(how, "p.where !== 'cell' && p.where !== 'inside a cell'")
        self.assertNotIn(place["where"], ("cell", "inside a cell", "grid"),
                         "%s: one Tab stays in the grid (%d rows drawn): %s" % (how, place["drawn"], place))
        if outside == "bar":
            self.assertEqual(place["where"], "bar", (how, place))
        return place

    def shift_tab_back(self, how, key, scroll):
        """With the page scrolled by `scroll` (script: the focused cell's row hidden a way), one Shift+Tab from the
        control after the grid comes back to the cell of `key`, shown whole."""
        self.driver.execute(scroll, [key])
        self.driver.wait_for("const row = document.querySelector('[data-grid-row][data-row-key=\"' + arguments[0] +"
                             " '\"]'); const p = (() => { %s })(); if (!row) return true;"
                             " const r = row.getBoundingClientRect();"
                             " return r.top < p.headerBottom - 0.5 || r.bottom > p.barTop + 0.5 ? true : null;"
                             % PLACE, [key], wait=WAIT)
        self.driver.keys((SHIFT, TAB))
        self.on_cell(how, key)

    def round_trip(self, label, key, outside):
        """Tab out and Shift+Tab back, with the cell's row first under the header, then under the bar (or the
        window's bottom), then scrolled far away."""
        scrolls = (
            ("under the header", "const r = document.querySelector('[data-grid-row][data-row-key=\"' + arguments[0] +"
             " '\"]').getBoundingClientRect(); const h = document.querySelector('[role=columnheader]')"
             ".getBoundingClientRect().bottom; scrollBy(0, r.top - h + r.height / 2);"),
            ("under the bottom", "const r = document.querySelector('[data-grid-row][data-row-key=\"' + arguments[0] +"
             " '\"]').getBoundingClientRect(); const bar = document.querySelector('[data-bulk-bar] > section');"
             " const b = bar ? bar.getBoundingClientRect().top : innerHeight; scrollBy(0, r.bottom - b - r.height / 2);"),
            ("far away", "scrollTo(0, document.documentElement.scrollHeight);"),
        )
        for where, scroll in scrolls:
            how = "%s, %s" % (label, where)
            self.tab_leaves(how + ": Tab", outside)
            self.shift_tab_back(how + ": Shift+Tab", key, scroll)

    # -- the test ----------------------------------------------------------

    def test_the_grid_is_one_tab_stop(self):
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.driver = driver
            driver.wait_for(ARCHIVE_DRAWN, wait=WAIT)
            resize_steady(driver, 1280, 700, LAYOUT, wait=WAIT)
            # The grid's tab stop (the first row's check box cell), then ten rows down (the page scrolled for them,
            # rows drawn above and below), on the post's text.
            driver.execute("document.querySelector('[role=gridcell][tabindex=\"0\"]').focus(); window.scrollTo(0, 0);")
            self.on_cell("start", ORDER[0], "__select")
            driver.keys(*([ARROW_DOWN] * 10))
            key = ORDER[10]
            self.on_cell("ten rows down", key, "__select")
            self.go_to_column("to the text", key, "text")
            self.round_trip("without the bar", key, "page")

            # Enter on the text cell opens the post; Escape closes it and gives the focus back to the cell, from
            # which one Tab leaves the grid.
            driver.keys(ENTER)
            driver.wait_for("return document.querySelector('[role=dialog]') ? true : null;", wait=WAIT)
            driver.keys(ESCAPE)
            driver.wait_for("return document.querySelector('[role=dialog]') ? null : true;", wait=WAIT)
            self.on_cell("the detail closed", key)
            self.tab_leaves("after the detail: Tab", "page")
            driver.keys((SHIFT, TAB))
            self.on_cell("after the detail: Shift+Tab", key)

            # With the bulk bar: the row ticked by Space on its check box cell; the next control is the bar's.
            driver.keys(*([ARROW_LEFT] * 12))
            self.on_cell("to the check box", key, "__select")
            driver.keys(SPACE)
            driver.wait_for("return document.querySelector('[data-bulk-bar] > section') ? true : null;", wait=WAIT)
            self.go_to_column("back to the text", key, "text")
            self.round_trip("with the bar", key, "bar")


if __name__ == "__main__":
    run_main(globals())
