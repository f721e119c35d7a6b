"""End to end: connecting a Threads account in the real application with the
real worker and the test session's keyring. The account broker is the fake
broker program, named to the application by the test build's
ZADODAD_TEST_BROKER_BASE; the desktop's https handler is a stand-in browser
(a desktop entry in the run's throw-away folders) that opens the callback
link through the desktop, which starts a second copy of the application that
hands the link to the running one.

    python3 tests/e2e/connect_test.py --app build/zadodad \\
        --broker build/tests/fakes/zadodad_fake_broker --probe build/tests/secure_store/keyring_probe \\
        --source .
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import Driver  # noqa: E402
from session import helper_process, install_desktop_entries, isolated_environment, run_main, wait_until  # noqa: E402

APP = BROKER = PROBE = SOURCE = None
SERVICE = "com.dirozuvo.zadodad.app"
# The fake broker's handoff.
ACCOUNT = "17841400000000001"
ACCESS_TOKEN = "THAAfake-access-token"
ENTRY = "provider-token:threads:" + ACCOUNT

WORKSPACE = "return document.querySelector('[data-section-content]') ? true : null;"
EVENTS = ["provider-connected", "provider-connect-error", "provider-connect-retryable-error"]


def oauth_lines(path):
    with open(path, encoding="utf-8", errors="replace") as log:
        return [line.rstrip("\n") for line in log if line.startswith("oauth diagnostic")]


@unittest.skipUnless(os.environ.get("ZADODAD_TEST_KEYRING") == "1", "needs the test session's throw-away keyring")
class ConnectThreads(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="zadodad-e2e-connect-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.broker = helper_process(self, [BROKER, "--lifetime=170"])
        self.broker.stdout.readline()  # the port
        base = self.broker.stdout.readline().strip()
        self.browser_log = os.path.join(self.home, "browser.log")
        self.env = isolated_environment(
            self.home,
            {
                "LANGUAGE": "en",
                "LANG": "C.UTF-8",
                "LC_ALL": "C.UTF-8",
                "ZADODAD_TEST_BROKER_BASE": base,
                "ZADODAD_E2E_BROWSER_LOG": self.browser_log,
            },
        )
        self.install_desktop_entries()
        self.probe("delete")
        self.addCleanup(self.probe, "delete")

    def install_desktop_entries(self):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stand_in_browser.py")
        install_desktop_entries(self.env, APP, SOURCE, script)

    def probe(self, operation):
        done = subprocess.run(
            [PROBE, operation, SERVICE, ENTRY], env=self.env, capture_output=True, text=True, timeout=60
        )
        return done.stdout.strip()

    def test_connect_threads_through_the_browser_and_the_callback_link(self):
        log_path = os.path.join(self.home, "application.log")
        with open(log_path, "wb") as log, Driver(app=APP, env=self.env, log=log) as driver:
            driver.find("css selector", "[data-slot='agreement-gate'] button[role='checkbox']")
            driver.click(driver.find("css selector", "[data-slot='agreement-gate'] button[role='checkbox']"))
            driver.click(driver.find("xpath", "//button[normalize-space()='Agree and start']"))
            driver.wait_for(WORKSPACE)

            driver.execute(
                "window.e2eEvents = [];"
                "return Promise.all(arguments[0].map((name) => window.__ZADODAD_BRIDGE__.listen(name,"
                " (event) => window.e2eEvents.push([name, event.payload])))).then(() => true);",
                [EVENTS],
            )
            begun = driver.execute(
                "return window.__ZADODAD_BRIDGE__.invoke('begin_provider_connect',"
                " {platform: 'threads', capabilities: []}).then((v) => ({ok: v}), (e) => ({failed: e}));"
            )
            self.assertEqual(begun, {"ok": None})

            events = driver.wait_for("return window.e2eEvents.length ? window.e2eEvents : null;")
            self.assertEqual([name for name, _ in events], ["provider-connected"])
            account = events[0][1]
            # The record's order as the page received it (the driver's own
            # JSON does not keep it).
            self.assertEqual(
                driver.execute("return Object.keys(window.e2eEvents[0][1]);"),
                ["id", "platform", "username", "displayName", "avatarUrl", "connectedAt", "permissions", "status"],
            )
            self.assertEqual(
                (account["platform"], account["username"], account["status"], account["permissions"]),
                ("threads", "archive.owner", "connected", ["threads_basic"]),
            )

            state = driver.execute(
                "return window.__ZADODAD_BRIDGE__.invoke('get_app_state').then((v) => v, (e) => ({failed: e}));"
            )
            self.assertIn(account["id"], [a["id"] for a in state["accounts"]])

            stored = self.probe("get")
            self.assertTrue(stored.startswith("value:"), stored)
            tokens = json.loads(stored[len("value:"):])
            self.assertEqual((tokens["accessToken"], tokens["providerAccountId"]), (ACCESS_TOKEN, ACCOUNT))

            # The same link again: stale, no event.
            with open(self.browser_log, encoding="utf-8") as opened:
                page, link = opened.read().splitlines()[:2]
            subprocess.run(["gio", "open", link], env=self.env, check=True, timeout=60)
            wait_until(lambda: "oauth diagnostic stage=stale_callback_ignored" in oauth_lines(log_path),
                       what="the stale callback's diagnostic")
            # A round trip through the window, so an event sent before it has arrived.
            self.assertEqual(driver.execute("return window.__ZADODAD_BRIDGE__.invoke('plugin:app|version');"), "1.3.0")
            self.assertEqual(len(driver.execute("return window.e2eEvents;")), 1)

        self.assertEqual(
            oauth_lines(log_path),
            [
                "oauth diagnostic stage=deep_link_received count=1",
                "oauth diagnostic stage=redemption_started",
                "oauth diagnostic stage=redemption_completed",
                "oauth diagnostic stage=deep_link_received count=1",
                "oauth diagnostic stage=redemption_started",
                "oauth diagnostic stage=stale_callback_ignored",
            ],
        )
        with open(log_path, encoding="utf-8", errors="replace") as log:
            text = log.read()
        state_value = link.split("state=", 1)[1].split("&", 1)[0]
        for secret in (ACCESS_TOKEN, "e2e-authorization-code", state_value):
            self.assertNotIn(secret, text)


if __name__ == "__main__":
    run_main(globals(), "app", "broker", "probe", "source")
