"""End to end: lists that could not be read, and a calendar title's tooltip, in the real window.

Bookmarks with 11 saved posts, three of them in a collection. The worker that answered them is killed: the lists
read everything again, which starts one worker; that one is killed too, with nothing done in the window since.
At 1280 and at 700 px the bookmarks page then says why beside its Try again, in view, both in place of the saved
posts and in the collections column, and shows no "11 saved posts" (nor the collection's count) beside a list it
could not read. Try again reads the list again: the 11 saved posts and their count come back.

A bookmark's Collection chooser moves its post only on a choice. With "Gardens" (4 saved posts) shown, the keys
that would look through a closed select's options (the arrows, End, a typed letter) change nothing: no change, still
4 saved posts, the post's collection the same in the archive, the focus on that chooser. Space opens its list and
Down, Down, Return there (real keys of the X server: the list is the engine's own menu) chooses "Rivers": the post
leaves the list and the focus is on the Collection chooser of the next one, now the first; a pointer's choice of
"Rivers" moves that one too, and the focus goes on in the same way.

A notice closed by hand lets the notices after it go in their time (a refused collection name, raised on the page with
no dialog): closed with the real pointer's click on its close button, the pointer left still and then moved away;
closed with the real keys (Alt+T, Tab to "Close notification", Return); and the upper of two closed with the pointer.
Each time the next notice leaves by itself, where a hold left behind by the closed one would keep it for good.

A post whose caption its calendar day cuts shows its whole text in the kit's tooltip only: neither the item nor
anything around or inside it carries a native `title`, and the item keeps its name.

    python3 tests/e2e/lists_test.py --app build/zadodad --source .
"""

import contextlib
import json
import os
import sqlite3
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import ARROW_DOWN, ARROW_UP, END, ELEMENT_KEY, ENTER, WAIT  # noqa: E402
import x_keys  # noqa: E402
from x_pointer import RealPointer  # noqa: E402
from archive_seed import THREADS, post_id, run_in_worker, write_archive  # noqa: E402
from session import FIND, WATCH_READING, agreed_home, end_worker_twice, logged_driver, run_main  # noqa: E402

APP = None
SOURCE = None

UNAVAILABLE = "The local archive service is unavailable. Try again shortly."
SAVED = 11
COLLECTION = "5c3e8a1d-7b2f-4e6a-9d0c-3f4e5d6c7b01"
LONG_CAPTION = "A caption far longer than any calendar day can hold on its one line of text"

# Saved posts written with the worker's own tables: a collection, then the bookmarks, newest saved first.
SEED_BOOKMARKS = r"""
const [database, collection, saved] = JSON.parse(process.argv[1]);
const { openArchive } = require("./src/db/open");
const db = openArchive(database);
db.transaction(() => {
  db.prepare(`INSERT INTO bookmark_collections (id, name, name_key, created_at, updated_at) VALUES (?, ?, ?, ?, ?)`)
    .run(collection.id, collection.name, collection.name.toLowerCase(), collection.at, collection.at);
  const insert = db.prepare(`INSERT INTO bookmarks (id, collection_id, platform, provider_post_id, author_username,
    text, permalink, published_at, post, saved_at, updated_at) VALUES (?, ?, 'threads', ?, ?, ?, ?, ?, ?, ?, ?)`);
  for (const b of saved)
    insert.run(b.id, b.collection, b.post.id, b.author, b.post.text, b.post.permalink, b.post.publishedAt,
      JSON.stringify(b.post), b.savedAt, b.savedAt);
})();
db.pragma("wal_checkpoint(TRUNCATE)");
db.close();
"""

# The bookmarks page as shown: its saved posts, its count line, the collections column's text, each place that
# says the list could not be read (its status text, whether it is in view, whether a shown Try again is beside
# it), and whether it is still loading.
BOOKMARKS = r"""
const section = document.querySelector('[data-slot="bookmarks"]');
if (!section) return null;
const shown = (e) => e.getClientRects().length > 0;
const inView = (e) => { const r = e.getBoundingClientRect(); return r.height > 0 && r.bottom > 0 &&
  r.top < innerHeight && r.left >= 0 && r.right <= innerWidth + 1; };
const nav = section.querySelector('nav');
return {
  entries: section.querySelectorAll('[data-slot="bookmark"]').length,
  text: section.innerText,
  column: nav ? nav.innerText : '',
  loading: section.textContent.includes('Loading saved posts'),
  retry: [...section.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Try again' && shown(b)),
  unread: [...section.querySelectorAll('[data-list-unread]')].filter(shown).map((place) => {
    const status = place.querySelector('[role="status"]');
    const retry = [...place.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Try again' && shown(b));
    return {status: status ? status.textContent : '', inView: !!status && inView(status),
            retry: !!retry, retryInView: !!retry && inView(retry), inColumn: !!nav && nav.contains(place)};
  }),
};
"""
GARDENS = {"id": "5c3e8a1d-7b2f-4e6a-9d0c-3f4e5d6c7c01", "name": "Gardens", "at": "2025-05-01T00:00:00.000Z"}
RIVERS = {"id": "5c3e8a1d-7b2f-4e6a-9d0c-3f4e5d6c7c02", "name": "Rivers", "at": "2025-05-01T00:00:00.000Z"}
# Gardens' saved posts, listed in this order (the newest saved first).
GARDEN_POSTS = ["5c3e8a1d-7b2f-4e6a-9d0c-3f4e5d6c7c%02d" % (10 + n) for n in range(1, 5)]

# The bookmarks listed, their count line, and where the focus is: the bookmark holding it (its place in the list),
# the control's tag and name, and whether the window has the keyboard (its select's list, open, takes it).
CHOOSER_STATE = r"""
const section = document.querySelector('[data-slot="bookmarks"]');
if (!section || section.textContent.includes('Loading saved posts')) return null;
const items = [...section.querySelectorAll('[data-slot="bookmark"]')];
const a = document.activeElement;
const count = section.querySelector('footer span');
return {entries: items.length, count: count ? count.textContent : '', item: items.findIndex((i) => i.contains(a)),
        tag: a ? a.tagName.toLowerCase() : null, label: a ? a.getAttribute('aria-label') : null,
        windowFocused: document.hasFocus()};
"""

# A calendar item by its post, with its cut text: every `title` on it, inside it and around it.
CALENDAR_ITEM = r"""
const item = document.querySelector('[data-slot="calendar-item"][data-item-id="' + arguments[0] + '"]');
if (!item) return null;
const titles = [];
for (let e = item; e; e = e.parentElement) if (e.hasAttribute('title')) titles.push(e.tagName + ': ' + e.title);
for (const e of item.querySelectorAll('[title]')) titles.push(e.tagName + ': ' + e.title);
const text = item.querySelector('[data-slot="truncated-text"]');
return {titles, name: item.getAttribute('aria-label'), text: text ? text.textContent : item.textContent,
        cut: !!text && text.scrollWidth > text.clientWidth, width: Math.round(item.getBoundingClientRect().width)};
"""
# The whole text the kit's tooltip shows now, if any.
WHOLE_TEXT = r"""
const tip = [...document.querySelectorAll('[data-slot="whole-text"]')].find((e) => e.getClientRects().length > 0);
return tip ? tip.textContent : null;
"""


# The notices on the page (none leaving): each one's text and its close button's centre; where the focus is.
NOTICES = r"""
const shown = [...document.querySelectorAll('[data-sonner-toast]:not([data-removed="true"])')].map((t) => {
  const r = t.querySelector('[data-close-button]').getBoundingClientRect();
  return {text: t.innerText.replace(/\s+/g, ' ').trim(), close: [(r.left + r.right) / 2, (r.top + r.bottom) / 2],
          entered: t.dataset.mounted === 'true' && r.top >= 0};
});
const a = document.activeElement;
return {shown, any: document.querySelectorAll('[data-sonner-toast]').length,
        focus: a ? (a.getAttribute('aria-label') || a.getAttribute('placeholder') || a.tagName) : null,
        focusShown: !!a && a.matches(':focus-visible'),
        hovered: [...document.querySelectorAll('[data-sonner-toast]:hover')].length};
"""
REFUSED_NOTICE = "This action couldn\u2019t be completed"
# A notice's own time is 9 s; one still shown well past it is held for good.
NOTICE_GOES_WITHIN = 60


class ListsEndToEnd(unittest.TestCase):
    def setUp(self):
        self.home, self.env, data = agreed_home(self, "lists", SOURCE)
        self.database = os.path.join(data, "vaultnest.sqlite3")
        write_archive(self.database, SOURCE, [
            [post_id(1), THREADS, "threads", "170001", LONG_CAPTION,
             "https://www.threads.net/@e2e_threads/post/L01", "2025-03-12T12:00:00.000Z"],
        ])
        saved = []
        for n in range(1, SAVED + 1):
            saved.append({
                "id": "5c3e8a1d-7b2f-4e6a-9d0c-3f4e5d6c7b%02d" % (10 + n),
                "collection": COLLECTION if n <= 3 else None,
                "author": "author%d" % n,
                "savedAt": "2025-04-01T%02d:00:00.000Z" % n,
                "post": {"id": "40%02d" % n, "platform": "threads", "profileId": "threads:author%d" % n,
                         "text": "saved thought %d" % n, "publishedAt": "2025-02-%02dT08:00:00.000Z" % n,
                         "permalink": "https://www.threads.net/@author%d/post/40%02d" % (n, n)},
            })
        collection = {"id": COLLECTION, "name": "Keepsakes", "at": "2025-04-01T00:00:00.000Z"}
        run_in_worker(SOURCE, SEED_BOOKMARKS, [self.database, collection, saved])

    @contextlib.contextmanager
    def started(self):
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.driver = driver
            yield driver

    def page(self):
        return self.driver.execute(BOOKMARKS)

    def wait_listed(self):
        """All saved posts listed with their count, nothing loading and nothing unread."""
        self.driver.wait_for(
            "const p = (function () {%s})(); return p && p.entries === arguments[0] && !p.loading &&"
            " p.unread.length === 0 && p.text.includes(arguments[0] + ' saved posts') ? true : null;" % BOOKMARKS,
            [SAVED], wait=WAIT)

    def check_unread(self, width):
        """At this width the page says why beside Try again, in place of the saved posts and in the collections
        column, and counts nothing it could not read."""
        driver = self.driver
        driver.set_window_size(width, driver.window_size()[1])
        driver.wait_for("return innerWidth <= arguments[0] ? true : null;", [width], wait=WAIT)
        driver.execute("window.scrollTo(0, 0);")
        shown = self.page()
        where = "%d px: %s" % (width, json.dumps(shown))
        self.assertEqual(shown["entries"], 0, where)
        self.assertNotIn("%d saved posts" % SAVED, shown["text"], "a count beside a list not read, " + where)
        self.assertNotIn("Keepsakes\n3", shown["column"], "the collection's count of a list not read, " + where)
        in_list = [place for place in shown["unread"] if not place["inColumn"]]
        in_column = [place for place in shown["unread"] if place["inColumn"]]
        self.assertEqual(len(in_list), 1, "the saved posts do not say why, " + where)
        self.assertEqual(len(in_column), 1, "the collections column does not say why, " + where)
        for place in in_list + in_column:
            self.assertEqual(place["status"], UNAVAILABLE, where)
        self.assertTrue(in_list[0]["retry"], "no Try again beside the reason, " + where)
        # Wide, both columns start at the top; narrow, the collections column comes first, in view.
        self.assertTrue(in_column[0]["inView"], "the reason is not in view, " + where)
        if width >= 768:
            self.assertTrue(in_list[0]["inView"] and in_list[0]["retryInView"], "not in view, " + where)
        driver.screenshot(os.path.join(self.home, "bookmarks-unread-%d.png" % width))

    def test_bookmarks_say_why_beside_try_again_after_two_worker_ends_and_read_again(self):
        with self.started() as driver:
            driver.set_window_size(1280, 800)
            driver.execute("window.location.hash = arguments[0];", ["#/bookmarks"])
            self.wait_listed()
            self.assertIn("Keepsakes\n3", self.page()["column"])

            # The worker that answered ends: the lists read again, starting one worker, which answers them.
            # That one ends too, with nothing done in the window since: the lists show it gone. The archive stays
            # mounted while hidden and reads again too, its search once its folders and saved views are in: its
            # answer is awaited as well, or its search could reach the core after the second worker ended and
            # start another.
            def watch_archive(_):
                driver.execute(WATCH_READING, ["[data-archive-count-line]", "Loading", False, "__archiveReadAgain"])

            def both_listed():
                self.wait_listed()
                driver.wait_for("return window.__archiveReadAgain && (document.querySelector("
                                "'[data-archive-count-line]')?.textContent || '').includes('1 post') ? true : null;",
                                wait=WAIT)

            end_worker_twice(driver, self.home, ('[data-slot="bookmarks"]', "Loading saved posts", False),
                             both_listed, [(lambda: (self.page() or {}).get("retry"),
                                            "the bookmarks to offer to try again")], WAIT, stop=watch_archive)

            size = driver.window_size()
            self.check_unread(1280)
            self.check_unread(700)
            driver.set_window_size(*size)

            # Try again (from the keyboard: a notice may lie over it) reads the list again.
            retry = driver.wait_for(FIND, ['[data-slot="bookmarks"] [data-list-unread] button', "Try again"], wait=WAIT)
            driver.execute("arguments[0].focus();", [retry])
            driver.keys(ENTER)
            self.wait_listed()
            self.assertIn("Keepsakes\n3", self.page()["column"])

    def collection_of(self, bookmark):
        """The bookmark's collection as the archive holds it."""
        with contextlib.closing(sqlite3.connect("file:%s?mode=ro" % self.database, uri=True)) as db:
            return db.execute("SELECT collection_id FROM bookmarks WHERE id = ?", [bookmark]).fetchone()[0]

    def chooser_state(self, entries):
        """The list once it shows `entries` bookmarks, its answer drawn and the focus held still."""
        self.driver.wait_for("const s = (function () {%s})(); return s && s.entries === arguments[0] ? true : null;"
                             % CHOOSER_STATE, [entries], wait=WAIT)
        self.driver.wait_steady(CHOOSER_STATE, wait=WAIT)
        return self.driver.execute(CHOOSER_STATE)

    def test_a_collection_chooser_moves_its_post_only_on_a_choice(self):
        garden_posts = [{
            "id": bookmark, "collection": GARDENS["id"], "author": "gardener%d" % n,
            "savedAt": "2025-05-01T%02d:00:00.000Z" % (10 - n),
            "post": {"id": "50%02d" % n, "platform": "threads", "profileId": "threads:gardener%d" % n,
                     "text": "garden note %d" % n, "publishedAt": "2025-02-%02dT09:00:00.000Z" % n,
                     "permalink": "https://www.threads.net/@gardener%d/post/50%02d" % (n, n)},
        } for n, bookmark in enumerate(GARDEN_POSTS, start=1)]
        run_in_worker(SOURCE, SEED_BOOKMARKS, [self.database, GARDENS, garden_posts])
        run_in_worker(SOURCE, SEED_BOOKMARKS, [self.database, RIVERS, []])
        chooser = "Collection: @gardener%d, garden note %d"
        with self.started() as driver:
            driver.set_window_size(1280, 800)
            driver.execute("window.location.hash = arguments[0];", ["#/bookmarks"])
            gardens = driver.wait_for(
                "return [...document.querySelectorAll('[data-slot=\"bookmarks\"] nav button')]"
                ".find((b) => b.textContent.startsWith('Gardens')) || null;", wait=WAIT)
            driver.click(gardens[ELEMENT_KEY])
            driver.wait_for("const h = document.querySelector('[data-slot=\"bookmarks\"] h2');"
                            " return h && h.textContent === 'Gardens' ? true : null;", wait=WAIT)
            shown = self.chooser_state(4)
            self.assertEqual(shown["count"], "4 saved posts", json.dumps(shown))

            # The keys that look through a closed select's options: each would have chosen another collection.
            first = driver.wait_for(FIND, ["[data-slot=bookmark] select", chooser % (1, 1)], wait=WAIT)
            driver.execute("arguments[0].focus(); window.__chooserChanges = []; arguments[0].addEventListener("
                           "'change', (e) => window.__chooserChanges.push(e.target.value));", [first])
            for key, name in ((ARROW_DOWN, "ArrowDown"), (ARROW_UP, "ArrowUp"), (END, "End"), ("r", "r")):
                with self.subTest(key=name):
                    driver.keys(key)
                    self.assertEqual(driver.execute("return window.__chooserChanges;"), [],
                                     "%s changed the chooser" % name)
                    self.assertEqual(driver.execute("return arguments[0].value;", [first]), GARDENS["id"], name)
            shown = self.chooser_state(4)
            self.assertEqual(shown["count"], "4 saved posts", json.dumps(shown))
            self.assertEqual((shown["item"], shown["tag"], shown["label"]), (0, "select", chooser % (1, 1)),
                             "the focus left the chooser: %s" % json.dumps(shown))
            self.assertEqual(self.collection_of(GARDEN_POSTS[0]), GARDENS["id"])

            # Chosen with the keyboard: Space opens the list (it takes the keyboard from the window), Down twice
            # passes Keepsakes to Rivers, Return chooses it.
            x_keys.press("space")
            driver.wait_for("return document.hasFocus() ? null : true;", wait=WAIT)
            x_keys.press("Down", "Down", "Return")
            shown = self.chooser_state(3)
            self.assertEqual(shown["count"], "3 saved posts", json.dumps(shown))
            # The focus is on the Collection chooser of the next bookmark, now the first, back in the window.
            self.assertEqual((shown["item"], shown["tag"], shown["label"], shown["windowFocused"]),
                             (0, "select", chooser % (2, 2), True), json.dumps(shown))
            self.assertEqual(self.collection_of(GARDEN_POSTS[0]), RIVERS["id"])

            # Chosen with the pointer: the option Rivers of that chooser.
            option = driver.execute("return [...document.activeElement.options]"
                                    ".find((o) => o.textContent === 'Rivers') || null;")
            self.assertIsNotNone(option, "the chooser offers no Rivers")
            driver.click(option[ELEMENT_KEY])
            shown = self.chooser_state(2)
            self.assertEqual(shown["count"], "2 saved posts", json.dumps(shown))
            self.assertEqual((shown["item"], shown["tag"], shown["label"]), (0, "select", chooser % (3, 3)),
                             json.dumps(shown))
            self.assertEqual(self.collection_of(GARDEN_POSTS[1]), RIVERS["id"])
            self.assertEqual([self.collection_of(b) for b in GARDEN_POSTS[2:]], [GARDENS["id"]] * 2)

    def notices(self, count):
        """The notices once exactly `count` stand still on the page, all entered and none leaving."""
        reading = ("const n = (function () {%s})(); return n.shown.length === arguments[0] &&"
                   " n.any === arguments[0] && n.shown.every((s) => s.entered) ? n : null;" % NOTICES)
        self.driver.wait_steady(reading, [count], wait=WAIT)
        return self.driver.execute(reading, [count])

    def refuse(self, field, count):
        """Return in the Collection name field, which holds a name already taken: one more refusal on the page."""
        self.driver.execute("arguments[0].focus();", [field])
        x_keys.press("Return")
        shown = self.notices(count)
        self.assertTrue(all(REFUSED_NOTICE in notice["text"] for notice in shown["shown"]), json.dumps(shown))

    def next_one_goes(self, field, how):
        """Raised once more, the refusal's notice leaves by its own time."""
        self.refuse(field, 1)
        try:
            self.driver.wait_for("return document.querySelector('[data-sonner-toast]') ? null : true;",
                                 wait=NOTICE_GOES_WITHIN)
        except Exception:
            self.fail("%s: the next notice is still shown %d s later, held: %s"
                      % (how, NOTICE_GOES_WITHIN, json.dumps(self.driver.execute(NOTICES))))

    def test_notices_closed_by_hand_let_the_next_ones_go_in_their_time(self):
        with self.started() as driver:
            driver.set_window_size(1280, 800)
            driver.execute("window.location.hash = arguments[0];", ["#/bookmarks"])
            self.wait_listed()
            field = driver.wait_for("return document.querySelector('input[placeholder=\"Collection name\"]');",
                                    wait=WAIT)
            # The window takes the keyboard from a click; the name is one a collection has already.
            driver.click(field[ELEMENT_KEY])
            driver.send_keys(field[ELEMENT_KEY], "Keepsakes")
            pointer = RealPointer(driver, wait=WAIT)
            # Away from the notices, near the page's bottom edge.
            blank = driver.execute("return [innerWidth / 2, innerHeight - 5];")

            # Closed with the pointer, which rests where the close button was until the notice is gone, then moves.
            self.refuse(field, 1)
            shown = self.notices(1)
            pointer.move_to(*shown["shown"][0]["close"])
            pointer.click()
            self.notices(0)
            pointer.move_to(*blank)
            self.next_one_goes(field, "closed with the pointer")

            # Closed with the keys: Alt+T takes the focus to the notices, Tab goes on to the close button.
            self.refuse(field, 1)
            x_keys.chord("Alt_L", "t")
            in_notices = ("const a = document.activeElement; return a && a.closest('[data-sonner-toaster]')"
                          " ? (a.getAttribute('aria-label') || a.tagName) : null;")
            driver.wait_for(in_notices, wait=WAIT)
            for _ in range(4):
                if driver.execute(NOTICES)["focus"] == "Close notification":
                    break
                driver.execute("window.__before = document.activeElement;")
                x_keys.press("Tab")
                driver.wait_for("return document.activeElement !== window.__before ? true : null;", wait=WAIT)
            self.assertEqual(driver.execute(NOTICES)["focus"], "Close notification",
                             "Alt+T and Tab did not reach the notice's close button")
            x_keys.press("Return")
            self.notices(0)
            self.next_one_goes(field, "closed with the keys")

            # The upper of two closed with the pointer; the lower one is then the next to go.
            self.refuse(field, 1)
            self.refuse(field, 2)
            upper = min(self.notices(2)["shown"], key=lambda notice: notice["close"][1])
            pointer.move_to(*upper["close"])
            pointer.click()
            self.notices(1)
            pointer.move_to(*blank)
            try:
                driver.wait_for("return document.querySelector('[data-sonner-toast]') ? null : true;",
                                wait=NOTICE_GOES_WITHIN)
            except Exception:
                self.fail("the lower of two is still shown %d s after the upper was closed: %s"
                          % (NOTICE_GOES_WITHIN, json.dumps(driver.execute(NOTICES))))

    def test_a_cut_calendar_title_shows_one_tooltip(self):
        with self.started() as driver:
            driver.set_window_size(1280, 800)
            driver.wait_for(FIND, ["button", "Calendar"], wait=WAIT)
            driver.click(driver.wait_for(FIND, ["button", "Calendar"], wait=WAIT)[ELEMENT_KEY])
            item = driver.wait_for("return (function () {%s}).apply(null, arguments);" % CALENDAR_ITEM,
                                   [post_id(1)], wait=WAIT)
            # The day cuts the caption's line (the calendar keeps its first 48 characters).
            title = LONG_CAPTION[:48]
            self.assertEqual(item["text"], title, json.dumps(item))
            self.assertTrue(item["cut"], json.dumps(item))
            self.assertEqual(item["titles"], [], "a native tooltip beside the kit's: %s" % json.dumps(item))
            self.assertEqual(item["name"], "Threads: " + title)
            # The kit's tooltip shows the whole text on hover.
            element = driver.execute(
                "return document.querySelector('[data-slot=\"calendar-item\"][data-item-id=\"' + arguments[0] +"
                " '\"] [data-slot=\"truncated-text\"]');", [post_id(1)])
            driver.hover(element[ELEMENT_KEY])
            driver.wait_for("return (function () {%s})() === arguments[0] ? true : null;" % WHOLE_TEXT,
                            [title], wait=WAIT)


if __name__ == "__main__":
    run_main(globals())
