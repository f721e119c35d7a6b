"""End to end: the archive's floating bulk bar, the notices and the date range
picker in the real application, at the widths between its layouts.

The bulk bar with three posts picked, at 700, 767, 768, 800, 900, 1023, 1024
and 1280 px: its sentence reads in a box of its own (its text no wider than
its box), no two of its parts overlap, every control takes a press at its
centre, and the bar keeps to one row where everything fits and to two rows
elsewhere.

A notice on the page keeps below the application's header and the archive's
toolbar (a folder name the archive refuses, at 800 and 700 px): none of the
toolbar's controls lies under it, and it is the only one shown. Closed, it stays
closed though the toaster moves into a dialog as it leaves, and back. Notices raised while a modal dialog is open
(the Disconnect dialog, the worker ended under it) take their own place in
the dialog: its buttons stay uncovered and take a press at their centre.

Clear selection reached with Tab and pressed with Return (real keys of the X server), at 1280 px (the grid) and 740 px
(the cards): the "Selection cleared" note that takes the focus stands whole in the window where the bar was, nothing
over it and its focus ringed; Shift+Tab from it goes back to the list (a grid cell, a card's control) and Tab on to
the next control, each shown and ringed.

The date range picker's month and year drop-downs open with a real click at
their centre, at 700, 1024 and 1280 px.

A refused folder name's notice leaves by its own time however often the
toaster moves into Create folder and back; at 900 and 700 px, with the notice
up and the date range picker open, the picker's previous month, month and year
lists and first week take a press at their centre, the notice whole beside it.

    python3 tests/e2e/bars_test.py --app build/zadodad --source .
"""

import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_seed import ORDER, write_many_posts  # noqa: E402
from session import (  # noqa: E402
    ARCHIVE_DRAWN, BUTTON_NAMED, FOCUS_PLACE, FOCUS_PLACE_BODY, agreed_home, end_worker_twice, kill, logged_driver,
    resize_steady, run_main, wait_until, workers)
from webdriver import ELEMENT_KEY, END, ENTER, ESCAPE, SHIFT, TAB, WAIT  # noqa: E402
import x_keys  # noqa: E402
from x_pointer import RealPointer  # noqa: E402

# The W3C WebDriver key that deletes the character before the caret.
BACKSPACE = "\ue003"

APP = None
SOURCE = None
HEIGHT = 700

# The bar's section and its parts: the count pill, the sentence and every control, each with its box and whether
# the point at its centre is the part itself; the sentence's text width against its box.
BAR = r"""
const width = arguments[0];
const bar = document.querySelector('[data-bulk-bar] > section');
if (innerWidth !== width || !bar) return null;
const box = (e) => e.getBoundingClientRect().toJSON();
const parts = [...bar.querySelectorAll('[data-bulk-pill], p, button, [data-slot=separator]')]
  .filter((e) => e.getClientRects().length > 0).map((e) => {
    const r = e.getBoundingClientRect();
    const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    return {name: (e.getAttribute('aria-label') || e.textContent).trim(), control: e.tagName === 'BUTTON',
            box: box(e), hit: !!hit && e.contains(hit), scrollWidth: e.scrollWidth, clientWidth: e.clientWidth};
  });
const style = getComputedStyle(bar);
const frame = ['paddingTop', 'paddingBottom', 'borderTopWidth', 'borderBottomWidth']
  .reduce((sum, side) => sum + parseFloat(style[side]), 0);
return {bar: box(bar), frame, parts};
"""

# The shown notices: their boxes and whether a modal dialog holds them.
NOTICES = r"""
return [...document.querySelectorAll('[data-sonner-toast]:not([data-removed="true"])')]
  .filter((t) => t.getClientRects().length > 0)
  .map((t) => ({text: t.textContent, box: t.getBoundingClientRect().toJSON(), dialog: !!t.closest('[role=dialog]')}));
"""

# The toolbar's shown controls, each with whether the point at its centre lies in a notice; the header's bottom.
TOOLBAR_UNDER_NOTICES = r"""
const header = document.querySelector('[data-slot=app-shell-header]');
const headerBottom = header && header.getClientRects().length ? header.getBoundingClientRect().bottom : 0;
const controls = [...document.querySelectorAll('[data-archive-toolbar] button, [data-archive-toolbar] select,'
                                              + ' [data-archive-toolbar] input')]
  .filter((c) => { const r = c.getBoundingClientRect(); return r.width > 0 && r.height > 0; })
  .map((c) => {
    const r = c.getBoundingClientRect();
    const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    return {name: (c.getAttribute('aria-label') || c.textContent || c.tagName).trim(),
            inNotice: !!hit && !!hit.closest('[data-sonner-toast]')};
  });
return {headerBottom, controls};
"""

# The Disconnect dialog's buttons: their boxes and whether the point at each centre is the button.
DIALOG_BUTTONS = r"""
const dialog = document.querySelector('[data-slot=disconnect-dialog]');
return [...dialog.querySelectorAll('[data-slot=dialog-footer] button')].map((b) => {
  const r = b.getBoundingClientRect();
  const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  return {name: b.textContent.trim(), box: r.toJSON(), hit: !!hit && b.contains(hit)};
});
"""


# Once the page's notices stand where they are shown (none entering or leaving), in one moment: reads them and the
# toolbar under them, closes them with their close buttons and, while they leave, opens the dialog the toaster moves
# into (Create folder beside the archive, or Folders on narrow windows). Null until then: a notice's time runs out
# whatever waits between its reading and its closing on a busy machine.
READ_CLOSE_AND_OPEN_DIALOG = r"""
const toasts = [...document.querySelectorAll('[data-sonner-toast]')];
if (toasts.some((t) => t.getAttribute('data-mounted') !== 'true' || t.getAnimations().length > 0)) return null;
const notices = (() => { %s })();
if (!notices.length || notices.some((n) => n.dialog)) return null;
const opener = (() => { %s })();
if (!opener) return null;
const place = (() => { %s })();
const closers = [...document.querySelectorAll('[data-sonner-toast]:not([data-removed="true"]) [data-close-button]')];
closers.forEach((c) => c.click());
opener.click();
return {notices, place, closed: closers.length};
""" % (NOTICES, BUTTON_NAMED, TOOLBAR_UNDER_NOTICES)

CENTRE = "const r = arguments[0].getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];"

REFUSED = "A folder with that name already exists"

# Notes, on the page's own clock, each time a notice with that text is drawn (raised, or drawn anew where the
# toaster moved) and when one begins to leave.
WATCH_NOTICE_TIME = r"""
const text = arguments[0];
const watch = (window.e2eNoticeTime = {drawn: [], left: null});
const seen = new WeakSet();
const note = () => {
  const now = performance.now();
  for (const toast of document.querySelectorAll('[data-sonner-toast]')) {
    if (!toast.textContent.includes(text)) continue;
    if (toast.getAttribute('data-removed') === 'true') { if (watch.left === null) watch.left = now; continue; }
    if (!seen.has(toast)) { seen.add(toast); watch.drawn.push(now); }
  }
};
new MutationObserver(note).observe(document.body,
  {childList: true, subtree: true, attributes: true, attributeFilter: ['data-removed']});
return true;
"""

# With the notice shown whole (entered, standing still) and the open date picker standing still, in one moment:
# what lies at the centres of the picker's controls (previous month, the month and year lists, the days of its first
# week), where the notice and the layer lie. Null until then;
# {gone: true} once the notice has left.
NOTICE_BESIDE_OPEN_LAYER = r"""
const [text, layerSelector] = arguments;
const toasts = [...document.querySelectorAll('[data-sonner-toast]:not([data-removed="true"])')]
  .filter((t) => t.textContent.includes(text));
if (toasts.length === 0) return {gone: true};
if (toasts.length !== 1) return null;
const toast = toasts[0];
if (toast.getAttribute('data-mounted') !== 'true' || toast.getAnimations().length > 0) return null;
const layer = document.querySelector(layerSelector);
if (!layer || layer.getAnimations({subtree: true}).length > 0) return null;
const controls = (function () { %s })(layer);
const at = (x, y) => document.elementFromPoint(x, y);
return {
  controls: controls.map((c) => {
    // A control's own box; a text's, the box of its words.
    const words = document.createRange();
    words.selectNodeContents(c);
    const r = ['BUTTON', 'TD'].includes(c.tagName) || c.getAttribute('role') ? c.getBoundingClientRect()
      : words.getBoundingClientRect();
    const hit = at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    return {name: (c.getAttribute('aria-label') || c.textContent).trim(), inLayer: !!hit && layer.contains(hit),
            inNotice: !!hit && !!hit.closest('[data-sonner-toast]')};
  }),
  notice: {box: toast.getBoundingClientRect().toJSON(), width: innerWidth, height: innerHeight},
  layer: layer.getBoundingClientRect().toJSON(),
};
"""

# Once the notices stand still after a move: when none with that text is left, it left in the move (taken down
# with the toaster before its exit was drawn): noted then, on the page's clock.
NOTE_GONE_IN_A_MOVE = r"""
const watch = window.e2eNoticeTime;
const shown = [...document.querySelectorAll('[data-sonner-toast]:not([data-removed="true"])')]
  .some((t) => t.textContent.includes(arguments[0]));
if (!shown && watch.left === null) watch.left = performance.now();
return watch.left;
"""
NOTICES_WITH_TEXT = r"""
return {shown: [...document.querySelectorAll('[data-sonner-toast]:not([data-removed="true"])')]
  .filter((t) => t.textContent.includes(arguments[0])).length};
"""

# The date picker's controls a person reaches first: the previous month, the month and year lists, the first week.
DATE_PICKER_CONTROLS = r"""
const panel = arguments[0];
const shown = (e) => e.getClientRects().length > 0;
const previous = [...panel.querySelectorAll('button')].filter((b) => /previous/i.test(b.getAttribute('aria-label') || ''));
const lists = [...panel.querySelectorAll('button, [role=combobox]')]
  .filter((b) => ['Choose the Month', 'Choose the Year'].includes(b.getAttribute('aria-label')));
const week = panel.querySelector('[role=grid] tbody tr');
const days = week ? [...week.querySelectorAll('td')] : [];
return [...previous, ...lists, ...days].filter(shown);
"""
NOTICE_BESIDE_DATE_PICKER = NOTICE_BESIDE_OPEN_LAYER % DATE_PICKER_CONTROLS

# Where the notice with that text and the open layer stand ({gone: true} once the notice has left): the notices move
# out of a layer's way in a frame after it is placed.
NOTICE_AND_LAYER_PLACES = r"""
const [text, layerSelector] = arguments;
const toast = [...document.querySelectorAll('[data-sonner-toast]:not([data-removed="true"])')]
  .find((t) => t.textContent.includes(text));
const layer = document.querySelector(layerSelector);
if (!toast) return {gone: true};
return layer && {notice: toast.getBoundingClientRect().toJSON(), layer: layer.getBoundingClientRect().toJSON()};
"""


def overlap(a, b):
    """The area two boxes share."""
    width = min(a["right"], b["right"]) - max(a["left"], b["left"])
    height = min(a["bottom"], b["bottom"]) - max(a["top"], b["top"])
    return max(0, width) * max(0, height)


def assert_notice_clear_of_layer(test, read, how):
    """What NOTICE_BESIDE_OPEN_LAYER read: every control of the layer takes a press at its centre, none lies under
    the notice, the notice is shown whole in the window and the layer lies on none of it."""
    controls, notice = read["controls"], read["notice"]
    for control in controls:
        test.assertTrue(control["inLayer"] and not control["inNotice"], (how, control, notice))
    box = notice["box"]
    test.assertTrue(box["left"] >= 0 and box["top"] >= 0 and box["right"] <= notice["width"]
                    and box["bottom"] <= notice["height"], (how, notice))
    test.assertLess(overlap(box, read["layer"]), 1, (how, notice, read["layer"]))




class BarsEndToEnd(unittest.TestCase):
    def setUp(self):
        self.home, self.env, data = agreed_home(self, "bars", SOURCE)
        write_many_posts(data, SOURCE, long_captions=False)

    def resize(self, driver, width):
        """The window at that width."""
        driver.set_window_size(width, HEIGHT)
        driver.wait_for("return innerWidth === arguments[0] ? true : null;", [width], wait=WAIT)

    def open_archive(self, driver, width):
        driver.wait_for(ARCHIVE_DRAWN, wait=WAIT)
        self.resize(driver, width)

    def button(self, driver, scope, name):
        return driver.wait_for(BUTTON_NAMED, [scope, name], wait=WAIT)

    def click_centre(self, driver, element):
        x, y = driver.execute(CENTRE, [element])
        driver.click_at(round(x), round(y))

    # -- the tests ---------------------------------------------------------

    def test_bulk_bar_at_every_width(self):
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.open_archive(driver, 1280)
            for key in ORDER[:3]:
                box = driver.wait_for("return document.querySelector(arguments[0]);",
                                      ["[data-grid-row][data-row-key='%s'] [role=checkbox],"
                                       " [data-grid-row][data-row-key='%s'] input[type=checkbox]" % (key, key)],
                                      wait=WAIT)
                # Ticked by the page: a later row's box may lie under the bar the first one brings.
                driver.execute("arguments[0].click();", [box])
            driver.wait_for("return document.querySelector('[data-bulk-pill]')?.textContent.includes('3 selected')"
                            " ? true : null;", wait=WAIT)
            for width in (700, 767, 768, 800, 900, 1023, 1024, 1280):
                how = "%d px" % width
                resize_steady(driver, width, HEIGHT, BAR, wait=WAIT)
                bar = driver.execute(BAR, [width])
                parts = bar["parts"]
                sentence = [part for part in parts if part["name"] == "You've picked 3 posts."]
                self.assertEqual(len(sentence), 1, (how, parts))
                sentence = sentence[0]
                # Readable in its own box: the text no wider than the box.
                self.assertLessEqual(sentence["scrollWidth"], sentence["clientWidth"], (how, sentence))
                for i, part in enumerate(parts):
                    for other in parts[i + 1:]:
                        self.assertLess(overlap(part["box"], other["box"]), 1, (how, part, other))
                controls = [part for part in parts if part["control"]]
                self.assertEqual({c["name"] for c in controls},
                                 {"Move to folder", "Memo", "Clear selection", "Close bulk actions"}, how)
                for control in controls:
                    self.assertTrue(control["hit"], (how, control))
                # Compact: one row where the bar has its full width (42rem, where the sentence beside the
                # controls reads on two lines), else the sentence's row and the controls' row. A row is as tall
                # as its tallest part; the bound is the bar's padding and borders, two rows of the tallest
                # control (or one row of the sentence's two lines) and the 8 px between rows.
                tallest = max(c["box"]["height"] for c in controls)
                centres = sorted(part["box"]["top"] + part["box"]["height"] / 2 for part in parts)
                rows = 1 + sum(1 for above, below in zip(centres, centres[1:]) if below - above > tallest / 2)
                if bar["bar"]["width"] >= 640:
                    self.assertLessEqual(bar["bar"]["height"],
                                         bar["frame"] + max(tallest, sentence["box"]["height"]) + 1, (how, bar))
                else:
                    self.assertLessEqual(bar["bar"]["height"], bar["frame"] + 2 * tallest + 8 + 1, (how, bar))
                self.assertLessEqual(rows, 2, (how, parts))
                driver.screenshot(os.path.join(self.home, "bulk-bar-%d.png" % width))

    def clear_by_keys(self, driver, how):
        """Two posts ticked, then the bar's Clear selection reached with Tab and pressed with Return (real keys);
        returns the place of the focus once it stands still."""
        # The first posts drawn again, wherever the last step left the page.
        driver.execute("scrollTo(0, 0);")
        for key in ORDER[:2]:
            box = driver.wait_for("return document.querySelector(arguments[0]);",
                                  ["[data-grid-row][data-row-key='%s'] [role=checkbox],"
                                   " [data-grid-row][data-row-key='%s'] input[type=checkbox],"
                                   " [data-post-card='%s'] [role=checkbox]" % (key, key, key)], wait=WAIT)
            driver.execute("arguments[0].click();", [box])
        driver.wait_for("return document.querySelector('[data-bulk-pill]')?.textContent.includes('2 selected')"
                        " ? true : null;", wait=WAIT)
        # The real pointer rests on the bar's count: the X server sends the keyboard to the window under it (no
        # window manager gives it focus). The focus starts on Memo.
        pill = driver.wait_for("return document.querySelector('[data-bulk-pill]');", wait=WAIT)
        RealPointer(driver, wait=WAIT).move_to(*driver.execute(CENTRE, [pill]))
        driver.execute("arguments[0].focus();", [self.button(driver, "[data-bulk-bar]", "Memo")])
        x_keys.press("Tab")
        driver.wait_for("return document.activeElement?.textContent === 'Clear selection' ? true : null;", wait=WAIT)
        x_keys.press("Return")
        driver.wait_for("return document.activeElement?.id === 'archive-bulk-selection-cleared' ? true : null;",
                        wait=WAIT)
        driver.wait_steady(FOCUS_PLACE_BODY, wait=WAIT)
        note = driver.execute(FOCUS_PLACE)
        # Where the bar was: whole in the window, nothing over it, its focus ringed.
        self.assertEqual(note["name"], "Selection cleared", (how, note))
        self.assertTrue(note["shown"] and note["hit"], (how, note))
        self.assertGreaterEqual(note["ring"], 2, (how, note))
        return note

    def next_place(self, driver, keys, before):
        """Presses the keys (real ones) and returns the place of the focus once it left `before` and stood still."""
        keys()
        driver.wait_for("return document.activeElement && document.activeElement.id !== arguments[0] ? true : null;",
                        [before], wait=WAIT)
        driver.wait_steady(FOCUS_PLACE_BODY, wait=WAIT)
        return driver.execute(FOCUS_PLACE)

    def test_clear_selection_by_keyboard_keeps_the_focus_in_view(self):
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.open_archive(driver, 1280)
            # The grid at 1280 px, the cards at 740 px.
            for width, in_list in ((1280, "gridcell"), (740, "card")):
                how = "%d px" % width
                resize_steady(driver, width, HEIGHT, "return innerWidth === arguments[0] ? true : null;", [width],
                              wait=WAIT)
                # Shift+Tab goes back to the list the bar stood over: a cell of the grid, a card's control.
                self.clear_by_keys(driver, how)
                back = self.next_place(driver, lambda: x_keys.chord("Shift_L", "Tab"),
                                       "archive-bulk-selection-cleared")
                self.assertEqual(back["inList"], in_list, (how, "Shift+Tab", back))
                self.assertTrue(back["shown"] and back["ring"] >= 2, (how, "Shift+Tab", back))
                # Tab goes on to the next control, shown and ringed in the window.
                self.clear_by_keys(driver, how)
                on = self.next_place(driver, lambda: x_keys.press("Tab"), "archive-bulk-selection-cleared")
                self.assertIsNotNone(on["name"], (how, "Tab", on))
                self.assertTrue(on["shown"] and on["ring"] >= 2, (how, "Tab", on))

    def create_folder(self, driver, name, refused):
        """Creates a top-level folder from the Create folder dialog (in the Folders dialog on narrow windows);
        once refused, closes the dialogs, which give the refusal's notice to the page."""
        dialogs = 1
        if driver.execute("return innerWidth;") < 768:
            driver.click(self.button(driver, "[data-archive-toolbar]", "Folders")[ELEMENT_KEY])
            driver.wait_for("return document.querySelector('[role=dialog]') ? true : null;", wait=WAIT)
            dialogs = 2
        scope = "[role=dialog]" if dialogs == 2 else "[data-archive-section] > aside"
        # Pressed once the panel stands still: one on its way out of a layout just left takes the press to nowhere.
        driver.wait_steady("const b = (() => { %s })(); return b ? b.getBoundingClientRect().toJSON() : null;"
                           % BUTTON_NAMED, [scope, "Create folder"], wait=WAIT)
        driver.click(self.button(driver, scope, "Create folder")[ELEMENT_KEY])
        field = driver.wait_for("return document.getElementById('folder-create-name');", wait=WAIT)
        # The dialog keeps the name a refusal left in it: the name typed replaces it, then is sent.
        left = driver.execute("return document.getElementById('folder-create-name').value;")
        driver.send_keys(field[ELEMENT_KEY], END + BACKSPACE * len(left) + name)
        driver.wait_for("return document.getElementById('folder-create-name')?.value === arguments[0] ? true : null;",
                        [name], wait=WAIT)
        driver.send_keys(field[ELEMENT_KEY], ENTER)
        if refused:
            driver.wait_for("return document.querySelector('[role=dialog] [data-sonner-toast]') ? true : null;",
                            wait=WAIT)
        else:
            driver.wait_for("return document.getElementById('folder-create-name') ? null : true;", wait=WAIT)
            dialogs -= 1
        if dialogs:
            self.close_dialogs(driver)

    def close_dialogs(self, driver):
        """Closes the open dialogs with Escape, the top one first: each press waits for fewer dialogs than it met,
        and none is pressed once none is left (a press counted on more dialogs than were left waited forever)."""
        while True:
            count = driver.execute("return document.querySelectorAll('[role=dialog]').length;")
            if not count:
                return
            driver.keys(ESCAPE)
            driver.wait_for("return document.querySelectorAll('[role=dialog]').length < arguments[0] ? true : null;",
                            [count], wait=WAIT)

    def test_a_refused_folder_name_leaves_the_header_and_toolbar_uncovered(self):
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.open_archive(driver, 800)
            self.create_folder(driver, "Work", refused=False)
            for width in (800, 700):
                how = "%d px" % width
                self.resize(driver, width)
                # A second "Work" at the top level is refused.
                self.create_folder(driver, "Work", refused=True)
                # Read, and closed, in the moment it stands in its place.
                narrow = width < 768
                scope, name = ("[data-archive-toolbar]", "Folders") if narrow else (
                    "[data-archive-section] > aside", "Create folder")
                read = driver.wait_for(READ_CLOSE_AND_OPEN_DIALOG, [scope, name], wait=WAIT)
                notices, place = read["notices"], read["place"]
                # The refusal's notice alone: the one closed before is gone for good.
                self.assertEqual(len(notices), 1, (how, notices))
                self.assertEqual(read["closed"], 1, how)
                self.assertGreater(place["headerBottom"], 0, how)
                for shown in notices:
                    self.assertIn("A folder with that name already exists", shown["text"])
                    self.assertFalse(shown["dialog"], how)
                    self.assertGreaterEqual(shown["box"]["top"], place["headerBottom"], (how, notices, place))
                self.assertGreater(len(place["controls"]), 4, (how, place))
                for control in place["controls"]:
                    self.assertFalse(control["inNotice"], (how, control, notices))
                # Closed, the notice stays closed though the toaster moves into a dialog as it leaves, and back.
                # The toaster's region, drawn in the dialog's place for notices.
                driver.wait_for("return document.querySelector('[role=dialog] [data-slot=toast-host] > section')"
                                " ? true : null;", wait=WAIT)
                driver.screenshot(os.path.join(self.home, "refused-folder-%d.png" % width))
                self.close_dialogs(driver)
                driver.wait_steady("return (() => { %s })();" % NOTICES, wait=WAIT)
                self.assertEqual(driver.execute(NOTICES), [], how)

    def raise_refused(self, driver):
        """A second top-level "Work", refused: its notice raised in the dialog, then on the page as it closes."""
        self.create_folder(driver, "Work", refused=True)
        driver.wait_for("return [...document.querySelectorAll('[data-sonner-toast]:not([data-removed=\"true\"])')]"
                        ".some((t) => t.textContent.includes(arguments[0]) && !t.closest('[role=dialog]'))"
                        " ? true : null;", [REFUSED], wait=WAIT)
        # Standing in its place on the page (it enters, and the toolbar tells its height after the dialogs).
        driver.wait_steady(NOTICE_AND_LAYER_PLACES, [REFUSED, "body"], wait=WAIT)

    def test_a_refused_name_notice_runs_its_time_once_and_keeps_clear_of_the_date_picker(self):
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.open_archive(driver, 800)
            self.create_folder(driver, "Work", refused=False)
            # The pointer rests where no notice is drawn: one resting on a notice holds its time.
            driver.pointer_at(2, HEIGHT - 2)
            driver.execute(WATCH_NOTICE_TIME, [REFUSED])
            self.raise_refused(driver)
            # Create folder opened and closed, the toaster moving into its dialog and back, until the notice leaves.
            # Stopped on the page's own clock, not by a count of moves: a fast machine makes many moves in the
            # notice's 9 s. A time started anew at each move would keep it far longer than a minute.
            moves = 0
            while driver.execute(NOTE_GONE_IN_A_MOVE, [REFUSED]) is None:
                shown_for = driver.execute("return performance.now() - window.e2eNoticeTime.drawn[0];")
                self.assertLess(shown_for, 60000, "the notice is still shown after %d moves, %d ms" % (moves, shown_for))
                opener = self.button(driver, "[data-archive-section] > aside", "Create folder")
                driver.execute("arguments[0].click();", [opener])
                driver.wait_for("return document.querySelector('[role=dialog] [data-slot=toast-host] > section')"
                                " ? true : null;", wait=WAIT)
                driver.wait_steady(NOTICES_WITH_TEXT, [REFUSED], wait=WAIT)
                if driver.execute(NOTE_GONE_IN_A_MOVE, [REFUSED]) is not None:
                    break
                self.close_dialogs(driver)
                driver.wait_steady(NOTICES_WITH_TEXT, [REFUSED], wait=WAIT)
                moves += 2
            self.close_dialogs(driver)
            watch = driver.execute("return window.e2eNoticeTime;")
            before = [drawn for drawn in watch["drawn"] if drawn <= watch["left"]]
            # Raised, then drawn anew at least twice where the toaster moved before it left.
            self.assertGreaterEqual(len(before), 3, watch)
            # Its time runs once: it left less than its 9 s after the last time it was drawn anew. Drawn anew with
            # its whole time, it would leave 9 s after that at the soonest (a timer never fires early).
            self.assertLess(watch["left"] - before[-1], 9000, watch)

            for width in (900, 700):
                how = "%d px" % width
                self.resize(driver, width)
                for _ in range(5):
                    self.raise_refused(driver)
                    opener = self.button(driver, "[data-archive-toolbar]", "All time")
                    driver.click(opener[ELEMENT_KEY])
                    driver.wait_for("return document.querySelector('[data-slot=date-range-picker-panel]')"
                                    " ? true : null;", wait=WAIT)
                    driver.wait_steady(NOTICE_AND_LAYER_PLACES, [REFUSED, "[data-slot=popover-content]"], wait=WAIT)
                    read = driver.wait_for(NOTICE_BESIDE_DATE_PICKER, [REFUSED, "[data-slot=popover-content]"],
                                           wait=WAIT)
                    if not read.get("gone"):
                        break
                    # The notice's 9 s ran out before the picker stood still (a loaded machine): raised again.
                    driver.keys(ESCAPE)
                    driver.wait_for("return document.querySelector('[data-slot=date-range-picker-panel]')"
                                    " ? null : true;", wait=WAIT)
                else:
                    self.fail("%s: the notice and the open date picker were never read together" % how)
                driver.screenshot(os.path.join(self.home, "notice-and-date-picker-%d.png" % width))
                controls = read["controls"]
                names = {control["name"] for control in controls}
                self.assertTrue({"Choose the Month", "Choose the Year"} <= names, (how, controls))
                self.assertTrue(any("revious" in name for name in names), (how, controls))
                self.assertGreaterEqual(len(controls), 4, (how, controls))
                # The notice shown whole in the window, the picker lying on none of it.
                assert_notice_clear_of_layer(self, read, how)
                driver.keys(ESCAPE)
                driver.wait_for("return document.querySelector('[data-slot=date-range-picker-panel]') ? null : true;",
                                wait=WAIT)

    def test_notices_in_a_dialog_leave_its_buttons_uncovered(self):
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.open_archive(driver, 800)
            driver.wait_for("return (document.querySelector('[data-archive-count-line]')?.textContent || '')"
                            ".includes('60 posts') ? true : null;", wait=WAIT)
            driver.execute("location.hash = '#/accounts';")
            driver.click(self.button(driver, "[data-section-content]", "Disconnect")[ELEMENT_KEY])
            driver.wait_for("return document.querySelector('[data-slot=disconnect-dialog]') ? true : null;",
                            wait=WAIT)

            def stop(first):
                # The worker stops with the Disconnect request sent to it, then ends: the request fails (one notice).
                kill(first, signal.SIGSTOP)
                driver.execute("arguments[0].click();",
                               [self.button(driver, "[data-slot=disconnect-dialog] [data-slot=dialog-footer]",
                                            "Disconnect")])
                driver.wait_for("return document.querySelector('[data-slot=disconnect-dialog] button:disabled')"
                                " ? true : null;", wait=WAIT)

            # The lists read again through a new worker; that one ends too: the archive's notice (a second one).
            wait_until(lambda: workers(self.home), WAIT, "a worker")
            end_worker_twice(
                driver, self.home, ("[data-archive-count-line]", "Loading", False),
                lambda: driver.wait_for("return (document.querySelector('[data-archive-count-line]')?.textContent"
                                        " || '').includes('60 posts') ? true : null;", wait=WAIT),
                [(lambda: driver.execute("return document.querySelectorAll('[data-slot=disconnect-dialog]"
                                         " [data-sonner-toast]').length >= 2 ? true : null;"),
                  "two notices in the dialog")], WAIT, one=False, alone=False, stop=stop)
            # The notices and the buttons read in one moment, once the notices stand still (a notice's time may run
            # out on a busy machine: what is checked is what was shown then, never nothing).
            reading = ("const notices = (() => { %s })(); return notices.length ? [notices, (() => { %s })()] : null;"
                       % (NOTICES, DIALOG_BUTTONS))
            driver.wait_steady(reading, wait=WAIT)
            read = driver.execute(reading)
            self.assertIsNotNone(read, "the notices left before they were read")
            notices, buttons = read
            driver.screenshot(os.path.join(self.home, "disconnect-notices.png"))
            self.assertEqual({b["name"] for b in buttons}, {"Cancel", "Disconnect"})
            self.assertGreater(len(notices), 0)
            for notice in notices:
                self.assertTrue(notice["dialog"], notice)
                # Readable: wholly in the window.
                self.assertGreaterEqual(notice["box"]["top"], 0, notice)
                self.assertLessEqual(notice["box"]["bottom"], HEIGHT, notice)
                for button in buttons:
                    self.assertLess(overlap(notice["box"], button["box"]), 1, (notice, button))
            for button in buttons:
                self.assertTrue(button["hit"], button)
            # The notices are in the dialog's keyboard order: Shift+Tab from Cancel reaches a notice's control.
            driver.execute("arguments[0].focus();",
                           [self.button(driver, "[data-slot=disconnect-dialog] [data-slot=dialog-footer]", "Cancel")])
            driver.keys((SHIFT, TAB))
            self.assertTrue(driver.wait_for("return document.activeElement.closest('[data-sonner-toast]') &&"
                                            " document.activeElement.closest('[role=dialog]') ? true : null;",
                                            wait=WAIT))

    def test_date_range_picker_month_and_year_open_by_a_click(self):
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.open_archive(driver, 1280)
            for width in (700, 1024, 1280):
                self.resize(driver, width)
                opener = self.button(driver, "[data-archive-toolbar]", "All time")
                driver.wait_steady("return arguments[0].getBoundingClientRect().toJSON();", [opener], wait=WAIT)
                driver.click(opener[ELEMENT_KEY])
                driver.wait_for("return document.querySelector('[data-slot=date-range-picker-panel]') ? true : null;",
                                wait=WAIT)
                for name in ("Choose the Month", "Choose the Year"):
                    how = "%s at %d px" % (name, width)
                    trigger = self.button(driver, "[data-slot=date-range-picker-panel]", name)
                    driver.wait_steady("return arguments[0].getBoundingClientRect().toJSON();", [trigger], wait=WAIT)
                    self.click_centre(driver, trigger)
                    try:
                        driver.wait_for("return document.querySelector('[role=listbox]') ? true : null;", wait=WAIT)
                    except Exception:
                        driver.screenshot(os.path.join(self.home, "range-%d.png" % width))
                        self.fail("%s: a click at its centre opened nothing" % how)
                    driver.keys(ESCAPE)
                    driver.wait_for("return document.querySelector('[role=listbox]') ? null : true;", wait=WAIT)
                driver.keys(ESCAPE)
                driver.wait_for("return document.querySelector('[data-slot=date-range-picker-panel]') ? null : true;",
                                wait=WAIT)


if __name__ == "__main__":
    run_main(globals())
