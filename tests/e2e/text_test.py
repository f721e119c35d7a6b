"""End to end: a person's long words and web addresses wrap inside their
boxes in the real window (WebKitGTK), over a seeded archive.

A caption that is one 600-character word (with a long memo), a caption
holding a 200-character address, a thread continuation, an insight label, an
account's long handle, two nested folders of long one-word names, and a
bookmark in a collection of a long name: at 1280 px and in the narrow 700 px
layout, the post detail, the grid's text cell, the cards, the folder dialogs
and notice, the accounts and bookmarks screens show every such text within its
box, the longer ones over several lines (a name the design cuts with an
ellipsis within its own box), and nothing scrolls sideways. The grid's and the
cards' captions stay clamped to two lines.

Apart, with a long display name and saved view's name too: each name the
design keeps to one line (the grid's Account cell, a folder, a saved view, the
post detail's handle, a filter chip, an account's display name, a collection)
ends in an ellipsis, and its whole text shows when the pointer rests on it and
when the keyboard reaches its control (or the text itself, where no control
holds it); the selects with a long folder path, handle or collection chosen
(the folder dialog's Location, the Filters dialog's account value, the bulk
bar's folder, a bookmark's collection) keep to their box, cut their text with
an ellipsis and show it whole the same way, and their dialog, bar or page does
not scroll sideways.

    python3 tests/e2e/text_test.py --app build/zadodad --source .
"""

import contextlib
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import ELEMENT_KEY, ENTER, ESCAPE, TAB, WAIT  # noqa: E402
from archive_seed import run_in_worker  # noqa: E402
from session import CHOOSE, FIND, agreed_home, logged_driver, run_main  # noqa: E402

APP = None
SOURCE = None

ACCOUNT = "5a1e9c3d-2b4f-4d6e-8a7c-1e2f3a4b5c01"
WORD_POST = "5a1e9c3d-2b4f-4d6e-8a7c-1e2f3a4b5c11"
ADDRESS_POST = "5a1e9c3d-2b4f-4d6e-8a7c-1e2f3a4b5c12"
CONTINUATION = "5a1e9c3d-2b4f-4d6e-8a7c-1e2f3a4b5c13"
OUTER_FOLDER = "5a1e9c3d-2b4f-4d6e-8a7c-1e2f3a4b5c21"
INNER_FOLDER = "5a1e9c3d-2b4f-4d6e-8a7c-1e2f3a4b5c22"
COLLECTION = "5a1e9c3d-2b4f-4d6e-8a7c-1e2f3a4b5c31"
BOOKMARK = "5a1e9c3d-2b4f-4d6e-8a7c-1e2f3a4b5c32"


def word(seed, length):
    """One word of `length` letters and no place to break it."""
    return (seed * (length // len(seed) + 1))[:length]


# Each long text starts with a run of its own, which finds it in the page.
CAPTION_WORD = word("Riverlightmorningcaption", 600)
ADDRESS = "https://example.org/" + word("gardenjournalentry", 180)
CAPTION_WITH_ADDRESS = "Notes from the garden walk, all of them at %s and more to come." % ADDRESS
CONTINUATION_TEXT = "The rest is here: " + word("Continuationstretch", 240)
# The first post's memo: no screen shows a memo, but the post's detail and rows are read with one.
MEMO = word("Memoaboutthemorning", 300)
# A user name without separators, as long as the archive takes one.
HANDLE = word("archiveowner", 70)
METRIC = "dailyprofilevisitsfromrecommendations"
# Folder and collection names at their limit of 80 characters.
OUTER_NAME = word("Summerholidaysallofthem", 80)
INNER_NAME = word("Photographsbytheharbour", 80)
NEW_FOLDER = word("Afolderjustmadebyhand", 80)
COLLECTION_NAME = word("Collectionofkeepsakes", 80)
BOOKMARK_AUTHOR = word("someoneelsewrote", 64)
# Texts the design keeps to one line: a display name ending in a long word (the disconnect dialog names the
# account by it, whole), and a saved view's name at the toolbar's limit.
DISPLAY_NAME = "Keeper of " + word("Harbourlightsandsummerdays", 100)
VIEW = "5a1e9c3d-2b4f-4d6e-8a7c-1e2f3a4b5c41"
VIEW_NAME = word("Everypostfromtheharbourweek", 80)
# The inner folder's path as the folder lists show it.
INNER_PATH = OUTER_NAME + " / " + INNER_NAME
BOOKMARK_TEXT = "Saved for later: " + word("Bookmarkedthought", 400)

SEED = r"""
const [database, seed] = JSON.parse(process.argv[1]);
const { openArchive } = require("./src/db/open");
const db = openArchive(database);
const now = "2025-04-01T00:00:00.000Z";
db.transaction(() => {
  db.prepare(`INSERT INTO accounts (id, platform, provider_account_id, username, display_name, connected_at,
    permissions, status, created_at, updated_at)
    VALUES (?, 'threads', '1001', ?, ?, ?, '["threads_basic"]', 'connected', ?, ?)`)
    .run(seed.account, seed.handle, seed.displayName, now, now, now);
  db.prepare(`INSERT INTO saved_views (id, name, filter, timezone, sort, mode, created_at, updated_at)
    VALUES (?, ?, NULL, 'UTC', 'newest', 'list', ?, ?)`).run(seed.view.id, seed.view.name, now, now);
  const folder = db.prepare(`INSERT INTO folders (id, parent_id, name, name_key, created_at, updated_at)
    VALUES (?, ?, ?, ?, ?, ?)`);
  for (const [id, parent, name] of seed.folders) folder.run(id, parent, name, name.toLowerCase(), now, now);
  const post = db.prepare(`INSERT INTO posts (id, account_id, platform, provider_post_id, kind, media_type, text,
    permalink, published_at, root_provider_post_id, folder_id, memo, first_seen_at, last_seen_at, created_at,
    updated_at) VALUES (?, ?, 'threads', ?, ?, 'TEXT_POST', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`);
  for (const p of seed.posts)
    post.run(p.id, seed.account, p.providerId, p.kind, p.text, p.permalink, p.publishedAt, p.root, p.folder,
      p.memo, now, now, now, now);
  // An insight observation of a metric the interface has no word for: its label is the provider's key.
  const observed = seed.posts[1].id;
  const snapshot = db.prepare(`INSERT INTO insight_snapshots (post_id, observed_at, source)
    VALUES (?, ?, 'sync')`).run(observed, now).lastInsertRowid;
  const value = db.prepare("INSERT INTO insight_values (snapshot_id, metric_key, value) VALUES (?, ?, ?)");
  value.run(snapshot, "views", 120);
  value.run(snapshot, seed.metric, 7);
  db.prepare("UPDATE posts SET latest_snapshot_id = ?, observed_at = ? WHERE id = ?")
    .run(snapshot, now, observed);
  db.prepare(`INSERT INTO bookmark_collections (id, name, name_key, created_at, updated_at) VALUES (?, ?, ?, ?, ?)`)
    .run(seed.collection.id, seed.collection.name, seed.collection.name.toLowerCase(), now, now);
  const saved = seed.bookmark;
  db.prepare(`INSERT INTO bookmarks (id, collection_id, platform, provider_post_id, author_username, text,
    permalink, published_at, post, saved_at, updated_at) VALUES (?, ?, 'threads', ?, ?, ?, ?, ?, ?, ?, ?)`)
    .run(saved.id, seed.collection.id, saved.post.id, saved.author, saved.post.text, saved.post.permalink,
      saved.post.publishedAt, JSON.stringify(saved.post), now, now);
})();
db.pragma("wal_checkpoint(TRUNCATE)");
db.close();
"""

# How each text node under a root that holds `marker` is laid out: its lines, the box its
# characters take, its element's box against its parent's and the root's, whether its element
# cuts it on one line by design (an ellipsis), and every box from it up to the root that clips
# or scrolls, with how far its content reaches past it; and every box in the root that clips or
# scrolls and whose content reaches past its width. Measured once the root has stopped moving
# (a sheet slides in) and two frames in a row agree.
LAYOUT = r"""
const [rootSelector, marker] = arguments;
const root = document.querySelector(rootSelector);
if (!root || root.getClientRects().length === 0) return null;
const moving = () => root.getAnimations({subtree: true}).some(
  (a) => a.playState === 'running' && a.effect.getTiming().iterations !== Infinity);
const edges = (r) => ({left: Math.round(r.left), right: Math.round(r.right), width: Math.round(r.width)});
// A box by its tag, slot, role and first class, for the failure's message.
const name = (e) => e.tagName.toLowerCase() + (e.dataset.slot ? '[' + e.dataset.slot + ']' : '')
  + (e.getAttribute('role') ? '[' + e.getAttribute('role') + ']' : '')
  + (e.className ? '.' + String(e.className).split(' ')[0] : '');
const clips = (e) => getComputedStyle(e).overflowX !== 'visible';
const cut = (e) => {
  const style = getComputedStyle(e);
  return style.textOverflow === 'ellipsis' && style.whiteSpace === 'nowrap';
};
// A text read only by assistive technology (in a one-pixel box that clips it) is not shown, nor is a
// select's option until the select opens.
const hidden = (e) => e.getBoundingClientRect().width <= 1 && getComputedStyle(e).overflow !== 'visible';
const shown = (node) => {
  if (node.parentElement.closest('select')) return false;
  for (let e = node.parentElement; e && e !== root; e = e.parentElement) if (hidden(e)) return false;
  return true;
};
const measure = () => {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const nodes = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) if (node.data.includes(marker)) nodes.push(node);
  if (marker && nodes.filter(shown).length === 0) return null;
  const past = [root, ...root.querySelectorAll('*')]
    .filter((e) => clips(e) && !cut(e) && !hidden(e) && e.scrollWidth > e.clientWidth + 1)
    .map((e) => ({box: name(e), past: e.scrollWidth - e.clientWidth}));
  return {root: edges(root.getBoundingClientRect()), past, texts: nodes.filter(shown).map((node) => {
    const element = node.parentElement;
    const range = document.createRange();
    range.selectNodeContents(node);
    const rects = [...range.getClientRects()].filter((r) => r.width > 0);
    const clipping = [];
    for (let e = element; e; e = e.parentElement) {
      if (e === root || clips(e)) clipping.push({box: name(e), past: e.scrollWidth - e.clientWidth});
      if (e === root) break;
    }
    return {element: name(element), lines: new Set(rects.map((r) => Math.round(r.top))).size,
            text: edges(range.getBoundingClientRect()), box: edges(element.getBoundingClientRect()),
            parent: edges(element.parentElement.getBoundingClientRect()), ellipsis: cut(element), clipping};
  })};
};
if (moving()) return null;
const first = JSON.stringify(measure());
return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
  const again = measure();
  resolve(again && !moving() && JSON.stringify(again) === first ? again : null);
})));
"""
# How far the page reaches past the window's width.
PAGE_PAST = "return document.scrollingElement.scrollWidth - document.scrollingElement.clientWidth;"
# A post's caption block in its row or card: the lines it shows against its line height.
CLAMP = r"""
const block = document.querySelector(arguments[0] + ' button[data-post-id="' + arguments[1] + '"] > span');
if (!block) return null;
const style = getComputedStyle(block);
return {lineHeight: parseFloat(style.lineHeight), clientHeight: block.clientHeight, scrollHeight: block.scrollHeight,
        clamp: style.webkitLineClamp};
"""
DETAIL = '[data-slot="sheet-content"]'
DIALOG = '[role="dialog"]'
SHIFT, ARROW_RIGHT = "\ue008", "\ue014"

# A text the design keeps to one line, under `root`: the shown element whose own text is `text`, whether it cuts
# it with an ellipsis (its text reaches past its box) and whether the box keeps within its parent and the window.
ONE_LINE = r"""
const [rootSelector, text] = arguments;
const root = document.querySelector(rootSelector);
if (!root) return null;
const own = (e) => [...e.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.data).join('');
const element = [root, ...root.querySelectorAll('*')].find((e) => own(e) === text && e.getClientRects().length > 0);
if (!element) return null;
const style = getComputedStyle(element);
const box = element.getBoundingClientRect();
const parent = element.parentElement.getBoundingClientRect();
return {tag: element.tagName.toLowerCase(), ellipsis: style.textOverflow === 'ellipsis' && style.whiteSpace === 'nowrap',
        cut: element.scrollWidth > element.clientWidth, right: Math.round(box.right),
        parentRight: Math.round(parent.right), windowWidth: innerWidth};
"""
# The whole text a cut text offers, while it is shown: its own text and whether it lies within the window.
WHOLE = r"""
const tip = document.querySelector('[data-slot="whole-text"]');
if (!tip || tip.getClientRects().length === 0) return null;
const own = [...tip.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.data).join('');
const box = tip.getBoundingClientRect();
return {text: own, within: box.left >= -1 && box.right <= innerWidth + 1};
"""
NO_WHOLE = "return document.querySelector('[data-slot=\"whole-text\"]') ? null : true;"
# A select: its box against its parent's and the window's, and whether it cuts its chosen option's text.
SELECT = r"""
const select = document.querySelector(arguments[0]);
if (!select) return null;
const box = select.getBoundingClientRect();
const parent = select.parentElement.getBoundingClientRect();
return {right: Math.round(box.right), width: Math.round(box.width), parentRight: Math.round(parent.right),
        windowWidth: innerWidth, chosen: select.selectedOptions[0] ? select.selectedOptions[0].text : null,
        ellipsis: getComputedStyle(select).textOverflow === 'ellipsis', cut: select.dataset.cut === 'true'};
"""
# Whether the focus is on an element that matches the selector and holds the text.
FOCUSED = r"""
const focused = document.activeElement;
return focused && focused.matches(arguments[0]) && focused.textContent.includes(arguments[1]) ? true : null;
"""
ACCOUNT_CELL = '[data-grid-row][data-row-key="%s"] [role=gridcell][data-column-id="accountId"]' % WORD_POST


class LongTextsWrap(unittest.TestCase):
    def setUp(self):
        self.home, self.env, data = agreed_home(self, "text", SOURCE)
        self.seed(os.path.join(data, "vaultnest.sqlite3"))

    def seed(self, database):
        def post(id, provider, kind, text, day, root=None, folder=None, memo=None):
            return {"id": id, "providerId": provider, "kind": kind, "text": text, "root": root, "folder": folder,
                    "memo": memo, "publishedAt": "2025-03-%02dT12:00:00.000Z" % day,
                    "permalink": "https://www.threads.net/@%s/post/%s" % (HANDLE, provider)}

        seed = {
            "account": ACCOUNT, "handle": HANDLE, "displayName": DISPLAY_NAME, "metric": METRIC,
            "view": {"id": VIEW, "name": VIEW_NAME},
            "folders": [[OUTER_FOLDER, None, OUTER_NAME], [INNER_FOLDER, OUTER_FOLDER, INNER_NAME]],
            "posts": [
                post(WORD_POST, "2001", "post", CAPTION_WORD, 10, folder=INNER_FOLDER, memo=MEMO),
                post(ADDRESS_POST, "2002", "post", CAPTION_WITH_ADDRESS, 9),
                post(CONTINUATION, "2003", "continuation", CONTINUATION_TEXT, 9, root="2002"),
            ],
            "collection": {"id": COLLECTION, "name": COLLECTION_NAME},
            "bookmark": {"id": BOOKMARK, "author": BOOKMARK_AUTHOR, "post": {
                "id": "3001", "platform": "threads", "profileId": "threads:" + BOOKMARK_AUTHOR,
                "text": BOOKMARK_TEXT, "publishedAt": "2025-02-01T08:00:00.000Z",
                "permalink": "https://www.threads.net/@%s/post/3001" % BOOKMARK_AUTHOR}},
        }
        run_in_worker(SOURCE, SEED, [database, seed])

    @contextlib.contextmanager
    def started(self):
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.driver = driver
            yield driver

    # -- helpers -----------------------------------------------------------

    def press(self, selector, name):
        self.driver.click(self.driver.wait_for(FIND, [selector, name], wait=WAIT)[ELEMENT_KEY])

    def show(self, section):
        self.driver.execute("window.location.hash = arguments[0];", ["#/" + section])

    def shot(self, name):
        shots = os.environ.get("ZADODAD_E2E_SHOTS")
        if shots:
            self.driver.screenshot(os.path.join(shots, name))

    def assert_within(self, where, root, text, lines=1):
        """Every text under `root` holding `text` (its first 24 characters) lies within its element, its
        parent and the root, with no box between it and the root reaching past its width, over at least
        `lines` lines; no box in the root scrolls or cuts sideways. A text cut with an ellipsis by design
        need only keep its element within its parent."""
        seen = self.driver.wait_for(LAYOUT, [root, text[:24]], wait=WAIT)
        context = "%s: %s" % (where, json.dumps(seen))
        bounds = seen["root"]
        # Each place is its own case: one that fails does not hide the others.
        with self.subTest(where):
            self.assertEqual(seen["past"], [], context)
            for shown in seen["texts"]:
                self.assertLessEqual(shown["box"]["width"], shown["parent"]["width"] + 1, context)
                # An element that cuts its text with an ellipsis reaches past its own box by design.
                clipping = shown["clipping"][1:] if shown["ellipsis"] else shown["clipping"]
                self.assertEqual([c for c in clipping if c["past"] > 1], [], context)
                if shown["ellipsis"]:
                    continue
                self.assertGreaterEqual(shown["text"]["left"], bounds["left"] - 1, context)
                self.assertLessEqual(shown["text"]["right"], bounds["right"] + 1, context)
                self.assertLessEqual(shown["text"]["right"], shown["box"]["right"] + 1, context)
                self.assertGreaterEqual(shown["lines"], lines, context)

    def assert_still(self, where, root):
        """No box in `root` scrolls or cuts sideways."""
        seen = self.driver.wait_for(LAYOUT, [root, ""], wait=WAIT)
        with self.subTest(where):
            self.assertEqual(seen["past"], [], "%s: %s" % (where, json.dumps(seen)))

    def assert_page_still(self, where):
        with self.subTest(where):
            self.assertLessEqual(self.driver.execute(PAGE_PAST), 1, where)

    def assert_clamped(self, where, row, post):
        """The caption still shows two lines cut by the engine's clamp."""
        seen = self.driver.wait_for(CLAMP, [row, post], wait=WAIT)
        with self.subTest(where):
            self.assertEqual(seen["clamp"], "2", (where, seen))
            self.assertLessEqual(seen["clientHeight"], 2 * seen["lineHeight"] + 1, (where, seen))
            self.assertGreater(seen["scrollHeight"], seen["clientHeight"], (where, seen))

    def open_detail(self, row, post):
        driver = self.driver
        driver.click(driver.find("css selector", '%s button[data-post-id="%s"]' % (row, post), wait=WAIT))
        driver.wait_for("return document.querySelector('[data-slot=\"post-detail\"][data-post-id=\"%s\"]')"
                        " ? true : null;" % post, wait=WAIT)

    def close_detail(self):
        self.driver.keys(ESCAPE)
        self.driver.wait_for("return document.querySelector('[data-slot=\"post-detail\"]') ? null : true;", wait=WAIT)

    def check_details(self, width, row):
        """The two posts' details: every long text within the panel, over several lines."""
        self.open_detail(row, WORD_POST)
        self.assert_within("caption word %d" % width, DETAIL, CAPTION_WORD, lines=3)
        self.assert_within("handle %d" % width, DETAIL, "@" + HANDLE)
        self.shot("text-detail-word-%d.png" % width)
        self.close_detail()
        self.open_detail(row, ADDRESS_POST)
        self.assert_within("address %d" % width, DETAIL, ADDRESS, lines=3)
        self.assert_within("continuation %d" % width, DETAIL, CONTINUATION_TEXT, lines=3)
        self.assert_within("insight label %d" % width, DETAIL, METRIC.capitalize())
        self.shot("text-detail-address-%d.png" % width)
        self.close_detail()

    # -- the test ----------------------------------------------------------

    def test_long_words_and_addresses_wrap_in_the_real_window(self):
        with self.started() as driver:
            driver.set_window_size(1280, 800)
            driver.wait_for("return document.querySelector('[data-grid-row][data-row-key=\"%s\"]')"
                            " ? true : null;" % WORD_POST, wait=WAIT)

            # The grid at 1280 px: the clamped caption and the folder path within the text cell.
            cell = '[data-grid-row][data-row-key="%s"] [role=gridcell][data-column-id="text"]' % WORD_POST
            self.assert_within("grid caption", cell, CAPTION_WORD)
            self.assert_within("grid folder path", cell, OUTER_NAME)
            self.assert_clamped("grid", "[data-grid-row]", WORD_POST)
            self.check_details(1280, "[data-grid-row]")

            # A new folder: its dialog offers the long paths as parents, the panel's notice names it whole.
            self.press("button", "Create folder")
            field = driver.wait_for("return document.getElementById('folder-create-name');", wait=WAIT)[ELEMENT_KEY]
            self.assert_still("create folder dialog", DIALOG)
            driver.send_keys(field, NEW_FOLDER + ENTER)
            self.assert_within("folder notice", '[data-slot="folders-status"]', NEW_FOLDER, lines=2)
            # A folder's whole name in its dialog's title, beside the new one offered as its parent.
            folder = driver.find("css selector", "[role='treeitem'][data-node-id='%s']" % OUTER_FOLDER, wait=WAIT)
            driver.hover(folder)
            driver.click(driver.find("css selector", "[data-folder-actions='%s']" % OUTER_FOLDER, wait=WAIT))
            self.press("[role='menuitem']", "Rename, move or delete")
            self.assert_within("folder dialog", DIALOG, OUTER_NAME, lines=2)
            self.shot("text-folder-dialog.png")
            driver.keys(ESCAPE)
            driver.wait_for("return document.querySelector('[role=\"dialog\"]') ? null : true;", wait=WAIT)
            self.assert_page_still("archive 1280")
            self.press("button", "All posts")

            # The narrow layout: cards, then the same details.
            driver.set_window_size(700, 900)
            card = '[data-post-card="%s"]' % WORD_POST
            driver.wait_for("return document.querySelector(arguments[0]) ? true : null;", [card], wait=WAIT)
            self.assert_within("card caption", card, CAPTION_WORD)
            self.assert_within("card folder path", card, OUTER_NAME)
            self.assert_within("card handle", card, "@" + HANDLE)
            self.assert_clamped("card", "article", WORD_POST)
            self.assert_page_still("archive 700")
            self.check_details(700, "[data-post-card]")

            # The accounts screen and its disconnect dialog, which names the account whole.
            for width in (1280, 700):
                driver.set_window_size(width, 800)
                self.show("accounts")
                self.assert_within("account card %d" % width, '[data-section="accounts"]', "@" + HANDLE)
                self.assert_page_still("accounts %d" % width)
            self.press("button", "Disconnect")
            self.assert_within("disconnect dialog", DIALOG, DISPLAY_NAME, lines=2)
            driver.keys(ESCAPE)
            driver.wait_for("return document.querySelector('[role=\"dialog\"]') ? null : true;", wait=WAIT)

            # The bookmarks screen: the collection's title, the saved post's author and text.
            for width in (1280, 700):
                driver.set_window_size(width, 800)
                self.show("bookmarks")
                # The entry reads the name, then its count.
                self.press('[data-slot="bookmarks"] nav button', COLLECTION_NAME + "1")
                main = '[data-slot="bookmarks"]'
                saved = main + ' [data-slot="bookmark"]'
                self.assert_within("collection title %d" % width, main + " h2", COLLECTION_NAME, lines=2)
                self.assert_within("bookmark author %d" % width, saved, BOOKMARK_AUTHOR)
                self.assert_within("bookmark text %d" % width, saved, BOOKMARK_TEXT, lines=3)
                self.shot("text-bookmarks-%d.png" % width)
                self.assert_page_still("bookmarks %d" % width)

    # -- one line ----------------------------------------------------------

    def away(self):
        """The pointer leaves for the window's corner, where no text is cut."""
        self.driver.pointer_at(2, 2)

    def assert_cut(self, where, root, text):
        seen = self.driver.wait_for(ONE_LINE, [root, text], wait=WAIT)
        with self.subTest(where):
            self.assertTrue(seen["ellipsis"] and seen["cut"], "%s: %s" % (where, json.dumps(seen)))
            self.assertLessEqual(seen["right"], seen["parentRight"] + 1, "%s: %s" % (where, json.dumps(seen)))
            self.assertLessEqual(seen["right"], seen["windowWidth"] + 1, "%s: %s" % (where, json.dumps(seen)))

    def assert_whole(self, where, text):
        """The whole text shows, within the window."""
        try:
            seen = self.driver.wait_for(
                "const seen = (function () {%s})(); return seen && seen.text === arguments[0] ? seen : null;" % WHOLE,
                [text], wait=WAIT)
        except Exception:
            seen = {"shown": self.driver.execute(WHOLE)}
        with self.subTest(where):
            self.assertEqual(seen.get("text"), text, "%s: %s" % (where, json.dumps(seen)))
            self.assertTrue(seen.get("within"), "%s: %s" % (where, json.dumps(seen)))

    def hovered_whole(self, where, root, text):
        """Hovering the cut text shows it whole; leaving it hides it."""
        element = self.driver.wait_for(
            "const r = document.querySelector(arguments[0]); if (!r) return null;"
            "const own = (e) => [...e.childNodes].filter((n) => n.nodeType === 3).map((n) => n.data).join('');"
            "return [r, ...r.querySelectorAll('*')].find((e) => own(e) === arguments[1] && e.getClientRects().length)"
            " || null;", [root, text], wait=WAIT)
        self.driver.hover(element[ELEMENT_KEY])
        self.assert_whole("hover " + where, text)
        self.away()
        self.driver.wait_for(NO_WHOLE, wait=WAIT)

    def tab_to(self, selector, text="", backwards=False):
        """Presses Tab (or Shift+Tab) until the focus is on an element matching the selector that holds `text`."""
        passed = []
        for _ in range(60):
            if self.driver.execute(FOCUSED, [selector, text]):
                return
            self.driver.keys((SHIFT, TAB) if backwards else TAB)
            passed.append(self.driver.execute("const e = document.activeElement;"
                                              "return e ? e.outerHTML.slice(0, 60) + e.textContent.slice(0, 40) : null;"))
        self.fail("the keyboard never reached %s: it passed %s; there: %s" % (selector, json.dumps(passed), self.driver.execute(
            "return [...document.querySelectorAll(arguments[0])].map((e) => e.outerHTML.slice(0, 300));", [selector])))

    def focused_whole(self, where, selector, text, backwards=False, fresh=False):
        """Reaching the control (or the cut text) with the keyboard shows the text whole; `fresh` starts from the
        page's start, where a screen that an earlier step left focused has it elsewhere."""
        if fresh:
            self.driver.execute("document.activeElement && document.activeElement.blur();")
        self.tab_to(selector, text, backwards)
        self.assert_whole("focus " + where, text)

    def assert_select(self, where, selector, text, box):
        """The select keeps within its parent and the window, cuts its chosen text, and nothing in `box`
        scrolls sideways; hovering it or reaching it with the keyboard shows the chosen text whole."""
        seen = self.driver.wait_for(SELECT, [selector], wait=WAIT)
        context = "%s: %s" % (where, json.dumps(seen))
        with self.subTest(where):
            self.assertEqual(seen["chosen"], text, context)
            self.assertLessEqual(seen["right"], seen["parentRight"] + 1, context)
            self.assertLessEqual(seen["right"], seen["windowWidth"] + 1, context)
            self.assertTrue(seen["ellipsis"] and seen["cut"], context)
        self.assert_still(where, box)
        self.assert_page_still(where)
        # The keyboard leaves it, the pointer rests on it, then the keyboard comes back.
        self.tab_to(selector)
        self.driver.keys(TAB)
        self.driver.wait_for(NO_WHOLE, wait=WAIT)
        self.driver.hover(self.driver.find("css selector", selector))
        self.assert_whole("hover " + where, text)
        self.away()
        self.driver.wait_for(NO_WHOLE, wait=WAIT)
        self.focused_whole(where, selector, text, backwards=True)

    def test_cut_names_end_in_an_ellipsis_and_show_whole_on_hover_and_focus(self):
        with self.started() as driver:
            driver.set_window_size(1280, 800)
            driver.wait_for("return document.querySelector(arguments[0]) ? true : null;", [ACCOUNT_CELL], wait=WAIT)
            handle = "@" + HANDLE

            # The grid's Account cell: hovered, and reached by the arrow keys from the cell before it.
            self.assert_cut("account cell", ACCOUNT_CELL, handle)
            self.hovered_whole("account cell", ACCOUNT_CELL, handle)
            # (A press on a row would open its post: the focus starts on the cell before, as the keyboard leaves it.)
            driver.execute("document.querySelector(arguments[0]).focus();",
                           [ACCOUNT_CELL.replace("accountId", "publishedAt")])
            driver.keys(ARROW_RIGHT)
            driver.wait_for(FOCUSED, [ACCOUNT_CELL, ""], wait=WAIT)
            self.assert_whole("focus account cell", handle)
            self.shot("cut-account-cell.png")
            # Escape hides it while the focus stays.
            driver.keys(ESCAPE)
            driver.wait_for(NO_WHOLE, wait=WAIT)

            # The folders tree and the saved views: each name's control reached with the keyboard.
            tree = "[role=tree]"
            outer = "[role='treeitem'][data-node-id='%s']" % OUTER_FOLDER
            self.assert_cut("folder name", tree, OUTER_NAME)
            self.hovered_whole("folder name", tree, OUTER_NAME)
            self.press("button", "All posts")
            self.focused_whole("folder name", outer, OUTER_NAME)
            views = '[data-slot="saved-views-panel"]'
            self.assert_cut("saved view", views, VIEW_NAME)
            self.hovered_whole("saved view", views, VIEW_NAME)
            self.focused_whole("saved view", views + " button", VIEW_NAME)
            self.shot("cut-saved-view.png")

            # The folder dialog's Location select with the long path chosen.
            self.press("button", "Create folder")
            driver.wait_for(CHOOSE, ["#folder-create-parent", INNER_FOLDER], wait=WAIT)
            self.assert_select("location select", "#folder-create-parent", INNER_PATH, DIALOG)
            self.shot("cut-location-select.png")
            driver.keys(ESCAPE)
            driver.wait_for(NO_WHOLE, wait=WAIT)
            driver.keys(ESCAPE)
            driver.wait_for("return document.querySelector('[role=\"dialog\"]') ? null : true;", wait=WAIT)

            # The post detail's handle, which no control holds: reached by Tab itself.
            self.open_detail("[data-grid-row]", WORD_POST)
            self.assert_cut("detail handle", DETAIL, handle)
            self.hovered_whole("detail handle", DETAIL, handle)
            self.focused_whole("detail handle", DETAIL + " h2 [data-slot='truncated-text']", handle)
            # The first Escape hides the whole text, the next closes the panel.
            driver.keys(ESCAPE)
            driver.wait_for(NO_WHOLE, wait=WAIT)
            self.close_detail()

            # The Filters dialog with the long handle as the account value; in the narrow window, as the chip's.
            for width in (1280, 700):
                driver.set_window_size(width, 800)
                # The results laid out for the width before its toolbar is used.
                driver.wait_for("return document.querySelector(arguments[0]) ? true : null;",
                                [ACCOUNT_CELL if width == 1280 else '[data-post-card="%s"]' % WORD_POST], wait=WAIT)
                form = "[data-kuery-add-filter]"
                self.press("button", "Filters")
                driver.wait_for("return document.querySelector(arguments[0]) ? true : null;", [form], wait=WAIT)
                value = form + " select[aria-label='Value']"
                driver.wait_for(CHOOSE, [form + " select[aria-label='Field']", "accountId"], wait=WAIT)
                driver.wait_for(CHOOSE, [form + " select[aria-label='Operator']", "eq"], wait=WAIT)
                driver.wait_for(CHOOSE, [value, ACCOUNT], wait=WAIT)
                self.assert_select("account value %d" % width, value, handle, DIALOG)
                self.shot("cut-account-value-%d.png" % width)
                if width == 700:
                    self.press(form + " button", "Add filter")
                    chip = "[data-kuery-chip]"
                    self.assert_cut("filter chip", chip, handle)
                    self.hovered_whole("filter chip", chip, handle)
                    self.focused_whole("filter chip", chip + " [data-slot='truncated-text']", handle)
                    self.assert_still("filters dialog", DIALOG)
                driver.keys(ESCAPE)
                driver.wait_for(NO_WHOLE, wait=WAIT)
                driver.keys(ESCAPE)
                driver.wait_for("return document.querySelector('[role=\"dialog\"]') ? null : true;", wait=WAIT)

            # The bulk bar's folder select with the long path chosen, in the wide and the narrow window.
            for width in (1280, 700):
                driver.set_window_size(width, 800)
                check = ('[data-grid-row][data-row-key="%s"] [data-grid-row-check]' % WORD_POST if width == 1280
                         else '[data-post-card="%s"] [role=checkbox]' % WORD_POST)
                driver.click(driver.find("css selector", check, wait=WAIT))
                driver.click(driver.find("css selector", "#archive-bulk-folder-action", wait=WAIT))
                driver.wait_for(CHOOSE, ["#archive-bulk-folder", "folder:" + INNER_FOLDER], wait=WAIT)
                self.assert_select("bulk folder select %d" % width, "#archive-bulk-folder", INNER_PATH,
                                   "#archive-bulk-editor")
                self.shot("cut-bulk-select-%d.png" % width)
                self.press("button", "Clear selection")

            # The accounts screen: the display name and the handle line, which no control holds.
            for width in (1280, 700):
                driver.set_window_size(width, 800)
                self.show("accounts")
                card = '[data-slot="account-card"]'
                self.assert_cut("display name %d" % width, card, DISPLAY_NAME)
                self.hovered_whole("display name %d" % width, card, DISPLAY_NAME)
                self.focused_whole("display name %d" % width, card + " h2 [data-slot='truncated-text']", DISPLAY_NAME,
                                   fresh=True)
                self.shot("cut-account-%d.png" % width)

            # The bookmarks screen: the collection's entry, and its name chosen in the saved post's select.
            for width in (1280, 700):
                driver.set_window_size(width, 800)
                self.show("bookmarks")
                nav = '[data-slot="bookmarks"] nav'
                # The narrow window gives the collections its whole width, where the name fits.
                if width == 1280:
                    self.assert_cut("collection entry", nav, COLLECTION_NAME)
                    self.hovered_whole("collection entry", nav, COLLECTION_NAME)
                    self.focused_whole("collection entry", nav + " button", COLLECTION_NAME, fresh=True)
                self.assert_select("collection select %d" % width, '[data-slot="bookmark"] select', COLLECTION_NAME,
                                   '[data-slot="bookmarks"]')
                self.shot("cut-bookmarks-%d.png" % width)

            # The calendar: a post's title in its day, cut, shown whole on hover and when its button has the focus.
            driver.set_window_size(1280, 800)
            self.show("archive")
            self.press("button", "Calendar")
            item = '[data-slot="calendar-item"][data-item-id="%s"]' % WORD_POST
            title = CAPTION_WORD[:48]
            self.assert_cut("calendar item", item, title)
            self.hovered_whole("calendar item", item, title)
            # The keyboard's way in: the day's cell, then Enter to its first post.
            driver.execute("document.querySelector(arguments[0]).closest('[data-cell-key]').focus();", [item])
            driver.keys(ENTER)
            driver.wait_for(FOCUSED, [item, ""], wait=WAIT)
            self.assert_whole("focus calendar item", title)
            self.shot("cut-calendar-item.png")


if __name__ == "__main__":
    run_main(globals())
