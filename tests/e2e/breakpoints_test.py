"""End to end: what a person has open survives the window crossing a layout's edge, in the real application over
60 seeded posts.

Each dialog, popover, sheet and menu of the table, opened at a width (with a text typed where it has a field), stays
open as the window crosses 767/768 px (the archive's side panel and its Folders dialog, the grid and the cards) and
1023/1024 px (the navigation's drawer and rail), in both directions: its text is intact and the focus is inside it,
never on the page's body. A menu of the side panel goes on in the Folders dialog, the side panel's place on a narrow
window; the focus on a control of the side panel goes to a control shown as the panel goes. And the navigation
drawer the window closed by widening stays closed when it narrows again, with the focus on a control shown.

    python3 tests/e2e/breakpoints_test.py --app build/zadodad --source .
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_seed import write_many_posts  # noqa: E402
from session import agreed_home, logged_driver, resize_steady, run_main  # noqa: E402
from webdriver import ESCAPE, WAIT, WebDriverError  # noqa: E402

APP = None
SOURCE = None
# What a case opens shows well within this (the machine busy), or it does not open.
OPENS = float(os.environ.get("BREAKPOINTS_OPENS", "30"))
# Only the cases whose name holds this text (all by default).
ONLY = os.environ.get("BREAKPOINTS_ONLY", "")
HEIGHT = 700

# The window at that width, its section drawn: the width, then what the section shows (changes as it settles).
LAYOUT = r"""
const width = arguments[0];
const content = document.querySelector('[data-section-content]');
if (innerWidth !== width || !content) return null;
return [innerWidth, content.getBoundingClientRect().width, document.querySelectorAll('[role=dialog], [role=menu]').length];
"""

# The shown element matching the selector whose accessible name or text holds `name` (any when null), scrolled
# into view; its centre in the window's coordinates, or null.
CENTRE_OF = r"""
const [selector, name] = arguments;
const clean = (text) => (text || '').replace(/\s+/g, ' ').trim();
const label = (element) => {
  const by = element.getAttribute('aria-labelledby');
  const named = by && by.split(' ').map((id) => document.getElementById(id)).filter(Boolean)
    .map((e) => e.textContent).join(' ');
  return clean(element.getAttribute('aria-label') || named || element.textContent);
};
const found = [...document.querySelectorAll(selector)].find((element) =>
  element.getClientRects().length > 0 && !element.closest('[inert], [aria-hidden=true]') &&
  (name === null || label(element) === name || clean(element.textContent).includes(name)));
if (!found) return null;
found.scrollIntoView({block: 'nearest'});
const r = found.getBoundingClientRect();
return [Math.round((r.left + r.right) / 2), Math.round((r.top + r.bottom) / 2)];
"""

# The open surface (a dialog, a popover's content, a menu) matching the selector whose label or text holds `name`:
# the text in its field, whether the focus is inside it, and where the focus is.
SURFACE = r"""
const [selector, name] = arguments;
const clean = (text) => (text || '').replace(/\s+/g, ' ').trim();
const label = (element) => {
  const by = element.getAttribute('aria-labelledby');
  const named = by && by.split(' ').map((id) => document.getElementById(id)).filter(Boolean)
    .map((e) => e.textContent).join(' ');
  return clean(element.getAttribute('aria-label') || named);
};
const surfaces = [...document.querySelectorAll(selector)].filter((element) =>
  element.getClientRects().length > 0 && element.getAttribute('data-state') !== 'closed' &&
  (name === null || label(element) === name || clean(element.textContent).includes(name)));
const a = document.activeElement;
const focus = !a || a === document.body || a === document.documentElement ? 'body'
  : a.tagName + ' ' + clean(a.getAttribute('aria-label') || a.textContent).slice(0, 40);
if (surfaces.length === 0) return {open: false, focus};
const surface = surfaces[surfaces.length - 1];
const field = surface.querySelector('input:not([type=checkbox]):not([type=radio]):not([type=hidden]), textarea');
return {open: true, text: field ? field.value : null, focus,
        inside: focus !== 'body' && surface.contains(a),
        folders: [...document.querySelectorAll('[role=dialog]')].some((dialog) => label(dialog) === 'Folders')};
"""

# Where the focus is, and whether that control is shown (has a box and is not under a closed layer).
FOCUS = r"""
const a = document.activeElement;
if (!a || a === document.body || a === document.documentElement) return {body: true};
const r = a.getBoundingClientRect();
return {body: false, shown: a.getClientRects().length > 0 && r.width > 0 && r.height > 0,
        name: (a.getAttribute('aria-label') || a.textContent || a.tagName).replace(/\s+/g, ' ').trim().slice(0, 40),
        drawer: !!document.querySelector('[data-slot=sidebar-mobile-drawer]')};
"""

TYPED = "Holiday receipts 2025"
FOLDER = "Travel"

# The side panel's own control: beside the results from 768 px, in the Folders dialog below.
PANEL = "[data-slot=folders-panel] "
VIEWS = "[data-slot=saved-views-panel] "

# The cases: (name, section, how it opens: a list of (selector, name) to press in turn, the open surface's selector
# and name, whether a text is typed in its field, the widths it is checked at).
NARROW_EDGE = (768, 767)
WIDE_EDGE = (1023, 1024)
CASES = [
    ("the toolbar's Save view", "archive", [("[data-archive-save-view]", None)],
     ("[data-slot=popover-content]", "Save view"), True, (NARROW_EDGE, WIDE_EDGE)),
    ("the Filters dialog", "archive", [("[data-archive-toolbar] button", "Filters")],
     ("[role=dialog]", "Filters"), False, (NARROW_EDGE, WIDE_EDGE)),
    ("the CSV popover", "archive", [("[data-slot=csv-transfer-trigger]", None)],
     ("[data-slot=csv-transfer]", None), False, (NARROW_EDGE, WIDE_EDGE)),
    ("the publication dates", "archive", [("[data-archive-toolbar] button", "All time")],
     ("[data-slot=popover-content]", None), False, (NARROW_EDGE, WIDE_EDGE)),
    # The grid's columns exist only on a wide window.
    ("the grid's Columns", "archive", [("button", "Columns")],
     ("[role=dialog]", "Columns"), False, (WIDE_EDGE,)),
    ("Create folder", "archive", [(PANEL + "button[aria-label='Create folder']", None)],
     ("[role=dialog]", "New folder"), True, (NARROW_EDGE, NARROW_EDGE[::-1], WIDE_EDGE)),
    # A folder's actions button shows while its node is hovered or focused.
    ("a folder's actions", "archive", [(PANEL + "[role=treeitem]", FOLDER, "hover"), (PANEL + "[data-folder-actions]", None)],
     ("[role=menu]", None), False, (NARROW_EDGE, NARROW_EDGE[::-1], WIDE_EDGE)),
    ("a folder's rename, move or delete", "archive",
     [(PANEL + "[role=treeitem]", FOLDER, "hover"), (PANEL + "[data-folder-actions]", None),
      ("[role=menuitem]", "Rename, move or delete")],
     ("[role=dialog]", "Manage \u201c%s\u201d" % FOLDER), True, (NARROW_EDGE, NARROW_EDGE[::-1], WIDE_EDGE)),
    ("the saved views' menu", "archive", [(VIEWS + "header button", None)],
     ("[data-saved-views-menu]", None), True, (NARROW_EDGE, NARROW_EDGE[::-1], WIDE_EDGE)),
    ("the post detail", "archive", [("button[data-post-id]", None)],
     ("[data-slot=sheet-content]", None), False, (NARROW_EDGE, WIDE_EDGE)),
    ("Disconnect", "accounts", [("button", "Disconnect")],
     ("[role=dialog]", "Disconnect"), False, (NARROW_EDGE, WIDE_EDGE)),
    ("the time-zone picker", "settings", [("[role=combobox]", "Automatic")],
     ("[data-slot=virtual-infinite-select-content]", None), True, (NARROW_EDGE, WIDE_EDGE)),
    # The appearance menu of the navigation rail (from 1024 px) and of the narrow header (below).
    ("the shell's appearance menu", "settings",
     [("[data-slot=app-shell-header] button, aside[data-slot=sidebar] button", "Appearance: System")],
     ("[role=menu]", None), False, (WIDE_EDGE, WIDE_EDGE[::-1])),
    ("the shell's updates popover", "settings",
     [("[data-slot=app-shell-header] button, aside[data-slot=sidebar] button", "Version and updates")],
     ("[data-slot=popover-content]", None), False, (WIDE_EDGE, WIDE_EDGE[::-1])),
]


class BreakpointsEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A filter that names no case would pass having crossed nothing.
        if not any(ONLY in case[0] for case in CASES):
            raise AssertionError("BREAKPOINTS_ONLY=%r names no case of %s" % (ONLY, [case[0] for case in CASES]))

    def setUp(self):
        self.home, self.env, data = agreed_home(self, "breakpoints", SOURCE)
        write_many_posts(data, SOURCE, long_captions=False)

    # -- helpers -----------------------------------------------------------

    def resize(self, width):
        """The window at that width, once its layout stands still."""
        resize_steady(self.driver, width, HEIGHT, LAYOUT, wait=WAIT)

    def press(self, selector, name, how, hover=False):
        """A click at the centre of the shown control matching `selector` (named `name`), or the pointer resting
        there."""
        try:
            x, y = self.driver.wait_for(CENTRE_OF, [selector, name], wait=OPENS)
        except WebDriverError:
            self.driver.screenshot(os.path.join(self.home, "press-%s.png" % how.replace(" ", "-")))
            self.fail("%s: no %s %s shown" % (how, selector, name or ""))
        if hover:
            self.driver.pointer_at(x, y)
        else:
            self.driver.click_at(x, y)

    def open_section(self, section):
        self.driver.execute("location.hash = arguments[0];", ["#/" + section])
        self.driver.wait_for("return document.querySelector('[data-section-content=%s]') ? true : null;" % section,
                             wait=WAIT)

    def surface(self, case):
        return self.driver.execute(SURFACE, list(case[3]))

    def opened(self, case, how):
        """Opens the case's surface at the window's width; types its text; returns the surface as read."""
        name, _section, presses, _surface, typed, _edges = case
        if name in ("Create folder", "a folder's actions", "a folder's rename, move or delete",
                    "the saved views' menu") and self.width < 768:
            self.press("[data-archive-toolbar] button", "Folders", how)
            self.driver.wait_for(CENTRE_OF, [PANEL + "button[aria-label='Create folder']", None], wait=WAIT)
        for selector, label, *hover in presses:
            self.press(selector, label, how, hover=bool(hover))
        state = self.driver.wait_for("const s = (() => { %s })(); return s.open ? s : null;" % SURFACE,
                                     list(case[3]), wait=OPENS)
        if typed:
            field = self.driver.wait_for(
                "const s = document.querySelectorAll(arguments[0]); const f = s[s.length - 1] &&"
                " s[s.length - 1].querySelector('input:not([type=checkbox]):not([type=radio]), textarea');"
                " if (!f) return null; f.focus(); f.select && f.select(); return true;", [case[3][0]], wait=WAIT)
            self.assertTrue(field, how)
            self.driver.keys(*TYPED)
            state = self.driver.wait_for(
                "const s = (() => { %s })(); return s.open && s.text === arguments[2] ? s : null;" % SURFACE,
                list(case[3]) + [TYPED], wait=WAIT)
        self.assertTrue(state["inside"], (how, "opened", state))
        return state

    def still_open(self, case, how):
        """The surface stays open across the crossing with its text, and the focus comes to rest inside it."""
        typed = case[4]
        script = ("const s = (() => { %s })(); return s.open && s.inside && (!arguments[2] || s.text === arguments[2])"
                  " ? s : null;" % SURFACE)
        try:
            return self.driver.wait_for(script, list(case[3]) + [TYPED if typed else None], wait=OPENS)
        except WebDriverError:
            state = self.surface(case)
            self.driver.screenshot(os.path.join(self.home, "lost.png"))
            self.fail("%s: %s" % (how, state))

    def close_all(self):
        """Escape until nothing is open, the Folders dialog included."""
        for _ in range(4):
            if not self.driver.execute("return document.querySelector('[role=dialog], [role=menu],"
                                       " [data-slot=popover-content]') ? true : null;"):
                return
            self.driver.keys(ESCAPE)
            self.driver.wait_steady(LAYOUT, [self.width], wait=WAIT)
        self.fail("something stays open: %s" % self.driver.execute(FOCUS))

    def cross(self, case, start, end):
        how = "%s: %d to %d px" % (case[0], start, end)
        self.width = start
        self.resize(start)
        self.opened(case, how)
        # Over the edge and back: open all the way, with the text and the focus.
        self.width = end
        self.resize(end)
        self.still_open(case, how)
        self.width = start
        self.resize(start)
        self.still_open(case, how + " and back")
        self.close_all()

    def cases_of(self, *sections):
        """The cases of the sections that the filter keeps; a test whose sections keep none is skipped, said so."""
        cases = [case for case in CASES if case[1] in sections and ONLY in case[0]]
        self.assertTrue(cases or ONLY, "no case of %s" % (sections,))
        if not cases:
            self.skipTest("BREAKPOINTS_ONLY=%r names no case of %s" % (ONLY, sections))
        return cases

    def run_cases(self, section):
        cases = self.cases_of(section)
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.driver = driver
            self.width = 1280
            self.resize(1280)
            if section == "archive":
                driver.wait_for("return document.querySelector('button[data-post-id]') ? true : null;", wait=WAIT)
                # A folder to act on, made as a person makes one.
                self.press(PANEL + "button[aria-label='Create folder']", None, "the folder")
                driver.wait_for("const f = document.getElementById('folder-create-name'); if (!f) return null;"
                                " f.focus(); return true;", wait=WAIT)
                driver.keys(*FOLDER)
                driver.keys("\ue007")
                driver.wait_for("return document.querySelector('[data-folder-actions]') &&"
                                " !document.querySelector('[role=dialog]') ? true : null;", wait=WAIT)
                # The new folder is chosen, and holds nothing: all posts again.
                self.press(PANEL + "[data-folder-entry=all]", None, "all posts")
                driver.wait_for("return document.querySelector('button[data-post-id]') ? true : null;", wait=WAIT)
            else:
                self.open_section(section)
            for case in cases:
                for start, end in case[5]:
                    with self.subTest(case=case[0], start=start, end=end):
                        self.cross(case, start, end)
            if section == "archive":
                with self.subTest(case="the focus in the side panel"):
                    self.focus_leaves_the_side_panel()

    def focus_leaves_the_side_panel(self):
        """The focus on a side panel's control, the window narrowed past the panel: a control shown has it."""
        self.width = 800
        self.resize(800)
        self.press(PANEL + "[data-folder-entry=all]", None, "all posts")
        self.driver.wait_for("return document.activeElement && document.activeElement.matches("
                             "'[data-folder-entry=all]') ? true : null;", wait=OPENS)
        self.width = 767
        self.resize(767)
        self.focus_shown("the side panel's focus at 767 px")

    def focus_shown(self, how):
        """The focus, once it rests on a control shown (not the page's body); checked."""
        try:
            focus = self.driver.wait_for("const f = (() => { %s })(); return f.body || !f.shown ? null : f;" % FOCUS,
                                         wait=OPENS)
        except WebDriverError:
            focus = self.driver.execute(FOCUS)
        self.assertFalse(focus["body"], (how, focus))
        self.assertTrue(focus["shown"], (how, focus))
        return focus

    # -- the tests ---------------------------------------------------------

    def test_archive_surfaces_survive_the_edges(self):
        self.run_cases("archive")

    def test_section_surfaces_survive_the_edges(self):
        cases = self.cases_of("accounts", "settings")
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.driver = driver
            self.width = 1280
            self.resize(1280)
            for section in sorted({case[1] for case in cases}, key=("accounts", "settings").index):
                self.open_section(section)
                for case in (case for case in cases if case[1] == section):
                    for start, end in case[5]:
                        with self.subTest(case=case[0], start=start, end=end):
                            self.cross(case, start, end)

    def test_drawer_the_window_closed_stays_closed(self):
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.driver = driver
            self.width = 900
            self.resize(900)
            self.press("[data-slot=app-shell-header] [data-slot=sidebar-trigger]", None, "the drawer")
            driver.wait_for("return document.querySelector('[data-slot=sidebar-mobile-drawer]') &&"
                            " document.querySelector('[data-slot=sidebar-mobile-drawer]')"
                            ".contains(document.activeElement) ? true : null;", wait=WAIT)
            for width in (1024, 900):
                self.width = width
                self.resize(width)
                focus = self.focus_shown("the drawer at %d px" % width)
                self.assertFalse(focus["drawer"], (width, focus))


if __name__ == "__main__":
    run_main(globals())
