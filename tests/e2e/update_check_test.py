"""End to end: an update check that fails shows its notice in the window, and at 900 and 700 px keeps clear of the
Version and updates popover it was asked from: its heading and version take a press, the notice shows whole. The catalogue host is, through the test build's
ZADODAD_TEST_UPDATE_BASE, a loopback port that takes every connection and
closes it at once, as a service that is down or cut off would.

    python3 tests/e2e/update_check_test.py --app build/zadodad --source .
"""

import os
import shutil
import socket
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import ELEMENT_KEY, ESCAPE  # noqa: E402
from session import agreed_and_toured, isolated_environment, logged_driver, run_main  # noqa: E402
from bars_test import NOTICE_AND_LAYER_PLACES, NOTICE_BESIDE_OPEN_LAYER, assert_notice_clear_of_layer  # noqa: E402

APP = SOURCE = None
WAIT = 120.0
# Every notice shown from now on, in order (a notice goes away on its own after a while).
WATCH_NOTICES = r"""
const seen = (window.e2eNotices = []);
const note = () => {
  for (const toast of document.querySelectorAll('[data-sonner-toast]')) {
    const text = toast.innerText.replace(/\s+/g, ' ').trim();
    if (text && !seen.includes(text)) seen.push(text);
  }
};
new MutationObserver(note).observe(document.body, { childList: true, subtree: true, characterData: true });
note();
return true;
"""
FIND = r"""
for (const element of document.querySelectorAll('button')) {
  if (element.textContent.trim() === arguments[0] && element.getClientRects().length > 0 && !element.disabled)
    return element;
}
return null;
"""
# Where that button stands while it takes presses; null while it is not shown or takes none.
PLACE = "const button = (() => { %s })(); return button && button.getBoundingClientRect().toJSON();" % FIND
FAILED = "The signed update could not be verified"
POPOVER = "[data-slot=popover-content]"
# The shown control labelled so, once it takes presses.
LABELLED = r"""
return [...document.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === arguments[0] &&
  b.getClientRects().length > 0 && !b.disabled) || null;
"""
# The popover's Check for updates, once it takes presses.
POPOVER_CHECK = r"""
return [...document.querySelectorAll('%s button')].find((b) => b.textContent.trim() === 'Check for updates' &&
  !b.disabled) || null;
""" % POPOVER
# The popover's heading and its version line, once the version is read.
POPOVER_CONTROLS = r"""
const popover = arguments[0];
const version = [...popover.querySelectorAll('p')].filter((p) => /^Version \S/.test(p.textContent.trim()));
return [...popover.querySelectorAll('h2'), ...version];
"""
NOTICE_BESIDE_POPOVER = NOTICE_BESIDE_OPEN_LAYER % POPOVER_CONTROLS


class ClosingPort:
    """A loopback port that accepts connections and closes each at once."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(16)
        self.port = self.socket.getsockname()[1]
        self.accepted = 0
        self.condition = threading.Condition()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            connection.close()
            with self.condition:
                self.accepted += 1
                self.condition.notify_all()

    def wait_accepted(self, count, timeout):
        with self.condition:
            return self.condition.wait_for(lambda: self.accepted >= count, timeout)

    def close(self):
        self.socket.shutdown(socket.SHUT_RDWR)
        self.socket.close()
        self.thread.join(timeout=10)


class FailedUpdateCheck(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="zadodad-e2e-update-check-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.port = ClosingPort()
        self.addCleanup(self.port.close)
        self.env = isolated_environment(self.home, {
            "LANGUAGE": "en", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TZ": "UTC",
            "ZADODAD_TEST_UPDATE_BASE": "https://127.0.0.1:%d" % self.port.port,
        })
        agreed_and_toured(self.env, SOURCE)

    def test_a_failed_check_shows_its_notice(self):
        with logged_driver(self.home, app=APP, env=self.env, timeout=WAIT) as driver:
            driver.wait_for("return document.querySelector('[data-section-content]') ? true : null;", wait=WAIT)
            driver.wait_for(WATCH_NOTICES, wait=WAIT)
            driver.execute("window.location.hash = '#/settings';")
            # The check the application makes at launch fails silently, and its button takes no press while it
            # runs: the press comes once it has reached the port and the button stands enabled across two frames.
            self.assertTrue(self.port.wait_accepted(1, WAIT), "no check at launch")
            driver.wait_steady(PLACE, ["Check for updates"], wait=WAIT)
            button = driver.wait_for(FIND, ["Check for updates"], wait=WAIT)
            driver.click(button[ELEMENT_KEY])
            notices = driver.wait_for("return window.e2eNotices.length ? window.e2eNotices : null;", wait=WAIT)
            self.assertEqual(
                notices,
                ["This action couldn\u2019t be completed The signed update could not be verified. Try again later."])
            self.assertGreaterEqual(self.port.accepted, 2, "the press asked the port")

            # Asked again from the header's Version and updates popover, the notice keeps clear of it.
            for width in (900, 700):
                how = "%d px" % width
                driver.set_window_size(width, 700)
                driver.click(driver.wait_for(LABELLED, ["Version and updates"], wait=WAIT)[ELEMENT_KEY])
                driver.wait_for("const p = document.querySelector(arguments[0]);"
                                " return p && (function () { %s })(p).length === 2 ? true : null;" % POPOVER_CONTROLS,
                                [POPOVER], wait=WAIT)
                for _ in range(5):
                    driver.execute("arguments[0].click();", [driver.wait_for(POPOVER_CHECK, wait=WAIT)])
                    driver.wait_steady(NOTICE_AND_LAYER_PLACES, [FAILED, POPOVER], wait=WAIT)
                    read = driver.wait_for(NOTICE_BESIDE_POPOVER, [FAILED, POPOVER], wait=WAIT)
                    if not read.get("gone"):
                        break
                    # Its 9 s ran out before the popover stood still (a loaded machine): asked again.
                else:
                    self.fail("%s: the notice and the open popover were never read together" % how)
                driver.screenshot(os.path.join(self.home, "notice-and-updates-%d.png" % width))
                controls = read["controls"]
                self.assertEqual(controls[0]["name"], "App updates", how)
                self.assertTrue(controls[1]["name"].startswith("Version "), (how, controls))
                assert_notice_clear_of_layer(self, read, how)
                driver.keys(ESCAPE)
                driver.wait_for("return document.querySelector(arguments[0]) ? null : true;", [POPOVER], wait=WAIT)


if __name__ == "__main__":
    run_main(globals())
