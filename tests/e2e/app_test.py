"""End to end: the real application under the test session's display,
driven through WebKitWebDriver. It finds an element of the compiled-in page,
clicks it and reads the result back.

    python3 tests/e2e/app_test.py --app build/zadodad
"""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session import isolated_environment, logged_driver, run_main  # noqa: E402
from webdriver import ELEMENT_KEY  # noqa: E402

APP = None


class CompiledInPage(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="zadodad-e2e-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def test_an_element_of_the_page_is_clicked_and_its_result_read(self):
        with logged_driver(self.home, app=APP, env=isolated_environment(self.home)) as driver:
            self.assertTrue(driver.url().startswith("zadodad-app://localhost/"))
            # The compiled-in page: the interface when it was built (a fresh profile opens on its agreement
            # gate, whose check box stays in view), else the start-up page.
            element = driver.wait_for(
                "return document.getElementById('root')"
                " ? document.querySelector(\"[data-slot='agreement-gate'] button[role='checkbox']\")"
                " : document.querySelector(\"main[data-slot='frontend-startup']\");"
            )[ELEMENT_KEY]
            driver.execute(
                "window.e2eClicks = [];"
                "window.addEventListener('click', (e) => e2eClicks.push([e.isTrusted, e.button]), true);"
            )
            driver.click(element)
            clicks = driver.wait_for("return window.e2eClicks.length ? window.e2eClicks : null;")
            # A real input event from the automation session, not a script's.
            self.assertEqual(clicks, [[True, 0]])
            self.assertTrue(driver.execute("return window.__ZADODAD_NATIVE__ === true;"))
            self.assertEqual(
                driver.execute(
                    "return window.__ZADODAD_BRIDGE__.invoke('plugin:app|version');"
                ),
                "1.3.0",
            )


if __name__ == "__main__":
    run_main(globals(), "app")
