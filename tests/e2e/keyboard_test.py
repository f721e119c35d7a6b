"""End to end: the focus after common actions done by keyboard alone, in the
real application over a small seeded archive.

Each case is an action of the window done with Tab, the arrows, Enter and
Escape (a click or a script only sets it up). Once the action's own outcome
is there (the menu closed, the request answered, the list drawn again) and the
focus has held still for a few frames, the focus is on a control a person sees:
not the page body, drawn, inside the window and not covered at its centre; and
where there is one place to expect, on that one (the menu's trigger, the next
item, the day the panel showed).

The cases: a folder's actions menu closed by Escape and by a choice (beside
the results, and in the Folders dialog of the narrow window); a saved view
deleted and its confirmation; the bulk bar's Preview changes and Apply to N
posts (the focus on the grid body's cell, where ArrowDown goes on and no
column width changes); Clear filters; the calendar day panel's Close; Sync
posts; the list/calendar switch when it becomes a select at 767 px, and the
Columns popover the grid takes away there; a bookmark removed and its
collection chosen in its list; Try again once the bookmarks recover
from an unavailable archive; the post detail closed while the archive is
unavailable and the results' Try again; the Settings' switches, language
select and colour themes, each changed and changed back by its keys (the
focus stays on it while it saves, nothing else changes or is pressed); and
the Version and updates popover opened and closed by Escape.

    python3 tests/e2e/keyboard_test.py --app build/zadodad --source .
"""

import contextlib
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_seed import INSTAGRAM, THREADS, post_id, run_in_worker, write_archive  # noqa: E402
from session import FIND, agreed_home, end_worker_twice, logged_driver, run_main  # noqa: E402
from webdriver import ARROW_DOWN, ARROW_LEFT, ARROW_RIGHT, ELEMENT_KEY, ENTER, ESCAPE, SHIFT, WAIT  # noqa: E402
import x_keys  # noqa: E402

F10 = "\ue03a"
SPACE = "\ue00d"
ARROW_UP = "\ue013"

APP = None
SOURCE = None

# One post a day in March 2025, so a calendar day holds one and the month shows them all.
POSTS = [(n, THREADS if n % 3 else INSTAGRAM, "walk number %d by the river" % n, 2 * n) for n in range(1, 9)]
ALL = sorted(post_id(n) for n, *_ in POSTS)
FOLDER = "5e1d7c3a-9b2f-4a6e-8d0c-1f2e3d4c5b01"
FOLDER_NAME = "Receipts"
VIEW = "6a2e1f3b-7c4d-4e5f-8a9b-0c1d2e3f4a01"
VIEW_NAME = "Every walk by the river"
COLLECTION = "7b3f2a4c-8d5e-4f6a-9b0c-1d2e3f4a5b01"
COLLECTION_NAME = "Later"
BOOKMARKS = ["8c4a3b5d-9e6f-4a7b-8c1d-2e3f4a5b6c%02d" % n for n in range(1, 4)]
UNAVAILABLE = "The local archive service is unavailable. Try again shortly."

SEED = r"""
const [database, seed] = JSON.parse(process.argv[1]);
const { openArchive } = require("./src/db/open");
const { foldText } = require("./src/text");
const db = openArchive(database);
const now = "2025-04-01T00:00:00.000Z";
db.transaction(() => {
  db.prepare(`INSERT INTO folders (id, parent_id, name, name_key, created_at, updated_at)
    VALUES (?, NULL, ?, ?, ?, ?)`).run(seed.folder.id, seed.folder.name, foldText(seed.folder.name), now, now);
  const view = db.prepare(`INSERT INTO saved_views (id, name, filter, timezone, sort, mode, created_at, updated_at)
    VALUES (?, ?, NULL, 'UTC', 'newest', 'list', ?, ?)`);
  for (const [id, name] of seed.views) view.run(id, name, now, now);
  db.prepare(`INSERT INTO bookmark_collections (id, name, name_key, created_at, updated_at) VALUES (?, ?, ?, ?, ?)`)
    .run(seed.collection.id, seed.collection.name, foldText(seed.collection.name), now, now);
  const bookmark = db.prepare(`INSERT INTO bookmarks (id, collection_id, platform, provider_post_id,
    author_username, text, permalink, published_at, post, saved_at, updated_at)
    VALUES (?, NULL, 'threads', ?, ?, ?, ?, ?, ?, ?, ?)`);
  seed.bookmarks.forEach(([id, n]) => {
    const post = {id: "30" + n, platform: "threads", profileId: "threads:someone" + n, text: "saved post " + n,
      publishedAt: "2025-02-0" + n + "T08:00:00.000Z", permalink: "https://www.threads.net/@someone/post/30" + n};
    bookmark.run(id, post.id, "someone" + n, post.text, post.permalink, post.publishedAt, JSON.stringify(post),
      "2025-03-0" + n + "T00:00:00.000Z", now);
  });
})();
db.pragma("wal_checkpoint(TRUNCATE)");
db.close();
"""

# Where the focus is, and whether a person sees it there: drawn, inside the window, and the topmost element at its
# centre is the focused one (or inside it). Null reading: the focus is on the page body.
FOCUS = r"""
const a = document.activeElement;
if (!a || a === document.body || a === document.documentElement) return {lost: true};
const r = a.getBoundingClientRect();
const drawn = a.getClientRects().length > 0 && r.width > 0 && r.height > 0;
const inside = r.left >= -0.5 && r.top >= -0.5 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5;
// Notices float over the page by their own placement rules, and leave: one over the control does not count.
const notices = [...document.querySelectorAll('[data-sonner-toast]')];
const hit = drawn ? document.elementsFromPoint(r.left + r.width / 2, r.top + r.height / 2)
  .find((e) => !notices.some((n) => n.contains(e))) : null;
const clean = (t) => (t || '').replace(/\s+/g, ' ').trim().slice(0, 80);
return {lost: false, drawn, inside, uncovered: !!hit && (hit === a || a.contains(hit)),
        tag: a.tagName.toLowerCase(), label: clean(a.getAttribute('aria-label') || a.textContent),
        actions: a.getAttribute('data-folder-actions'), day: a.getAttribute('data-cell-day-ms'),
        grid: !!a.closest('[role=grid]'),
        // The grid body's own cell (its tab stop), never a header's sort button or resize handle.
        cell: a.getAttribute('role') === 'gridcell' && !!a.closest('[data-slot=grid-body]') &&
          a.getAttribute('tabindex') === '0',
        handle: a.hasAttribute('data-grid-resize-handle'),
        row: a.getAttribute('data-row-index'),
        dialog: !!a.closest('[data-slot=dialog-content]'),
        popover: !!a.closest('[data-slot=popover-content]'),
        id: a.id || null,
        bookmark: (() => { const item = a.closest('[data-slot="bookmark"]');
          return item ? [...document.querySelectorAll('[data-slot="bookmark"]')].indexOf(item) : null; })(),
        top: Math.round(r.top), left: Math.round(r.left)};
"""

# Focuses the first shown element matching a selector whose name is the given one (a set-up step, as a person's
# earlier Tabs would); true when it took the focus.
FOCUS_ON = r"""
const element = (function () { %s }).apply(null, arguments);
if (!element) return null;
element.focus();
return document.activeElement === element ? true : null;
""" % FIND


# The Settings' own values, each as the control shows it (an update check running counts as one). Texts that follow
# the language are left out: the language is one of the values.
SETTINGS = r"""
const card = document.querySelector('[data-slot=updates-card]');
const switches = card ? [...card.querySelectorAll('[role=switch]')] : [];
const display = document.querySelector('[data-slot=display-card]');
if (switches.length !== 2 || !display) return null;
return {
  automatic: switches[0].getAttribute('aria-checked'), badge: switches[1].getAttribute('aria-checked'),
  language: display.querySelector('select')?.value ?? null,
  colorTheme: display.querySelector('[role=radio][aria-checked=true]')?.getAttribute('value') ?? null,
  checking: !!document.querySelector('[data-slot=update-state] [aria-busy=true]'),
};
"""

# Notes, from now on, every focus that goes outside the element the script given returns (or to nothing) and every
# press that reaches outside it: what a key meant for that control did elsewhere.
WATCH_CONTROL = r"""
const control = (function () { %s })();
if (!control) return null;
const own = (e) => e instanceof Node && control.contains(e);
const name = (e) => !(e instanceof Element) ? '(nothing)'
  : (e.getAttribute('aria-label') || e.textContent || e.tagName).replace(/\s+/g, ' ').trim().slice(0, 60);
const seen = (window.__elsewhere = []);
window.__unwatch?.();
const onIn = (event) => { if (!own(event.target)) seen.push('focus: ' + name(event.target)); };
const onOut = (event) => { if (event.relatedTarget === null) seen.push('focus: (the page body)'); };
const onClick = (event) => { if (!own(event.target)) seen.push('press: ' + name(event.target)); };
document.addEventListener('focusin', onIn, true);
document.addEventListener('focusout', onOut, true);
document.addEventListener('click', onClick, true);
window.__unwatch = () => { document.removeEventListener('focusin', onIn, true);
  document.removeEventListener('focusout', onOut, true); document.removeEventListener('click', onClick, true); };
return true;
"""

# No setting is saving: no control of the Settings marked busy, disabled, nor the saving line shown.
SETTLED = r"""
const section = document.querySelector('[data-slot=updates-card]')?.closest('main') || document;
const busy = section.querySelector('[role=switch][aria-disabled=true], [role=switch]:disabled, ' +
  '[role=radiogroup][aria-disabled=true], select[aria-disabled=true], select:disabled');
const saving = [...document.querySelectorAll('[data-slot=updates-card] [role=status]')]
  .some((e) => e.textContent.trim() !== '');
return busy || saving ? null : true;
"""


class KeyboardFocusTest(unittest.TestCase):
    def setUp(self):
        self.home, self.env, self.data = agreed_home(self, "keyboard", SOURCE)
        self.database = os.path.join(self.data, "vaultnest.sqlite3")
        posts = []
        for n, account, text, day in POSTS:
            platform = "threads" if account == THREADS else "instagram"
            posts.append([post_id(n), account, platform, "1800%02d" % n, text,
                          "https://www.threads.net/@e2e_threads/post/C%02d" % n,
                          "2025-03-%02dT12:00:00.000Z" % day])
        write_archive(self.database, SOURCE, posts)
        seed = {"folder": {"id": FOLDER, "name": FOLDER_NAME}, "views": [[VIEW, VIEW_NAME]],
                "collection": {"id": COLLECTION, "name": COLLECTION_NAME},
                "bookmarks": [[bookmark, n + 1] for n, bookmark in enumerate(BOOKMARKS)]}
        run_in_worker(SOURCE, SEED, [self.database, seed])

    @contextlib.contextmanager
    def started(self, width, height=800):
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.driver = driver
            driver.set_window_size(width, height)
            driver.wait_for("return document.querySelector('[data-grid-row][data-row-key]') ? true : null;",
                            wait=WAIT)
            yield driver

    # -- helpers -----------------------------------------------------------

    def focus_on(self, selector, name):
        """Puts the focus on a control, as Tabs would have (set-up only)."""
        self.driver.wait_for(FOCUS_ON, [selector, name], wait=WAIT)

    def focus_script(self, script, args=()):
        """Puts the focus on the element the script returns (set-up only)."""
        self.driver.wait_for("const e = (function () { %s }).apply(null, arguments); if (!e) return null;"
                             " e.focus(); return document.activeElement === e ? true : null;" % script, args,
                             wait=WAIT)

    def press(self, selector, name):
        self.driver.click(self.driver.wait_for(FIND, [selector, name], wait=WAIT)[ELEMENT_KEY])

    def until(self, script, args=()):
        return self.driver.wait_for(script, args, wait=WAIT)

    def settled_focus(self):
        """Where the focus rests once it has held still for a few frames."""
        self.driver.wait_steady("return (function () { %s })();" % FOCUS, wait=WAIT)
        return self.driver.execute(FOCUS)

    def shot(self, name):
        shots = os.environ.get("ZADODAD_E2E_SHOTS")
        if shots:
            self.driver.screenshot(os.path.join(shots, name))

    def check(self, case, expect=None):
        """The focus after `case`: on a control a person sees, and the expected one when `expect` says which (a
        dictionary of FOCUS's fields)."""
        seen = self.settled_focus()
        self.shot("keyboard-%s.png" % "".join(c if c.isalnum() else "-" for c in case))
        with self.subTest(case):
            self.assertFalse(seen["lost"], "%s: the focus fell to the page body" % case)
            self.assertTrue(seen["drawn"] and seen["inside"] and seen["uncovered"],
                            "%s: the focus is on a control a person does not see: %s" % (case, json.dumps(seen)))
            for key, value in (expect or {}).items():
                self.assertEqual(seen.get(key), value, "%s: %s" % (case, json.dumps(seen)))
        return seen

    def folder_menu_cases(self, where):
        """A folder's actions menu opened from its node by keyboard, closed by Escape and by a choice: the focus is
        back on the menu's button."""
        node = "return document.querySelector('[role=treeitem][data-node-id=\"%s\"]');" % FOLDER
        menu_gone = "return document.querySelector('[role=menu]') ? null : true;"
        # Shift+F10 on the node opens its menu, as its button does.
        self.focus_script(node)
        self.driver.keys((SHIFT, F10))
        self.until("return document.querySelector('[role=menu] [role=menuitem]') ? true : null;")
        self.driver.keys(ESCAPE)
        self.until(menu_gone)
        self.check("folder menu, Escape (%s)" % where, {"actions": FOLDER})

        self.focus_script(node)
        self.driver.keys((SHIFT, F10))
        self.until("return document.activeElement?.getAttribute('role') === 'menuitem' ? true : null;")
        # "Only this folder", the menu's second item.
        self.driver.keys(ARROW_DOWN)
        self.until("return document.activeElement?.textContent.trim() === 'Only this folder' ? true : null;")
        self.driver.keys(ENTER)
        self.until(menu_gone)
        self.until("return (new URLSearchParams(location.search).get('folder') || '').startsWith(arguments[0])"
                   " ? true : null;", [FOLDER])
        self.check("folder menu, a choice (%s)" % where, {"actions": FOLDER})

    def list_cell_case(self, case):
        """The focus after `case`, which drew the results anew: on the grid body's own cell (its tab stop), not a
        column header's resize handle. ArrowDown moves it to the next row's cell, and no column width changed."""
        widths = "return [...document.querySelectorAll('[data-grid-resize-handle]')].map((h) => h.getAttribute(" \
                 "'aria-label') + ' ' + h.getAttribute('aria-valuenow'));"
        before = self.driver.execute(widths)
        self.assertTrue(before, "no column headers to read the widths of")
        seen = self.check(case, {"cell": True, "handle": False})
        self.driver.keys(ARROW_DOWN, ARROW_RIGHT, ARROW_RIGHT)
        moved = self.settled_focus()
        with self.subTest(case + ", then ArrowDown and ArrowRight twice"):
            self.assertEqual(self.driver.execute(widths), before, "a key changed a column's width")
            self.assertTrue(moved["cell"], json.dumps(moved))
            self.assertEqual(int(moved["row"]), int(seen["row"]) + 1, json.dumps(moved))

    # -- the tests -----------------------------------------------------------

    def test_archive_actions_keep_the_focus_on_a_shown_control(self):
        with self.started(1280) as driver:
            driver.wait_for("return document.querySelector('[role=treeitem][data-node-id=\"%s\"]') ? true : null;"
                            % FOLDER, wait=WAIT)
            self.folder_menu_cases("beside the results")
            self.press("button", "All posts")

            # The saved view deleted from its menu, then confirmed.
            self.press("[data-slot=saved-views-panel] nav button", VIEW_NAME)
            self.until("return new URLSearchParams(location.search).get('view') === arguments[0] ? true : null;",
                       [VIEW])
            self.focus_on("[data-slot=saved-views-panel] header button", "Actions for " + VIEW_NAME)
            driver.keys(ENTER)
            self.focus_on("[data-saved-views-menu] button", "Delete view")
            driver.keys(ENTER)
            self.until("return document.querySelector('[data-slot=dialog-content]') ? true : null;")
            # The confirmation takes the focus on its first control, the safe one.
            self.check("Delete view's confirmation", {"dialog": True, "label": "Cancel"})
            self.focus_on("[data-slot=dialog-content] button", "Delete view")
            driver.keys(ENTER)
            self.until("return document.querySelector('[data-slot=dialog-content]') ? null : true;")
            self.until("return [...document.querySelectorAll('[data-slot=saved-views-panel] nav button')]"
                       ".some((b) => b.textContent.trim() === arguments[0]) ? null : true;", [VIEW_NAME])
            self.check("Delete view, confirmed", {"label": "Save view"})

            # Clear filters, after a caption search.
            box = driver.wait_for(FIND, ["input[type='search']", "Search post text"], wait=WAIT)[ELEMENT_KEY]
            driver.send_keys(box, "river" + ENTER)
            self.focus_on("[data-archive-toolbar] button", "Clear filters")
            driver.keys(ENTER)
            self.until("return [...document.querySelectorAll('[data-archive-toolbar] button')]"
                       ".some((b) => b.textContent.trim() === 'Clear filters') ? null : true;")
            # Gone with the filters: the next control of the toolbar where it stood, the sort select, takes the focus.
            self.check("Clear filters", {"tag": "select", "label": "Newest firstOldest first"})

            # The bulk bar: two posts picked, moved to the folder.
            check = "[data-grid-row][data-row-key='%s'] [data-grid-row-check]"
            for n in (8, 7):
                driver.click(driver.find("css selector", check % post_id(n), wait=WAIT))
            self.focus_on("[data-bulk-bar] button", "Move to folder")
            driver.keys(ENTER)
            self.until("return document.activeElement?.id === 'archive-bulk-folder' ? true : null;")
            driver.keys(ARROW_DOWN, ARROW_DOWN)
            self.until("return document.getElementById('archive-bulk-folder').value.startsWith('folder:')"
                       " ? true : null;")
            self.focus_on("[data-bulk-bar] button", "Preview changes")
            driver.keys(ENTER)
            self.until("return document.querySelector('[data-bulk-review]') ? true : null;")
            # The button keeps the focus while it previews, and after.
            self.check("Preview changes", {"label": "Preview changes"})
            self.focus_on("[data-bulk-review] button", "Review and apply")
            driver.keys(ENTER)
            self.focus_on("[data-slot=dialog-content] button", "Apply to 2 posts")
            driver.keys(ENTER)
            self.until("return document.querySelector('[data-slot=dialog-content]') ? null : true;")
            self.until("return document.querySelector('[data-bulk-completion]') ? true : null;")
            self.list_cell_case("Apply to 2 posts")

            # Sync posts: the request answers (here it fails: no provider), the button is itself again.
            self.focus_on("[data-slot=sync-posts] button", "Sync posts")
            driver.keys(ENTER)
            self.until("const b = document.querySelector('[data-slot=sync-posts] button');"
                       " return b && !b.hasAttribute('data-loading') && !b.disabled &&"
                       " b.getAttribute('aria-disabled') !== 'true' ? true : null;")
            self.check("Sync posts", {"label": "Sync posts"})

            # The calendar: a day opened from its cell, its panel closed.
            self.focus_on("[data-archive-toolbar] button", "Calendar")
            driver.keys(ENTER)
            cell = ("return [...document.querySelectorAll('[data-slot=archive-calendar] [data-cell-day-ms]')]"
                    ".find((c) => c.querySelector('[data-slot=calendar-item]')) || null;")
            day = self.until("const c = (function () { %s })(); return c && c.getAttribute('data-cell-day-ms');" % cell)
            self.focus_script(cell)
            driver.keys(ENTER)
            self.until("return document.querySelector('[data-slot=calendar-day-list]') ? true : null;")
            self.focus_on("[data-slot=calendar-day-list] button", "Close")
            driver.keys(ENTER)
            self.until("return document.querySelector('[data-slot=calendar-day-list]') ? null : true;")
            self.check("calendar day panel, Close", {"day": day})


    def test_crossing_to_the_narrow_layout_keeps_the_focus_on_a_shown_control(self):
        with self.started(800) as driver:
            grid = "return document.querySelector('[role=grid]') ? true : null;"
            self.until(grid)
            # The Columns popover, opened by keyboard, goes with the grid at 767 px.
            self.focus_on("button", "Columns")
            driver.keys(ENTER)
            self.until("return document.querySelector('[data-slot=popover-content]') ? true : null;")
            driver.set_window_size(767, 800)
            self.until("return document.querySelector('[role=grid]') ||"
                       " document.querySelector('[data-slot=popover-content]') ? null : true;")
            # The grid's toolbar went with the grid: the list's own first control, in the row above the cards where
            # the toolbar stood, its check box for every matching post (not ticked by the crossing).
            self.check("Columns popover at 767 px", {"label": "Select all matching posts"})
            self.assertEqual(driver.execute("return document.activeElement.getAttribute('aria-checked');"), "false")

            # The list/calendar switch: its Calendar button pressed at 800 px becomes a select at 767 px.
            driver.set_window_size(800, 800)
            self.until(grid)
            self.focus_on("[data-archive-toolbar] button", "Calendar")
            driver.keys(ENTER)
            self.until("return document.querySelector('[data-slot=archive-calendar]') ? true : null;")
            driver.set_window_size(767, 800)
            # The view's select, told from the sort's beside it by its choices; it shows the calendar still.
            view = ("return [...document.querySelectorAll('[data-archive-toolbar] select')]"
                    ".find((s) => [...s.options].map((o) => o.value).join() === 'list,calendar') || null;")
            self.until(view)
            self.check("the Calendar button becoming a select at 767 px", {"tag": "select", "label": "View"})
            self.assertTrue(driver.execute("const s = (function () { %s })(); return s === document.activeElement"
                                           " && s.value === 'calendar';" % view),
                            "the focus is not on the view's select showing the calendar")

            # The folder menu in the Folders dialog of the narrow window.
            driver.set_window_size(700, 800)
            self.focus_on("[data-archive-toolbar] button", "Folders")
            driver.keys(ENTER)
            self.until("return document.querySelector('[data-slot=dialog-content] [role=treeitem]') ? true : null;")
            self.folder_menu_cases("in the Folders dialog")

    def test_bookmarks_keep_the_focus_in_their_list(self):
        with self.started(1280) as driver:
            driver.execute("window.location.hash = '#/bookmarks';")
            items = "return document.querySelectorAll('[data-slot=bookmark]').length === arguments[0] ? true : null;"
            self.until(items, [3])
            # The first bookmark's collection chosen in its list: Space opens it, Down and Return choose the next
            # collection (real keys: the list is the engine's own menu). The list reloads, the focus stays on it.
            self.focus_script("return document.querySelector('[data-slot=bookmark] select');")
            x_keys.press("space")
            self.until("return document.hasFocus() ? null : true;")
            x_keys.press("Down", "Return")
            self.until("const s = document.querySelector('[data-slot=bookmark] select');"
                       " return s && s.value === arguments[0] ? true : null;", [COLLECTION])
            # The select shows the choice at once; the move is done once the list is read again with it counted (a
            # change while it runs would be refused).
            self.until("return [...document.querySelectorAll('[data-slot=bookmarks] nav button')]"
                       ".some((b) => b.textContent === arguments[0] + '1') ? true : null;", [COLLECTION_NAME])
            # The list closed, the window has the keyboard again.
            self.until("return document.hasFocus() ? true : null;")
            self.check("a bookmark's collection chosen in its list", {"bookmark": 0, "tag": "select"})
            # The first bookmark removed: the focus goes to the Remove of the one after it, now first.
            self.focus_script("return [...document.querySelector('[data-slot=bookmark]').querySelectorAll('button')]"
                              ".find((b) => b.textContent.trim() === 'Remove bookmark');")
            # A real key here too: once the engine's menu has had the keyboard, the driver's next key press does not
            # reach the page (its release does).
            x_keys.press("Return")
            self.until(items, [2])
            # The one after it, named after its post.
            self.check("Remove bookmark", {"bookmark": 0, "label": "Remove bookmark: @someone2, saved post 2"})

    def test_archive_unavailable_keeps_the_focus_in_the_results(self):
        with self.started(1280) as driver:
            retry = ("return [...document.querySelectorAll('[data-archive-results] button')]"
                     ".some((b) => b.textContent.trim() === 'Try again' && b.getClientRects().length) ? true : null;")
            unavailable = (lambda: driver.execute(retry), "the results' Try again")
            # The post detail, opened from the list by keyboard, closed once the archive is unavailable: its opener
            # went with the list, and the focus goes to the Try again that stands in the list's place.
            self.focus_script("return document.querySelector('[data-grid-row] button[data-post-id]');")
            driver.keys(ENTER)
            self.until("return document.querySelector('[data-slot=sheet-content]')?.contains(document.activeElement)"
                       " ? true : null;")
            # The count line says the results read again (the rows stay meanwhile), then counts them once answered.
            count = ("return (document.querySelector('[data-archive-count-line]')?.textContent || '')"
                     ".includes('%d posts') ? true : null;" % len(POSTS))
            end_worker_twice(driver, self.home, ("[data-archive-count-line]", "Loading", False),
                             lambda: self.until(count), [unavailable], WAIT, one=False, alone=False)
            driver.keys(ESCAPE)
            self.until("return document.querySelector('[data-slot=sheet-content]') ? null : true;")
            self.check("the post detail closed while the archive is unavailable", {"label": "Try again"})

            # The results' Try again: once the posts are back, the focus goes on in the list, at its cell.
            self.focus_on("[data-archive-results] button", "Try again")
            driver.keys(ENTER)
            self.until("return document.querySelector('[data-grid-row][data-row-key]') && ![...document"
                       ".querySelectorAll('[data-archive-results] button')].some((b) => b.textContent.trim() ==="
                       " 'Try again') ? true : null;")
            self.list_cell_case("the results' Try again, the list back")

    def test_settings_controls_keep_the_focus_while_their_change_saves(self):
        switch = ("const label = [...document.querySelectorAll('[data-slot=updates-card] label')]"
                  ".find((l) => l.textContent.trim() === '%s'); return label && document.getElementById(label.htmlFor);")
        cases = [
            # (what, the control, the key that changes it, the key that undoes it, the value it changes)
            ("Check for updates automatically", switch % "Check for updates automatically", SPACE, SPACE,
             "automatic"),
            ("Show an update badge", switch % "Show an update badge", SPACE, SPACE, "badge"),
            ("Language", "return document.querySelector('[data-slot=display-card] select');", ARROW_DOWN, ARROW_UP,
             "language"),
            ("Color theme", "return document.querySelector('[data-slot=display-card] [role=radiogroup]');",
             ARROW_RIGHT, ARROW_LEFT, "colorTheme"),
        ]
        with self.started(1280) as driver:
            driver.execute("window.location.hash = '#/settings';")
            start = self.until(SETTINGS)
            self.until(SETTLED)
            for what, control, change, undo, key in cases:
                with self.subTest(what):
                    # The control itself, or the chosen item of its group.
                    self.focus_script("const c = (function () { %s })();"
                                      " return c && (c.querySelector('[aria-checked=true]') || c);" % control)
                    self.assertTrue(driver.execute(WATCH_CONTROL % control), "no control for " + what)
                    driver.keys(change)
                    changed = self.until("const v = (function () { %s })(); return v && v[arguments[0]] !=="
                                         " arguments[1] ? v : null;" % SETTINGS, [key, start[key]])
                    self.until(SETTLED)
                    # Only what the person chose changed; the focus stayed on the control while it saved.
                    self.assertEqual({k: v for k, v in changed.items() if k != key},
                                     {k: v for k, v in start.items() if k != key}, "%s changed more" % what)
                    here = "const c = (function () { %s })(); return c && c.contains(document.activeElement);"
                    self.assertTrue(driver.execute(here % control), "%s: the focus left it" % what)
                    # The key again (or its opposite) undoes it, and does nothing else.
                    driver.keys(undo)
                    self.until("const v = (function () { %s })(); return v && v[arguments[0]] === arguments[1]"
                               " ? true : null;" % SETTINGS, [key, start[key]])
                    self.until(SETTLED)
                    self.assertEqual(driver.execute(SETTINGS), start, "%s: not as it was" % what)
                    self.assertTrue(driver.execute(here % control), "%s: the focus left it" % what)
                    self.assertEqual(driver.execute("return window.__elsewhere;"), [],
                                     "%s: its keys reached other controls" % what)
            driver.execute("window.__unwatch?.(); return true;")

    def test_version_and_updates_popover_gives_the_focus_back_to_its_trigger(self):
        trigger = "return document.querySelector('button[aria-label=\"Version and updates\"]');"
        with self.started(1280) as driver:
            start = driver.execute("return {hash: location.hash};")
            self.focus_script(trigger)
            self.assertTrue(driver.execute(WATCH_CONTROL % trigger))
            driver.keys(ENTER)
            self.until("return document.querySelector('[data-slot=popover-content] [data-slot=update-panel]')"
                       " ? true : null;")
            # Inside, on its first control.
            self.check("Version and updates, opened", {"popover": True, "label": "Check for updates"})
            driver.keys(ESCAPE)
            self.until("return document.querySelector('[data-slot=popover-content]') ? null : true;")
            self.check("Version and updates, Escape", {"label": "Version and updates", "popover": False})
            # Only the popover's own moves: into it and back; nothing pressed, no check run, the page where it was.
            self.assertEqual([e for e in driver.execute("return window.__elsewhere;") if e.startswith("press")], [])
            self.assertFalse(driver.execute("return !!document.querySelector('[data-slot=update-state]"
                                            " [aria-busy=true]');"), "an update check runs")
            self.assertEqual(driver.execute("return {hash: location.hash};"), start)
            driver.execute("window.__unwatch?.(); return true;")

    def test_bookmarks_try_again_hands_the_focus_to_the_list(self):
        with self.started(1280) as driver:
            # Bookmarks: unavailable, then Try again brings the list back.
            driver.execute("window.location.hash = '#/bookmarks';")
            listed = "return document.querySelectorAll('[data-slot=bookmark]').length === 3 ? true : null;"
            self.until(listed)
            # The worker ends, and the one the lists start to read again once they have: the archive is unavailable.
            end_worker_twice(driver, self.home, ("main", "Loading", True), lambda: self.until(listed),
                             [(lambda: driver.execute("return document.body.innerText.includes(arguments[0])"
                                                      " ? true : null;", [UNAVAILABLE]),
                               "the archive to say it is unavailable")], WAIT, one=False, alone=False)
            self.focus_on("[data-slot=bookmarks] button", "Try again")
            driver.keys(ENTER)
            self.until(listed)
            # On the first bookmark's first control, its Collection chooser, named after its post (the newest saved).
            self.check("Try again, the bookmarks back",
                       {"bookmark": 0, "tag": "select", "label": "Collection: @someone3, saved post 3"})

if __name__ == "__main__":
    run_main(globals())
