"""End to end: the window in Japanese and in Korean, in the real application
over the archive the window sweep seeds (sweep_test.py), one start per
language.

At 700, 1024 and 1280 px, the archive's list, its date range picker, its
calendar and a day's list, bookmarks, discovery, accounts, settings and its
time-zone picker are read by the window sweep's script (controls a press at
their centre does not reach, text cut on one line without an ellipsis or
running out of its box, boxes wider than the window) and by one of this
file's own, which lists:

- a text running out of its own box above or below it, where the box does
  not clip it (a one-line label broken onto a second line its box does not
  hold);
- an English name: an accessible name (aria-label, title, placeholder, alt)
  or a shown text that is an English catalogue text whose Korean or Japanese
  text differs, or one of the kits' own English texts (the defaults a kit
  shows when its owner passes no text of its own, read from web/src/kits)
  that is not a text of the language too;
- a calendar day mark whose number takes more than one line or leaves its
  circle.

Each case is named language/section/width; all are gathered before the test
fails, so one run reports every finding.

    python3 tests/e2e/languages_test.py --app build/zadodad --source .
"""

import glob
import json
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sweep_test as sweep  # noqa: E402
from session import CHOOSE, IDENTIFIER, logged_driver, run_main  # noqa: E402
from webdriver import ELEMENT_KEY, WAIT  # noqa: E402

APP = None
SOURCE = None

WIDTHS = (700, 1024, 1280)

# What this file reads beside the sweep's findings: every text a person sees or hears named, with where it is;
# the texts that run out of their own box; and the month's day marks.
LANGUAGE_READING = sweep.READING + r"""
// The month's day marks: the first box of each day cell, holding the day's number.
const MARK = '[data-slot=archive-calendar] [role=grid] [role=gridcell] > span:first-child';
const texts = new Map();
const add = (text, e, how) => {
  text = clean(text);
  if (text && !texts.has(text)) texts.set(text, how + ' of ' + where(e));
};
const spills = [];
const own = (e) => [...e.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.data).join('');
for (const e of document.body.querySelectorAll('*')) {
  if (e.matches('script, style') || !shown(e)) continue;
  for (const name of ['aria-label', 'title', 'placeholder', 'alt', 'aria-roledescription', 'aria-valuetext']) {
    if (e.hasAttribute(name)) add(e.getAttribute(name), e, name);
  }
  if (e.matches('select')) for (const option of e.options) add(option.textContent, e, 'option');
  const text = own(e);
  if (!text.trim()) continue;
  add(text, e, 'text');
  // The element's own text laid out below or above a box that does not clip it: a label broken onto lines its box
  // has no room for, drawn over what lies beside it. (Sideways the sweep's script reads it; a box that clips its
  // text, a clamp or a one-line cut, shows its own end.) Inline runs have no box of their own; a text read only by
  // assistive technology is not shown; the day marks are read below.
  const r = e.getBoundingClientRect();
  const s = style(e);
  if (s.display === 'inline' || r.width <= 1 || r.height <= 1 || s.overflowY !== 'visible' || e.matches(MARK)) continue;
  const range = document.createRange();
  range.selectNodeContents(e);
  const t = range.getBoundingClientRect();
  if (t.height > 0 && (t.bottom > r.bottom + 2 || t.top < r.top - 2)) {
    spills.push({where: where(e), what: 'its text (' + Math.round(t.width) + 'x' + Math.round(t.height)
      + ') runs out of its box (' + Math.round(r.width) + 'x' + Math.round(r.height) + ')'});
  }
}
const marks = [...document.querySelectorAll(MARK)].filter(shown);
const days = [];
for (const mark of marks) {
  const range = document.createRange();
  range.selectNodeContents(mark);
  const lines = new Set([...range.getClientRects()].filter((q) => q.width > 0).map((q) => Math.round(q.top)));
  const m = mark.getBoundingClientRect(), t = range.getBoundingClientRect();
  const inside = t.left >= m.left - 0.5 && t.right <= m.right + 0.5 && t.top >= m.top - 0.5 && t.bottom <= m.bottom + 0.5;
  if (lines.size !== 1 || !inside) {
    days.push({where: where(mark), what: '"' + clean(mark.textContent) + '" takes ' + lines.size + ' line(s), '
      + Math.round(t.width) + 'x' + Math.round(t.height) + ' in its ' + Math.round(m.width) + 'x'
      + Math.round(m.height) + ' mark'});
  }
}
return {texts: [...texts].map(([text, place]) => ({text, where: place})), spills, days, marks: marks.length};
"""

# A language table of a feature catalogue (`en: {`, `const ko: ... = {`), and its entries (quoted keys or bare).
TABLE = re.compile(r"^\s*(?:const\s+)?(en|ko|ja)\b[^\n={]*[:=]\s*\{\s*$", re.M)
ENTRY = re.compile(r'(?:"([^"\\]+)"|\b([A-Za-z_]\w*)):\s*("(?:[^"\\]|\\.)*")')


def catalogues():
    """Every catalogue of the interface as {name: {language: {key: text}}}: the main one and each feature's."""
    web = os.path.join(SOURCE, "web", "src")
    found = {}
    main = {}
    for language in ("en", "ko", "ja"):
        with open(os.path.join(web, "i18n", "main", language + ".json"), encoding="utf-8") as f:
            main[language] = json.load(f)
    found["main"] = main
    for path in glob.glob(os.path.join(web, "**", "*catalogue.ts"), recursive=True):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        marks = list(TABLE.finditer(text))
        # A file may hold several catalogues, each starting with its English table.
        tables = []
        for n, mark in enumerate(marks):
            end = marks[n + 1].start() if n + 1 < len(marks) else len(text)
            if mark.group(1) == "en" or not tables:
                tables.append({})
            tables[-1][mark.group(1)] = {quoted or bare: json.loads(value)
                                         for quoted, bare, value in ENTRY.findall(text[mark.end():end])}
        for n, table in enumerate(tables):
            if set(table) >= {"en", "ko", "ja"}:
                found["%s#%d" % (os.path.relpath(path, web), n)] = table
    return found


# The string literals of a source file (the formatter writes them in double quotes); comments, single-quoted and
# template literals are matched only to be passed over.
LITERAL = re.compile(r""""((?:[^"\\\n]|\\.)*)"|'(?:[^'\\\n]|\\.)*'|`(?:[^`\\]|\\.)*`|//[^\n]*|/\*.*?\*/""", re.S)
# A literal that reads as an English text: a capitalised word or a placeholder first, then words and their
# punctuation.
TEXT_LIKE = re.compile(r"^(?:[A-Z][a-z]|\{)[\w {}…,.'’:;!?()&/-]*$", re.ASCII)
# Literals of that form that are names, not texts: identifiers (camelCase), action types (capitals) and the key
# names the kits compare a key event's key with.
NAME_LIKE = re.compile(r"[a-z][A-Z]|^[A-Z0-9_]+$")
KEY_NAMES = {"Enter", "Escape", "Backspace", "Delete", "Home", "Arrow"}


def kit_texts():
    """The kits' own English texts: every literal of their sources (web/src/kits, tests and fixtures left out) that
    reads as a text, whatever holds it (a default label object, a parameter's default, a command's name), as a kit
    shows it when its owner passes no text of its own. Read from the sources each time, so a new one is known at
    once; a kit's error messages come along, and are never shown."""
    kits = os.path.join(SOURCE, "web", "src", "kits")
    texts = set()
    for path in glob.glob(os.path.join(kits, "**", "*.ts*"), recursive=True):
        if re.search(r"\.test\.|__fixtures__|test-support", os.path.relpath(path, kits)):
            continue
        with open(path, encoding="utf-8") as f:
            for literal in LITERAL.finditer(f.read()):
                if literal.group(1) is None:
                    continue
                text = json.loads('"%s"' % literal.group(1))
                if TEXT_LIKE.match(text) and not NAME_LIKE.search(text) and text not in KEY_NAMES:
                    texts.add(text)
    assert {"Enter fullscreen", "Tag suggestions", "Resize sidebar", "Clear selection", "Loading"} <= texts, \
        "the kits' English texts were not read: %r" % sorted(texts)
    return texts


def english_texts(language):
    """The English texts that the language's catalogues write otherwise, and the kits' own English texts, as one
    pattern (a placeholder stands for any text); a text that is also one of the language's own is left out."""
    tables = catalogues()
    own = {text for table in tables.values() for text in table[language].values()}
    english = {text for table in tables.values() for key, text in table["en"].items()
               if table[language].get(key) not in (None, text)}
    patterns = set()
    for text in english | kit_texts():
        if text in own or not text.strip():
            continue
        parts = re.split(r"\{[^{}]+\}", " ".join(text.split()))
        # Placeholders joined by a short word alone ("{from} to {to}") would match a person's own texts.
        if not re.search(r"[A-Za-z]{4}", "".join(parts)):
            continue
        patterns.add(".+?".join(re.escape(part) for part in parts))
    assert patterns, "no English texts read from the catalogues"
    return re.compile("^(?:%s)$" % "|".join(sorted(patterns)))


def settings_record(language):
    """The preferences the core keeps, in `language` and UTC, as a person's earlier choice left them."""
    with open(os.path.join(SOURCE, "data", "color-themes.json"), encoding="utf-8") as f:
        theme = json.load(f)["colorThemes"][0]
    return {"schemaVersion": 1, "locale": language, "theme": "light", "colorTheme": theme, "timezone": "UTC",
            "followsDeviceTimezone": False, "automaticallyCheckUpdates": False, "updateNotifications": False}


class LanguageSweep(sweep.SweepSteps, unittest.TestCase):
    def setUp(self):
        self.home, self.env, _ = sweep.seed_archive(self, "languages", SOURCE)
        self.findings = []
        self.cases = 0
        self.days_read = 0
        self.texts_read = 0
        # Each dialog read, with its name: one in Japanese or Korean is named too.
        self.named = []

    def start_in(self, language):
        config = os.path.join(self.env["XDG_CONFIG_HOME"], IDENTIFIER)
        with open(os.path.join(config, "settings.json"), "w", encoding="utf-8") as f:
            json.dump(settings_record(language), f)
        self.language = language
        self.english = english_texts(language)
        main = catalogues()["main"][language]
        self.t = lambda key: main[key]

    def check(self, case):
        """The sweep's findings, then this file's own, of the window as it stands."""
        case = "%s/%s" % (self.language, case)
        super().check(case)
        reading = self.driver.execute(LANGUAGE_READING)
        self.texts_read += len(reading["texts"])
        for text in reading["texts"]:
            if self.english.match(text["text"]):
                self.findings.append("%s: [English] %s: %s" % (case, text["where"], text["text"]))
        for spill in reading["spills"]:
            self.findings.append("%s: [spill] %s %s" % (case, spill["where"], spill["what"]))
        for day in reading["days"]:
            self.findings.append("%s: [day] %s %s" % (case, day["where"], day["what"]))
        self.days_read += reading["marks"]

    def cases_at_width(self):
        driver, t = self.driver, self.t
        wide = self.width >= 768
        results = "[data-grid-row]" if wide else "[data-post-card]"
        self.show("archive", results)
        self.check("archive list/%d/top" % self.width)
        self.press("[data-archive-toolbar] [role=group] button", t("archive.dateRangeAllTime"))
        self.wait_shown(sweep.POPOVER)
        self.settle()
        self.check("date range picker/%d/top" % self.width)
        self.close_layer(sweep.POPOVER)

        # The calendar, then a day's list under it.
        if wide:
            self.press("[data-archive-toolbar] button", t("archive.calendarView"))
        else:
            select = driver.find("css selector", "[data-archive-toolbar] select", wait=WAIT)
            self.assertTrue(driver.execute(CHOOSE, [{ELEMENT_KEY: select}, "calendar"]))
        self.wait_shown("[data-slot=calendar-item], [data-slot=calendar-count]")
        self.settle()
        self.sweep_page("archive calendar")
        driver.execute("const item = document.querySelector('[data-slot=calendar-item], [data-slot=calendar-count]');"
                       " item.closest('[data-cell-day-ms]').click();")
        self.wait_shown("[data-cell-day-ms][data-selected]")
        self.settle()
        self.check("archive calendar day/%d/top" % self.width)
        if wide:
            self.press("[data-archive-toolbar] button", t("archive.listView"))
        else:
            select = driver.find("css selector", "[data-archive-toolbar] select", wait=WAIT)
            self.assertTrue(driver.execute(CHOOSE, [{ELEMENT_KEY: select}, "list"]))
        self.wait_shown(results)

        self.show("bookmarks", "[data-slot=bookmark]")
        self.check("bookmarks/%d/top" % self.width)
        self.show("discovery", "[data-section-content=discovery] [data-section]")
        self.check("discovery/%d/top" % self.width)
        self.show("accounts", "[data-slot=account-card]")
        self.check("accounts/%d/top" % self.width)
        self.show("settings", "[data-slot=display-card]")
        self.sweep_page("settings")
        self.press("[data-slot=timezone-card] button, [data-slot=timezone-card] [role=combobox]",
                   t("settings.timezoneLabel"))
        self.wait_shown(sweep.POPOVER)
        self.settle()
        self.check("time zone picker/%d/top" % self.width)
        self.close_layer(sweep.POPOVER)

    def sweep_in(self, language):
        self.start_in(language)
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            self.driver = driver
            driver.wait_for("return document.documentElement.lang === arguments[0] ? true : null;", [language],
                            wait=WAIT)
            try:
                for width in WIDTHS:
                    self.resize(width)
                    self.cases_at_width()
            finally:
                sys.stderr.write("--- findings so far ---\n%s\n" % "\n".join(self.findings))
            # Texts were read, and the calendar's day marks were found.
            self.assertGreater(self.texts_read, 0)
            self.assertGreater(self.days_read, 0)
            self.report()

    def test_japanese(self):
        self.sweep_in("ja")

    def test_korean(self):
        self.sweep_in("ko")


if __name__ == "__main__":
    run_main(globals())
