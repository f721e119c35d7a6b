"""End to end: where the focus goes when a key takes away the control it was pressed on (the control made anew,
hidden or removed), in the real application over 60 seeded posts and four folders, with the X server's own keys.

One table of cases: the action, where the focus must land, and where the next key goes from there. The landing
place is a control of the same region or dialog, whole in the window, nothing over its centre and its focus ringed,
never the page's body or a dialog's own box:

- Enter on the grid's "Published" header at 1280 px, with the page at its top and scrolled 2,200 px: the grid is
  made anew in the new order, the focus is on that header's sort button again, and Enter there reverses the order.
- Clear filters, pressed after a search: the focus goes to the Sort select now where it stood, and Shift+Tab back
  to Filters.
- In the grid's Columns panel: Freeze and Unfreeze of "Published" land on that column's other button in the list it
  moved to (Tab then goes to its Reorder handle); Escape on the column picked up to reorder lands on its handle, the
  panel still open; the next Escape closes the panel onto Columns.
- A folder moved into a closed folder from its actions menu, then Escape: the focus is on the closed folder's node
  (beside the results at 1280 px; inside the Folders dialog, which stays open, at 740 px), and Tab goes to that
  node's actions button.
- In the Filters dialog with three conditions added by keys: Remove of the middle one lands on the next one's
  Remove (Shift+Tab then goes to the first's), Remove of the last lands on the one before it, Remove of the only
  one left and Remove group land on Add filter (Shift+Tab then goes to the field before it, in the dialog). The
  same for the three values typed into "is any of": the next value's Remove, the one before, then the value field.

    python3 tests/e2e/focus_moves_test.py --app build/zadodad --source .
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import x_keys  # noqa: E402
from archive_seed import write_folders, write_many_posts  # noqa: E402
from session import (  # noqa: E402
    ARCHIVE_DRAWN, CHOOSE, FIND, FOCUS_PLACE, FOCUS_PLACE_BODY, agreed_home, logged_driver, resize_steady, run_main)
from webdriver import WAIT  # noqa: E402
from x_pointer import RealPointer  # noqa: E402

APP = None
SOURCE = None
HEIGHT = 700

FOLDER_IDS = {name: "6a1f0000-0000-4000-8000-0000000000%02d" % n
              for n, name in enumerate(["Family holidays by the sea", "Garden", "Recipes", "Work"], 1)}

# The focus's place (FOCUS_PLACE) with what a case names it by: the header column of a sort button, the folder of a
# tree node or actions button, whether it is in a dialog and that dialog's name, and whether it is a dialog's own box.
WHERE = r"""
const place = (function () { %s })();
const a = document.activeElement;
if (!a || a === document.body) return place;
const dialog = a.closest('[role=dialog]');
return Object.assign(place, {
  header: a.matches('[role=columnheader] > button') ? a.parentElement.getAttribute('data-column-id') : null,
  sort: a.matches('[role=columnheader] > button') ? a.parentElement.getAttribute('aria-sort') : null,
  node: a.getAttribute('data-node-id'), actions: a.getAttribute('data-folder-actions'),
  dialog: dialog ? (dialog.getAttribute('aria-label') ||
    document.getElementById(dialog.getAttribute('aria-labelledby') || '')?.textContent || '').trim() : null,
  box: a.matches('[role=dialog]'), tag: a.tagName, label: a.getAttribute('aria-label')});
""" % FOCUS_PLACE_BODY


class FocusMovesEndToEnd(unittest.TestCase):
    def setUp(self):
        self.home, self.env, data = agreed_home(self, "moves", SOURCE)
        write_many_posts(data, SOURCE, long_captions=False)
        write_folders(data, SOURCE, [[folder_id, None, name] for name, folder_id in FOLDER_IDS.items()])

    # -- helpers -----------------------------------------------------------

    def resize(self, width):
        resize_steady(self.driver, width, HEIGHT, "return innerWidth === arguments[0] ? true : null;", [width],
                      wait=WAIT)
        # The X server sends its keys to the window under its pointer (no window manager gives the focus).
        RealPointer(self.driver, wait=WAIT).move_to(width // 2, 10)

    def focus_script(self, script, args=()):
        """Puts the focus on the element the script returns (set-up only)."""
        self.driver.wait_for("const e = (function () { %s }).apply(null, arguments); if (!e) return null;"
                             " e.focus(); return document.activeElement === e ? true : null;" % script, args,
                             wait=WAIT)

    def focus_named(self, selector, name):
        self.focus_script("return (function () { %s }).apply(null, arguments);" % FIND, [selector, name])

    def until(self, script, args=()):
        return self.driver.wait_for(script, args, wait=WAIT)

    def landed(self, how, wanted):
        """The focus's place once `wanted` (a test of `p`, in script) holds for a few frames; asserted shown, not
        covered and ringed, in no dialog's own box."""
        reading = "const p = (function () { %s })(); return (%s) ? p : null;" % (WHERE, wanted)
        try:
            self.driver.wait_steady(reading, wait=WAIT)
        except Exception:  # noqa: BLE001 - the assertions below say where it was instead
            self.driver.screenshot(os.path.join(self.home, "%s.png" % how.replace(" ", "-")))
        # Read again: a last change after it held is caught.
        place = self.driver.execute(reading)
        self.assertIsNotNone(place, (how, wanted, self.driver.execute("return (function () { %s })();" % WHERE)))
        self.assertFalse(place.get("box"), (how, place))
        self.assertTrue(place["shown"] and place["hit"], (how, "shown whole, nothing over it", place))
        self.assertGreaterEqual(place["ring"], 2, (how, "ringed", place))
        return place

    def tab_to(self, wanted, back=False, most=60):
        """Real Tab (Shift+Tab with `back`) until the focus is where `wanted` says."""
        reading = "const p = (function () { %s })(); return (%s) ? p : null;" % (WHERE, wanted)
        for _ in range(most):
            if self.driver.execute(reading):
                return
            before = self.driver.execute("return document.activeElement;")
            if back:
                x_keys.chord("Shift_L", "Tab")
            else:
                x_keys.press("Tab")
            self.until("return document.activeElement !== arguments[0] ? true : null;", [before])
        self.fail("Tab never reached %s: %s" % (wanted, self.driver.execute(FOCUS_PLACE)))

    # -- the cases -----------------------------------------------------------

    def sort_from_header(self, how, scroll):
        driver = self.driver
        driver.execute("scrollTo(0, arguments[0]);", [scroll])
        self.until("return Math.abs(scrollY - arguments[0]) < 2 ? true : null;", [scroll])
        self.focus_named("input", "Search post text")
        self.tab_to("p.header === 'publishedAt'")
        before = driver.execute("return document.activeElement.parentElement.getAttribute('aria-sort');")
        x_keys.press("Return")
        first = self.landed(how + " Enter", "p.header === 'publishedAt' && p.sort && p.sort !== %r" % before)
        # The same button, so Enter again turns the order back.
        x_keys.press("Return")
        self.landed(how + " Enter again", "p.header === 'publishedAt' && p.sort === %r" % before)
        return first

    def clear_filters(self):
        """A search typed, then Clear filters by keys: the button goes with the filters it cleared, and the focus goes
        to the control now where it stood, the Sort select; Shift+Tab then goes back to Filters."""
        self.focus_named("input", "Search post text")
        x_keys.press(*["space" if c == " " else c for c in "post 1"])
        self.until("return new URLSearchParams(location.search).get('q') === 'post 1' ? true : null;")
        self.focus_named("[data-archive-toolbar] button", "Clear filters")
        x_keys.press("Return")
        self.until("return new URLSearchParams(location.search).get('q') ? null : true;")
        self.landed("Clear filters", "p.tag === 'SELECT' && p.dialog === null")
        x_keys.chord("Shift_L", "Tab")
        self.landed("Clear filters then Shift+Tab", "p.name === 'Filters' && p.dialog === null")

    def columns_panel(self):
        """The Columns panel, by keys: Freeze and Unfreeze move a column's line to the other list and the focus goes
        with it; Escape on a column picked up to reorder puts it back, the panel left open around its handle."""
        in_panel = "p.dialog === 'Columns' && "
        self.focus_named("button", "Columns")
        x_keys.press("Return")
        self.until("return document.activeElement?.closest('[role=dialog]') ? true : null;")
        for pressed, lands, then in (("Freeze column: Published", "Unfreeze column: Published",
                                      "Reorder column: Published"),
                                     ("Unfreeze column: Published", "Freeze column: Published",
                                      "Reorder column: Published")):
            self.focus_named("[role=dialog] button", pressed)
            x_keys.press("Return")
            self.landed(pressed, in_panel + "p.label === %r" % lands)
            x_keys.press("Tab")
            self.landed(pressed + " then Tab", in_panel + "p.label === %r" % then)
        # Picked up, moved a place and put back with Escape.
        self.focus_named("[role=dialog] button", "Reorder column: Published")
        x_keys.press("space")
        x_keys.press("Up")
        x_keys.press("Escape")
        self.landed("a column's reorder cancelled", in_panel + "p.label === 'Reorder column: Published'")
        x_keys.press("Escape")
        self.landed("the Columns panel closed", "p.dialog === null && p.name === 'Columns'")

    def move_into_closed(self, how, moved, into, dialog):
        """`moved` moved into the closed folder `into` from its node's actions menu, by keys; Escape closes the
        dialog; the focus is on `into`'s node (in the Folders dialog when `dialog`), then Tab on its actions."""
        node = "return document.querySelector('[role=treeitem][data-node-id=\"' + arguments[0] + '\"]');"
        self.focus_script(node, [FOLDER_IDS["Family holidays by the sea"]])
        # The arrows to the folder, then Tab to its actions button and Enter: its menu.
        for _ in range(len(FOLDER_IDS)):
            if self.driver.execute("return document.activeElement?.getAttribute('data-node-id');") == moved:
                break
            x_keys.press("Down")
            self.until("return document.activeElement?.getAttribute('data-node-id') ? true : null;")
        self.tab_to("p.actions === %r" % moved)
        x_keys.press("Return")
        self.until("return document.activeElement?.closest('[role=menu]') ? true : null;")
        for _ in range(6):
            if self.driver.execute("return document.activeElement?.textContent.trim();") == "Rename, move or delete":
                break
            x_keys.press("Down")
        x_keys.press("Return")
        self.until("return document.getElementById('folder-move') ? true : null;")
        self.until(CHOOSE, ["#folder-move", into])
        self.focus_named("[role=dialog] button", "Move")
        x_keys.press("Return")
        self.until("return document.querySelector('[data-slot=folders-status]')?.textContent.includes('Folder moved.')"
                   " ? true : null;")
        self.until("return document.querySelector('[role=treeitem][data-node-id=\"' + arguments[0] + '\"]')"
                   " ? null : true;", [moved])
        x_keys.press("Escape")
        self.until("return document.getElementById('folder-move') ? null : true;")
        in_dialog = "p.dialog === 'Folders'" if dialog else "p.dialog === null"
        self.landed(how, "p.node === %r && %s" % (into, in_dialog))
        x_keys.press("Tab")
        self.landed(how + " then Tab", "p.actions === %r && %s" % (into, in_dialog))

    def add_conditions(self, words):
        for word in words:
            value = "return document.querySelector('[role=dialog] [data-kuery-add-filter] input');"
            self.focus_script(value)
            x_keys.press(*word)
            x_keys.press("Return")
            self.until("return [...document.querySelectorAll('[role=dialog] [data-kuery-chip]')]"
                       ".some((c) => c.textContent.includes(arguments[0])) ? true : null;", [word])

    def add_values(self, words):
        """Words typed into the value's tag field, each ended by Return."""
        self.focus_script("return document.querySelector('[role=dialog] [data-kuery-add-filter] input[role=combobox]');")
        for word in words:
            x_keys.press(*word)
            x_keys.press("Return")
            self.until("return [...document.querySelectorAll('[role=dialog] button')]"
                       ".some((b) => b.getAttribute('aria-label') === 'Remove ' + arguments[0]) ? true : null;", [word])

    def remove(self, how, name, lands, then=None):
        """Remove `name` by Enter; the focus lands where `lands` says, and Shift+Tab goes where `then` says."""
        self.focus_named("[role=dialog] button", name)
        x_keys.press("Return")
        self.until("return [...document.querySelectorAll('[role=dialog] button')]"
                   ".some((b) => b.getAttribute('aria-label') === arguments[0]) ? null : true;", [name])
        self.landed(how, "p.dialog === 'Filters' && %s" % lands)
        if then:
            x_keys.chord("Shift_L", "Tab")
            self.landed(how + " then Shift+Tab", "p.dialog === 'Filters' && %s" % then)

    def test_the_focus_stays_where_the_person_was(self):
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.driver = driver
            driver.wait_for(ARCHIVE_DRAWN, wait=WAIT)
            self.resize(1280)
            self.sort_from_header("sort at the top", 0)
            self.sort_from_header("sort from row 25", 2200)
            driver.execute("scrollTo(0, 0);")
            self.columns_panel()
            self.clear_filters()

            self.move_into_closed("moved into a closed folder", FOLDER_IDS["Garden"],
                                  FOLDER_IDS["Family holidays by the sea"], dialog=False)
            self.resize(740)
            self.focus_named("[data-archive-toolbar] button", "Folders")
            x_keys.press("Return")
            self.until("return document.querySelector('[role=dialog] [role=treeitem]') ? true : null;")
            self.move_into_closed("moved into a closed folder in the Folders dialog", FOLDER_IDS["Recipes"],
                                  FOLDER_IDS["Family holidays by the sea"], dialog=True)
            x_keys.press("Escape")
            self.until("return document.querySelector('[role=dialog]') ? null : true;")

            self.resize(1280)
            self.focus_named("[data-archive-toolbar] button", "Filters")
            x_keys.press("Return")
            self.until("return document.querySelector('[role=dialog] [data-kuery-add-filter] input') ? true : null;")
            self.add_conditions(["garden", "tea", "seed"])
            remove = "p.name === 'Remove Caption contains %s'"
            self.remove("the middle condition removed", "Remove Caption contains tea", remove % "seed",
                        then=remove % "garden")
            self.remove("the last condition removed", "Remove Caption contains seed", remove % "garden")
            self.remove("the only condition removed", "Remove Caption contains garden", "p.name === 'Add filter'",
                        then="p.tag !== 'BUTTON' || p.name !== 'Add filter'")
            self.add_conditions(["garden", "tea"])
            group = driver.execute("return [...document.querySelectorAll('[role=dialog] button')]"
                                   ".map((b) => b.getAttribute('aria-label') || '')"
                                   ".find((n) => n.startsWith('Remove group')) || null;")
            self.assertIsNotNone(group, "two conditions make a group with its Remove group")
            self.remove("Remove group", group, "p.name === 'Add filter'")

            # A value of "is any of" removed from its field by its own button.
            self.until(CHOOSE, ["[role=dialog] [data-kuery-add-filter] select[aria-label=Operator]", "in"])
            self.add_values(["garden", "tea", "seed"])
            self.remove("a value removed", "Remove tea", "p.name === 'Remove seed'", then="p.name === 'Remove garden'")
            self.remove("the last value removed", "Remove seed", "p.name === 'Remove garden'")
            self.remove("the only value removed", "Remove garden", "p.tag === 'INPUT' && p.label === 'Value'")


if __name__ == "__main__":
    run_main(globals())
