"""An update, end to end: a throw-away install made by scripts/package and
scripts/install runs the real application; its page asks check_for_updates,
which finds 1.3.1 on a loopback HTTPS feed signed at test time with the
minisign tool; install_app_update then swaps `current`, and the new tree's
stub program records that it was started through `current`.

    python3 tests/e2e/update_test.py --app build/zadodad --source .
"""

import base64
import http.server
import json
import os
import platform
import shutil
import subprocess
import sys
import tarfile
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import WebDriverError  # noqa: E402
from session import isolated_environment, logged_driver, run_main, wait_until  # noqa: E402
from tls_host import TlsServer, make_tls  # noqa: E402

APP = None
SOURCE = None
SIGNED_AT = 1767225600


def run(*args, **kwargs):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, **kwargs)


class Signer:
    """A minisign key pair made for this run (never committed)."""

    def __init__(self, folder):
        self.folder = folder
        self.public, self.secret = os.path.join(folder, "update.pub"), os.path.join(folder, "update.key")
        run("minisign", "-G", "-W", "-p", self.public, "-s", self.secret)
        self.count = 0

    def key_text(self):
        with open(self.public, "rb") as f:
            return base64.b64encode(f.read()).decode()

    def sign(self, data, version):
        self.count += 1
        path = os.path.join(self.folder, "payload-%d" % self.count)
        with open(path, "wb") as f:
            f.write(data)
        comment = "timestamp:%d\tfile:update.tar.gz\tversion:%s" % (SIGNED_AT, version)
        run("minisign", "-S", "-s", self.secret, "-m", path, "-x", path + ".minisig", "-t", comment)
        with open(path + ".minisig", "rb") as f:
            return base64.b64encode(f.read()).decode()


def stub_release(folder, version):
    """A release tree whose program records how it was started."""
    tree = os.path.join(folder, "tree-" + version)
    os.makedirs(os.path.join(tree, "bin"))
    stub = os.path.join(tree, "bin", "zadodad")
    with open(stub, "w") as f:
        f.write('#!/bin/sh\necho "$0" > "$ZADODAD_STUB_RECORD"\n')
    os.chmod(stub, 0o755)
    out = os.path.join(folder, "zadodad-%s.tar.gz" % version)
    with tarfile.open(out, "w:gz", format=tarfile.USTAR_FORMAT) as tar:
        tar.add(tree, arcname=".")
    with open(out, "rb") as f:
        return f.read()


def signed_feed(signer, version, artefact, url):
    artefact_signature = signer.sign(artefact, version)
    descriptor = json.dumps({"product": "zadodad", "version": version, "sourceCommit": "ab" * 20},
                            separators=(",", ":")).encode()
    envelope = json.dumps({"schemaVersion": 1,
                           "releaseDescriptorBase64": base64.b64encode(descriptor).decode(),
                           "releaseSignature": signer.sign(descriptor, version),
                           "artifactSignature": artefact_signature}, separators=(",", ":")).encode()
    return {"version": version, "notes": "Faster search.", "pub_date": "2026-01-01T00:00:00Z",
            "platforms": {"linux-" + platform.machine(): {"url": url, "signature": artefact_signature}},
            "releaseEnvelope": base64.b64encode(envelope).decode(),
            "releaseEnvelopeSignature": signer.sign(envelope, version)}


class Feed(TlsServer):
    def __init__(self, cert, key):
        super().__init__(cert, key, FeedHandler)
        self.routes = {}
        self.hits = []


class FeedHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.server.hits.append(self.path)
        route = self.server.routes.get(self.path)
        if route is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body, kind = route
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def refusal(driver):
    """The install's refusal as the page received it; nothing while none came or the page is gone (the process
    became the new release)."""
    try:
        return driver.execute("return window.failed === undefined ? null : JSON.stringify(window.failed);")
    except (WebDriverError, OSError):
        return None


class UpdateThroughThePage(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zadodad-update-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def test_the_page_checks_installs_and_the_new_release_starts_through_current(self):
        folder = self.folder
        env = isolated_environment(os.path.join(folder, "session"))
        package = os.path.join(folder, "zadodad-1.3.0.tar.gz")
        run("bash", os.path.join(SOURCE, "scripts", "package"), "--build-dir", os.path.dirname(APP),
            "--version", "1.3.0", "--out", package)
        root = os.path.join(folder, "app")
        run("bash", os.path.join(SOURCE, "scripts", "install"), package, "--root", root,
            "--bin-dir", os.path.join(folder, "bin"), env=env)
        self.assertEqual(os.readlink(os.path.join(root, "current")), "versions/1.3.0")
        with open(os.path.join(env["XDG_DATA_HOME"], "applications", "zadodad.desktop")) as f:
            entry = f.read()
        self.assertIn("Exec=%s/current/bin/zadodad %%u" % os.path.realpath(root), entry)
        self.assertIn("\nIcon=zadodad\n", entry)
        self.assertTrue(os.path.isfile(os.path.join(env["XDG_DATA_HOME"], "icons", "hicolor", "128x128", "apps",
                                                    "zadodad.png")))

        ca, cert, key = make_tls(folder)
        signer = Signer(folder)
        feed = Feed(cert, key)
        threading.Thread(target=feed.serve_forever, daemon=True).start()
        self.addCleanup(feed.server_close)
        self.addCleanup(feed.shutdown)
        artefact = stub_release(folder, "1.3.1")
        artefact_path = "/quendal/artifacts/1.3.1.tar.gz"
        document = signed_feed(signer, "1.3.1", artefact, feed.origin() + artefact_path)
        feed.routes["/quendal/updates/linux/%s/1.3.0" % platform.machine()] = (
            json.dumps(document).encode(), "application/json")
        feed.routes[artefact_path] = (artefact, "application/octet-stream")

        record = os.path.join(folder, "record.txt")
        env.update({
            "ZADODAD_TEST_UPDATE_BASE": feed.origin(),
            "ZADODAD_TEST_UPDATE_KEY": signer.key_text(),
            "ZADODAD_TEST_UPDATE_CA": ca,
            "ZADODAD_STUB_RECORD": record,
        })
        program = os.path.join(root, "current", "bin", "zadodad")
        with logged_driver(folder, app=program, env=env) as driver:
            bridge = "window.__ZADODAD_BRIDGE__"
            # Accepted once the page shows the agreement, so the page stays there. Accepted before the page asks, it
            # goes on to the workspace and reads the archive, and an install that meets one of those reads under way
            # is refused as busy: on a slow machine the page's first reads can last into the install.
            driver.wait_for("return document.querySelector('[data-slot=\"agreement-gate\"] h1') !== null;")
            driver.execute(
                "return %s.invoke('get_agreement_state', {locale: 'en'}).then((s) =>"
                " %s.invoke('accept_agreement', {locale: 'en', version: s.document.version,"
                " documentHash: s.documentHash}));" % (bridge, bridge))
            offer = driver.execute("return %s.invoke('check_for_updates');" % bridge)
            self.assertEqual(offer, {"version": "1.3.1", "notes": "Faster search.",
                                     "publishedAt": "2026-01-01T00:00:00Z"})
            # The reply never comes: the process becomes the new release.
            driver.execute(
                "%s.invoke('install_app_update', {expectedVersion: '1.3.1'}).catch((e) => { window.failed = e; });"
                " return null;" % bridge)
            ended = wait_until(lambda: os.path.exists(record) or refusal(driver), what="the new release's start")
            self.assertIs(ended, True, "the install was refused: %s" % ended)
        self.assertTrue(os.path.exists(record), "the new release never started")
        with open(record) as f:
            self.assertEqual(f.read().strip(), program)
        self.assertEqual(os.readlink(os.path.join(root, "current")), "versions/1.3.1")
        self.assertEqual(sorted(os.listdir(root)), ["current", "versions"])
        self.assertEqual(sorted(os.listdir(os.path.join(root, "versions"))), ["1.3.0", "1.3.1"])
        self.assertIn(artefact_path, feed.hits)


if __name__ == "__main__":
    run_main(globals())
