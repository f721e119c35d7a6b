"""End to end: a Threads account connected through the window and imported
through the window, in the real application with the real worker and the test
session's keyring. The account broker is the fake broker program (named by
the test build's ZADODAD_TEST_BROKER_BASE), the Threads service the worker's
own stand-in (tests/e2e/fake_threads.js, named to the worker by the test
build's ZADODAD_WORKER_TEST_THREADS_BASE_URL, which the core passes on only
in a build with the test doors), and the desktop's https handler a stand-in
browser that plays a user who allows the access.

The import's first page of posts is held by the stand-in service until the
window has shown the run under way, so its progress is seen before the end.

    python3 tests/e2e/import_test.py --app build/zadodad \\
        --broker build/tests/fakes/zadodad_fake_broker --probe build/tests/secure_store/keyring_probe \\
        --source .
"""

import csv
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import ELEMENT_KEY, ENTER  # noqa: E402
from session import (  # noqa: E402
    FIND, WATCH_TOASTS, agreed_and_toured, helper_process, install_desktop_entries, isolated_environment,
    logged_driver, run_main, wait_until_gone)

APP = BROKER = PROBE = SOURCE = None
IDENTIFIER = "com.dirozuvo.zadodad.app"
ENTRY = "provider-token:threads:17841400000000001"
# The machine may be busy: every wait polls for up to this long.
WAIT = 120.0
# Few enough that the archive's grid, which draws only the rows in view, shows them all.
POST_COUNT = 8
# The newest post's caption: far longer than two lines of the grid's text cell.
LONG_CAPTION = (
    "A long walk along the river before the studio opened, with the light coming low over the water, "
    "three stops for coffee, a conversation with the baker about sourdough and the price of flour, "
    "a notebook full of sketches of bridges, boats and the old mill, then the tram back across town "
    "with a bag of pears, a borrowed umbrella and a plan for the prints that will hang in the window.")

# FIND's element once a click at its centre reaches it and it has stayed in place for two frames: a
# click while a section mounts, a sheet slides in or a header line appears could land elsewhere and
# be lost. An element whose centre is out of view is scrolled there first.
FIND_STEADY = r"""
const [selector, name] = arguments;
const clean = (text) => (text || '').replace(/\s+/g, ' ').trim();
const element = [...document.querySelectorAll(selector)].find((candidate) =>
  clean(candidate.getAttribute('aria-label') || candidate.textContent) === name
  && candidate.getClientRects().length > 0 && !candidate.disabled);
if (!element) return null;
const reached = () => {
  const box = element.getBoundingClientRect();
  const x = box.left + box.width / 2, y = box.top + box.height / 2;
  if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) {
    element.scrollIntoView({ block: 'center', inline: 'center' });
    return null;
  }
  const hit = document.elementFromPoint(x, y);
  return hit && element.contains(hit) ? JSON.stringify(box) : null;
};
const first = reached();
if (first === null) return null;
return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() =>
  resolve(element.isConnected && !element.disabled && reached() === first ? element : null))));
"""
ROWS = (
    "return [...new Set([...document.querySelectorAll('[data-grid-row][data-row-key]')]"
    ".map((row) => row.getAttribute('data-row-key')))].sort();"
)
# Every (phase, text) the account's job card shows, in order, from now on.
WATCH_JOB_CARD = r"""
const seen = (window.e2eJobCards = []);
const note = () => {
  const card = document.querySelector('[data-slot="job-card"]');
  if (!card) return;
  const entry = [card.getAttribute('data-phase'), card.innerText.replace(/\s+/g, ' ').trim()];
  const last = seen[seen.length - 1];
  if (!last || last[0] !== entry[0] || last[1] !== entry[1]) seen.push(entry);
};
new MutationObserver(note).observe(document.body,
  { childList: true, subtree: true, characterData: true, attributes: true });
note();
return true;
"""
# How a post's caption button sits in its row (a grid row, or a card of the narrow list): the block
# inside it that clamps the text (its display, clamp, line height and heights), the row's box against
# the block's and the button's, and whether a click at the button's centre reaches the button.
CAPTION_IN_ROW = r"""
const [post, rowSelector] = arguments;
const button = document.querySelector(rowSelector + ' button[data-post-id="' + CSS.escape(post) + '"]');
const block = button && button.querySelector(':scope > span');
if (!block) return null;
const style = getComputedStyle(block);
const row = button.closest(rowSelector).getBoundingClientRect();
const box = block.getBoundingClientRect();
const own = button.getBoundingClientRect();
const x = own.left + own.width / 2, y = own.top + own.height / 2;
const hit = document.elementFromPoint(x, y);
return {
  display: style.display, orient: style.webkitBoxOrient, clamp: style.webkitLineClamp,
  lineHeight: parseFloat(style.lineHeight), clientHeight: block.clientHeight, scrollHeight: block.scrollHeight,
  buttonHeight: own.height, row: [row.top, row.bottom], block: [box.top, box.bottom], centre: [x, y],
  reached: !!hit && button.contains(hit),
};
"""
# The insight history a post's detail shows: its snapshot count and the table that carries the chart's data.
SHOWN_HISTORY = r"""
const detail = document.querySelector('[data-slot="post-detail"][data-post-id="' + CSS.escape(arguments[0]) + '"]');
const table = detail && detail.querySelector('[data-slot="insight-chart-table"]');
if (!table) return null;
const clean = (text) => (text || '').replace(/\s+/g, ' ').trim();
const count = /Recorded snapshots: (\d+)/.exec(clean(detail.querySelector('[data-slot="post-insights"]').textContent));
return {
  count: count ? Number(count[1]) : null,
  heads: [...table.querySelectorAll('thead th')].map((cell) => clean(cell.textContent)),
  rows: [...table.querySelectorAll('tbody tr')].map((row) => [...row.querySelectorAll('td')].map((cell) => clean(cell.textContent))),
};
"""
# The post detail sheet's own close button ("Back" in a narrow window), once the sheet has slid in
# and the button is what a click at its centre reaches.
CLOSE_DETAIL = r"""
const sheet = document.querySelector('[data-slot="post-detail"]')?.closest('[role="dialog"]');
if (!sheet || sheet.getAnimations({ subtree: true }).some((a) => a.playState !== 'finished')) return null;
const button = [...sheet.querySelectorAll('button')].find((b) =>
  ['Close', 'Back'].includes(b.getAttribute('aria-label')));
if (!button) return null;
const box = button.getBoundingClientRect();
const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
return hit && button.contains(hit) ? button : null;
"""
# The chart's series order: these first, then any other metric by name.
METRIC_ORDER = ["views", "likes", "replies", "reposts", "quotes"]
SYNC_JOBS = (
    "return window.__ZADODAD_BRIDGE__.invoke('get_app_state')"
    ".then((state) => state.syncJobs, (error) => ({failed: error}));"
)


class ImportThroughTheWindow(unittest.TestCase):
    def setUp(self):
        if os.environ.get("ZADODAD_TEST_KEYRING") != "1":
            self.skipTest("needs the test session's throw-away keyring")
        self.home = tempfile.mkdtemp(prefix="zadodad-e2e-import-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.broker = helper_process(self, [BROKER, "--lifetime=600"])
        self.broker.stdout.readline()  # the port
        broker_base = self.broker.stdout.readline().strip()
        self.threads = helper_process(
            self,
            ["node", os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_threads.js"),
             json.dumps({"postCount": POST_COUNT, "holdPage": 1, "captions": [LONG_CAPTION]})])
        threads_base = self.threads.stdout.readline().strip()
        self.provider_ids = json.loads(self.threads.stdout.readline())
        self.env = isolated_environment(self.home, {
            "LANGUAGE": "en", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TZ": "UTC",
            "ZADODAD_TEST_BROKER_BASE": broker_base,
            "ZADODAD_WORKER_TEST_THREADS_BASE_URL": threads_base,
            "ZADODAD_E2E_BROWSER_LOG": os.path.join(self.home, "browser.log"),
        })
        install_desktop_entries(self.env, APP, SOURCE,
                                os.path.join(os.path.dirname(os.path.abspath(__file__)), "stand_in_browser.py"))
        self.data = os.path.join(self.env["XDG_DATA_HOME"], IDENTIFIER)
        self.database = os.path.join(self.data, "vaultnest.sqlite3")
        agreed_and_toured(self.env, SOURCE, IDENTIFIER)
        self.probe("delete")
        self.addCleanup(self.probe, "delete")

    def probe(self, operation):
        return subprocess.run([PROBE, operation, IDENTIFIER, ENTRY], env=self.env, capture_output=True,
                              text=True, timeout=60).stdout.strip()

    def stored_texts(self):
        db = sqlite3.connect("file:%s?mode=ro" % self.database, uri=True)
        try:
            return db.execute("SELECT provider_post_id, text, memo FROM posts").fetchall()
        finally:
            db.close()

    def own_post_count(self):
        db = sqlite3.connect("file:%s?mode=ro" % self.database, uri=True)
        try:
            return db.execute("SELECT count(*) FROM posts WHERE kind <> 'repost'").fetchone()[0]
        finally:
            db.close()

    def stored_insights(self):
        """{provider post id: [(observed at, {metric: value})]} of every recorded snapshot."""
        db = sqlite3.connect("file:%s?mode=ro" % self.database, uri=True)
        try:
            found = {}
            for provider, snapshot, observed in db.execute(
                    "SELECT p.provider_post_id, s.id, s.observed_at FROM insight_snapshots s"
                    " JOIN posts p ON p.id = s.post_id ORDER BY p.provider_post_id, s.observed_at"):
                values = dict(db.execute("SELECT metric_key, value FROM insight_values WHERE snapshot_id = ?",
                                         (snapshot,)).fetchall())
                found.setdefault(provider, []).append((observed, values))
            return found
        finally:
            db.close()

    def stored_posts(self):
        db = sqlite3.connect("file:%s?mode=ro" % self.database, uri=True)
        try:
            return db.execute("SELECT p.id, p.provider_post_id, a.username FROM posts p"
                              " JOIN accounts a ON a.id = p.account_id").fetchall()
        finally:
            db.close()

    # -- page helpers ------------------------------------------------------

    def press(self, name, selector="a, button, [role='button']"):
        self.driver.click(self.driver.wait_for(FIND_STEADY, [selector, name], wait=WAIT)[ELEMENT_KEY])

    def wait_text(self, text):
        self.driver.wait_for("return document.body.innerText.includes(arguments[0]) ? true : null;", [text],
                             wait=WAIT)

    def connect(self):
        """The integrations section's button, the stand-in browser, the callback link. When the
        account is connected already, the wait is for this connection's own registration (its new
        connection time), so nothing that follows races the redemption still under way."""
        self.driver.execute(WATCH_TOASTS)
        before = self.driver.execute(
            "return window.__ZADODAD_BRIDGE__.invoke('get_app_state').then((state) =>"
            " state.accounts.map((account) => account.connectedAt));")
        self.press("Integrations")
        self.press("Connect Threads", "button")
        self.driver.wait_for(
            "return window.__ZADODAD_BRIDGE__.invoke('get_app_state').then((state) =>"
            " state.accounts.length === 1 && state.accounts[0].status === 'connected'"
            " && !arguments[0].includes(state.accounts[0].connectedAt) ? state.accounts : null);",
            [before], wait=WAIT)
        self.wait_text("@archive.owner")

    def enable_insights(self):
        """The account card's "Enable insights": the provider's page again, for the insights
        permission beside the basic one, and the same account back with both."""
        self.press("Integrations")
        self.press("Enable insights", "button")
        self.driver.wait_for(
            "return window.__ZADODAD_BRIDGE__.invoke('get_app_state').then((state) =>"
            " state.accounts.length === 1 && state.accounts[0].status === 'connected'"
            " && state.accounts[0].permissions.includes('threads_manage_insights') ? state.accounts : null);",
            wait=WAIT)

    def sync(self, held, insights=False):
        """The archive's "Sync posts", then the run watched on the account's job card in the
        integrations section to its end. With `held`, the stand-in service holds the first page of
        posts until the card has shown the run importing posts. With `insights`, the account may
        read insights: the run records them for each post that is the account's own after the posts,
        and the card ends on that step's count (its phase may pass between two of the card's frames)."""
        driver = self.driver
        driver.execute(WATCH_TOASTS)
        before = [job["id"] for job in driver.execute(SYNC_JOBS)]
        self.press("Archive")
        self.press("Sync posts", "button")
        # The run has begun: a job of its own, before the section changes.
        driver.wait_for(
            "return window.__ZADODAD_BRIDGE__.invoke('get_app_state').then((state) =>"
            " state.syncJobs.some((job) => !arguments[0].includes(job.id)) || null);", [before], wait=WAIT)
        self.press("Integrations")
        driver.wait_for(WATCH_JOB_CARD, wait=WAIT)
        if held:
            running = driver.wait_for(
                "return window.e2eJobCards.find(([phase]) => phase === 'fetching_posts') || null;", wait=WAIT)
            self.assertEqual(running, ["fetching_posts", "Importing posts 0 posts processed"])
            self.threads.stdin.write("release\n")
            self.threads.stdin.flush()
        jobs = driver.wait_for(
            "return window.__ZADODAD_BRIDGE__.invoke('get_app_state').then((state) =>"
            " state.syncJobs.length && state.syncJobs.every((job) => job.phase === 'completed'"
            " && !arguments[0].includes(job.id)) ? state.syncJobs : null);",
            [before], wait=WAIT)
        self.assertEqual(len(jobs), 1, jobs)
        seen = driver.wait_for(
            "const seen = window.e2eJobCards;"
            " return seen.length && seen[seen.length - 1][0] === 'completed' ? seen : null;", wait=WAIT)
        if insights:
            # The insights step counts the account's own posts (a repost is someone else's) against its total.
            own = self.own_post_count()
            self.assertEqual(seen[-1], ["completed", "Complete %d of %d posts" % (own, own)], seen)
        else:
            # The card ends on the finished run, every post counted (the service tells no total).
            self.assertEqual(seen[-1], ["completed", "Complete %d posts processed" % POST_COUNT], seen)
        return seen

    def assert_every_post_is_a_row(self):
        """Every post of the account is in the archive once, attributed to it, and each is a row."""
        stored = self.stored_posts()
        self.assertEqual(sorted(provider for _, provider, _ in stored), sorted(self.provider_ids))
        self.assertEqual({username for _, _, username in stored}, {"archive.owner"})
        expected = sorted(post for post, _, _ in stored)
        self.press("Archive")
        try:
            rows = self.driver.wait_for("const rows = (() => { %s })();"
                                        " return JSON.stringify(rows) === arguments[0] ? rows : null;" % ROWS,
                                        [json.dumps(expected, separators=(",", ":"))], wait=WAIT)
        except Exception:
            sys.stderr.write("rows shown: %s\nposts stored: %s\n" % (self.driver.execute(ROWS), expected))
            raise
        self.assertEqual(len(rows), POST_COUNT)
        self.driver.wait_for("return (document.querySelector('[data-archive-count-line]')?.textContent || '')"
                             ".includes(arguments[0]) ? true : null;", ["%d posts" % POST_COUNT], wait=WAIT)
        return expected

    def assert_caption_clamped(self, post, row_selector):
        """The post's caption in its row: two lines cut by the engine's clamp (which draws the
        ellipsis), inside the row, with the button's centre there too and reached by a click."""
        shown = self.driver.wait_for(CAPTION_IN_ROW, [post, row_selector], wait=WAIT)
        seen = json.dumps(shown)
        self.assertEqual([shown["display"], shown["orient"], shown["clamp"]], ["-webkit-box", "vertical", "2"], seen)
        self.assertLessEqual(abs(shown["clientHeight"] - 2 * shown["lineHeight"]), 1, seen)
        self.assertGreater(shown["scrollHeight"], shown["clientHeight"], seen)
        self.assertLessEqual(abs(shown["buttonHeight"] - shown["clientHeight"]), 1, seen)
        (row_top, row_bottom), (top, bottom) = shown["row"], shown["block"]
        self.assertTrue(row_top <= top and bottom <= row_bottom, seen)
        self.assertTrue(row_top < shown["centre"][1] < row_bottom, seen)
        self.assertTrue(shown["reached"], seen)

    def assert_long_caption_clamped_and_opens(self):
        """The newest post's long caption clamped in the grid, where a WebDriver click on it opens the
        post's detail, and in the narrow window's list of cards."""
        post = next(post for post, provider, _ in self.stored_posts() if provider == self.provider_ids[0])
        driver = self.driver
        self.assert_caption_clamped(post, "[data-grid-row]")
        shots = os.environ.get("ZADODAD_E2E_SHOTS")
        if shots:
            # A look at the ellipsis, which only the engine draws.
            driver.screenshot(os.path.join(shots, "import-long-caption-grid.png"))

        button = driver.execute(
            "return document.querySelector('[data-grid-row] button[data-post-id=\"' + CSS.escape(arguments[0])"
            " + '\"]');", [post])
        driver.click(button[ELEMENT_KEY])
        driver.wait_for(
            "const detail = document.querySelector('[data-slot=\"post-detail\"][data-post-id=\"'"
            " + CSS.escape(arguments[0]) + '\"]');"
            " return detail && detail.textContent.includes(arguments[1]) ? true : null;",
            [post, LONG_CAPTION], wait=WAIT)
        driver.click(driver.wait_for(CLOSE_DETAIL, wait=WAIT)[ELEMENT_KEY])
        driver.wait_for("return document.querySelector('[data-slot=\"post-detail\"]') ? null : true;", wait=WAIT)

        # A narrow window shows the posts as cards, whose caption is the same button.
        driver.set_window_size(700, 875)
        self.assert_caption_clamped(post, "article")
        if shots:
            driver.screenshot(os.path.join(shots, "import-long-caption-cards.png"))

    def worker(self, operation, payload):
        """A request to the archive worker through the core, as the interface sends it."""
        reply = self.driver.execute(
            "return window.__ZADODAD_BRIDGE__.invoke('sidecar_request', {requestId: crypto.randomUUID(),"
            " operation: arguments[0], payload: arguments[1]}).then((v) => ({ok: v}), (e) => ({failed: e}));",
            [operation, payload])
        self.assertIn("ok", reply, (operation, reply))
        return reply["ok"]

    def answer_dialogs(self, env, *lines):
        """The answers the test build's dialogs give, in order (ZADODAD_TEST_DIALOG_ANSWERS)."""
        with open(env["ZADODAD_TEST_DIALOG_ANSWERS"], "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in lines))

    # -- the tests ---------------------------------------------------------

    def test_connect_then_import_through_the_window_and_see_the_rows(self):
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.driver = driver
            driver.wait_for("return document.querySelector('[data-section-content]') ? true : null;", wait=WAIT)
            self.connect()
            self.sync(held=True)
            self.assert_every_post_is_a_row()
            self.assert_long_caption_clamped_and_opens()

    def test_connecting_again_and_importing_again_adds_nothing_and_a_restart_keeps_it_all(self):
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.driver = driver
            driver.wait_for("return document.querySelector('[data-section-content]') ? true : null;", wait=WAIT)
            self.connect()
            self.sync(held=True)
            first = self.assert_every_post_is_a_row()
            accounts = driver.execute(
                "return window.__ZADODAD_BRIDGE__.invoke('get_app_state').then((state) => state.accounts);")

            # The same account again, then another import: the same account, the same posts, no duplicate.
            self.connect()
            again = driver.execute(
                "return window.__ZADODAD_BRIDGE__.invoke('get_app_state').then((state) => state.accounts);")
            self.assertEqual([a["id"] for a in again], [a["id"] for a in accounts])
            self.sync(held=False)
            self.assertEqual(self.assert_every_post_is_a_row(), first)

        # Quit and start again: the account, its posts and its finished import are all there.
        wait_until_gone(self.home)
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.driver = driver
            driver.wait_for("return document.querySelector('[data-section-content]') ? true : null;", wait=WAIT)
            self.assertEqual(self.assert_every_post_is_a_row(), first)
            state = driver.execute("return window.__ZADODAD_BRIDGE__.invoke('get_app_state');")
            self.assertEqual([(a["id"], a["username"], a["status"]) for a in state["accounts"]],
                             [(a["id"], a["username"], a["status"]) for a in accounts])
            self.assertEqual([job["phase"] for job in state["syncJobs"]], ["completed"])


    def test_a_backup_restored_into_a_fresh_home_holds_everything_under_the_account_name(self):
        self.env["ZADODAD_TEST_DIALOG_ANSWERS"] = os.path.join(self.home, "dialogs")
        backup = os.path.join(self.home, "archive-backup.json")
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.driver = driver
            driver.wait_for("return document.querySelector('[data-section-content]') ? true : null;", wait=WAIT)
            self.connect()
            self.enable_insights()
            self.sync(held=True, insights=True)
            posts = self.assert_every_post_is_a_row()
            # One snapshot of insights for each of the account's own posts.
            history = self.stored_insights()
            self.assertEqual(len(history), self.own_post_count(), history)
            # A folder holding a post, a saved view and a bookmark collection beside the imported posts.
            self.worker("archive.create_folder", {"name": "Trips", "parentId": None})
            self.worker("saved_views.save", {"name": "Recent", "filter": None, "timezone": "UTC", "sort": "newest",
                                             "mode": "list", "columnState": []})
            self.worker("bookmarks.create_collection", {"name": "Reading"})

            # The backup, through the settings' button and the save dialog.
            self.answer_dialogs(self.env, "path " + backup)
            self.press("Settings")
            self.press("Export backup", "button")
            self.wait_text("Backup saved to " + backup)
        self.assertTrue(os.path.getsize(backup) > 0)

        # A fresh home: the backup read back through the open dialog and the preview.
        fresh = tempfile.mkdtemp(prefix="zadodad-e2e-restore-")
        self.addCleanup(shutil.rmtree, fresh, True)
        env = isolated_environment(fresh, {
            "LANGUAGE": "en", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TZ": "UTC",
            "ZADODAD_TEST_BROKER_BASE": self.env["ZADODAD_TEST_BROKER_BASE"],
            "ZADODAD_WORKER_TEST_THREADS_BASE_URL": self.env["ZADODAD_WORKER_TEST_THREADS_BASE_URL"],
            "ZADODAD_E2E_BROWSER_LOG": os.path.join(fresh, "browser.log"),
            "ZADODAD_TEST_DIALOG_ANSWERS": os.path.join(fresh, "dialogs")})
        install_desktop_entries(env, APP, SOURCE,
                                os.path.join(os.path.dirname(os.path.abspath(__file__)), "stand_in_browser.py"))
        agreed_and_toured(env, SOURCE, IDENTIFIER)
        self.database = os.path.join(env["XDG_DATA_HOME"], IDENTIFIER, "vaultnest.sqlite3")
        self.answer_dialogs(env, "path " + backup)
        with logged_driver(fresh, app=APP, env=env, timeout=WAIT) as driver:
            self.driver = driver
            driver.wait_for("return document.querySelector('[data-section-content]') ? true : null;", wait=WAIT)
            self.press("Settings")
            self.press("Import backup", "button")
            self.press("Import data", "button")
            self.wait_text("Backup imported")
            # The page before the reload carries a mark; the wait is for the reloaded page's workspace.
            driver.execute("window.__beforeReload = true;")
            self.press("Reload app", "button")
            driver.wait_for("return !window.__beforeReload && document.querySelector('[data-section-content]')"
                            " ? true : null;", wait=WAIT)

            # Every post, under the account's own name.
            self.press("Archive")
            rows = driver.wait_for("const rows = (() => { %s })(); return rows.length === arguments[0] ? rows : null;"
                                   % ROWS, [POST_COUNT], wait=WAIT)
            self.assertEqual(len(rows), POST_COUNT)
            names = driver.execute(
                "return [...new Set([...document.querySelectorAll('[data-grid-row]')].map((row) =>"
                " (row.innerText.match(/@[\\w.]+/g) || []).pop()))];")
            self.assertEqual(names, ["@archive.owner"])
            # Every post's insight history, and one of them in its post's detail.
            self.assertEqual(self.stored_insights(), history)
            provider = sorted(history)[0]
            post = next(post for post, stored, _ in self.stored_posts() if stored == provider)
            button = driver.wait_for(
                "return document.querySelector('[data-grid-row] button[data-post-id=\"' + CSS.escape(arguments[0])"
                " + '\"]');", [post], wait=WAIT)
            driver.click(button[ELEMENT_KEY])
            shown = driver.wait_for(SHOWN_HISTORY, [post], wait=WAIT)
            ((_, values),) = history[provider]
            keys = [key for key in METRIC_ORDER if key in values] + sorted(set(values) - set(METRIC_ORDER))
            self.assertEqual(shown["count"], 1, shown)
            self.assertEqual(len(shown["heads"]), 1 + len(keys), shown)
            self.assertEqual(shown["rows"], [["{:,}".format(values[key]) for key in keys]], shown)
            driver.click(driver.wait_for(CLOSE_DETAIL, wait=WAIT)[ELEMENT_KEY])
            driver.wait_for("return document.querySelector('[data-slot=\"post-detail\"]') ? null : true;", wait=WAIT)

            # The folder, the saved view and the collection.
            self.assertEqual([f["name"] for f in self.worker("archive.list_folders", None)], ["Trips"])
            self.assertEqual([v["name"] for v in self.worker("saved_views.list", None)], ["Recent"])
            self.assertEqual([c["name"] for c in self.worker("bookmarks.collections", None)], ["Reading"])

            # The same account connected in this home and imported: no post twice, all under its name.
            # (Which account holds the restored posts then is left to the attribution rules of restored
            # posts; today they stay with the restored offline group.)
            self.probe("delete")
            self.connect()
            self.sync(held=False)
            self.assert_every_post_is_a_row()
            accounts = driver.execute("return window.__ZADODAD_BRIDGE__.invoke('get_app_state')"
                                      ".then((state) => state.accounts);")
            self.assertEqual([(a["username"], a["status"]) for a in accounts], [("archive.owner", "connected")])


    def test_a_csv_exported_changed_and_imported_updates_one_adds_one_and_names_the_skipped_row(self):
        self.env["ZADODAD_TEST_DIALOG_ANSWERS"] = os.path.join(self.home, "dialogs")
        exported = os.path.join(self.home, "posts.csv")
        changed = os.path.join(self.home, "changed.csv")
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.driver = driver
            driver.wait_for("return document.querySelector('[data-section-content]') ? true : null;", wait=WAIT)
            self.connect()
            self.sync(held=True)
            self.assert_every_post_is_a_row()

            # Export through the archive's CSV popover and the save dialog.
            self.answer_dialogs(self.env, "path " + exported, "path " + changed)
            self.press("CSV backup", "button")
            self.press("Export matching posts", "button")
            self.wait_text("Exported %d posts." % POST_COUNT)

            # One row changed, one added, one no import can take; the other rows left out.
            with open(exported, encoding="utf-8-sig", newline="") as f:
                # The last line marks the file as one of ours (its export and part), not a post.
                every = [row for row in csv.DictReader(f) if row["platform"] != "#zadodad-csv"]
            # One row a post (a post may have more than one, e.g. one per insight observation).
            rows = list({row["post_id"]: row for row in reversed(every)}.values())[::-1]
            self.assertEqual(sorted(row["post_id"] for row in rows), sorted(self.provider_ids), every)
            first = dict(rows[0])
            first["memo"] = "changed in the CSV"
            added = dict(rows[1])
            added["post_id"] = "9990001"
            added["text"] = "added from the CSV"
            added["permalink"] = "https://www.threads.net/@archive.owner/post/C9990001"
            refused = dict(rows[2])
            refused["platform"] = "myspace"
            with open(changed, "w", encoding="utf-8", newline="") as f:
                writer = csv.DictWriter(f, fieldnames=list(rows[0].keys()), lineterminator="\r\n")
                writer.writeheader()
                writer.writerows([first, added, refused])

            # Preview through the open dialog (the popover open still, or again), then import the valid rows.
            if driver.execute(FIND, ["button", "Preview a CSV"]) is None:
                self.press("CSV backup", "button")
            self.press("Preview a CSV", "button")
            self.wait_text("2 rows can be imported. 1 row will be skipped.")
            self.wait_text("Row 4 needs attention.")
            self.wait_text("Its platform is not threads or instagram.")
            # Imported from the keyboard: the pressed button goes with its preview, and the focus stays in
            # the popover, on its Preview button, rather than falling to the page.
            button = driver.wait_for(FIND, ["button", "Import valid rows"], wait=WAIT)
            driver.execute("arguments[0].focus();", [button])
            driver.keys(ENTER)
            self.wait_text("Added 1, updated 1, skipped 1 posts.")
            driver.wait_for("const a = document.activeElement;"
                            " return a && a.closest('[data-slot=\"csv-transfer\"]') &&"
                            " a.textContent.trim() === 'Preview a CSV' ? true : null;", wait=WAIT)
            # The live regions tell an import, never a check that imported nothing.
            driver.wait_for("return [...document.querySelectorAll('[aria-live]')]"
                            ".some((r) => r.textContent.includes('CSV import finished')) ? true : null;", wait=WAIT)
            self.assertFalse(driver.execute("return [...document.querySelectorAll('[aria-live]')]"
                                            ".some((r) => r.textContent.includes('Nothing has been imported'));"))

            stored = {provider: (text, memo) for provider, text, memo in self.stored_texts()}
            self.assertEqual(len(stored), POST_COUNT + 1)
            self.assertEqual(stored[first["post_id"]][1], "changed in the CSV")
            self.assertEqual(stored["9990001"][0], "added from the CSV")


if __name__ == "__main__":
    run_main(globals(), "app", "broker", "probe", "source")
