"""End to end: the archive section in the real application with the real core
and the real archive worker over a small seeded archive.

The first start works on the compiled-in interface: a caption search, a
builder condition, a filter at the archive's limits (a rule eight levels down
and 100 rules once the caption is composed in) giving the same posts as a
list and as a calendar month, a new folder with two posts moved into it with
the bulk bar, folder actions as this engine meets them (a refused name
pressed three times shows one notice on its marked field; the focus never
falls to the page body after a create, a close or a delete), rows reached by
the keyboard kept above the bulk bar, a saved view, the calendar month and a
post's detail. The second start serves a release of the same interface from
a loopback HTTPS origin that stands in for the remote one, and that release
reports ready and is kept: the saved view is still selected after the
restart, and after a sort change the page's searches still answer (its view
state stays out of the address the core checks); in Japanese at 1280 px
every column title is read whole.

A worker that ends once it has answered: its end has the lists read
everything again, which starts one worker; when that one ends too, with
nothing done in the window since, no other is started and the archive says
it is unavailable, with a Try again that reads everything again. Unavailable
once more: the results' count line gives the reason, not a count, in view
beside its Try again at 1280 and at 700 px, and choosing a folder brings
every list back (the folders panel lists its folders again, not the failure).

    python3 tests/e2e/archive_test.py --app build/zadodad --source .
"""

import contextlib
import http.server
import json
import os
import sqlite3
import sys
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import ARROW_DOWN, CONTROL, ELEMENT_KEY, END, ENTER, ESCAPE, HOME, PAGE_DOWN, TAB, WAIT  # noqa: E402
from archive_seed import INSTAGRAM, THREADS, post_id, run_in_worker, write_archive  # noqa: E402
from session import (  # noqa: E402
    ARCHIVE_DRAWN, CHOOSE, IDENTIFIER, WATCH_HISTORY, agreed_home, end_worker_twice, logged_driver, new_workers,
    run_main, wait_until_gone)
from tls_host import TlsServer, make_tls  # noqa: E402

APP = None
SOURCE = None

# (number, account, caption, day of March 2025): one post a day, so a
# calendar cell never holds more than it shows.
POSTS = [
    (1, THREADS, "garden tea in the morning", 3),
    (2, THREADS, "a walk through the garden", 5),
    (3, INSTAGRAM, "tea in the garden", 8),
    (4, THREADS, "river light", 10),
    (5, INSTAGRAM, "garden market and tea", 12),
    (6, THREADS, "city tea", 15),
    (7, THREADS, "quiet garden", 18),
    (8, INSTAGRAM, "station bridge", 20),
]
ALL = {post_id(n) for n, *_ in POSTS}
GARDEN = {post_id(n) for n, _, text, _ in POSTS if "garden" in text}
GARDEN_INSTAGRAM = {post_id(n) for n, account, text, _ in POSTS if "garden" in text and account == INSTAGRAM}
GARDEN_TEA = {post_id(n) for n, _, text, _ in POSTS if "garden" in text and "tea" in text}

# Scripts run in the page. FIND: the first shown element matching a selector
# whose accessible name (aria-label, its label or its text) is the given one
# ("Name*": starts with it).
FIND = r"""
const [selector, name] = arguments;
const clean = (text) => (text || '').replace(/\s+/g, ' ').trim();
// A label that wraps its control names it by its own text alone.
const labelText = (label, control) =>
  label.contains(control) ? label.textContent.replace(control.textContent, '') : label.textContent;
for (const element of document.querySelectorAll(selector)) {
  const label = element.getAttribute('aria-label') ||
    (element.labels && element.labels.length ? labelText(element.labels[0], element) : element.textContent);
  const text = clean(label);
  const matches = name.endsWith('*') ? text.startsWith(name.slice(0, -1)) : text === name;
  // A person can press only what is shown and enabled (a panel disables its buttons while it reloads).
  if (matches && element.getClientRects().length > 0 && !element.disabled) return element;
}
return null;
"""
ROWS = (
    "return [...new Set([...document.querySelectorAll('[data-grid-row][data-row-key]')]"
    ".map((row) => row.getAttribute('data-row-key')))].sort();"
)
CALENDAR_ITEMS = (
    "return [...new Set([...document.querySelectorAll('[data-slot=\"archive-calendar\"] [data-item-id]')]"
    ".map((item) => item.getAttribute('data-item-id')))].sort();"
)
COUNT_LINE = "return document.querySelector('[data-archive-count-line]')?.textContent || null;"
# The results' Try again, once shown.
RESULTS_TRY_AGAIN = r"""
return [...document.querySelectorAll('[data-archive-results] button')]
  .find((b) => b.textContent.trim() === 'Try again' && b.getClientRects().length > 0) || null;
"""
UNAVAILABLE = "The local archive service is unavailable. Try again shortly."
KEPT = "5e1d7c3a-9b2f-4a6e-8d0c-1f2e3d4c5b01"
# The results' status row once the layout is the one asked for (the folders panel beside the results only
# when wide): its text, its status line's, whether that line is in view, and whether a Try again shows in it.
STATUS_ROW = r"""
const [wide] = arguments;
if (!!document.querySelector('[data-zadodad-tour="archive-folders-region"]') !== wide) return null;
const row = document.querySelector('[data-archive-status-row]');
const status = row && row.querySelector('[role="status"]');
if (!status) return null;
const rect = status.getBoundingClientRect();
const retry = [...row.querySelectorAll('button')]
  .some((b) => b.textContent.trim() === 'Try again' && b.getClientRects().length > 0);
return {text: row.textContent, status: status.textContent, retry,
        inView: rect.height > 0 && rect.bottom > 0 && rect.top < innerHeight};
"""
# The folders panel lists the folder and does not say the archive is unavailable.
FOLDERS_SHOWN = r"""
const [folder, reason] = arguments;
const panel = document.querySelector('[data-slot="folders-panel"]');
return panel && panel.querySelector('[role="treeitem"][data-node-id="' + folder + '"]') &&
  !panel.textContent.includes(reason) ? true : null;
"""
PARAM = "return new URLSearchParams(location.search).get(arguments[0]);"
# Where the focus is: null while it is on the page body (or nowhere).
FOCUSED = r"""
const a = document.activeElement;
if (!a || a === document.body || a === document.documentElement) return null;
return {tag: a.tagName, id: a.id, actions: a.getAttribute('data-folder-actions'),
        node: a.getAttribute('data-node-id'), entry: a.getAttribute('data-folder-entry'),
        label: a.getAttribute('aria-label'), invalid: a.getAttribute('aria-invalid')};
"""
# Counts, from now on, the folder name field's refusals (each marks it invalid again) and the most
# notices its dialog showed at once.
WATCH_REFUSALS = r"""
const field = document.getElementById('folder-create-name');
const watch = (window.__folderWatch = {refusals: 0, most: 0});
const notices = () =>
  document.querySelectorAll('[role="dialog"] [data-sonner-toast]:not([data-removed="true"])').length;
new MutationObserver(() => {
  if (field.getAttribute('aria-invalid') === 'true') watch.refusals++;
}).observe(field, {attributes: true, attributeFilter: ['aria-invalid']});
new MutationObserver(() => { watch.most = Math.max(watch.most, notices()); })
  .observe(document.body, {childList: true, subtree: true, attributes: true, attributeFilter: ['data-removed']});
return true;
"""
# A grid row (the focused one unless a key is given) against the band between the grid's sticky header
# and the bulk bar's panel, as the window shows them.
ROW_PLACE = r"""
const key = arguments[0];
const row = key ? document.querySelector('[data-grid-row][data-row-key="' + key + '"]')
  : document.activeElement && document.activeElement.closest('[data-grid-row][data-row-key]');
const bar = document.querySelector('[data-bulk-bar] > section');
const header = document.querySelector('[role=columnheader]');
if (!row || !bar || !header) return null;
const r = row.getBoundingClientRect();
return {key: row.getAttribute('data-row-key'), top: r.top, bottom: r.bottom,
        headerBottom: header.getBoundingClientRect().bottom, barTop: bar.getBoundingClientRect().top};
"""
# The first row the bulk bar covers, if any.
FIRST_COVERED = r"""
const barTop = document.querySelector('[data-bulk-bar] > section').getBoundingClientRect().top;
const under = [...document.querySelectorAll('[data-grid-row][data-row-key]')]
  .filter((row) => row.getBoundingClientRect().bottom > barTop + 0.5)
  .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top);
return under.length ? under[0].getAttribute('data-row-key') : null;
"""
# Focuses the control before the grid's tab stop in the tab order (where a Tab into the grid starts).
BEFORE_TAB_STOP = r"""
const tabbable = [...document.querySelectorAll('a[href], button, input, select, textarea, [tabindex]')].filter(
  (element) => element.tabIndex >= 0 && !element.disabled && element.getClientRects().length > 0);
tabbable[tabbable.indexOf(document.activeElement) - 1].focus();
return true;
"""
# Each shown column header's title: its text and whether the window cuts it.
HEADER_TITLES = r"""
return [...document.querySelectorAll('[role=columnheader][data-column-id]:not([data-column-id="__select"])')]
  .map((header) => {
    const title = header.querySelector('button > span');
    return {id: header.dataset.columnId, text: title.textContent,
            cut: title.scrollWidth > title.clientWidth || title.scrollHeight > title.clientHeight + 1};
  });
"""


def limits_filter():
    """A builder filter that, with a caption composed in, sits at the archive's limits:
    its "tea" rule is eight levels below the composed root and the whole has 100 rules."""
    node = {"kind": "rule", "id": "deep-tea", "field": "text", "operator": "contains", "value": "tea"}
    # The composed filter adds one level above the builder's root.
    for level in range(6, 0, -1):
        node = {"kind": "group", "id": "level-%d" % level, "combinator": "and", "children": [node]}
    others = [
        {"kind": "rule", "id": "not-%d" % i, "field": "text", "operator": "ne", "value": "never %d" % i}
        for i in range(98)
    ]
    return {"kind": "group", "id": "limits", "combinator": "and", "children": [node] + others}


def depth_and_rules(node, depth=0):
    if node["kind"] == "rule":
        return depth, 1
    deepest, rules = depth, 0
    for child in node["children"]:
        d, r = depth_and_rules(child, depth + 1)
        deepest, rules = max(deepest, d), rules + r
    return deepest, rules


class ReleaseHost(TlsServer):
    """A loopback HTTPS host of the interface's releases: the channel manifest
    and one release of the built interface, made for this origin (the
    contract's origin in its scripts is this one)."""

    def __init__(self, cert, key, dist, contract_origin):
        super().__init__(cert, key, ReleaseHandler)
        self.dist = dist
        self.contract_origin = contract_origin.encode()
        self.release = "0123456789abcdef0123456789abcdef01234567"


class ReleaseHandler(http.server.BaseHTTPRequestHandler):
    TYPES = {".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png",
             ".svg": "image/svg+xml", ".wasm": "application/wasm", ".json": "application/json",
             ".woff2": "font/woff2"}

    def do_GET(self):
        host = self.server
        path = urllib.parse.urlsplit(self.path).path
        if path == "/channels/stable.json":
            body = json.dumps({"schemaVersion": 1, "bridgeVersion": 1, "releaseId": host.release,
                               "entrypoint": "/releases/%s/index.html" % host.release}).encode()
            return self.answer(200, body, "application/json")
        prefix = "/releases/%s/" % host.release
        name = path[len(prefix):] if path.startswith(prefix) else path.lstrip("/")
        file = os.path.normpath(os.path.join(host.dist, name or "index.html"))
        if not file.startswith(host.dist + os.sep) or not os.path.isfile(file):
            return self.answer(404, b"", "text/plain")
        with open(file, "rb") as f:
            body = f.read()
        kind = self.TYPES.get(os.path.splitext(file)[1], "application/octet-stream")
        if kind in ("text/html", "text/javascript"):
            body = body.replace(host.contract_origin, host.origin().encode())
        return self.answer(200, body, kind)

    def answer(self, status, body, kind):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class ArchiveEndToEnd(unittest.TestCase):
    def setUp(self):
        self.home, self.env, self.data = agreed_home(self, "archive", SOURCE)
        self.config = os.path.join(self.env["XDG_CONFIG_HOME"], IDENTIFIER)
        self.database = os.path.join(self.data, "vaultnest.sqlite3")
        self.seed()

    @contextlib.contextmanager
    def started(self, env, **options):
        with logged_driver(self.home, app=APP, env=env, timeout=WAIT, **options) as driver:
            self.driver = driver
            yield driver

    def seed(self):
        platform = {THREADS: "threads", INSTAGRAM: "instagram"}
        posts = []
        for n, account, text, day in POSTS:
            permalink = ("https://www.threads.net/@e2e_threads/post/C%02d" % n if account == THREADS
                         else "https://www.instagram.com/p/C%02d/" % n)
            posts.append([post_id(n), account, platform[account], "1800%02d" % n, text, permalink,
                          "2025-03-%02dT12:00:00.000Z" % day])
        write_archive(self.database, SOURCE, posts)

    # -- page helpers ------------------------------------------------------

    def element(self, selector, name):
        return self.driver.wait_for(FIND, [selector, name], wait=WAIT)[ELEMENT_KEY]

    def press(self, selector, name):
        self.driver.click(self.element(selector, name))

    def button(self, name):
        self.press("button, [role='button'], summary", name)

    def choose(self, name, value):
        select = self.driver.wait_for(FIND, ["select", name], wait=WAIT)
        self.assertIsNotNone(self.driver.execute(CHOOSE, [select, value]), "%s has no option %s" % (name, value))

    def wait_rows(self, expected):
        expected = sorted(expected)
        self.driver.wait_for("return JSON.stringify((() => { %s })()) === arguments[0] ? true : null;" % ROWS,
                             [json.dumps(expected, separators=(",", ":"))], wait=WAIT)

    def wait_calendar(self, expected):
        expected = sorted(expected)
        self.driver.wait_for(
            "return JSON.stringify((() => { %s })()) === arguments[0] ? true : null;" % CALENDAR_ITEMS,
            [json.dumps(expected, separators=(",", ":"))], wait=WAIT)

    def wait_selected_view(self, name):
        self.driver.wait_for("return [...document.querySelectorAll('button[aria-pressed=\"true\"]')]"
                             ".some((b) => b.textContent.trim() === arguments[0]) ? true : null;", [name], wait=WAIT)

    def stored_view_sort(self, name):
        db = sqlite3.connect(self.database)
        try:
            row = db.execute("SELECT sort FROM saved_views WHERE name = ?", (name,)).fetchone()
        finally:
            db.close()
        return row and row[0]

    def wait_first_row(self, key):
        self.driver.wait_for("const row = document.querySelector('[data-grid-row][data-row-key]');"
                             " return row && row.getAttribute('data-row-key') === arguments[0] ? true : null;",
                             [key], wait=WAIT)

    def wait_count(self, count):
        text = "%d post%s" % (count, "" if count == 1 else "s")
        self.driver.wait_for("return (document.querySelector('[data-archive-count-line]')?.textContent || '')"
                             ".includes(arguments[0]) ? true : null;", [text], wait=WAIT)

    def param(self, key):
        return self.driver.execute(PARAM, [key])

    def search_caption(self, text):
        box = self.element("input[type='search']", "Search post text")
        self.driver.execute("arguments[0].select();", [{ELEMENT_KEY: box}])
        self.driver.send_keys(box, text + "\ue007")

    def open_archive(self):
        # The archive is the section a start without a fragment opens. (A fragment step to it on the
        # remote page would be a new history entry without the view state the page keeps there.)
        self.driver.wait_for(ARCHIVE_DRAWN, wait=WAIT)
        self.driver.execute(WATCH_HISTORY)

    def wait_focus(self):
        """Where the focus comes to rest, once it is off the page body."""
        return self.driver.wait_for(FOCUSED, wait=WAIT)

    def folder_menu(self, folder, item):
        """Opens a folder's actions menu as a pointer does (its button shows on hover) and picks an item."""
        driver = self.driver
        node = driver.find("css selector", "[role='treeitem'][data-node-id='%s']" % folder, wait=WAIT)
        driver.hover(node)
        driver.click(driver.find("css selector", "[data-folder-actions='%s']" % folder, wait=WAIT))
        self.press("[role='menuitem']", item)

    def check_folder_actions(self, picked):
        """Folder actions in this engine, where a pressed button does not take the focus: a refused name
        pressed three times shows one notice on its marked field, and the focus never falls to the page body."""
        driver = self.driver
        self.button("Create folder")
        field = self.element("input", "Folder name")
        driver.send_keys(field, "Picked")
        driver.execute(WATCH_REFUSALS)
        for count in range(1, 4):
            driver.send_keys(field, ENTER)
            driver.wait_for("return window.__folderWatch.refusals >= arguments[0] &&"
                            " !document.querySelector('[role=\"dialog\"] button[type=submit][aria-disabled]')"
                            " ? true : null;", [count], wait=WAIT)
        watch = driver.execute("return window.__folderWatch;")
        self.assertEqual(watch, {"refusals": 3, "most": 1})
        self.assertEqual(driver.execute("return document.getElementById('folder-create-name')"
                                        ".getAttribute('aria-invalid');"), "true")
        self.assertEqual(self.wait_focus()["id"], "folder-create-name")
        # Closed, the dialog gives the focus back to the button that opened it.
        driver.keys(ESCAPE)
        driver.wait_for("return document.querySelector('[role=\"dialog\"]') ? null : true;", wait=WAIT)
        self.assertEqual(self.wait_focus()["label"], "Create folder")

        # A subfolder created from its parent's menu: the focus returns to that menu's button.
        self.folder_menu(picked, "New subfolder")
        field = self.element("input", "Folder name")
        driver.execute("arguments[0].select();", [{ELEMENT_KEY: field}])
        driver.send_keys(field, "Empty" + ENTER)
        empty = driver.wait_for("const f = new URLSearchParams(location.search).get('folder') || '';"
                                " return f.endsWith(':tree') && !f.startsWith(arguments[0]) ? f.split(':')[0] : null;",
                                [picked], wait=WAIT)
        self.assertEqual(self.wait_focus()["actions"], picked)
        # The same dialog closed without creating.
        self.folder_menu(picked, "New subfolder")
        self.element("input", "Folder name")
        driver.keys(ESCAPE)
        driver.wait_for("return document.querySelector('[role=\"dialog\"]') ? null : true;", wait=WAIT)
        self.assertEqual(self.wait_focus()["actions"], picked)

        # The empty subfolder deleted: the focus goes to its parent, the only folder beside it.
        self.folder_menu(empty, "Rename, move or delete")
        self.button("Delete empty folder")
        driver.wait_for("return document.querySelector('[data-node-id=\"%s\"]') ? null : true;" % empty, wait=WAIT)
        self.assertEqual(self.wait_focus()["node"], picked)

    def check_keyboard_rows_above_bulk_bar(self):
        """With posts selected, a row the keyboard reaches is shown above the bulk bar that floats over the
        window's bottom: by arrows, Ctrl+End, PageDown and Tab."""
        driver = self.driver
        # A window low enough that the bar covers rows of the eight.
        size = driver.window_size()
        driver.set_window_size(1280, 560)
        first, last = post_id(8), post_id(1)
        self.wait_first_row(first)
        check = "[data-grid-row][data-row-key='%s'] [data-grid-row-check]"
        driver.click(driver.find("css selector", check % first))
        driver.wait_for("return document.querySelector('[data-bulk-bar] > section') ? true : null;", wait=WAIT)

        def start():
            # From the page's top, on the first row's check cell, where the pointer left the focus; it is the
            # grid's active cell again (Ctrl+Home), which the keys move from.
            driver.execute("window.scrollTo(0, 0);")
            cell = driver.wait_for("const check = document.querySelector(arguments[0]);"
                                   " return check && check.closest('[role=gridcell]');", [check % first], wait=WAIT)
            driver.execute("arguments[0].focus();", [cell])
            driver.keys((CONTROL, HOME))
            driver.wait_for("return document.activeElement.matches('[data-row-index=\"0\"][data-column-index=\"0\"]')"
                            " && scrollY === 0 ? true : null;", wait=WAIT)

        def shown(how, key, focused=True):
            # The focused row (or the row with that key) once it is the one expected.
            place = driver.wait_for("const p = (() => { %s })(); return p && p.key === arguments[1] ? p : null;"
                                    % ROW_PLACE, [None if focused else key, key], wait=WAIT)
            if not (place["top"] >= place["headerBottom"] - 0.5 and place["bottom"] <= place["barTop"] + 0.5):
                driver.screenshot(os.path.join(self.home, "row-under-bulk-bar.png"))
            self.assertGreaterEqual(place["top"], place["headerBottom"] - 0.5, (how, place))
            self.assertLessEqual(place["bottom"], place["barTop"] + 0.5, (how, place))

        for how, keys in (("arrows", [ARROW_DOWN] * 7), ("Ctrl+End", [(CONTROL, END)])):
            start()
            driver.keys(*keys)
            shown(how, last)
        # PageDown moves the focus a page of rows down, the rows that fit between the header and the bar less one,
        # and the page scrolls as far: the row reached and the first row the bar covered are shown whole after it.
        start()
        covered = driver.wait_for(FIRST_COVERED, wait=WAIT)
        driver.keys(PAGE_DOWN)
        reached = driver.wait_for("const p = (() => { %s })(); return p && p.key !== arguments[1] ? p.key : null;"
                                  % ROW_PLACE, [None, first], wait=WAIT)
        driver.wait_for("return scrollY > 0 ? true : null;", wait=WAIT)
        shown("PageDown", reached)
        shown("PageDown", covered, focused=False)
        # Tab into the grid while its tab stop (the last row now) lies under the bar.
        start()
        driver.keys((CONTROL, END))
        stop = driver.wait_for("return (() => { %s })();" % ROW_PLACE, [last], wait=WAIT)
        driver.execute(BEFORE_TAB_STOP)
        # Scrolled back until the tab stop's row is under the bar.
        driver.execute("window.scrollBy(0, arguments[0]);", [stop["bottom"] - stop["barTop"] - 20])
        driver.wait_for("const p = (() => { %s })(); return p && p.bottom > p.barTop ? true : null;" % ROW_PLACE,
                        [last], wait=WAIT)
        driver.keys(TAB)
        driver.wait_for("return document.activeElement.closest('[data-row-key]')?.getAttribute('data-row-key')"
                        " === arguments[0] ? true : null;", [last], wait=WAIT)
        shown("Tab", last)
        self.button("Clear selection")
        driver.wait_for("return document.querySelector('[data-bulk-bar]') ? null : true;", wait=WAIT)
        driver.set_window_size(*size)

    # -- the test ----------------------------------------------------------

    def add_folder(self, folder_id, name):
        """A top-level folder in the seeded archive, before the application starts."""
        script = r"""
const [database, id, name] = JSON.parse(process.argv[1]);
const { openArchive } = require("./src/db/open");
const { foldText } = require("./src/text");
const db = openArchive(database);
const now = "2025-04-01T00:00:00.000Z";
db.prepare(`INSERT INTO folders (id, parent_id, name, name_key, created_at, updated_at)
  VALUES (?, NULL, ?, ?, ?, ?)`).run(id, name, foldText(name), now, now);
db.pragma("wal_checkpoint(TRUNCATE)");
db.close();
"""
        run_in_worker(SOURCE, script, [self.database, folder_id, name])

    def end_worker_twice(self, started):
        """Ends the worker that answered the archive: the lists read everything again, and the worker that
        starts answers them (the count says loading, then the posts again). That one ends too, with nothing
        done in the window since: no other is started, and the archive says it is unavailable, with a Try
        again. Returns `started` with the workers seen meanwhile."""
        driver = self.driver
        return end_worker_twice(
            driver, self.home, ("[data-archive-count-line]", "Loading", False), lambda: self.wait_count(len(ALL)),
            [(lambda: driver.execute("return (() => { %s })() ? true : null;" % RESULTS_TRY_AGAIN),
              "the archive to offer to try again"),
             (lambda: driver.execute("return document.body.innerText.includes(arguments[0]) ? true : null;",
                                     [UNAVAILABLE]), "the archive to say it is unavailable")],
            WAIT, started)

    def check_reason_beside_try_again(self, width, wide):
        """At this width, the results' status row says why the posts could not be read, in view, beside its
        Try again, and gives no count."""
        driver = self.driver
        driver.set_window_size(width, driver.window_size()[1])
        row = driver.wait_for(STATUS_ROW, [wide], wait=WAIT)
        self.assertNotIn("0 posts", row["text"], "the count line counts an archive it could not read (%d px)" % width)
        self.assertIn(UNAVAILABLE, row["status"], "the count line does not say why (%d px)" % width)
        self.assertTrue(row["inView"], "the reason is not in view (%d px)" % width)
        self.assertTrue(row["retry"], "no Try again beside the reason (%d px)" % width)
        driver.screenshot(os.path.join(self.home, "archive-unavailable-%d.png" % width))

    def test_a_worker_that_ends_once_it_answered_is_started_again_for_one_read_only(self):
        self.add_folder(KEPT, "Kept")
        with self.started(self.env) as driver:
            self.open_archive()
            self.wait_rows(ALL)
            self.wait_count(len(ALL))
            driver.wait_for(FOLDERS_SHOWN, [KEPT, UNAVAILABLE], wait=WAIT)
            started = self.end_worker_twice(set())
            driver.screenshot(os.path.join(self.home, "archive-unavailable.png"))

            # Try again (from the keyboard: the notices lie over the button) reads everything again.
            driver.execute("(() => { %s })().focus();" % RESULTS_TRY_AGAIN)
            driver.keys(ENTER)
            started |= new_workers(self.home, started, WAIT, "a worker for Try again")
            self.wait_rows(ALL)
            self.wait_count(len(ALL))

            # Unavailable once more. The reason stays on the page beside Try again once its notice has
            # gone, wide and narrow (where no folders panel is beside the results to say it). (A new size
            # gives the window the focus, and the banner then reads the accounts' token health, which
            # starts a worker: no check here that none starts.)
            started = self.end_worker_twice(started)
            size = driver.window_size()
            self.check_reason_beside_try_again(1280, True)
            self.check_reason_beside_try_again(700, False)
            driver.set_window_size(*size)

            # Choosing a folder searches, its worker answers, and every list that showed the failure
            # reads again: the folders panel lists its folders, not the failure.
            self.press("button", "Unfiled")
            self.wait_rows(ALL)
            self.wait_count(len(ALL))
            deadline = time.monotonic() + WAIT
            while not driver.execute(FOLDERS_SHOWN, [KEPT, UNAVAILABLE]):
                panel = driver.execute("return document.querySelector('[data-slot=folders-panel]')?.innerText;")
                self.assertLess(time.monotonic(), deadline,
                                "the folders panel kept the failure beside working results: %r" % panel)
                time.sleep(0.1)
            self.assertEqual(self.param("folder"), "unfiled")

    def test_archive_on_the_compiled_in_page_then_after_a_restart_on_a_remote_release(self):
        with self.started(self.env) as driver:
            self.open_archive()
            self.wait_rows(ALL)
            self.wait_count(len(ALL))

            # A caption search.
            self.search_caption("garden")
            self.wait_rows(GARDEN)
            self.assertEqual(self.param("q"), "garden")

            # A builder condition.
            self.button("Filters*")
            self.press("summary", "Filter query")
            query = self.element("input, textarea", "Filter query")
            driver.send_keys(query, "platform:instagram")
            self.button("Apply filters")
            self.wait_rows(GARDEN_INSTAGRAM)
            self.assertIn('"platform"', self.param("filter"))

            # A filter at the archive's limits, put in the address and taken up as a step in history.
            limits = limits_filter()
            composed = {"kind": "group", "children": [limits, {"kind": "rule"}]}
            self.assertEqual(depth_and_rules(composed), (8, 100))
            address = "?" + urllib.parse.urlencode({"filter": json.dumps(limits), "q": "garden"}) + "#/archive"
            driver.execute("history.pushState(null, '', arguments[0]);"
                           " window.dispatchEvent(new PopStateEvent('popstate', { state: null }));", [address])
            self.wait_rows(GARDEN_TEA)
            self.button("Calendar")
            self.wait_calendar(GARDEN_TEA)
            self.assertEqual(self.param("mode"), "calendar")
            self.button("List")
            self.wait_rows(GARDEN_TEA)

            # A new folder, then two posts moved into it with the bulk bar.
            self.button("Clear filters")
            self.wait_rows(ALL)
            self.button("Create folder")
            driver.send_keys(self.element("input", "Folder name"), "Picked")
            self.press("[role='dialog'] button", "Create folder")
            driver.wait_for("return (new URLSearchParams(location.search).get('folder') || '').endsWith(':tree')"
                            " ? true : null;", wait=WAIT)
            picked = self.param("folder").split(":")[0]
            self.button("All posts")
            driver.wait_for("return new URLSearchParams(location.search).get('folder') === 'all' ? true : null;",
                            wait=WAIT)
            self.wait_rows(ALL)
            moved = [post_id(2), post_id(4)]
            for key in moved:
                driver.click(driver.find("css selector", "[data-grid-row][data-row-key='%s'] input[type='checkbox'],"
                                         " [data-grid-row][data-row-key='%s'] [role='checkbox']" % (key, key)))
            driver.wait_for("return document.querySelector('[data-bulk-pill]') ? true : null;", wait=WAIT)
            self.button("Move to folder")
            self.choose("Move selected posts to", "Picked")
            self.button("Preview changes")
            self.button("Review and apply")
            self.button("Apply to 2 posts")
            driver.wait_for("return document.body.textContent.includes('Updated 2 posts.') ? true : null;", wait=WAIT)
            db = sqlite3.connect(self.database)
            try:
                folders = dict(db.execute("SELECT id, folder_id FROM posts").fetchall())
            finally:
                db.close()
            self.assertEqual({post for post, folder in folders.items() if folder == picked}, set(moved))
            self.check_folder_actions(picked)
            self.button("All posts")
            self.wait_rows(ALL)
            self.check_keyboard_rows_above_bulk_bar()

            # A saved view.
            # The order is saved as the user saw it: the oldest post first.
            self.choose("Sort", "oldest")
            self.wait_first_row(post_id(1))
            self.assertEqual(self.param("sort"), "oldest")
            self.press("[data-archive-save-view]", "*")
            driver.send_keys(self.element("input", "View name"), "Oldest first")
            self.press("form[aria-label='Save view'] button, form button", "Save view")
            self.wait_selected_view("Oldest first")
            self.assertEqual(self.stored_view_sort("Oldest first"), "oldest")

            # The calendar month, then a post's detail.
            self.button("Calendar")
            self.wait_calendar(ALL)
            self.button("List")
            self.wait_rows(ALL)
            driver.click(driver.find("css selector",
                                     "[data-grid-row][data-row-key='%s'] button[data-post-id]" % post_id(7)))
            detail = driver.wait_for("const d = document.querySelector('[data-slot=\"post-detail\"]');"
                                     " return d && d.textContent.includes('quiet garden') ?"
                                     " d.getAttribute('data-post-id') : null;", wait=WAIT)
            self.assertEqual(detail, post_id(7))

        # The second start: the release host stands in for the remote origin.
        wait_until_gone(self.home)
        tls = os.path.join(self.home, "tls")
        os.makedirs(tls)
        authority, cert, key = make_tls(tls)
        with open(os.path.join(SOURCE, "data", "delivery-contract.json"), encoding="utf-8") as f:
            contract_origin = json.load(f)["origin"]
        host = ReleaseHost(cert, key, os.path.realpath(os.path.join(SOURCE, "web", "dist")), contract_origin)
        threading.Thread(target=host.serve_forever, daemon=True).start()
        self.addCleanup(host.server_close)
        self.addCleanup(host.shutdown)
        env = dict(self.env, ZADODAD_TEST_REMOTE_ORIGIN=host.origin(), ZADODAD_TEST_REMOTE_CA=authority)
        with self.started(env, capabilities={"acceptInsecureCerts": True}) as driver:
            driver.wait_for("return location.origin === arguments[0] ? true : null;", [host.origin()], wait=WAIT)
            # The release reported ready to the core (which writes so), so the window stays on it. (The test
            # session gives it longer than the users' readiness time: on a busy machine it starts slowly.)
            ready = driver.wait_for_output("frontend delivery diagnostic stage=ready mode=remote", wait=WAIT)
            self.assertTrue(ready.endswith(" remoteReleaseId=" + host.release), ready)
            self.open_archive()
            # The saved view is still selected, with its sort.
            self.wait_selected_view("Oldest first")
            self.wait_rows(ALL)
            self.wait_first_row(post_id(1))

            # A sort change keeps the address as it is; a search after it still answers.
            self.choose("Sort", "newest")
            self.wait_first_row(post_id(8))
            self.assertEqual(driver.execute("return location.search;"), "")
            self.search_caption("garden")
            self.wait_rows(GARDEN)
            self.wait_count(len(GARDEN))
            self.assertEqual(driver.execute("return location.search;"), "")
            self.assertTrue(driver.execute("return location.pathname;").startswith("/releases/"))
            self.assertNotIn("frontend delivery diagnostic stage=fallback", driver.output())

            # In Japanese at 1280 px, every column title is read whole ("プラットフォーム" takes its
            # column's second line rather than an ellipsis).
            driver.set_window_size(1280, 800)
            driver.execute("window.location.hash = '#/settings';")
            select = driver.wait_for("return document.querySelector('[data-slot=\"display-card\"] select');",
                                     wait=WAIT)
            driver.execute(CHOOSE, [select, "ja"])
            driver.wait_for("return document.documentElement.lang === 'ja' ? true : null;", wait=WAIT)
            driver.execute("window.location.hash = '#/archive';")
            titles = driver.wait_for("const titles = (() => { %s })();"
                                     " return titles.some((t) => t.text === 'プラットフォーム') ? titles : null;"
                                     % HEADER_TITLES, wait=WAIT)
            self.assertEqual([title for title in titles if title["cut"]], [])


if __name__ == "__main__":
    run_main(globals())
