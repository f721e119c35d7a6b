"""A small WebDriver client for end-to-end tests of the real application.

It starts WebKitWebDriver (Debian package webkit2gtk-driver) on a free
loopback port, asks it for a session whose browser is the application
started with "--automation", and speaks the W3C WebDriver protocol over
HTTP with the standard library only. Every wait is bounded.

    with Driver(app="build/zadodad") as driver:
        element = driver.find("css selector", "main")
        driver.click(element)
        print(driver.execute("return document.title;"))
"""

import base64
import json
import os
import socket
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request

ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"
# Key values of the W3C WebDriver protocol.
ENTER, ESCAPE, TAB, PAGE_DOWN, END, HOME, ARROW_DOWN, CONTROL = (
    "\ue007", "\ue00c", "\ue004", "\ue00f", "\ue010", "\ue011", "\ue015", "\ue009")
PAGE_UP, ARROW_UP, SPACE = "\ue00e", "\ue013", "\ue00d"
SHIFT, ARROW_LEFT, ARROW_RIGHT = "\ue008", "\ue012", "\ue014"


# How long a command or a wait may take by default: the application under test is a sanitizer build, and the
# machine may be busy with other work.
WAIT = 90.0


# What the application says when it cannot open the display (platform/shell), then ending at once.
DISPLAY_REFUSED = "the display could not be opened"
# On a busy machine the virtual display now and then resets a new connection (about one in two thousand with
# sixteen busy processes beside it), and WebKitWebDriver goes on waiting for the application that ended. A session
# whose application said so is started again, up to this many starts in all; any other failure stands.
SESSION_STARTS = 3


class WebDriverError(Exception):
    pass


class _DisplayRefused(Exception):
    pass


# Runs a reading script (its body stands for READING) and says whether its reading, other than null, is the same
# before and after two frames. The page's frames run its media queries, their re-renders and its resize observers; a
# busy page answers the driver between frames, so two reads alike within one frame say nothing.
STEADY = r"""
const now = JSON.stringify((function () { READING }).apply(this, arguments) ?? null);
const last = window.__steadyLast;
if (now !== 'null' && last && last.now === now) return (window.__steadyFrames || 0) >= last.ticket;
const ticket = (window.__steadyTickets = (window.__steadyTickets || 0) + 1);
window.__steadyLast = {now, ticket};
requestAnimationFrame(() => requestAnimationFrame(() => {
  window.__steadyFrames = Math.max(window.__steadyFrames || 0, ticket);
}));
return false;
"""

# The page at the window's width (null until then): the document's size and the boxes of its landmarks.
SIZED = r"""
if (innerWidth !== arguments[0]) return null;
const root = document.documentElement;
const boxes = [...document.querySelectorAll('main, header, nav, aside, [role=dialog]')].map((e) => {
  const r = e.getBoundingClientRect();
  return [r.left, r.top, r.width, r.height];
});
return [innerHeight, root.scrollWidth, root.scrollHeight, boxes];
"""


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Driver:
    def __init__(self, app, args=(), env=None, driver="WebKitWebDriver", timeout=WAIT, log=None, capabilities=None):
        self.app = os.path.abspath(app)
        # More W3C capabilities for the session, e.g. {"acceptInsecureCerts": True}.
        self.capabilities = dict(capabilities or {})
        self.args = list(args)
        self.env = env
        self.driver = driver
        self.timeout = timeout
        self.log = log
        self._own_log = None
        self.process = None
        self.base = None
        self.session = None

    # -- lifecycle -------------------------------------------------------

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            # A session that never started still has a driver (and maybe a browser) running.
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        if self.log is None:
            # The output is read for the display's refusal below.
            self._own_log = tempfile.NamedTemporaryFile(prefix="zadodad-webdriver-", suffix=".log")
            self.log = self._own_log
        for start in range(1, SESSION_STARTS + 1):
            try:
                self._start_session()
                return
            except _DisplayRefused:
                self._end_driver()
                if start == SESSION_STARTS:
                    raise WebDriverError("the application could not open the display in %d starts" % start) from None

    def _start_session(self):
        port = free_port()
        self.base = "http://127.0.0.1:%d" % port
        self.process = subprocess.Popen(
            [self.driver, "--port=%d" % port, "--host=local"],
            env=self.env,
            stdout=self.log,
            stderr=self.log,
        )
        self._wait_until_ready()
        capabilities = {
            "capabilities": {
                "alwaysMatch": {
                    "webkitgtk:browserOptions": {"binary": self.app, "args": ["--automation"] + self.args},
                    **self.capabilities,
                }
            }
        }
        mark = os.path.getsize(self.log.name)
        reply = {}

        def create():
            try:
                reply["value"] = self._request("POST", "/session", capabilities)
            except BaseException as failure:  # noqa: BLE001 - handed to the waiting thread
                reply["failure"] = failure

        creating = threading.Thread(target=create, daemon=True)
        creating.start()
        while creating.is_alive():
            if DISPLAY_REFUSED in self._output_since(mark):
                raise _DisplayRefused()
            creating.join(0.1)
        if "failure" in reply:
            if DISPLAY_REFUSED in self._output_since(mark):
                raise _DisplayRefused()
            raise reply["failure"]
        self.session = reply["value"]["sessionId"]

    def stop(self):
        try:
            if self.session is not None:
                # The driver ends the browser only when this answers: giving up early on a busy
                # machine would leave the application running after the test.
                self._request("DELETE", "/session/%s" % self.session, timeout=max(self.timeout, 30.0))
        except (WebDriverError, OSError):
            pass
        finally:
            self.session = None
            self._end_driver()
            if self._own_log is not None:
                self._own_log.close()
                self._own_log = self.log = None

    def _end_driver(self):
        if self.process is not None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.process = None

    # -- commands --------------------------------------------------------

    def url(self):
        return self._session("GET", "/url")

    def find(self, using, value, wait=None):
        """The first element matching, waiting up to `wait` seconds for it."""
        deadline = time.monotonic() + (self.timeout if wait is None else wait)
        while True:
            try:
                return self._session("POST", "/element", {"using": using, "value": value})[ELEMENT_KEY]
            except WebDriverError as error:
                if "no such element" not in str(error) or time.monotonic() >= deadline:
                    raise
            time.sleep(0.1)

    def click(self, element):
        return self._session("POST", "/element/%s/click" % element, {})

    def text(self, element):
        return self._session("GET", "/element/%s/text" % element)

    def attribute(self, element, name):
        return self._session("GET", "/element/%s/attribute/%s" % (element, name))

    def send_keys(self, element, text):
        return self._session("POST", "/element/%s/value" % element, {"text": text})

    def keys(self, *keys):
        """Presses each key in turn where the focus is, as the keyboard would; a tuple is a chord
        (e.g. (CONTROL, END)), held in its order and released in reverse."""
        steps = []
        for key in keys:
            chord = key if isinstance(key, tuple) else (key,)
            steps += [{"type": "keyDown", "value": k} for k in chord]
            steps += [{"type": "keyUp", "value": k} for k in reversed(chord)]
        self._session("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": steps}]})
        self._session("DELETE", "/actions")

    def hover(self, element):
        """Moves the pointer to the element's centre (what a person does before a control shown on hover)."""
        move = {"type": "pointerMove", "duration": 0, "origin": {ELEMENT_KEY: element}, "x": 0, "y": 0}
        self._session("POST", "/actions", {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [move]}]})

    def click_at(self, x, y):
        """Presses and releases the pointer at a point of the window (CSS pixels from its top left), as a
        person's click there: whatever the page shows at that point gets it."""
        steps = [{"type": "pointerMove", "duration": 0, "origin": "viewport", "x": x, "y": y},
                 {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
        self._session("POST", "/actions", {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": steps}]})
        self._session("DELETE", "/actions")

    def pointer_at(self, x, y):
        """Moves the pointer to a point of the window (where it rests on nothing that reacts to it)."""
        move = {"type": "pointerMove", "duration": 0, "origin": "viewport", "x": x, "y": y}
        self._session("POST", "/actions", {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [move]}]})

    def window_size(self):
        rect = self._session("GET", "/window/rect")
        return rect["width"], rect["height"]

    def window_rect(self):
        """The window's place on the screen and its size: {x, y, width, height}."""
        return self._session("GET", "/window/rect")

    def set_window_size(self, width, height):
        """Resizes the window, and returns once the page has its new width and its layout stands still: the
        interface switches some layouts in a render after the window's size changes, and a reading taken between
        the two would see the old layout at the new width."""
        rect = self._session("POST", "/window/rect", {"width": width, "height": height})
        self.wait_steady(SIZED, [width])
        return rect

    def screenshot(self, path):
        """Writes the window's snapshot (PNG) to `path`."""
        with open(path, "wb") as f:
            f.write(base64.b64decode(self._session("GET", "/screenshot")))

    def execute(self, script, args=()):
        return self._session("POST", "/execute/sync", {"script": script, "args": list(args)})

    def wait_for(self, script, args=(), wait=None):
        """Runs the script until it returns a truthy value; returns that value."""
        deadline = time.monotonic() + (self.timeout if wait is None else wait)
        while True:
            try:
                value = self.execute(script, args)
            except WebDriverError as failure:
                # The page went away under the script (a reload or navigation): not yet, ask the next page.
                if "unload event" not in str(failure):
                    raise
                value = None
            if value:
                return value
            if time.monotonic() >= deadline:
                raise WebDriverError("timed out waiting for: %s" % script)
            time.sleep(0.1)

    def wait_steady(self, reading, args=(), wait=None):
        """Runs the script `reading` (returning something JSON can hold, null while there is nothing to read) until
        it reads the same before and after two frames of the page."""
        self.wait_for(STEADY.replace("READING", reading), args, wait)

    def output(self):
        """What the driver and the application have written so far."""
        return self._output_since(0)

    def _output_since(self, offset):
        with open(self.log.name, "rb") as f:
            f.seek(offset)
            return f.read().decode("utf-8", "replace")

    def wait_for_output(self, text, wait=None):
        """Waits until a line of the output holds `text`; returns that line."""
        deadline = time.monotonic() + (self.timeout if wait is None else wait)
        while True:
            for line in self.output().splitlines():
                if text in line:
                    return line
            if time.monotonic() >= deadline:
                raise WebDriverError("timed out waiting for output: %s" % text)
            time.sleep(0.1)

    # -- transport -------------------------------------------------------

    def _session(self, method, path, body=None):
        if self.session is None:
            raise WebDriverError("no session")
        return self._request(method, "/session/%s%s" % (self.session, path), body)

    def _request(self, method, path, body=None, timeout=None):
        data = None if body is None else json.dumps(body).encode("utf-8")
        request = urllib.request.Request(self.base + path, data=data, method=method)
        request.add_header("Content-Type", "application/json; charset=utf-8")
        try:
            with urllib.request.urlopen(request, timeout=timeout or self.timeout) as response:
                payload = json.loads(response.read().decode("utf-8") or "null")
        except urllib.error.HTTPError as failure:
            text = failure.read().decode("utf-8", "replace")
            try:
                value = json.loads(text)["value"]
                raise WebDriverError("%s: %s" % (value.get("error"), value.get("message"))) from None
            except (ValueError, KeyError, AttributeError):
                raise WebDriverError("HTTP %d: %s" % (failure.code, text)) from None
        return payload.get("value") if isinstance(payload, dict) else payload

    def _wait_until_ready(self):
        deadline = time.monotonic() + self.timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise WebDriverError("%s ended with status %s" % (self.driver, self.process.returncode))
            try:
                status = self._request("GET", "/status", timeout=2)
                if isinstance(status, dict) and status.get("ready", True):
                    return
            except (OSError, WebDriverError):
                pass
            time.sleep(0.1)
        raise WebDriverError("%s did not start" % self.driver)
