"""End to end: the whole window swept at the widths around its layouts, in the
real application over a seeded archive (60 posts, folders, a saved view, two
accounts, collections with saved posts).

Every section and the overlays a person opens in it (the archive's list and
calendar with a day's list, the folders panel or its dialog with a folder's
menu and its manage dialog, the saved views' menu, the date range picker, the
accounts menu, the columns panel, the navigation drawer, the bulk bar with
posts picked, its editor and its preview, the Filters dialog with a
condition, the CSV popover, the post detail; bookmarks with a collection
chosen, discovery, accounts with the disconnect dialog, the header's updates
and appearance menus, settings with its backup card and the time-zone
picker) is read at 700, 767, 768, 900, 1023, 1024 and 1280 px, scrolled to
the top, the middle and the end of the page (and of a dialog's body where it
scrolls), by one script in the page that lists what a person would meet:

- a shown control whose centre another element covers (a press there would
  not reach it); with a dialog or popover open only the top layer counts;
- something that scrolls sideways where no one sees its scrollbar: the page
  itself, or a box whose horizontal scrollbar (its bottom edge) is off screen;
- a text cut on one line without an ellipsis, or running out of a squashed box;
- an element wider than the window outside any scroll container;
- a dialog or popover shown without an accessible name (from aria-labelledby's
  referenced text, aria-label or a title); the dialogs read are listed, and
  the updates popover must be read, named "Version and updates", at 700, 1024
  and 1280 px.

Where the cards show (below 768 px) the archive toolbar's Folders button, view
select and search field keep the side margin of 24 px every section has, the
search field's focus ring inside the window (and past it beside the side
panel); at 700 px the first-use tour, replayed from the settings, highlights
the Accounts section with its heading at or below the sticky header's bottom.

Apart: each layer a person may have open (a new folder's dialog or the saved
views' menu with a name typed, the toolbar's popovers and Filters dialog) is
still open, with its text and the focus, after the window crosses 767/768
both ways; a refused folder name's notice covers neither the header nor the
dialog's buttons; the navigation drawer that a wider window closed stays
closed when the window narrows again.

Each case is named section/width/scroll; all cases of a test are gathered
before it fails, so one run reports every finding.

    python3 tests/e2e/sweep_test.py --app build/zadodad --source .
"""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_seed import run_in_worker, write_many_posts  # noqa: E402
from session import CHOOSE, FIND, agreed_home, logged_driver, resize_steady, run_main  # noqa: E402
from webdriver import ELEMENT_KEY, END, ESCAPE, WAIT  # noqa: E402

# The W3C WebDriver key value of Backspace.
BACKSPACE = "\ue003"


APP = None
SOURCE = None

WIDTHS = (700, 767, 768, 900, 1023, 1024, 1280)
HEIGHT = 700

FOLDERS = [["5e1f0000-0000-4000-8000-0000000000%02d" % n, None, name]
           for n, name in enumerate(["Holiday receipts 2025", "Work", "Recipes and kitchen notes", "Travel"], 1)]
VIEW = ["5e1f0000-0000-4000-8000-000000000101", "Instagram posts of March"]
COLLECTIONS = [["5e1f0000-0000-4000-8000-0000000002%02d" % n, name]
               for n, name in enumerate(["Reading list", "Ideas for the garden", "Recipes to try"], 1)]
BOOKMARK_COUNT = 30

SEED = r"""
const [database, seed] = JSON.parse(process.argv[1]);
const { openArchive } = require("./src/db/open");
const db = openArchive(database);
const now = "2025-04-01T00:00:00.000Z";
db.transaction(() => {
  const folder = db.prepare(`INSERT INTO folders (id, parent_id, name, name_key, created_at, updated_at)
    VALUES (?, ?, ?, ?, ?, ?)`);
  for (const [id, parent, name] of seed.folders) folder.run(id, parent, name, name.toLowerCase(), now, now);
  db.prepare("UPDATE posts SET folder_id = ? WHERE rowid % 4 = 0").run(seed.folders[0][0]);
  db.prepare(`INSERT INTO saved_views (id, name, filter, timezone, sort, mode, created_at, updated_at)
    VALUES (?, ?, NULL, 'UTC', 'newest', 'list', ?, ?)`).run(seed.view[0], seed.view[1], now, now);
  const collection = db.prepare(`INSERT INTO bookmark_collections (id, name, name_key, created_at, updated_at)
    VALUES (?, ?, ?, ?, ?)`);
  for (const [id, name] of seed.collections) collection.run(id, name, name.toLowerCase(), now, now);
  const bookmark = db.prepare(`INSERT INTO bookmarks (id, collection_id, platform, provider_post_id,
    author_username, text, permalink, published_at, post, saved_at, updated_at)
    VALUES (?, ?, 'threads', ?, ?, ?, ?, ?, ?, ?, ?)`);
  for (let n = 1; n <= seed.bookmarks; n++) {
    const id = "5e1f0000-0000-4000-8000-" + String(300000000000 + n);
    const author = "someone_" + n;
    const post = {id: String(4000 + n), platform: "threads", profileId: "threads:" + author,
      text: "A saved thought number " + n + " about gardens, kitchens and the light in the morning.",
      publishedAt: "2025-02-01T08:00:00.000Z", permalink: "https://www.threads.net/@" + author + "/post/" + (4000 + n)};
    bookmark.run(id, n % 2 ? seed.collections[0][0] : null, post.id, author, post.text, post.permalink,
      post.publishedAt, JSON.stringify(post), now, now);
  }
})();
db.pragma("wal_checkpoint(TRUNCATE)");
db.close();
"""


# What every reading of the window starts with: the window's size, and how an element is named in a finding
# (`where`) and whether it is shown (`shown`).
READING = r"""
const docEl = document.documentElement;
const vw = docEl.clientWidth, vh = docEl.clientHeight;
const clean = (text) => (text || '').replace(/\s+/g, ' ').trim();
// A short path to an element: up to three boxes from it upward, each by tag, data-slot, role and a label,
// then its own text's start, so a finding says where it is.
const label = (e) => {
  let part = e.tagName.toLowerCase();
  if (e.dataset && e.dataset.slot) part += '[' + e.dataset.slot + ']';
  const role = e.getAttribute('role');
  if (role) part += '[role=' + role + ']';
  const name = e.getAttribute('aria-label');
  if (name) part += '[' + name.slice(0, 30) + ']';
  else if (e.id) part += '#' + e.id;
  return part;
};
const where = (e) => {
  const parts = [];
  for (let n = e; n && n !== document.body && parts.length < 3; n = n.parentElement) parts.unshift(label(n));
  const text = clean(e.getAttribute('aria-label') || e.textContent).slice(0, 40);
  return parts.join(' > ') + (text ? ' "' + text + '"' : '');
};
const style = (e) => getComputedStyle(e);
// The engine lays out a closed <details>' content though it paints none of it: it is not shown.
const shown = (e) => e.getClientRects().length > 0 && style(e).visibility !== 'hidden'
  && !(e.closest('details:not([open])') && !e.closest('summary'));
"""

# What a person would meet in the window as it stands: a list of findings, each {check, what, where}.
# The page is read once its layers have stopped moving; the caller waits for a steady reading first.
FINDINGS = READING + r"""
const scrolls = (value) => value === 'auto' || value === 'scroll';
const clipsX = (s) => s.overflowX !== 'visible';
const clipsY = (s) => s.overflowY !== 'visible';
// The ancestor that hides a point of an element: outside the box of an ancestor that scrolls (a list, a dialog's
// body) the element is scrolled away, and a person scrolls to it ("scrolled"); outside one that only clips, nothing
// brings it into view ("cut"). Null where the point is painted.
const clipper = (e, x, y) => {
  for (let a = e.parentElement; a && a !== docEl; a = a.parentElement) {
    const s = style(a);
    if (!clipsX(s) && !clipsY(s)) continue;
    const r = a.getBoundingClientRect();
    const outX = clipsX(s) && (x < r.left || x > r.right);
    const outY = clipsY(s) && (y < r.top || y > r.bottom);
    if (!outX && !outY) continue;
    const scrollable = (outX && (scrolls(s.overflowX) || mirrors(a))) || (outY && scrolls(s.overflowY));
    return {box: a, how: scrollable ? 'scrolled' : 'cut'};
  }
  return null;
};
const unclipped = (e, x, y) => clipper(e, x, y) === null;
// A box that clips sideways but follows a sibling's sideways scroll (a grid's column headers over its body, as
// wide as it) shows what the sibling's scrollbar brings into view: whether that scrollbar is seen is the sideways
// check's.
function mirrors(box) {
  return [...box.parentElement.children].some((other) => other !== box && scrolls(style(other).overflowX)
    && Math.abs(other.scrollWidth - box.scrollWidth) <= 2);
}
// The open layers a person works in: dialogs, alert dialogs, menus and popovers, shown.
// A tooltip shown where the pointer rests is no layer a person works in (what it covers is still read).
const LAYER = '[role=dialog], [role=alertdialog], [role=menu], [role=listbox],'
  + ' [data-radix-popper-content-wrapper]:not(:has([data-slot=tooltip-content]))';
const layers = [...document.querySelectorAll(LAYER)].filter(shown).filter((l) => !l.parentElement.closest(LAYER));
const layerOf = (e) => layers.find((l) => l.contains(e)) || null;
// The nearest box from an element up that is fixed, or stuck to the top or bottom of the box it scrolls in. A
// sticky box not at its place, as the grid's column headers at the page's top, lies in the flow.
const stuck = (a, s) => {
  let port = {top: 0, bottom: vh};
  for (let p = a.parentElement; p && p !== docEl; p = p.parentElement) {
    const ps = style(p);
    if (scrolls(ps.overflowY)) {
      port = p.getBoundingClientRect();
      break;
    }
  }
  // At its place exactly: one pushed past it by the end of the box it sticks in (the column headers at the list's
  // end) scrolls away with that box.
  const r = a.getBoundingClientRect();
  return (s.top !== 'auto' && Math.abs(r.top - port.top - parseFloat(s.top)) <= 1)
    || (s.bottom !== 'auto' && Math.abs(r.bottom - port.bottom + parseFloat(s.bottom)) <= 1);
};
const pinned = (e) => {
  for (let a = e; a && a !== docEl; a = a.parentElement) {
    const s = style(a);
    if (s.position === 'fixed') return a;
    if (s.position === 'sticky' && stuck(a, s)) return a;
  }
  return null;
};
const findings = [];
const note = (check, e, what) => findings.push({check, what, where: where(e)});

// 1. Every shown control takes a press at its centre.
const CONTROL = 'button, a[href], input:not([type=hidden]), select, textarea, [role=button], [role=checkbox],'
  + ' [role=tab], [role=menuitem], [role=combobox], [role=gridcell][tabindex], [role=treeitem][tabindex]';
for (const control of document.querySelectorAll(CONTROL)) {
  if (!shown(control) || control.closest('[aria-hidden=true], [inert]')) continue;
  // With a layer open only the layers count: what lies under them is out of reach by design.
  if (layers.length > 0 && !layerOf(control)) continue;
  const r = control.getBoundingClientRect();
  if (r.width < 1 || r.height < 1 || style(control).pointerEvents === 'none') continue;
  const x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  const hidden = clipper(control, x, y);
  if (hidden && hidden.how === 'cut') note('cut off', control, 'cut off at its centre by ' + where(hidden.box));
  if (hidden) continue;
  // Out of the window: scrolled away, unless it lies in a layer fixed to the window (a popover, a bar) that no
  // scrolling brings into view.
  if (x < 0 || y < 0 || x >= vw || y >= vh) {
    const layer = pinned(control);
    if (layer && style(layer).position === 'fixed') note('off screen', control, 'its centre is out of the window');
    continue;
  }
  const hit = document.elementFromPoint(x, y);
  if (!hit || control.contains(hit)) continue;
  // A label's text reaches its control (a check box's label), and a control inside another control's box
  // that the hit belongs to is the same press.
  if (hit.closest('label') && hit.closest('label').contains(control)) continue;
  if (hit.contains(control) && style(hit).pointerEvents !== 'none' && hit.matches(CONTROL)) continue;
  // Another layer above this one (a popover over its dialog) covers it by design.
  const hitLayer = layerOf(hit);
  if (hitLayer && hitLayer !== layerOf(control)) continue;
  // Content scrolled under the bars that stay put (the header, the toolbar, the column headers, the bulk bar)
  // is out of view, not covered: the bar is pinned, the control is not. So is the content a passing notice
  // floats over; but a notice over those bars' controls or a dialog's is a fault, as any cover of them.
  const bar = pinned(hit);
  if (bar && !bar.contains(control) && !pinned(control)) continue;
  note('covered', control, 'covered at its centre by ' + where(hit));
}

// 2. Nothing scrolls sideways unless its scrollbar is in view.
if (docEl.scrollWidth > docEl.clientWidth) {
  findings.push({check: 'sideways', what: 'the page scrolls sideways by ' + (docEl.scrollWidth - docEl.clientWidth)
    + ' px', where: 'document'});
}
const all = [...document.body.querySelectorAll('*')].filter(shown);
for (const e of all) {
  const s = style(e);
  if (!scrolls(s.overflowX) || e.scrollWidth <= e.clientWidth + 1) continue;
  if (layers.length > 0 && !layerOf(e)) continue;
  const r = e.getBoundingClientRect();
  // Only a box a person sees part of: one scrolled out of the window altogether is met when scrolled to.
  const top = Math.max(0, r.top), bottom = Math.min(vh, r.bottom);
  if (bottom <= top || r.right <= 0 || r.left >= vw || !unclipped(e, (r.left + r.right) / 2, top + 1)) continue;
  // A box whose own bar lies at its far end (a grid as tall as its rows) may have a bar standing in for it, kept in
  // the window: a scroll bar as wide as its content, seen, and taking a press at its centre.
  const standIn = [...document.querySelectorAll('[data-slot=grid-scrollbar]')].find((bar) => {
    if (!shown(bar) || Math.abs(bar.scrollWidth - e.scrollWidth) > 2) return false;
    const b = bar.getBoundingClientRect();
    if (b.height <= 0 || b.top < 0 || b.bottom > vh + 1) return false;
    const hit = document.elementFromPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2);
    return !!hit && bar.contains(hit);
  });
  if (standIn) continue;
  if (r.bottom > vh + 1 || !unclipped(e, (r.left + r.right) / 2, r.bottom - 1)) {
    note('sideways', e, 'scrolls sideways by ' + (e.scrollWidth - e.clientWidth) + ' px with its scrollbar '
      + Math.round(r.bottom - vh) + ' px below the window');
  }
}

// 3. A text cut on one line ends in an ellipsis; and a text that may wrap never runs out of its box (a word
// longer than a squashed box spills over its neighbours).
const ownText = (e) => [...e.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.data.trim());
for (const e of all) {
  if (!ownText(e) || e.matches('input, select, textarea, option, script, style')) continue;
  const s = style(e);
  if (s.display === 'inline' || e.scrollWidth <= e.clientWidth + 1) continue;
  // A text read only by assistive technology (in a one-pixel box) is not shown.
  if (e.getBoundingClientRect().width <= 1) continue;
  const oneLine = s.whiteSpace === 'nowrap' || s.whiteSpace === 'pre' || s.webkitLineClamp === '1';
  if (oneLine && s.textOverflow !== 'ellipsis') {
    note('cut', e, 'one-line text wider than its box (' + e.scrollWidth + ' > ' + e.clientWidth + ') without an ellipsis');
  } else if (!oneLine && !clipsX(s)) {
    note('spill', e, 'text runs out of its box (' + e.scrollWidth + ' > ' + e.clientWidth + ')');
  }
}

// A one-line text whose box an ancestor cuts (a label wider than the bar that clips it) is cut as well: the
// ancestor that cuts it must end it in an ellipsis. Inline runs are measured by their own boxes.
for (const e of all) {
  if (!ownText(e) || e.matches('input, select, textarea, option, script, style')) continue;
  const s = style(e);
  if (s.whiteSpace !== 'nowrap' && s.whiteSpace !== 'pre') continue;
  const r = e.getBoundingClientRect();
  if (r.width <= 1 || r.height <= 1 || r.bottom < 0 || r.top > vh) continue;
  for (let a = e.parentElement; a && a !== docEl; a = a.parentElement) {
    const as = style(a);
    if (!clipsX(as)) continue;
    // What a box that scrolls hides is met by scrolling it (the sideways check says whether its scrollbar shows).
    if (scrolls(as.overflowX)) break;
    const box = a.getBoundingClientRect();
    if ((r.right > box.right + 1 || r.left < box.left - 1) && as.textOverflow !== 'ellipsis'
        && s.textOverflow !== 'ellipsis' && (r.right > box.left && r.left < box.right)) {
      note('cut', e, 'one-line text cut by ' + where(a) + ' without an ellipsis');
    }
    break;
  }
}

// 4. Nothing wider than the window outside a scroll container.
for (const e of all) {
  const r = e.getBoundingClientRect();
  if (r.width <= vw + 1) continue;
  let contained = false;
  for (let a = e.parentElement; a && a !== docEl && !contained; a = a.parentElement) contained = clipsX(style(a));
  if (!contained) note('wide', e, 'is ' + Math.round(r.width) + ' px wide in a ' + vw + ' px window');
}
return findings;
"""

# Whether the window has its width and its layers stand still: no animation running (a sheet sliding in).
SETTLED = r"""
const width = arguments[0];
if (innerWidth !== width || !document.querySelector('[data-section-content]')) return null;
const moving = document.getAnimations().some(
  (a) => a.playState === 'running' && a.effect && a.effect.getTiming().iterations !== Infinity);
if (moving) return null;
// The grid's sideways bar follows the bulk bar's height a render later: it is read settled too.
const boxes = [...document.querySelectorAll('[role=dialog], [data-radix-popper-content-wrapper], [data-bulk-bar],'
  + ' [data-archive-toolbar], [data-section-content], [data-slot=grid-scrollbar]')].map((e) => {
  const r = e.getBoundingClientRect();
  return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
});
return [scrollY, document.documentElement.scrollHeight, boxes];
"""

# The element that scrolls the open dialog's body (its own box, or a box inside it whose content runs past it).
DIALOG_SCROLLER = r"""
const dialog = [...document.querySelectorAll('[role=dialog], [role=alertdialog]')].filter((d) =>
  d.getClientRects().length > 0).pop();
if (!dialog) return null;
for (const e of [dialog, ...dialog.querySelectorAll('*')]) {
  const s = getComputedStyle(e);
  if ((s.overflowY === 'auto' || s.overflowY === 'scroll') && e.scrollHeight > e.clientHeight + 1) return e;
}
return null;
"""


# Every shown dialog (a popover's content is one too) with its accessible name, as a screen reader computes it from
# aria-labelledby's referenced elements (each by its own aria-label, else its text), else aria-label, else a title.
DIALOG_NAMES = r"""
const clean = (text) => (text || '').replace(/\s+/g, ' ').trim();
const named = (e) => {
  const by = (e.getAttribute('aria-labelledby') || '').split(/\s+/).filter(Boolean)
    .map((id) => document.getElementById(id)).filter(Boolean)
    .map((r) => clean(r.getAttribute('aria-label')) || clean(r.textContent)).join(' ');
  return clean(by) || clean(e.getAttribute('aria-label')) || clean(e.getAttribute('title'));
};
return [...document.querySelectorAll('[role=dialog], [role=alertdialog]')]
  .filter((d) => d.getClientRects().length > 0)
  .map((d) => ({name: named(d), slot: d.dataset.slot || d.className.toString().slice(0, 40),
                text: clean(d.textContent).slice(0, 40)}));
"""

# The archive toolbar's first controls (the Folders button, the view select or the mode buttons, the search field)
# with their boxes, and the search field's focus ring (the kit's 2 px ring): inside the window with the side margin.
ARCHIVE_EDGES = r"""
const toolbar = document.querySelector('[data-archive-toolbar]');
const box = (e) => { const r = e.getBoundingClientRect(); return {left: r.left, right: r.right}; };
const shown = (e) => !!e && e.getClientRects().length > 0;
const folders = [...toolbar.querySelectorAll('button')].find((b) => shown(b)
  && (b.getAttribute('aria-label') || b.textContent).trim() === 'Folders');
const view = toolbar.querySelector('select[aria-label=View]') || toolbar.querySelector('[role=group] button');
const search = [...toolbar.querySelectorAll('input')].find(shown);
return {width: document.documentElement.clientWidth,
        controls: [['Folders', folders], ['view', shown(view) ? view : null], ['search field', search]]
          .map(([name, e]) => ({name, box: e ? box(e) : null}))};
"""

# The first-use tour's step as it shows: the highlighted element, its heading's top, and where the sticky header
# ends (0 where none shows).
TOUR_STEP = r"""
const panel = document.querySelector('[data-slot=tour-step-panel]');
const active = document.querySelector('.driver-active-element');
if (!panel || !active || panel.getClientRects().length === 0) return null;
const heading = active.querySelector('#accounts-title') || active;
const header = [...document.querySelectorAll('[data-slot=app-shell-header]')].find((h) => h.getClientRects().length > 0);
return {highlighted: active.tagName + (active.dataset.section ? '[' + active.dataset.section + ']' : ''),
        heading: heading.textContent.trim().slice(0, 40), headingTop: heading.getBoundingClientRect().top,
        headerBottom: header ? header.getBoundingClientRect().bottom : 0};
"""

# The archive's side margin where the cards show, as every other section has it.
SIDE_MARGIN = 24
# The kit's focus ring, drawn around a field's box.
RING = 2

# An open popover (a tooltip is drawn in the same kind of box).
POPOVER = "[data-radix-popper-content-wrapper]:not(:has([data-slot=tooltip-content]))"
LAYERS = "[role=dialog], [role=alertdialog], " + POPOVER

# Whether the layer is still shown, whether a field in it still holds the text typed (when there is one), and
# whether the focus is in it.
KEPT = r"""
const [selector, field, text] = arguments;
const layer = [...document.querySelectorAll(selector)].find((e) => e.getClientRects().length > 0);
const input = field ? document.querySelector(field) : null;
return {open: !!layer, text: text === null || (!!input && input.value === text && layer.contains(input)),
        focus: !!layer && layer.contains(document.activeElement)};
"""


def open_create_folder(sweep):
    sweep.press("[data-slot=folders-panel] button", "Create folder")
    sweep.wait_shown("#folder-create-name")
    return "[role=dialog]"


def open_save_view_menu(sweep):
    sweep.press("[data-slot=saved-views-panel] button", "Save view")
    sweep.wait_shown("[data-saved-views-menu] input")
    return "[data-saved-views-menu]"


def open_toolbar(name, layer):
    def opener(sweep):
        sweep.press("[data-archive-toolbar] button", name)
        sweep.wait_shown(layer)
        return layer
    return opener


# The layers a person may have open when the window crosses the width where the grid gives way to the cards: a
# name, how to open it at 768 px (it says its selector), and the field a text is typed in, if any.
CROSSING = [
    ("create folder dialog", open_create_folder, "#folder-create-name"),
    ("save view menu", open_save_view_menu, "[data-saved-views-menu] input"),
    ("toolbar save view", open_toolbar("Save view", POPOVER),
     POPOVER + " input"),
    ("filters dialog", open_toolbar("Filters", "[role=dialog]"), "[role=dialog] [data-kuery-add-filter] input"),
    ("csv popover", open_toolbar("CSV backup", "[data-slot=csv-transfer]"), None),
    ("date range picker", open_toolbar("All time", POPOVER), None),
]


def seed_archive(test, name, source):
    """A throw-away home for `test` (see agreed_home) whose archive, written by the worker of the source tree
    `source`, holds the seeded posts, folders, saved view, collections and saved posts: (home, environment, data
    folder)."""
    home, env, data = agreed_home(test, name, source)
    write_many_posts(data, source, long_captions=True)
    seed = {"folders": FOLDERS, "view": VIEW, "collections": COLLECTIONS, "bookmarks": BOOKMARK_COUNT}
    run_in_worker(source, SEED, [os.path.join(data, "vaultnest.sqlite3"), seed])
    return home, env, data


class SweepSteps:
    """The steps of a sweep over a window (`self.driver`), gathering `self.findings` over `self.cases`; mixed into
    a test case."""

    # -- helpers -----------------------------------------------------------

    def settle(self):
        self.driver.wait_steady(SETTLED, [self.width], wait=WAIT)

    def resize(self, width):
        self.width = width
        resize_steady(self.driver, width, HEIGHT, SETTLED, wait=WAIT)

    def show(self, section, ready):
        """The section by its address, once the selector `ready` is drawn."""
        self.driver.execute("window.location.hash = arguments[0];", ["#/" + section])
        self.wait_shown(ready)
        self.driver.execute("window.scrollTo(0, 0);")
        self.settle()

    def wait_shown(self, selector):
        self.driver.wait_for("return [...document.querySelectorAll(arguments[0])].some((e) =>"
                             " e.getClientRects().length > 0) ? true : null;", [selector], wait=WAIT)

    def wait_gone(self, selector):
        self.driver.wait_for("return [...document.querySelectorAll(arguments[0])].some((e) =>"
                             " e.getClientRects().length > 0) ? null : true;", [selector], wait=WAIT)

    def press(self, selector, name):
        self.driver.click(self.driver.wait_for(FIND, [selector, name], wait=WAIT)[ELEMENT_KEY])

    def check(self, case):
        """Reads the findings of the window as it stands into the case's name; every dialog shown has a name."""
        self.settle()
        self.cases += 1
        for finding in self.driver.execute(FINDINGS):
            self.findings.append("%s: [%s] %s %s" % (case, finding["check"], finding["where"], finding["what"]))
        self.check_names(case)

    def check_names(self, case):
        """Every dialog or popover shown has a non-empty accessible name; returns them."""
        dialogs = self.driver.execute(DIALOG_NAMES)
        for dialog in dialogs:
            self.named.append((case, dialog["name"]))
            if not dialog["name"]:
                self.findings.append("%s: [unnamed] a dialog (%s) with no accessible name: \"%s\""
                                     % (case, dialog["slot"], dialog["text"]))
        return dialogs

    def sweep_page(self, name):
        """The page at its top, middle and end."""
        for scroll, script in (("top", "window.scrollTo(0, 0);"),
                               ("middle", "window.scrollTo(0, (document.documentElement.scrollHeight - innerHeight) / 2);"),
                               ("end", "window.scrollTo(0, document.documentElement.scrollHeight);")):
            self.driver.execute(script)
            self.check("%s/%d/%s" % (name, self.width, scroll))
        self.driver.execute("window.scrollTo(0, 0);")

    def sweep_dialog(self, name):
        """An open dialog at its body's top, middle and end where it scrolls; as it opened where it does not."""
        scroller = self.driver.execute(DIALOG_SCROLLER)
        if scroller is None:
            self.check("%s/%d/top" % (name, self.width))
            return
        for scroll, script in (("top", "arguments[0].scrollTop = 0;"),
                               ("middle", "arguments[0].scrollTop = (arguments[0].scrollHeight - arguments[0].clientHeight) / 2;"),
                               ("end", "arguments[0].scrollTop = arguments[0].scrollHeight;")):
            self.driver.execute(script, [scroller])
            self.check("%s/%d/%s" % (name, self.width, scroll))

    def close_layer(self, selector):
        self.driver.keys(ESCAPE)
        self.wait_gone(selector)
        self.settle()

    def report(self):
        self.assertGreater(self.cases, 0)
        # The dialogs read, and their names (an empty one is also a finding).
        self.assertGreater(len(self.named), 0, "no dialog was read")
        sys.stderr.write("--- dialogs read ---\n%s\n" % "\n".join("%s: %r" % entry for entry in self.named))
        if self.findings:
            self.fail("%d findings in %d cases:\n%s" % (len(self.findings), self.cases, "\n".join(self.findings)))


class WindowSweep(SweepSteps, unittest.TestCase):
    def setUp(self):
        self.home, self.env, _ = seed_archive(self, "sweep", SOURCE)
        self.findings = []
        self.cases = 0
        # Each dialog read: (case, name), and the widths where the updates popover was read with its name.
        self.named = []
        self.updates_named = set()

    # -- the archive ---------------------------------------------------------

    def archive_cases(self):
        driver = self.driver
        wide = self.width >= 768
        results = "[data-grid-row]" if wide else "[data-post-card]"
        self.show("archive", results)
        self.sweep_page("archive list")
        self.archive_edges()

        # The folders: the side panel beside the results, or its dialog where the panel is not shown; a folder's
        # actions menu; the saved views' menu with a view chosen.
        panel = driver.execute("const a = document.querySelector('[data-archive-section] > aside');"
                               " return !!a && a.getClientRects().length > 0;")
        if not panel:
            self.press("[data-archive-toolbar] button", "Folders")
            self.wait_shown("[role=dialog] [role=tree]")
            self.settle()
            self.sweep_dialog("folders dialog")
        self.open_folder_actions()
        self.check("folder actions menu/%d/top" % self.width)
        self.press("[role=menuitem]", "Rename, move or delete")
        self.wait_shown("[role=dialog] #folder-rename")
        self.settle()
        self.sweep_dialog("folder manage dialog")
        self.close_layer("[role=dialog] #folder-rename")
        if not panel:
            self.close_layer("[role=dialog]")
        else:
            self.press("[data-slot=saved-views-panel] button", VIEW[1])
            # The chosen view's menu, named after it.
            self.wait_shown("[data-slot=saved-views-panel] button[aria-label='Actions for %s']" % VIEW[1])
            self.press("[data-slot=saved-views-panel] button", "Actions for " + VIEW[1])
            self.wait_shown("[data-saved-views-menu]")
            self.settle()
            self.check("saved views menu/%d/top" % self.width)
            self.close_layer("[data-saved-views-menu]")
            self.press("[data-slot=saved-views-panel] button", "Default view")
            self.wait_shown(results)

        # The toolbar's date range picker.
        self.press("[data-archive-toolbar] [role=group] button", "All time")
        self.wait_shown(POPOVER)
        self.settle()
        self.check("date range picker/%d/top" % self.width)
        self.close_layer(POPOVER)

        # The toolbar's accounts menu, and the grid's columns panel where the grid is shown.
        driver.click(driver.wait_for(
            "return [...document.querySelectorAll('[data-archive-toolbar] button[aria-haspopup=menu]')].find((b) =>"
            " b.textContent.trim() === arguments[0]) || null;", ["All accounts"], wait=WAIT)[ELEMENT_KEY])
        self.wait_shown(POPOVER)
        self.settle()
        self.check("accounts menu/%d/top" % self.width)
        self.close_layer(POPOVER)
        if wide:
            self.press("button", "Columns")
            self.wait_shown(POPOVER + ", [role=dialog]")
            self.settle()
            self.check("columns panel/%d/top" % self.width)
            self.close_layer(POPOVER + ", [role=dialog]")

        # The navigation drawer, where the rail gives way to it.
        if self.width < 1024:
            self.press("button", "Open or close navigation")
            self.wait_shown("[role=dialog]")
            self.settle()
            self.check("navigation drawer/%d/top" % self.width)
            self.close_layer("[role=dialog]")

        # The bulk bar with three posts picked.
        check = "[data-grid-row] [data-grid-row-check]" if wide else "[data-post-card] [role=checkbox]"
        driver.wait_for("const boxes = document.querySelectorAll(arguments[0]); if (boxes.length < 3) return null;"
                        " for (const box of [...boxes].slice(0, 3)) box.click(); return true;", [check], wait=WAIT)
        self.wait_shown("[data-bulk-bar]")
        self.settle()
        self.sweep_page("bulk bar")
        # Its folder editor, opened from the bar.
        driver.click(driver.find("css selector", "#archive-bulk-folder-action", wait=WAIT))
        self.wait_shown("#archive-bulk-editor")
        self.settle()
        self.sweep_page("bulk bar folder editor")
        # A folder chosen and its preview asked for: the bar offers to apply it.
        driver.wait_for(CHOOSE, ["#archive-bulk-folder", "folder:" + FOLDERS[2][0]], wait=WAIT)
        self.press("#archive-bulk-editor button", "Preview changes")
        driver.wait_for(FIND, ["#archive-bulk-editor button", "Review and apply"], wait=WAIT)
        self.settle()
        self.sweep_page("bulk bar preview")
        self.press("button", "Clear selection")
        self.wait_gone("[data-bulk-bar]")

        # The Filters dialog with a condition being added.
        self.press("[data-archive-toolbar] button", "Filters")
        self.wait_shown("[role=dialog] [data-kuery-add-filter]")
        self.settle()
        self.sweep_dialog("filters dialog")
        # Its query field opened, and a condition added: the chips above the form.
        self.press("[role=dialog] summary", "Filter query")
        self.wait_shown("[role=dialog] details[open] input")
        driver.send_keys(driver.find("css selector", "[role=dialog] [data-kuery-add-filter] input", wait=WAIT), "post")
        self.press("[role=dialog] [data-kuery-add-filter] button", "Add filter")
        self.wait_shown("[role=dialog] [data-kuery-chip]")
        self.settle()
        self.sweep_dialog("filters dialog with a condition")
        self.close_layer("[role=dialog]")

        # The CSV popover.
        self.press("[data-archive-toolbar] button", "CSV backup")
        self.wait_shown("[data-slot=csv-transfer]")
        self.settle()
        self.check("csv popover/%d/top" % self.width)
        self.close_layer("[data-slot=csv-transfer]")

        # The post detail.
        driver.click(driver.find("css selector", "%s button[data-post-id]" % results, wait=WAIT))
        self.wait_shown("[data-slot=post-detail]")
        self.settle()
        self.sweep_dialog("post detail")
        self.close_layer("[data-slot=post-detail]")

        # The calendar.
        self.choose_mode("calendar")
        self.wait_shown("[data-slot=calendar-item]")
        self.settle()
        self.sweep_page("archive calendar")
        # A day's list under the month, for the first day holding posts.
        driver.execute("const item = document.querySelector('[data-slot=calendar-item]');"
                       " item.closest('[data-cell-day-ms]').click();")
        self.wait_shown("[data-cell-day-ms][data-selected]")
        self.settle()
        self.sweep_page("archive calendar day")
        self.choose_mode("list")
        self.wait_shown(results)

    def archive_edges(self):
        """The toolbar's Folders button, view choice and search field keep the side margin every section has
        where the cards show (at least past it where the side panel stands beside them), the search field's focus
        ring inside the window."""
        edges = self.driver.execute(ARCHIVE_EDGES)
        self.assertEqual([c["name"] for c in edges["controls"] if c["box"] is not None],
                         ["Folders", "view", "search field"], (self.width, edges))
        for control in edges["controls"]:
            box = control["box"]
            if box["left"] < SIDE_MARGIN or box["right"] > edges["width"] - SIDE_MARGIN:
                self.findings.append("archive toolbar/%d/top: [margin] %s spans %.0f to %.0f px of %d, not %d px"
                                     " clear of both edges" % (self.width, control["name"], box["left"], box["right"],
                                                               edges["width"], SIDE_MARGIN))
        search = edges["controls"][2]["box"]
        if search["left"] - RING < 0 or search["right"] + RING > edges["width"]:
            self.findings.append("archive toolbar/%d/top: [ring cut] the search field's focus ring spans %.0f to"
                                 " %.0f px of %d" % (self.width, search["left"] - RING, search["right"] + RING,
                                                     edges["width"]))

    def tour_below_header(self):
        """The first-use tour replayed from the settings: its first step's highlighted Accounts section has its
        heading at or below the sticky header's bottom; the step is a named dialog. Escape ends the tour."""
        driver = self.driver
        self.press("[data-slot=tour-card] button", "Replay tour")
        step = driver.wait_for("return (() => { %s })();" % TOUR_STEP, wait=WAIT)
        self.assertEqual(step["highlighted"], "SECTION[accounts]", step)
        self.assertEqual(step["heading"], "Connected accounts", step)
        if step["headingTop"] < step["headerBottom"]:
            self.findings.append("tour first step/%d: [under header] the Accounts heading's top at %.0f px is under"
                                 " the sticky header, which ends at %.0f px" % (self.width, step["headingTop"],
                                                                                 step["headerBottom"]))
        names = [d["name"] for d in self.check_names("tour first step/%d" % self.width)]
        self.assertGreater(len(names), 0, "the tour's step is no dialog")
        driver.keys(ESCAPE)
        self.wait_gone("[data-slot=tour-step-panel]")

    def open_folder_actions(self):
        """The first folder's actions menu, its button shown by the pointer resting on the folder."""
        driver = self.driver
        folder = driver.find("css selector", "[role=treeitem][data-node-id='%s']" % FOLDERS[0][0], wait=WAIT)
        driver.hover(folder)
        driver.click(driver.find("css selector", "[data-folder-actions='%s']" % FOLDERS[0][0], wait=WAIT))
        self.wait_shown("[role=menu]")
        self.settle()

    def choose_mode(self, mode):
        if self.width >= 768:
            self.press("[data-archive-toolbar] button", "Calendar" if mode == "calendar" else "List")
        else:
            select = self.driver.find("css selector", "[data-archive-toolbar] select", wait=WAIT)
            self.assertTrue(self.driver.execute(CHOOSE, [{ELEMENT_KEY: select}, mode]), mode)

    # -- the other sections ----------------------------------------------------

    def other_cases(self):
        self.show("bookmarks", "[data-slot=bookmark]")
        self.sweep_page("bookmarks")
        # A collection chosen: its saved posts, with its rename and delete.
        self.press("[data-slot=bookmarks] nav button", COLLECTIONS[0][1] + str((BOOKMARK_COUNT + 1) // 2))
        self.wait_shown("[data-slot=bookmarks] h2")
        self.settle()
        self.sweep_page("bookmarks collection")
        self.show("discovery", "[data-section-content=discovery] [data-section]")
        self.sweep_page("discovery")
        self.show("accounts", "[data-slot=account-card]")
        self.sweep_page("accounts")
        self.press("[data-slot=account-card] button", "Disconnect")
        self.wait_shown("[role=dialog], [role=alertdialog]")
        self.settle()
        self.sweep_dialog("disconnect dialog")
        self.close_layer("[role=dialog], [role=alertdialog]")
        # The header's (or rail's) updates popover and appearance menu.
        for trigger, layer in (("[data-slot=updates-button]", POPOVER),
                               ("[data-slot=appearance-menu-trigger]", "[role=menu]")):
            self.driver.click(self.driver.wait_for(
                "return [...document.querySelectorAll(arguments[0])].find((e) => e.getClientRects().length > 0)"
                " || null;", [trigger], wait=WAIT)[ELEMENT_KEY])
            self.wait_shown(layer)
            self.settle()
            self.check("%s/%d/top" % (trigger, self.width))
            if trigger == "[data-slot=updates-button]":
                # The popover is named as the button that opened it.
                names = [d["name"] for d in self.driver.execute(DIALOG_NAMES)]
                if names == ["Version and updates"]:
                    self.updates_named.add(self.width)
                else:
                    self.findings.append("updates popover/%d/top: [name] the dialogs shown are named %r, not"
                                         " [\"Version and updates\"]" % (self.width, names))
            self.close_layer(layer)
        self.show("settings", "[data-slot=display-card]")
        self.sweep_page("settings")
        self.press("[data-slot=timezone-card] button, [data-slot=timezone-card] [role=combobox]", "Time zone")
        self.wait_shown(POPOVER)
        self.settle()
        self.check("time zone picker/%d/top" % self.width)
        self.close_layer(POPOVER)
        if self.width == 700:
            self.tour_below_header()

    # -- layers across the breakpoints --------------------------------------------

    def crossing_cases(self):
        """Each layer opened at 768 px (with a text typed where it has a field) is still open after the window
        narrows to 767 px and widens back, its text kept and the focus in it; the window is swept as it stands
        on each side. A notice a refused name raises is swept with them."""
        driver = self.driver
        typed = "Holiday receipts 2026"
        for name, opener, field in CROSSING:
            self.resize(768)
            self.show("archive", "[data-grid-row]")
            layer = opener(self)
            if field is not None:
                driver.send_keys(driver.find("css selector", field, wait=WAIT), typed)
            for width in (767, 768):
                self.resize(width)
                self.check("%s/%d/top" % (name, width))
                kept = driver.execute(KEPT, [layer, field, typed if field else None])
                if not kept["open"] or not kept["text"] or not kept["focus"]:
                    self.findings.append("%s/%d/top: [closed] %s after crossing to %d px: %s"
                                         % (name, width, name, width, json.dumps(kept)))
            driver.execute("document.activeElement && document.activeElement.blur();")
            driver.keys(ESCAPE)
            driver.keys(ESCAPE)
            self.wait_gone(LAYERS)

        # A refused name in the folder dialog: its notice covers neither the header nor the dialog's buttons.
        self.resize(900)
        self.show("archive", "[data-grid-row]")
        open_create_folder(self)
        # The form keeps what was typed in it earlier (as it does when it is closed and opened again): replaced.
        left = driver.execute("return document.getElementById('folder-create-name').value;")
        driver.send_keys(driver.find("css selector", "#folder-create-name", wait=WAIT),
                         END + BACKSPACE * len(left) + FOLDERS[1][2])
        driver.wait_for("return document.getElementById('folder-create-name').value === arguments[0] ? true : null;",
                        [FOLDERS[1][2]], wait=WAIT)
        self.press("[role=dialog] button", "Create folder")
        self.wait_shown("[data-sonner-toast]")
        self.check("refused folder notice/900/top")
        driver.keys(ESCAPE)
        self.wait_gone("[role=dialog]")
        self.check("refused folder notice, dialog closed/900/top")

        # The navigation drawer the window closed stays closed when it narrows again.
        self.press("button", "Open or close navigation")
        self.wait_shown("[role=dialog]")
        self.resize(1024)
        self.resize(900)
        drawer = driver.execute("return [...document.querySelectorAll('[role=dialog]')].some((d) =>"
                                " d.getClientRects().length > 0);")
        focus = driver.execute("return document.activeElement && document.activeElement !== document.body;")
        if drawer or not focus:
            self.findings.append("navigation drawer/900/top: [reopened] the drawer closed at 1024 px is %s after"
                                 " narrowing to 900 px, the focus %s" % ("open" if drawer else "closed",
                                                                          "on a control" if focus else "on the body"))
        self.check("navigation drawer closed/900/top")

    # -- the tests -----------------------------------------------------------

    def test_archive(self):
        self.sweep(self.archive_cases)

    def test_other_sections(self):
        self.sweep(self.other_cases)
        # The updates popover was read with its name in the narrow header and the rail.
        self.assertLessEqual({700, 1024, 1280}, self.updates_named)

    def test_layers_across_the_breakpoints(self):
        self.sweep(self.crossing_cases, widths=(768,))

    def sweep(self, cases, widths=WIDTHS):
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.driver = driver
            try:
                for width in widths:
                    self.resize(width)
                    cases()
            finally:
                sys.stderr.write("--- findings so far ---\n%s\n" % "\n".join(self.findings))
            self.report()


if __name__ == "__main__":
    run_main(globals())
