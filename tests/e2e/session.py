"""The environment an application under test runs in: its own home, data,
configuration, cache and runtime folders, so a test never touches the
user's profile or meets another running copy of the application."""

import os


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
