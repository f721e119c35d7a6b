"""The desktop entry names an icon that is installed: scripts/install-desktop-entry
on a build tree's binary, and scripts/install on a package made by
scripts/package, each in a throw-away home. The icon named by Icon= must be in
the user's hicolor theme at every size the build draws, as a PNG of that size.
No window is opened."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session import isolated_environment, run_main  # noqa: E402

APP = None
SOURCE = None
SIZES = (32, 128, 256)


def run(*args, **kwargs):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, **kwargs)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def desktop_entry(env):
    entry = {}
    with open(os.path.join(env["XDG_DATA_HOME"], "applications", "zadodad.desktop")) as f:
        for line in f:
            key, sep, value = line.rstrip("\n").partition("=")
            if sep:
                entry[key] = value
    return entry


class DesktopEntryIcon(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zadodad-entry-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def install_build_tree(self, env):
        run("bash", os.path.join(SOURCE, "scripts", "install-desktop-entry"), APP, env=env)

    def install_package(self, env):
        package = os.path.join(self.folder, "zadodad-1.3.0.tar.gz")
        run("bash", os.path.join(SOURCE, "scripts", "package"), "--build-dir", os.path.dirname(APP),
            "--version", "1.3.0", "--out", package)
        run("bash", os.path.join(SOURCE, "scripts", "install"), package, "--root", os.path.join(self.folder, "app"),
            "--bin-dir", os.path.join(self.folder, "bin"), env=env)

    def test_the_entry_names_an_icon_installed_at_every_size(self):
        for name, install in (("build tree", self.install_build_tree), ("package", self.install_package)):
            with self.subTest(name):
                env = isolated_environment(os.path.join(self.folder, name.replace(" ", "-")))
                install(env)
                icon = desktop_entry(env).get("Icon")
                self.assertTrue(icon, "the desktop entry names no icon")
                # A theme name, not a path: the desktop looks it up in the icon theme.
                self.assertNotIn("/", icon)
                for size in SIZES:
                    path = os.path.join(env["XDG_DATA_HOME"], "icons", "hicolor", "%dx%d" % (size, size), "apps",
                                        icon + ".png")
                    self.assertTrue(os.path.isfile(path), path)
                    self.assertEqual(png_size(path), (size, size), path)


if __name__ == "__main__":
    run_main(globals())
