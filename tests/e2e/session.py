"""The environment an application under test runs in: its own home, data,
configuration, cache and runtime folders, so a test never touches the
user's profile or meets another running copy of the application."""

import os
import time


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
    env.update(extra or {})
    return env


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
