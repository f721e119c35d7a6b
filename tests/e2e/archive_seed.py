"""Posts written straight into a test's archive with the worker's own database
code, so a test starts on an archive it knows without importing one: two
accounts, and either a test's own few posts or many alike ones that run the
results past a window's height several times over."""

import json
import os
import subprocess

THREADS = "7f9d2c4e-1a3b-4c5d-8e6f-0a1b2c3d4e01"
INSTAGRAM = "7f9d2c4e-1a3b-4c5d-8e6f-0a1b2c3d4e02"
ACCOUNTS = [[THREADS, "threads", "e2e_threads"], [INSTAGRAM, "instagram", "e2e_insta"]]


def post_id(n):
    # Posts past the 99th (a seed of several pages) end in four digits, apart from the first 99's ids.
    return "3b0c6a2e-5d4f-4e8a-9b1c-2d3e4f5a6b%02d" % n if n < 100 else "3b0c6a2e-5d4f-4e8a-9b1c-2d3e4f5a%04d" % n


SEED = r"""
const [database, accounts, posts] = JSON.parse(process.argv[1]);
const { openArchive } = require("./src/db/open");
const db = openArchive(database);
const now = "2025-04-01T00:00:00.000Z";
const account = db.prepare(`INSERT INTO accounts (id, platform, provider_account_id, username, connected_at,
  permissions, status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, '["threads_basic"]', 'connected', ?, ?)`);
const post = db.prepare(`INSERT INTO posts (id, account_id, platform, provider_post_id, kind, media_type, text,
  permalink, published_at, first_seen_at, last_seen_at, created_at, updated_at)
  VALUES (?, ?, ?, ?, 'post', 'TEXT_POST', ?, ?, ?, ?, ?, ?, ?)`);
db.transaction(() => {
  for (const [id, platform, username] of accounts) account.run(id, platform, id.slice(-4), username, now, now, now);
  for (const [id, accountId, platform, providerId, text, permalink, publishedAt] of posts)
    post.run(id, accountId, platform, providerId, text, permalink, publishedAt, now, now, now, now);
})();
db.pragma("wal_checkpoint(TRUNCATE)");
db.close();
"""


def run_in_worker(source, script, values):
    """Runs the node `script` in the worker's folder of the source tree `source`, so that it reaches the worker's
    own modules, with `values` as its argument in JSON."""
    subprocess.run(["node", "-e", script, json.dumps(values)], cwd=os.path.join(source, "worker"), check=True)


def write_archive(database, source, posts):
    """The two accounts and `posts` ([id, account, platform, provider id, text, permalink, published at] each)
    written into the archive `database`, by the worker of the source tree `source`."""
    run_in_worker(source, SEED, [database, ACCOUNTS, posts])


COUNT = 60


def order_of(count):
    """The ids of `count` posts written by write_many_posts, newest first, as the archive lists them: post n is
    published n hours into March 2025."""
    return [post_id(n) for n in range(count, 0, -1)]


ORDER = order_of(COUNT)


def write_many_posts(data, source, long_captions, count=COUNT):
    """`count` posts (COUNT by default; up to 400, more than one page of the results), every third one Instagram's,
    in the archive of the data folder `data`. With `long_captions`, every seventh caption is long: its card is
    taller than the others."""
    posts = []
    for n in range(1, count + 1):
        account, platform = (INSTAGRAM, "instagram") if n % 3 == 0 else (THREADS, "threads")
        text = "post %d" % n
        if long_captions and n % 7 == 0:
            text += " with a caption long enough to wrap onto a second line" * 3
        posts.append([post_id(n), account, platform, "1900%02d" % n, text,
                      "https://www.threads.net/@e2e_threads/post/K%02d" % n,
                      "2025-03-%02dT%02d:00:00.000Z" % (1 + n // 24, n % 24)])
    write_archive(os.path.join(data, "vaultnest.sqlite3"), source, posts)


FOLDERS_SEED = r"""
const [database, folders] = JSON.parse(process.argv[1]);
const { openArchive } = require("./src/db/open");
const { foldText } = require("./src/text");
const db = openArchive(database);
const now = "2025-04-01T00:00:00.000Z";
const folder = db.prepare(`INSERT INTO folders (id, parent_id, name, name_key, created_at, updated_at)
  VALUES (?, ?, ?, ?, ?, ?)`);
db.transaction(() => {
  for (const [id, parent, name] of folders) folder.run(id, parent, name, foldText(name), now, now);
})();
db.pragma("wal_checkpoint(TRUNCATE)");
db.close();
"""


def write_folders(data, source, folders):
    """`folders` ([id, parent id or None, name] each, parents first) written into the archive of the data folder
    `data`, by the worker of the source tree `source`."""
    run_in_worker(source, FOLDERS_SEED, [os.path.join(data, "vaultnest.sqlite3"), folders])
