"""End to end: the archive's grid at the widths where its columns are wider
than the grid (768 to 1279 px), in the real application over 60 seeded posts.

Every column's header is either shown within the window or reached by a
sideways scroll bar that the window shows without scrolling to the list's
end: at the top of the list and half way down. A real pointer's drag of that
bar's thumb brings the Account column in (at every width: where it fits, the
Posts column is widened first); with the bulk bar shown, the scroll bar stands
above it. Scrolled sideways, the frozen select-all header stays opaque over
the headers passing beneath it (one always does: where the columns scroll too
little, Posts is widened first). A column narrowed below its date
cuts it with an ellipsis inside the cell. Tab takes the headers in the order
they are drawn, the frozen select-all column first, and each header Tab
reaches is shown within the window.

    python3 tests/e2e/grid_widths_test.py --app build/zadodad --source .
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_seed import write_many_posts  # noqa: E402
from session import agreed_home, logged_driver, resize_steady, run_main  # noqa: E402
from webdriver import ARROW_LEFT, ARROW_RIGHT, TAB, WAIT  # noqa: E402

APP = None
SOURCE = None

HEIGHT = 700
WIDTHS = (768, 900, 1000, 1023, 1024, 1200, 1279)

# The grid's layout once the window has the width and the grid its rows: the column headers' boxes, the body's
# and the sideways bar's place; null until then.
LAYOUT = r"""
const width = arguments[0];
const body = document.querySelector('[data-slot=grid-body]');
if (innerWidth !== width || !body || !document.querySelector('[data-grid-row]')) return null;
return [scrollY, body.scrollLeft, body.getBoundingClientRect().toJSON(),
        [...document.querySelectorAll('[role=columnheader][data-column-id]')].map((h) => h.getBoundingClientRect().toJSON())];
"""

# Every column header: whether it is shown within the window (and within the grid's shown width) and, for one that
# is not, whether a sideways scroll bar the window shows reaches it: the bar in the window, taking a press at its
# centre, and scrolling at least as far as the header lies beyond the grid's right edge.
REACH = r"""
const body = document.querySelector('[data-slot=grid-body]');
const b = body.getBoundingClientRect();
const right = Math.min(b.right, innerWidth);
const bar = document.querySelector('[data-slot=grid-scrollbar]');
let shownBar = null;
if (bar && bar.getClientRects().length > 0) {
  const r = bar.getBoundingClientRect();
  const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  shownBar = {top: r.top, bottom: r.bottom, inWindow: r.height > 0 && r.top >= 0 && r.bottom <= innerHeight + 0.5,
              pressed: !!hit && bar.contains(hit), reach: bar.scrollWidth - bar.clientWidth};
}
const columns = [...document.querySelectorAll('[role=columnheader][data-column-id]')].map((h) => {
  const r = h.getBoundingClientRect();
  const within = r.left >= b.left - 0.5 && r.right <= right + 0.5;
  const byBar = !within && !!shownBar && shownBar.inWindow && shownBar.pressed &&
    r.right - right <= shownBar.reach - body.scrollLeft + 0.5;
  return {id: h.getAttribute('data-column-id'), left: r.left, right: r.right, within, byBar};
});
return {scrollY, innerWidth, innerHeight, bodyRight: right, bar: shownBar, columns};
"""

# The frozen select-all header over the headers scrolled beneath it: the header it overlaps, what the points of it
# hit, and its background colour.
FROZEN = r"""
const cell = document.querySelector('[role=columnheader][data-column-id="__select"]');
const r = cell.getBoundingClientRect();
const beneath = [...document.querySelectorAll('[role=columnheader][data-column-id]')].filter((h) => {
  if (h === cell || h.closest('[data-grid-frozen-band]')) return false;
  const o = h.getBoundingClientRect();
  return o.left < r.right && o.right > r.left;
}).map((h) => h.getAttribute('data-column-id'));
const points = [[r.left + 3, r.top + 3], [r.right - 3, r.top + 3], [r.left + 3, r.bottom - 3],
                [r.right - 3, r.bottom - 3], [(r.left + r.right) / 2, (r.top + r.bottom) / 2]];
const misses = points.filter(([x, y]) => {
  const hit = document.elementFromPoint(x, y);
  return !hit || !cell.contains(hit);
});
return {beneath, misses, background: getComputedStyle(cell).backgroundColor};
"""

# How far the body scrolls sideways, and how wide the frozen band is beyond the select-all header: a header scrolled
# further than that lies beneath the select-all header.
ROOM = r"""
const body = document.querySelector('[data-slot=grid-body]');
const cell = document.querySelector('[role=columnheader][data-column-id="__select"]');
// The band's own box is not as wide as its headers: their right edges tell its width.
const band = [...cell.closest('[data-grid-frozen-band]').querySelectorAll('[role=columnheader]')];
return {scroll: body.scrollWidth - body.clientWidth, width: body.scrollWidth,
        past: Math.max(...band.map((h) => h.getBoundingClientRect().right)) - cell.getBoundingClientRect().right};
"""

# The first drawn Published cell's date: whether it keeps within its cell and ends in an ellipsis where it is cut.
DATE = r"""
const cell = document.querySelector('[role=gridcell][data-column-id="publishedAt"]');
const time = cell && cell.querySelector('time');
if (!time) return null;
const c = cell.getBoundingClientRect();
const t = time.getBoundingClientRect();
return {cellWidth: c.width, cut: time.scrollWidth > time.clientWidth, within: t.right <= c.right + 0.5,
        overflow: getComputedStyle(time).textOverflow, text: time.textContent};
"""

# The focused element's name, whether it is a column header's, and whether it is shown within the window (a press at
# its centre reaches it).
FOCUSED = r"""
const a = document.activeElement;
if (!a || a === document.body) return null;
const r = a.getBoundingClientRect();
const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
return {name: a.getAttribute('aria-label') || a.getAttribute('title') || a.textContent.trim(),
        header: !!a.closest('[role=columnheader]'), shown: r.left >= -0.5 && r.right <= innerWidth + 0.5 &&
        !!hit && (a === hit || a.contains(hit))};
"""


def transparent(colour):
    """Whether a computed CSS colour lets what lies beneath show through wholly."""
    colour = colour.replace(" ", "")
    return colour in ("transparent", "rgba(0,0,0,0)") or colour.endswith(",0)") or colour.endswith("/0)")


class GridWidthsEndToEnd(unittest.TestCase):
    def setUp(self):
        self.home, self.env, data = agreed_home(self, "grid-widths", SOURCE)
        write_many_posts(data, SOURCE, long_captions=False)

    def at_width(self, width):
        """The window at `width`, its grid laid out, scrolled to the top and to the grid's left."""
        resize_steady(self.driver, width, HEIGHT, LAYOUT, wait=WAIT)
        self.driver.execute("scrollTo(0, 0); document.querySelector('[data-slot=grid-body]').scrollLeft = 0;")
        self.driver.wait_steady(LAYOUT, [width], wait=WAIT)

    def drag(self, x, y, to_x, to_y):
        """A real pointer's press at (x, y), moved to (to_x, to_y) and released there."""
        steps = [{"type": "pointerMove", "duration": 0, "origin": "viewport", "x": x, "y": y},
                 {"type": "pointerDown", "button": 0},
                 {"type": "pointerMove", "duration": 200, "origin": "viewport", "x": to_x, "y": to_y},
                 {"type": "pointerUp", "button": 0}]
        self.driver._session("POST", "/actions", {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": steps}]})
        self.driver._session("DELETE", "/actions")

    def widen(self, pixels):
        """The Posts column widened by at least `pixels` with its resize handle's keys (10 px a press), as a person
        makes the columns wider than the grid where they fit in it."""
        driver = self.driver
        before = driver.execute(ROOM)["width"]
        driver.execute("document.querySelector('[role=separator][aria-label=\"Resize: Posts\"]').focus();")
        driver.keys(*([ARROW_RIGHT] * (int(pixels) // 10 + 1)))
        driver.wait_for("return document.querySelector('[data-slot=grid-body]').scrollWidth >= arguments[0] || null;",
                        [before + pixels], wait=WAIT)
        # The focused handle brought its column into view: back to the grid's left, where the bar's thumb starts.
        driver.execute("document.querySelector('[data-slot=grid-body]').scrollLeft = 0;")
        driver.wait_steady(LAYOUT, [driver.execute("return innerWidth;")], wait=WAIT)

    def unreachable(self, reach):
        return [c["id"] for c in reach["columns"] if not c["within"] and not c["byBar"]]

    def start(self, driver):
        self.driver = driver
        driver.wait_for("return document.querySelector('[data-section-content]') &&"
                        " document.querySelector('[data-grid-row]') ? true : null;", wait=WAIT)

    def test_every_column_within_reach(self):
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.start(driver)
            for width in WIDTHS:
                with self.subTest(width=width):
                    self.at_width(width)
                    # At the list's top and half way down, never at its end (5,000 px further).
                    for place, scroll in (("top", "scrollTo(0, 0)"),
                                          ("middle", "scrollTo(0, document.documentElement.scrollHeight / 2)")):
                        driver.execute(scroll)
                        driver.wait_steady(LAYOUT, [width], wait=WAIT)
                        reach = driver.execute(REACH)
                        self.assertEqual(self.unreachable(reach), [], "%d px, %s: %s" % (width, place, reach))
                    driver.execute("scrollTo(0, 0)")
                    driver.wait_steady(LAYOUT, [width], wait=WAIT)
                    reach = driver.execute(REACH)
                    account = next(c for c in reach["columns"] if c["id"] == "accountId")
                    # Where every column fits (the widest windows), Posts is widened until Account lies past the
                    # grid's right edge: the drag always has a column to bring in.
                    if account["within"]:
                        self.widen(reach["bodyRight"] - account["left"] + 10)
                        reach = driver.execute(REACH)
                        account = next(c for c in reach["columns"] if c["id"] == "accountId")
                    self.assertFalse(account["within"], "%d px: Account already shown: %s" % (width, reach))
                    self.assertTrue(reach["bar"] and reach["bar"]["inWindow"] and reach["bar"]["pressed"],
                                    "%d px: no sideways bar to drag: %s" % (width, reach))
                    # A person's drag of the bar's thumb (at its left end, the grid scrolled to its left) to the
                    # window's right edge brings Account in.
                    bar = reach["bar"]
                    y = round((bar["top"] + bar["bottom"]) / 2)
                    x = round(driver.execute("return document.querySelector('[data-slot=grid-scrollbar]')"
                                             ".getBoundingClientRect().left;")) + 20
                    self.drag(x, y, round(reach["bodyRight"]) - 2, y)
                    driver.wait_steady(LAYOUT, [width], wait=WAIT)
                    reach = driver.execute(REACH)
                    account = next(c for c in reach["columns"] if c["id"] == "accountId")
                    self.assertTrue(account["within"], "%d px: the bar's drag leaves Account out: %s" % (width, reach))
            # With a post ticked the bulk bar floats over the window's bottom: the scroll bar stands above it.
            self.at_width(1024)
            driver.execute("document.querySelector('[data-grid-row-check]').click();")
            driver.wait_for("return document.querySelector('[data-bulk-bar] > section') ? true : null;", wait=WAIT)
            reading = ("const r = (() => { %s })(); const bar = document.querySelector('[data-bulk-bar] > section');"
                       " return [r, bar.getBoundingClientRect().top];" % REACH)
            driver.wait_steady(reading, wait=WAIT)
            reach, bulk_top = driver.execute(reading)
            self.assertEqual(self.unreachable(reach), [], reach)
            self.assertLessEqual(reach["bar"]["bottom"], bulk_top + 0.5, reach)

    def test_frozen_header_opaque_and_dates_cut_with_an_ellipsis(self):
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.start(driver)
            for width in WIDTHS:
                with self.subTest(width=width):
                    self.at_width(width)
                    # Where the body scrolls less far than the frozen band is wide beyond the select-all header
                    # (the wider windows), Posts is widened so that a header passes beneath it.
                    room = driver.execute(ROOM)
                    if room["scroll"] < room["past"] + 20:
                        self.widen(room["past"] + 20 - room["scroll"])
                    driver.execute("document.querySelector('[data-slot=grid-body]').scrollLeft = 1e6;")
                    driver.wait_steady(LAYOUT, [width], wait=WAIT)
                    frozen = driver.execute(FROZEN)
                    self.assertNotEqual(frozen["beneath"], [], "%d px: nothing beneath the header: %s" % (width, frozen))
                    self.assertEqual(frozen["misses"], [], "%d px: %s" % (width, frozen))
                    self.assertFalse(transparent(frozen["background"]), "%d px: %s" % (width, frozen))
            # The Published column narrowed by its resize handle's keys, below its dates' width.
            self.at_width(1024)
            driver.execute("document.querySelector('[role=separator][aria-label=\"Resize: Published\"]').focus();")
            driver.keys(*([ARROW_LEFT] * 10))
            driver.wait_for("const d = (() => { %s })(); return d && d.cellWidth <= 95 ? d : null;" % DATE, wait=WAIT)
            date = driver.execute(DATE)
            self.assertTrue(date["cut"] and date["within"] and date["overflow"] == "ellipsis", date)

    def test_headers_take_tab_in_drawn_order(self):
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.start(driver)
            self.at_width(1024)
            # From the grid's last control before its headers, Tab along them.
            driver.execute("[...document.querySelectorAll('[data-slot=grid-toolbar] button')].at(-1).focus();")
            seen = []
            for _ in range(10):
                driver.keys(TAB)
                driver.wait_for("const f = (() => { %s })(); return f && f.name !== arguments[0] ? f : null;"
                                          % FOCUSED, [seen[-1]["name"] if seen else "Columns"], wait=WAIT)
                driver.wait_steady(FOCUSED, wait=WAIT)
                seen.append(driver.execute(FOCUSED))
            self.assertEqual([f["name"] for f in seen], [
                "Select all matching posts", "Choose what to select", "Sort: Platform", "Resize: Platform", "Sort: Posts",
                "Resize: Posts", "Sort: Published", "Resize: Published", "Sort: Account", "Resize: Account"], seen)
            self.assertEqual([f["name"] for f in seen if not f["shown"]], [], seen)


if __name__ == "__main__":
    run_main(globals())
