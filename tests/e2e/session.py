"""The environment an application under test runs in: its own home, data,
configuration, cache and runtime folders, so a test never touches the
user's profile or meets another running copy of the application."""

import argparse
import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest


def run_main(namespace, *names):
    """Runs the cases of a test file whose globals are `namespace`: each of `names` (by default "app" and "source")
    is a required option (--app, ...) whose value, made an absolute path, becomes the global of its name in capitals
    (APP, ...); the rest of the command line goes to unittest."""
    names = names or ("app", "source")
    parser = argparse.ArgumentParser()
    for name in names:
        parser.add_argument("--" + name, required=True)
    options, rest = parser.parse_known_args()
    for name in names:
        namespace[name.upper()] = os.path.abspath(getattr(options, name))
    unittest.main(argv=[sys.argv[0]] + rest)


# The application's identifier: its folders under the data and configuration homes are named after it.
IDENTIFIER = "com.dirozuvo.zadodad.app"

# The shown control of `scope` with that name, once a person can press it (a panel disables its buttons while it
# reads its list).
BUTTON_NAMED = r"""
const [scope, name] = arguments;
const clean = (text) => (text || '').replace(/\s+/g, ' ').trim();
return [...document.querySelectorAll(scope)].flatMap((s) => [...s.querySelectorAll('button, [role=combobox]')])
  .find((b) => b.getClientRects().length > 0 && clean(b.getAttribute('aria-label') || b.textContent) === name &&
    !b.disabled && b.getAttribute('aria-disabled') !== 'true') || null;
"""

# English and UTC, so the texts and dates a test reads are the same on every machine.
ENGLISH_UTC = {"LANGUAGE": "en", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TZ": "UTC"}

# Longer than any wait of the tests (webdriver.WAIT), so a release still starting is never sent back meanwhile.
READINESS_SECONDS = 120


def wait_until(condition, wait=None, what="a condition"):
    """Polls `condition` until it returns a truthy value, for up to `wait` seconds (the driver's WAIT); returns
    that value."""
    from webdriver import WAIT

    deadline = time.monotonic() + (WAIT if wait is None else wait)
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError("timed out waiting for %s" % what)
        time.sleep(0.05)


def isolated_environment(root, extra=None):
    env = dict(os.environ)
    folders = {
        "HOME": "home",
        "XDG_DATA_HOME": "data",
        "XDG_CONFIG_HOME": "config",
        "XDG_CACHE_HOME": "cache",
        "XDG_RUNTIME_DIR": "runtime",
    }
    for variable, name in folders.items():
        path = os.path.join(root, name)
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[variable] = path
    # The sanitizer build keeps GTK's and WebKit's allocations until exit.
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    # A release from a stand-in remote origin has this long (the test build's door) rather than the users'
    # eight seconds to report ready: on a busy machine it may take longer to start, and the window would go back
    # to the compiled-in page under the test. A test that needs the release ready waits for its report.
    env["ZADODAD_TEST_READINESS_SECONDS"] = str(READINESS_SECONDS)
    env.update(extra or {})
    return env


# The first shown, enabled element matching a selector whose accessible name
# (aria-label or text) is the given one.
FIND = r"""
const [selector, name] = arguments;
const clean = (text) => (text || '').replace(/\s+/g, ' ').trim();
for (const element of document.querySelectorAll(selector)) {
  const text = clean(element.getAttribute('aria-label') || element.textContent);
  if (text === name && element.getClientRects().length > 0 && !element.disabled) return element;
}
return null;
"""

# Chooses an option of a select (an element, or the first matching a selector) as a person's choice does: the
# value, then the change event. The option is named by its value or its text; null while there is no such one.
CHOOSE = r"""
const [target, wanted] = arguments;
const select = typeof target === 'string' ? document.querySelector(target) : target;
const option = select && [...select.options].find((o) => o.value === wanted || o.textContent.trim() === wanted);
if (!option) return null;
Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, option.value);
// Beside the history writes, when they are watched (WATCH_HISTORY): a failure then says what was chosen.
const note = (what) => window.__historyTrail && window.__historyTrail.push(Math.round(performance.now()) + ' ' + what);
note('choose ' + wanted);
select.dispatchEvent(new Event('change', {bubbles: true}));
note('chose: the select shows ' + select.value);
return true;
"""


# What the page showed: its address, its history entry's state and the start of its text.
PAGE_STATE = (
    "return JSON.stringify({href: location.href, state: history.state,"
    " trail: window.__historyTrail || null, toasts: window.__toastTrail || null,"
    " text: document.body ? document.body.innerText.slice(0, 3000) : null}, null, 1);"
)

# Records the page's history writes, history events and uncaught errors, so a failure
# that shows an older view state says how the page got there (shown by PAGE_STATE).
WATCH_HISTORY = r"""
if (window.__historyTrail) return true;
const trail = (window.__historyTrail = []);
const note = (what) => {
  trail.push(Math.round(performance.now()) + ' ' + what);
  if (trail.length > 120) trail.shift();
};
for (const name of ['pushState', 'replaceState']) {
  const original = history[name].bind(history);
  history[name] = (state, title, url) => {
    try {
      original(state, title, url);
      note(name + ' ' + location.search + location.hash);
    } catch (error) {
      note(name + ' threw ' + error);
      throw error;
    }
  };
}
addEventListener('popstate', () => note('popstate ' + location.search + location.hash));
addEventListener('hashchange', () => note('hashchange ' + location.hash));
addEventListener('error', (event) => note('error ' + event.message));
addEventListener('unhandledrejection', (event) => note('unhandled rejection ' + event.reason));
return true;
"""


# Records the text of every toast the page shows (they leave after a few seconds),
# so a failure after a refused request says what the page told the user.
WATCH_TOASTS = r"""
if (window.__toastTrail) return true;
const trail = (window.__toastTrail = []);
const seen = new WeakSet();
new MutationObserver(() => {
  for (const toast of document.querySelectorAll('[data-sonner-toast]')) {
    const text = toast.innerText.replace(/\s+/g, ' ').trim();
    if (seen.has(toast) || !text) continue;
    seen.add(toast);
    trail.push(Math.round(performance.now()) + ' ' + text);
  }
}).observe(document.body, { childList: true, subtree: true, characterData: true });
return true;
"""


# The widths of an element's text and of the same text with every character
# that needs a glyph made a private-use code point no font draws, both in the
# element's own font. Without a font for the text's script its characters are
# drawn as the same boxes, and both widths are equal.
WIDTHS_AGAINST_BOXES = r"""
const element = document.querySelector(arguments[0]);
const text = element.textContent.trim();
const style = getComputedStyle(element);
const measure = (content) => {
  const probe = document.createElement('span');
  for (const property of ['fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'letterSpacing']) {
    probe.style[property] = style[property];
  }
  probe.style.whiteSpace = 'pre';
  probe.style.position = 'absolute';
  probe.textContent = content;
  element.parentElement.append(probe);
  const width = probe.getBoundingClientRect().width;
  probe.remove();
  return width;
};
return {text, width: measure(text), boxes: measure(text.replace(/\S/gu, '\uE000'))};
"""


# Where the focus is: its name, whether it is in the list (a grid cell, a card), whether it stands whole in the window
# with nothing over its centre, and the widest ring of its focus drawn in a colour one sees (a box shadow's spread, or
# an outline; a tag field draws its text box's ring around the whole field).
FOCUS_PLACE_BODY = r"""
const a = document.activeElement;
if (!a || a === document.body) return {name: null, shown: false, ring: 0};
const r = a.getBoundingClientRect();
const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
const ringsOf = (element) => {
  const style = getComputedStyle(element);
  const found = [...style.boxShadow.matchAll(/([a-z]+\([^)]*\))\s+0px 0px 0px ([\d.]+)px/g)]
    .filter((m) => !/(\/ 0|, 0)\)$/.test(m[1])).map((m) => parseFloat(m[2]));
  if (style.outlineStyle !== 'none') found.push(parseFloat(style.outlineWidth) || 0);
  return found;
};
const field = a.closest('[data-slot=tag-textfield]');
const rings = [...ringsOf(a), ...(field ? ringsOf(field) : [])];
return {name: (a.getAttribute('aria-label') || a.textContent || a.tagName).trim().slice(0, 60), id: a.id,
        inList: a.closest('[role=grid] [role=gridcell]') ? 'gridcell' : a.closest('[data-archive-card]') ? 'card' : null,
        shown: r.width > 0 && r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth,
        hit: !!hit && (a === hit || a.contains(hit)), ring: Math.max(0, ...rings), box: r.toJSON()};
"""
FOCUS_PLACE = "return (function () {%s})();" % FOCUS_PLACE_BODY


# The archive section drawn, with its toolbar.
ARCHIVE_DRAWN = ("return document.querySelector('[data-section-content]') &&"
                 " document.querySelector('[data-archive-save-view]') ? true : null;")


def resize_steady(driver, width, height, layout, args=None, wait=None):
    """The window at that size, once `layout` (a script reading the layout, null until the page has the new size;
    given `args`, by default the width) reads the same for a few frames."""
    driver.set_window_size(width, height)
    driver.wait_steady(layout, [width] if args is None else args, wait=wait)


@contextlib.contextmanager
def logged_driver(home, **options):
    """A WebDriver session on the application whose output (the driver's and the
    application's own) goes to a file in the test's home, shown if the block
    fails, so a run that hangs or aborts says why."""
    from webdriver import Driver

    path = os.path.join(home, "driver-%d.log" % time.monotonic_ns())
    with open(path, "wb") as log:
        try:
            with Driver(log=log, **options) as driver:
                try:
                    yield driver
                except BaseException:
                    try:
                        page = driver.execute(PAGE_STATE)
                    except Exception as failure:  # noqa: BLE001 - the page may be gone
                        page = "(unreadable: %s)" % failure
                    sys.stderr.write("--- the page when the test failed ---\n%s\n" % page)
                    raise
        except BaseException:
            log.flush()
            with open(path, "rb") as f:
                tail = f.read()[-12000:].decode("utf-8", "replace")
            sys.stderr.write("--- the driver's and the application's output ---\n%s\n---\n" % tail)
            raise


def agreed_and_toured(env, source, identifier=IDENTIFIER):
    """The English agreement accepted and the first-use tour dismissed, as on an earlier start."""
    import hashlib
    import json

    config = os.path.join(env["XDG_CONFIG_HOME"], identifier)
    os.makedirs(config, mode=0o700, exist_ok=True)
    with open(os.path.join(source, "src", "agreement", "documents", "en.json"), "rb") as f:
        document = f.read()
    receipt = {"version": json.loads(document)["version"], "locale": "en",
               "documentHash": hashlib.sha256(document).hexdigest(), "acceptedAt": "2026-01-01T00:00:00.000Z"}
    with open(os.path.join(config, "agreement.json"), "w", encoding="utf-8") as f:
        json.dump({"schemaVersion": 1, "receipts": [receipt]}, f)
    with open(os.path.join(config, "onboarding.json"), "w", encoding="utf-8") as f:
        json.dump({"schemaVersion": 1, "tourVersion": 1, "status": "dismissed",
                   "updatedAt": "2026-01-01T00:00:00.000Z"}, f)


def agreed_home(test, name, source, identifier=IDENTIFIER):
    """A throw-away home for `test` (removed at its clean-up), in English and UTC, with the application's data
    folder made, the agreement accepted and the tour dismissed: (home, environment, data folder)."""
    home = tempfile.mkdtemp(prefix="zadodad-e2e-%s-" % name)
    test.addCleanup(shutil.rmtree, home, True)
    env = isolated_environment(home, ENGLISH_UTC)
    data = os.path.join(env["XDG_DATA_HOME"], identifier)
    os.makedirs(data, mode=0o700)
    agreed_and_toured(env, source, identifier)
    return home, env, data


def install_desktop_entries(env, app, source, browser_script):
    """The application's own desktop entry, as the install step writes it, for
    "zadodad:" links, and a stand-in browser for https, in the run's own folders."""
    subprocess.run(["bash", os.path.join(source, "scripts", "install-desktop-entry"), app], env=env, check=True)
    applications = os.path.join(env["XDG_DATA_HOME"], "applications")
    with open(os.path.join(applications, "zadodad-test-browser.desktop"), "w", encoding="utf-8") as entry:
        entry.write(
            "[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\n"
            "Exec=%s %s %%u\nMimeType=x-scheme-handler/https;\n" % (sys.executable, browser_script)
        )
    with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w", encoding="utf-8") as defaults:
        defaults.write(
            "[Default Applications]\nx-scheme-handler/https=zadodad-test-browser.desktop\n"
            "x-scheme-handler/zadodad=zadodad.desktop\n"
        )


def helper_process(test, command):
    """Starts a stand-in program (a broker, a service) that ends when its standard input closes,
    and has the test close it at clean-up, killing it if it lingers."""
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def stop():
        process.stdin.close()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

    test.addCleanup(stop)
    return process


def processes_of(home):
    """The processes whose environment names this test's home (the application, its web
    processes and its worker)."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if home.encode() in f.read():
                    found.append(pid)
        except OSError:
            pass
    return found


def wait_until_gone(home, timeout=90.0):
    # A second start while the first application still holds its single-instance lock would
    # hand its arguments to that one and leave the new session without a browser.
    deadline = time.monotonic() + timeout
    while processes_of(home) and time.monotonic() < deadline:
        time.sleep(0.1)
    left = processes_of(home)
    if left:
        # Say which ones outlived their session, then end them so the next start is a real one.
        for pid in left:
            sys.stderr.write("still running after %.0f s: %s %s\n" % (timeout, pid, command_of(pid)))
            try:
                os.kill(int(pid), signal.SIGKILL)
            except OSError:
                pass
        end = time.monotonic() + 10.0
        while processes_of(home) and time.monotonic() < end:
            time.sleep(0.1)


def command_of(pid):
    try:
        with open("/proc/%s/cmdline" % pid, "rb") as f:
            return f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
    except OSError:
        return "?"


def workers(home):
    """The archive workers of the application run in `home` that are running: node on the worker's main script."""
    return {pid for pid in processes_of(home) if "/sidecar/main.cjs" in command_of(pid)}


def new_workers(home, started, wait=None, what="a new worker"):
    """Waits for running workers of `home` that are not among `started`; returns them."""
    return wait_until(lambda: workers(home) - started, wait, what)


def uptime_of(pid):
    """When a process started, in seconds since the machine did (None once it is gone)."""
    try:
        with open("/proc/%s/stat" % pid) as f:
            # The command's name, in parentheses, may hold spaces: the fields after it count from its end.
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[19]) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return None


def machine_uptime():
    with open("/proc/uptime") as f:
        return float(f.read().split()[0])


def described(pids, since):
    """Each process with its command and when it started, counted from `since` (a machine uptime)."""
    out = []
    for pid in sorted(pids):
        started = uptime_of(pid)
        at = "?" if started is None else "%+.2f s" % (started - since)
        out.append("%s (started %s, %s)" % (pid, at, command_of(pid)))
    return "; ".join(out)


def kill(pids, sig=signal.SIGKILL):
    for pid in pids:
        os.kill(int(pid), sig)


# Notes in window.__readAgain (or the window's property the fourth argument names), from now on, whether the first
# element matching a selector shows a text (only as drawn when the third argument says so): the lists have started
# to read again.
WATCH_READING = r"""
const [selector, text, drawn, flag = '__readAgain'] = arguments;
window[flag] = false;
new MutationObserver(() => {
  const element = document.querySelector(selector);
  if (element && (drawn ? element.innerText : element.textContent).includes(text)) window[flag] = true;
}).observe(document.body, {childList: true, subtree: true, characterData: true});
return true;
"""


def end_worker_twice(driver, home, reading, answered, gone, wait, started=frozenset(), one=True, alone=True,
                     stop=None):
    """Ends the archive worker of the application run in `home`: the lists read everything again, which starts
    one worker, and show that they do (`reading`: a selector, the text its element shows then, and whether only
    drawn text counts). Once `answered` (a callable that waits) has their answer, that worker ends too, with
    nothing done in the window since, and each of `gone` (pairs of a condition polled until it holds and what it
    waits for) says the lists show it.

    `one`: exactly one worker runs at first (else at least one). `alone`: no worker starts by itself while the
    lists show the end, nor runs once they have. `stop`, called with the first workers, acts before they end.
    Returns `started` with the workers ended."""
    ending = workers(home)
    if one and len(ending) != 1:
        raise AssertionError("not one worker running: %s" % sorted(ending))
    if not ending:
        raise AssertionError("no worker is running")
    driver.execute(WATCH_READING, list(reading))
    if stop:
        stop(ending)
    kill(ending)
    started = set(started) | ending
    second = new_workers(home, started, wait, "a worker started again")
    started |= second
    driver.wait_for("return window.__readAgain ? true : null;", wait=wait)
    answered()
    ended_at = machine_uptime()
    kill(second)

    def unbidden(running):
        return AssertionError("the lists started another worker by themselves: %s (times from the second's end)"
                              % described(running, ended_at))

    for condition, what in gone:
        deadline = time.monotonic() + wait
        while not condition():
            if alone and workers(home) - started:
                raise unbidden(workers(home) - started)
            if time.monotonic() >= deadline:
                raise AssertionError("timed out waiting for %s" % what)
            time.sleep(0.1)
    if alone and workers(home):
        raise unbidden(workers(home))
    return started
