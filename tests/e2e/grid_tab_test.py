"""End to end: the archive's wide grid is one stop of the Tab key, in the real
application over 60 seeded posts at 1280 px, with and without the bulk bar
floating over the window's bottom. Apart, over 250 posts (two pages and a
half of results), the focus taken by Tab stays in the grid's body under the
real wheel and as the next page of results arrives, and on its card at 740 px.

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
import x_keys  # noqa: E402
import x_pointer  # noqa: E402
from archive_seed import ORDER, order_of, write_many_posts  # noqa: E402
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


# More posts than one page of the results (100): the wheel brings the next page in.
MANY = 250
MANY_ORDER = order_of(MANY)

# Where the focus is, for the wheel's cases: on a grid body cell ('cell', with its row's key, column and column
# index, and whether it is the active cell), inside one, on a card's control ('card', with its post), elsewhere in
# the grid ('grid': the header's controls, the toolbar) or on the page; with the page's scroll offset, the focused
# element's box, the data rows drawn (their indexes) and the last of them (100 and more once the next page arrived
# and is drawn).
FOCUS = r"""
const a = document.activeElement;
const drawn = [...new Set([...document.querySelectorAll('[data-slot=grid-body] [role=gridcell][data-row-index]')]
  .map((cell) => Number(cell.dataset.rowIndex)))].sort((a, b) => a - b);
const header = document.querySelector('[role=columnheader]');
const base = {scrollY: Math.round(scrollY), drawn, lastRow: drawn.length ? drawn[drawn.length - 1] : -1,
              headerBottom: header && header.getClientRects().length ? header.getBoundingClientRect().bottom : 0};
if (!a || a === document.body || a === document.documentElement) return {...base, where: 'page'};
const card = a.closest('[data-post-card]');
const where = a.closest('[data-slot=grid-body]') ? (a.matches('[role=gridcell]') ? 'cell' : 'inside a cell')
  : card ? 'card' : a.closest('[data-slot=grid]') ? 'grid' : 'page';
const r = a.getBoundingClientRect();
return {...base, where, role: a.getAttribute('role'),
        key: card ? card.getAttribute('data-post-card') : a.getAttribute('data-row-key'),
        column: a.getAttribute('data-column-id'),
        columnIndex: a.hasAttribute('data-column-index') ? Number(a.getAttribute('data-column-index')) : null,
        active: a.hasAttribute('data-active'), top: r.top, bottom: r.bottom,
        control: a.tagName + ' ' + (a.getAttribute('aria-label') || a.textContent || '').trim().slice(0, 50)};
"""

# Every column's width, by its header: a key that reached a resize handle would change one.
WIDTHS = r"""
return [...document.querySelectorAll('[role=columnheader][data-column-id]')]
  .map((h) => [h.getAttribute('data-column-id'), Math.round(h.getBoundingClientRect().width * 10) / 10]);
"""

# Focuses the control that the Tab order puts just before the first tab stop in `arguments[0]` (the grid's body, a
# card), with the page at its top, for the person's Tab to go on from; answers that control's name.
BEFORE = r"""
scrollTo(0, 0);
const stop = document.querySelector(arguments[0]);
const all = [...document.querySelectorAll('a[href], button, input, select, textarea, [tabindex]')].filter((e) =>
  e === stop || (e.tabIndex >= 0 && !e.disabled && !e.closest('[inert], [hidden], [aria-hidden=true]') &&
                 e.getClientRects().length > 0));
const before = all[all.indexOf(stop) - 1];
before.focus({preventScroll: true});
scrollTo(0, 0);
return before.tagName + ' ' + (before.getAttribute('aria-label') || before.textContent || '').trim().slice(0, 50);
"""

# The page's layout at the width (null until then): the grid's rows or the cards laid out, and where they stand.
MANY_LAYOUT = r"""
const [width, rows] = arguments;
if (innerWidth !== width || !document.querySelector(rows)) return null;
return [...document.querySelectorAll(rows)].slice(0, 8).map((row) => row.getBoundingClientRect().top);
"""

# A point of the page over the results, a little below the window's middle, in the page's coordinates.
OVER_RESULTS = r"""
const box = document.querySelector(arguments[0]).getBoundingClientRect();
return [Math.round(box.left + Math.min(box.width, innerWidth) * 0.6), Math.round(innerHeight * 0.6)];
"""


class FocusUnderTheWheelEndToEnd(unittest.TestCase):
    """A real wheel (the X server's buttons 4 and 5 under the real pointer) and real keys (the X server's): the
    focus a person's Tab put in the results stays there, in the grid's body on its cell (or on its card), however
    far the wheel takes the page and when the next page of results arrives; the arrows then move the grid's active
    cell, and no column changes its width (no key reaches a header's resize handle)."""

    def setUp(self):
        self.home, self.env, data = agreed_home(self, "wheel", SOURCE)
        write_many_posts(data, SOURCE, long_captions=False, count=MANY)

    # -- helpers -----------------------------------------------------------

    def open(self, width, rows):
        """The archive in a window `width` px wide once its rows (or cards) stand still; the real pointer then rests
        over the results, where the wheel turns and the keys go."""
        driver = self.driver
        driver.wait_for(ARCHIVE_DRAWN, wait=WAIT)
        resize_steady(driver, width, 700, MANY_LAYOUT, [width, rows], wait=WAIT)
        self.origin = x_pointer.viewport_origin(driver)
        self.point_over("[data-archive-results]")

    def point_over(self, selector):
        x, y = self.driver.execute(OVER_RESULTS, [selector])
        x_pointer.move(self.origin[0] + x, self.origin[1] + y)

    def focus(self):
        return self.driver.execute(FOCUS)

    def focus_settles(self, how, wanted):
        """The focus once it is where `wanted` (a test of FOCUS's reading, in script) says, read the same across
        two frames with the page standing still; or, at the wait's end, where it is instead (for the assertion)."""
        reading = "const p = (() => { %s })(); return (%s) ? p : null;" % (FOCUS, wanted)
        try:
            self.driver.wait_steady(reading, wait=WAIT)
        except Exception:  # noqa: BLE001 - the assertion after says where the focus is instead
            self.driver.screenshot(os.path.join(self.home, "wheel-%s.png" % how.replace(" ", "-")))
        return self.focus()

    def on_cell(self, how, key, column_index, active=True):
        """Checks that the focus is on the grid body's cell of `key` in column `column_index`, the active cell (with
        `active`: a cell just reached by Tab is the grid's tab stop, and is not always active yet)."""
        place = self.focus_settles(how, "p.where === 'cell' && p.key === %s && p.columnIndex === %d"
                                   % (json.dumps(key), column_index))
        self.assertEqual((place["where"], place.get("role"), place.get("key"), place.get("columnIndex")),
                         ("cell", "gridcell", key, column_index),
                         "%s: the focus is not on that cell: %s" % (how, place))
        if active:
            self.assertTrue(place["active"], "%s: the focused cell is not the active one: %s" % (how, place))
        return place

    def wheel_until(self, how, done, notches, most):
        """Turns the wheel down by `notches` at a time, the page standing still after each turn, until the FOCUS
        reading passes `done` (script), at most `most` turns; answers the last reading."""
        for _ in range(most):
            x_pointer.wheel(notches)
            self.driver.wait_steady("return [Math.round(scrollY)];", wait=WAIT)
            place = self.driver.execute("const p = (() => { %s })(); return (%s) ? p : null;" % (FOCUS, done))
            if place:
                return place
        self.fail("%s: not reached after %d notches: %s" % (how, notches * most, self.focus()))

    def tab_to_first_cell(self, how):
        """A real Tab from the control before the grid's tab stop: the focus on the first row's check box cell."""
        before = self.driver.execute(BEFORE, ['[data-slot=grid-body] [role=gridcell][tabindex="0"]'])
        x_keys.press("Tab")
        place = self.on_cell("%s: Tab from %s" % (how, before), MANY_ORDER[0], 0, active=False)
        self.assertEqual(place["column"], "__select", (how, place))
        return place

    # -- the tests -----------------------------------------------------------

    def test_the_wheel_after_tab(self):
        """1280 px: Tab to the grid's first cell, then the wheel over the grid takes its row out of the window. The
        focus stays on that cell (drawn, the active cell); two ArrowRight move it two columns on, no width changes."""
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.driver = driver
            self.open(1280, "[data-grid-row]")
            self.tab_to_first_cell("the first cell")
            widths = driver.execute(WIDTHS)
            # The wheel, four notches at a time, until the rows drawn for the window no longer take in the first two
            # (the first row's, holding the focus, is drawn all the same, out of the window above the sticky header).
            self.point_over("[data-slot=grid-body]")
            place = self.wheel_until("the first rows out of the window", "p.where !== 'cell' || !p.drawn.includes(1)",
                                     4, 10)
            self.on_cell("after the wheel", MANY_ORDER[0], 0)
            place = self.focus()
            self.assertGreater(place["scrollY"], 0, place)
            self.assertLess(place["bottom"], place["headerBottom"], "the first row is in view: %s" % place)
            # Two arrows to the right: the active cell moves two columns along the same row, and the layout stays.
            x_keys.press("Right", "Right")
            self.on_cell("two ArrowRight after the wheel", MANY_ORDER[0], 2)
            self.assertEqual(driver.execute(WIDTHS), widths, "a column's width changed")
            x_keys.press("Down")
            self.on_cell("ArrowDown after them", MANY_ORDER[1], 2)
            self.assertEqual(driver.execute(WIDTHS), widths, "a column's width changed")

    def test_the_next_page_arrives(self):
        """1280 px: Tab, ArrowRight, ArrowDown set the active cell on the second row; the wheel then scrolls to the
        list's end, where the next page of results is asked for and drawn. The focus stays on that cell (its row
        kept drawn among the new items), and ArrowDown then ArrowRight move it to the third row's next column; no
        width changes."""
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.driver = driver
            self.open(1280, "[data-grid-row]")
            self.tab_to_first_cell("the active cell")
            x_keys.press("Right", "Down")
            self.on_cell("Tab, ArrowRight, ArrowDown", MANY_ORDER[1], 1)
            widths = driver.execute(WIDTHS)
            self.point_over("[data-slot=grid-body]")
            # Some 1 200 px a turn of 16 notches: the first page's end (8 800 px) is about 8 turns down.
            self.wheel_until("the next page drawn", "p.where !== 'cell' || p.lastRow >= 100", 16, 40)
            place = self.on_cell("the next page drawn", MANY_ORDER[1], 1)
            self.assertGreaterEqual(place["lastRow"], 100, "the next page is not drawn: %s" % place)
            x_keys.press("Down")
            self.on_cell("ArrowDown after the next page", MANY_ORDER[2], 1)
            x_keys.press("Right")
            self.on_cell("ArrowRight after it", MANY_ORDER[2], 2)
            self.assertEqual(driver.execute(WIDTHS), widths, "a column's width changed")

    def test_cards_keep_the_focus(self):
        """740 px (the cards): Tab onto the first card's check box, then the wheel takes the card out of the window.
        The focus stays on it (the card kept drawn), and Tab goes on to the card's next control."""
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.driver = driver
            self.open(740, "[data-post-card]")
            first = MANY_ORDER[0]
            before = driver.execute(BEFORE, ["[data-post-card='%s'] [role=checkbox]" % first])
            x_keys.press("Tab")
            wanted = "p.where === 'card' && p.key === %s" % json.dumps(first)
            place = self.focus_settles("Tab onto the card", wanted + " && p.role === 'checkbox'")
            self.assertEqual((place["where"], place.get("key"), place.get("role")), ("card", first, "checkbox"),
                             "Tab from %s: %s" % (before, place))
            place = self.wheel_until("the card out of the window", "p.where !== 'card' || p.bottom < 0", 6, 10)
            place = self.focus_settles("after the wheel", wanted + " && p.bottom < 0")
            self.assertEqual((place["where"], place.get("key")), ("card", first), "after the wheel: %s" % place)
            self.assertLess(place["bottom"], 0, place)
            x_keys.press("Tab")
            place = self.focus_settles("Tab after the wheel", wanted + " && p.role !== 'checkbox'")
            self.assertEqual((place["where"], place.get("key")), ("card", first), "Tab after the wheel: %s" % place)


if __name__ == "__main__":
    run_main(globals())
