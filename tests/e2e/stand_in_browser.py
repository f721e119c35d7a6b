"""A stand-in for the user's browser in the connect test: the desktop hands it
the provider's authorization page; it plays a user who allows the access by
opening the callback link the provider's redirect would open, through the
desktop ("gio open"), which starts the application a second time with it.

    stand_in_browser.py URL

The authorization page and the callback link it opened are appended to the
file named by ZADODAD_E2E_BROWSER_LOG, one per line.
"""

import os
import subprocess
import sys
import urllib.parse

CODE = "e2e-authorization-code"


def main():
    page = sys.argv[1]
    query = urllib.parse.parse_qs(urllib.parse.urlsplit(page).query)
    link = "zadodad://oauth/callback?" + urllib.parse.urlencode({"state": query["state"][0], "code": CODE})
    with open(os.environ["ZADODAD_E2E_BROWSER_LOG"], "a", encoding="utf-8") as log:
        log.write(page + "\n" + link + "\n")
    subprocess.run(["gio", "open", link], check=True, timeout=60)


if __name__ == "__main__":
    main()
