"""End to end: the interface root in the real application with the real core
and the real archive worker. On a first start the agreement gate shows;
its acceptance survives a restart; an account the worker holds reaches the
interface's application state (it raises the account notice of a limited
account); a colour theme and a language chosen in the settings survive a
restart.

    python3 tests/e2e/root_test.py --app build/zadodad
"""

import json
import os
import shutil
import sqlite3
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session import (  # noqa: E402
    CHOOSE, WIDTHS_AGAINST_BOXES, isolated_environment, logged_driver, run_main, wait_until, wait_until_gone)

APP = None
IDENTIFIER = "com.dirozuvo.zadodad.app"

WORKSPACE = "return document.querySelector('[data-section-content]') ? true : null;"
GATE = "return document.querySelector('[data-slot=\"agreement-gate\"]') ? true : null;"
TOUR_OFFER = "return document.querySelector('[data-slot=\"tour-offer\"]') ? true : null;"


def english(home):
    # The interface's first language comes from the web view's, which follows these.
    return isolated_environment(home, {"LANGUAGE": "en", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})


class InterfaceRoot(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="zadodad-e2e-root-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.env = english(self.home)
        self.config = os.path.join(self.env["XDG_CONFIG_HOME"], IDENTIFIER)
        self.database = os.path.join(self.env["XDG_DATA_HOME"], IDENTIFIER, "vaultnest.sqlite3")

    def add_limited_account(self):
        # The archive the worker created on the first start, with one account in it.
        db = sqlite3.connect(self.database)
        try:
            db.execute(
                "INSERT INTO accounts (id, platform, provider_account_id, username, connected_at, permissions,"
                " status, created_at, updated_at) VALUES (?, 'threads', ?, ?, ?, ?, 'limited', ?, ?)",
                (
                    "acct-e2e",
                    "17841400000000001",
                    "e2e_amy",
                    "2026-01-01T00:00:00.000Z",
                    json.dumps(["threads_basic"]),
                    "2026-01-01T00:00:00.000Z",
                    "2026-01-01T00:00:00.000Z",
                ),
            )
            db.commit()
        finally:
            db.close()

    def accept_agreement(self, driver):
        driver.wait_for(GATE)
        driver.click(driver.find("css selector", "[data-slot='agreement-gate'] button[role='checkbox']"))
        driver.click(driver.find("xpath", "//button[normalize-space()='Agree and start']"))
        driver.wait_for(WORKSPACE)

    def skip_tour_offer(self, driver):
        # A first start offers the tour once the workspace shows; the modal
        # offer holds the page until it is answered.
        driver.wait_for(TOUR_OFFER)
        driver.click(driver.find("xpath", "//*[@data-slot='tour-offer']//button[normalize-space()='Skip tour']"))
        driver.wait_for("return document.querySelector('[data-slot=\"tour-offer\"]') ? null : true;")
        path = os.path.join(self.config, "onboarding.json")
        wait_until(lambda: os.path.exists(path), what="the tour's state on disk")
        with open(path, encoding="utf-8") as file:
            self.assertEqual(json.load(file).get("status"), "dismissed")

    def stored_preferences(self):
        with open(os.path.join(self.config, "settings.json"), encoding="utf-8") as file:
            return json.load(file)

    def test_colour_theme_and_language_chosen_in_settings_survive_a_restart(self):
        with logged_driver(self.home, app=APP, env=self.env) as driver:
            self.accept_agreement(driver)
            self.skip_tour_offer(driver)
            driver.execute("window.location.hash = '#/settings';")
            driver.wait_for("return document.getElementById('display-settings-title') ? true : null;")
            driver.click(driver.find("css selector", "[data-slot='color-theme-tile'] button[role='radio'][value='sakura']"))
            driver.wait_for(
                "return document.documentElement.getAttribute('data-color-theme') === 'sakura' ? true : null;"
            )
            # The language select, changed the way a person's choice reaches the page: Korean, then
            # Japanese, each title drawn in the window with real glyphs rather than empty boxes.
            for locale, title in (("ko", "언어 및 화면"), ("ja", "言語と表示")):
                self.assertTrue(driver.execute(CHOOSE, ['[data-slot="display-card"] select', locale]), locale)
                driver.wait_for("return document.documentElement.lang === arguments[0] ? true : null;", [locale])
                driver.wait_for(
                    "return document.getElementById('display-settings-title').textContent === arguments[0]"
                    " ? true : null;",
                    [title],
                )
                measured = driver.execute(WIDTHS_AGAINST_BOXES, ["#display-settings-title"])
                self.assertEqual(measured["text"], title)
                self.assertNotEqual(round(measured["width"], 1), round(measured["boxes"], 1), measured)
            # Saved in order: wait for the core's file to hold both choices before quitting.
            def saved():
                stored = self.stored_preferences()
                return stored.get("colorTheme"), stored.get("locale")

            wait_until(lambda: saved() == ("sakura", "ja"), what="both choices in settings.json")

        wait_until_gone(self.home)
        with logged_driver(self.home, app=APP, env=self.env) as driver:
            driver.wait_for(WORKSPACE)
            self.assertEqual(driver.execute("return document.documentElement.getAttribute('data-color-theme');"), "sakura")
            # The skipped tour is not offered again (the offer would follow the
            # workspace within a moment of the stored state loading).
            for _ in range(20):
                self.assertIsNone(driver.execute(TOUR_OFFER))
                time.sleep(0.05)
            self.assertEqual(driver.execute("return document.documentElement.lang;"), "ja")
            driver.execute("window.location.hash = '#/settings';")
            value = driver.wait_for(
                "const select = document.querySelector('[data-slot=\"display-card\"] select');"
                " return select ? select.value : null;"
            )
            self.assertEqual(value, "ja")
            checked = driver.execute(
                "return document.querySelector('[data-slot=\"color-theme-tile\"] button[aria-checked=\"true\"]')"
                ".getAttribute('value');"
            )
            self.assertEqual(checked, "sakura")

    def test_gate_then_acceptance_that_persists_and_the_worker_accounts(self):
        with logged_driver(self.home, app=APP, env=self.env) as driver:
            driver.wait_for(GATE)
            self.assertIsNone(driver.execute(WORKSPACE))
            driver.click(driver.find("css selector", "[data-slot='agreement-gate'] button[role='checkbox']"))
            driver.click(driver.find("xpath", "//button[normalize-space()='Agree and start']"))
            driver.wait_for(WORKSPACE)
            # The first start wrote the preferences and the acceptance, and the
            # application state came from the worker, which made the archive.
            self.assertTrue(os.path.exists(os.path.join(self.config, "settings.json")))
            self.assertTrue(os.path.exists(os.path.join(self.config, "agreement.json")))
            self.assertTrue(os.path.exists(self.database))

        self.add_limited_account()

        wait_until_gone(self.home)
        with logged_driver(self.home, app=APP, env=self.env) as driver:
            driver.wait_for(WORKSPACE)
            self.assertIsNone(driver.execute(GATE))
            notice = driver.wait_for(
                "return [...document.querySelectorAll('[data-sonner-toast] [data-title]')]"
                ".map((n) => n.textContent).find((t) => t.includes('@e2e_amy')) || null;"
            )
            self.assertEqual(notice, "Threads @e2e_amy has limited Meta permission")


if __name__ == "__main__":
    run_main(globals(), "app")
