"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const Database = require("better-sqlite3");
const { openArchive } = require("../src/db/open");
const { createWalCheckpoints } = require("../src/db/wal-checkpoints");
const { tempDir } = require("./helpers/archive");
const { hasProcLocks, archiveLocks, locksLost, startOutsideConnection } = require("./helpers/outside");
const { archiveWith } = require("./helpers/transfer");

const SCRIPT = path.join(__dirname, "..", "src", "database-worker.js");

function archive(t) {
  const dir = tempDir(t);
  const db = openArchive(path.join(dir, "archive.sqlite3"));
  db.exec("CREATE TABLE filler (n INTEGER PRIMARY KEY, text TEXT NOT NULL)");
  t.after(() => db.close());
  return { db, dir };
}

const automatic = (db) => db.pragma("wal_autocheckpoint", { simple: true });
const sizeLimit = (db) => db.pragma("journal_size_limit", { simple: true });

// Rows committed in several transactions, each large enough to pass SQLite's
// own checkpoint size, reported to the checkpoints after each commit.
function write(db, checkpoints, from, commits = 4) {
  const insert = db.prepare("INSERT INTO filler (n, text) VALUES (?, ?)");
  for (let c = 0; c < commits; c += 1) {
    db.transaction(() => {
      for (let i = 0; i < 600; i += 1) insert.run(from + c * 600 + i, "x".repeat(3000));
    })();
    checkpoints.committed();
  }
  return from + commits * 600;
}

// What the database file holds without its WAL: what the checkpoints copied
// back. Copied by a process of its own: closing a descriptor on the file here
// would drop the locks SQLite holds on it in this one.
function rowsInFileAlone(db, dir) {
  const copy = path.join(dir, "file-alone.sqlite3");
  execFileSync("cp", [db.name, copy]);
  const alone = new Database(copy, { readonly: true });
  try {
    return alone.prepare("SELECT count(*) FROM filler").pluck().get();
  } finally {
    alone.close();
  }
}

test("while an apply writes, a thread of its own checkpoints, and the connection's own checkpoints come back after", async (t) => {
  const { db, dir } = archive(t);
  const logs = [];
  const checkpoints = createWalCheckpoints(db, { script: SCRIPT, log: (line) => logs.push(line) });
  assert.equal(automatic(db), 1000);

  // Two overlapping users: the thread stays until the last is done.
  await checkpoints.acquire();
  await checkpoints.acquire();
  assert.equal(checkpoints.active, true);
  assert.equal(automatic(db), 0, "the connection leaves checkpoints to the thread");
  assert.equal(sizeLimit(db), 0, "a WAL written from its start again is cut to what it holds");
  let n = write(db, checkpoints, 0);
  await checkpoints.release();
  assert.equal(automatic(db), 0);
  n = write(db, checkpoints, n);
  await checkpoints.release();

  assert.equal(checkpoints.active, false);
  assert.equal(automatic(db), 1000);
  assert.equal(sizeLimit(db), 64 * 1024 * 1024);
  assert.equal(rowsInFileAlone(db, dir), n, "every commit was checkpointed into the file by the end");
  assert.deepEqual(logs, []);

  // And again later, with a new thread.
  await checkpoints.acquire();
  n = write(db, checkpoints, n, 1);
  await checkpoints.release();
  assert.equal(rowsInFileAlone(db, dir), n);
  assert.equal(db.pragma("integrity_check", { simple: true }), "ok");
});

test("without a thread the connection keeps its own checkpoints", async (t) => {
  const dir = tempDir(t);
  const broken = path.join(dir, "broken.js");
  fs.writeFileSync(broken, "throw new Error('no');\n");
  for (const script of [null, broken]) {
    const { db } = archive(t);
    const logs = [];
    const checkpoints = createWalCheckpoints(db, { script, log: (line) => logs.push(line) });
    await checkpoints.acquire();
    const n = write(db, checkpoints, 0);
    await checkpoints.release();
    assert.equal(automatic(db), 1000, String(script));
    assert.equal(checkpoints.active, false);
    assert.equal(db.prepare("SELECT count(*) FROM filler").pluck().get(), n);
    assert.equal(logs.length > 0, script !== null, "a failed thread is logged");
  }
});

test("a writer that waits at the bound keeps the WAL file near it, however much it writes", async (t) => {
  const { db, dir } = archive(t);
  const walBytes = 1024 * 1024;
  const checkpoints = createWalCheckpoints(db, { script: SCRIPT, walBytes, boundEveryMs: 0 });
  const insert = db.prepare("INSERT INTO filler (n, text) VALUES (?, ?)");
  await checkpoints.acquire();
  let largest = 0;
  // 30 commits of about 300 KB each: nine times the bound.
  for (let c = 0; c < 30; c += 1) {
    db.transaction(() => {
      for (let i = 0; i < 100; i += 1) insert.run(c * 100 + i, "x".repeat(3000));
    })();
    checkpoints.committed();
    await checkpoints.bounded();
    largest = Math.max(largest, fs.statSync(`${db.name}-wal`).size);
  }
  await checkpoints.release();
  assert.ok(largest < 2 * walBytes, `the WAL file reached ${largest} bytes`);
  assert.equal(rowsInFileAlone(db, dir), 3000);
  assert.equal(db.pragma("integrity_check", { simple: true }), "ok");
});

test("a read another program keeps open holds the WAL: the writer waits once each time and goes on, and the file is cut back once the read ends", async (t) => {
  const { db } = archive(t);
  const walBytes = 256 * 1024;
  const walSize = () => fs.statSync(`${db.name}-wal`).size;
  const checkpoints = createWalCheckpoints(db, { script: SCRIPT, walBytes, boundEveryMs: 0 });
  const insert = db.prepare("INSERT INTO filler (n, text) VALUES (?, ?)");
  let n = 0;
  const commit = async () => {
    db.transaction(() => {
      for (let i = 0; i < 100; i += 1) insert.run((n += 1), "x".repeat(3000));
    })();
    checkpoints.committed();
    await checkpoints.bounded();
  };
  await checkpoints.acquire();
  await commit();
  const reader = await startOutsideConnection(t, db.name, "hold");
  // About 300 KB a commit, each past the bound: every wait ends, none starts the WAL over.
  for (let c = 0; c < 10; c += 1) await commit();
  assert.ok(walSize() > 10 * walBytes, `the WAL file holds ${walSize()} bytes`);
  await reader.stop();
  await commit();
  await commit();
  assert.ok(walSize() < 2 * walBytes, `the WAL file still holds ${walSize()} bytes`);
  await checkpoints.release();
  assert.equal(db.prepare("SELECT count(*) FROM filler").pluck().get(), n);
});

// A CSV apply of one row a commit with a 1 MiB bound, on a clock that moves a
// quarter of a second each commit: the writer may wait at the bound every
// fourth commit. Each wait ends in a checkpoint that copied every commit, so
// the next commit writes the WAL from its start and the file is cut back.
test("a CSV apply far larger than the bound keeps the WAL file within it and a second's commits", async (t) => {
  const walBytes = 1024 * 1024;
  const everyMs = 1000;
  const perCommitMs = everyMs / 4;
  let clock = 0;
  const sizes = [];
  const walFile = () => `${env.db.name}-wal`;
  const env = archiveWith(
    t,
    {
      paceMs: 0,
      hooks: {
        step: (name) => {
          if (name !== "rows") return;
          sizes.push(fs.statSync(walFile()).size);
          clock += perCommitMs;
        },
      },
    },
    "archive.sqlite3",
    { walCheckpointScript: SCRIPT, walCheckpointOptions: { walBytes, boundEveryMs: everyMs, now: () => clock } },
  );
  const rows = 200;
  const lines = ["platform,account_id,post_id,published_at,text"];
  for (let i = 0; i < rows; i += 1) {
    lines.push(`threads,9001,bound-${i},2024-02-01T00:00:00Z,${`word${i} `.repeat(100)}`);
  }
  const file = path.join(env.dir, "posts.csv");
  fs.writeFileSync(file, `${lines.join("\r\n")}\r\n`);
  const preview = await env.call("csv.preview_import", { sourcePath: file });
  const applied = await env.call("csv.apply_import", { importId: preview.importId });
  assert.equal(applied.inserted, rows);

  // What each commit put into the file: its growth, or all of it where the file was cut back.
  const added = sizes.map((size, i) => (i > 0 && size >= sizes[i - 1] ? size - sizes[i - 1] : size - 32));
  const written = added.reduce((sum, bytes) => sum + bytes, 0);
  assert.ok(written > 8 * walBytes, `the apply wrote ${written} bytes into the WAL`);
  // The file is cut back at the commit after each wait, and the writer
  // waits at the first commit it may once the file is past the bound: it
  // holds at most the bound and the commits since the one that may wait
  // before this one.
  const window = everyMs / perCommitMs + 1;
  sizes.forEach((size, i) => {
    const recent = added.slice(Math.max(0, i - window + 1), i + 1).reduce((sum, bytes) => sum + bytes, 0);
    assert.ok(size <= walBytes + recent, `after commit ${i + 1} the WAL file held ${size} bytes`);
  });
  assert.equal(env.db.pragma("integrity_check", { simple: true }), "ok");
});

// The same steps from an empty WAL and from a WAL file that earlier commits
// left large, every frame of it copied: the commits of the apply are written
// over its start, and what they put there still counts.
for (const [start, prepare] of [
  ["an empty WAL", (db) => db.pragma("wal_checkpoint(TRUNCATE)")],
  [
    "a WAL file left large",
    (db) => {
      db.pragma("wal_autocheckpoint = 0");
      write(db, { committed: () => {} }, 1_000_000, 1);
      db.pragma("wal_checkpoint(PASSIVE)");
      db.pragma("wal_autocheckpoint = 1000");
      assert.ok(fs.statSync(`${db.name}-wal`).size > 1.5 * 1024 * 1024);
    },
  ],
]) {
  test(`the thread checkpoints once the WAL holds enough that no checkpoint has copied, not after every commit (${start})`, async (t) => {
    const { db, dir } = archive(t);
    const checkpoints = createWalCheckpoints(db, { script: SCRIPT, checkpointBytes: 1024 * 1024 });
    const insert = db.prepare("INSERT INTO filler (n, text) VALUES (?, ?)");
    prepare(db);
    const before = rowsInFileAlone(db, dir);
    await checkpoints.acquire();
    let n = 0;
    const commit = async (rows) => {
      db.transaction(() => {
        for (let i = 0; i < rows; i += 1) insert.run((n += 1), "x".repeat(3000));
      })();
      checkpoints.committed();
      // The checkpoint in flight ends before the file is read, so the file shows what was copied.
      await checkpoints.settled();
    };
    const steps = [];
    const copied = () => rowsInFileAlone(db, dir) - before;
    // Ten commits of about 30 KB, then one that brings the WAL past 1 MiB, then ten small ones again.
    for (let c = 0; c < 10; c += 1) await commit(10);
    steps.push(copied());
    await commit(400);
    steps.push(copied());
    for (let c = 0; c < 10; c += 1) await commit(10);
    steps.push(copied());
    await checkpoints.release();
    steps.push(copied());
    assert.deepEqual(steps, [0, 500, 500, 600]);
  });
}

test(
  "the checkpoints open none of the archive's files: the process keeps the locks SQLite holds on them",
  { skip: !hasProcLocks && "no /proc/locks" },
  async (t) => {
    const { db } = archive(t);
    db.prepare("SELECT count(*) FROM filler").get();
    const held = archiveLocks(process.pid, db.name);
    assert.ok(held.database.length > 0 && held.shm.length > 0, JSON.stringify(held));
    const checkpoints = createWalCheckpoints(db, { script: SCRIPT });
    await checkpoints.acquire();
    write(db, checkpoints, 0);
    const none = { database: [], shm: [] };
    assert.deepEqual(locksLost(held, archiveLocks(process.pid, db.name)), none);
    await checkpoints.release();
    assert.deepEqual(locksLost(held, archiveLocks(process.pid, db.name)), none);
  },
);
