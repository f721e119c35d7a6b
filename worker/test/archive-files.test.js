"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const Database = require("better-sqlite3");
const { startWorker } = require("./helpers/process");
const { tempDir, accountInput } = require("./helpers/archive");
const { hasProcLocks, archiveLocks, locksLost } = require("./helpers/outside");
const { openArchive } = require("../src/db/open");

function modeOf(target) {
  return (fs.statSync(target).mode & 0o777).toString(8);
}

// The archive's folder and every file of it, as the worker leaves them while it runs.
function modes(folder, file) {
  return Object.fromEntries(
    [
      ["folder", folder],
      ["database", file],
      ["wal", `${file}-wal`],
      ["shm", `${file}-shm`],
    ].map(([name, target]) => [name, modeOf(target)]),
  );
}

const PRIVATE = { folder: "700", database: "600", wal: "600", shm: "600" };

// Runs one worker over the archive until it has written to it, under umask 022
// (the usual one, which leaves new files readable by everybody).
async function runWorker(t, file) {
  const previous = process.umask(0o022);
  let worker;
  try {
    worker = startWorker({ database: file });
  } finally {
    process.umask(previous);
  }
  t.after(() => worker.kill());
  await worker.call("internal.account_register", { account: accountInput() });
  return worker;
}

test("a new archive is readable by its owner alone", async (t) => {
  const folder = path.join(tempDir(t), "data", "zadodad");
  const file = path.join(folder, "vaultnest.sqlite3");
  const worker = await runWorker(t, file);
  assert.deepEqual(modes(folder, file), PRIVATE);
  await worker.close();
  assert.equal(modeOf(folder), "700");
  assert.equal(modeOf(file), "600");
});

test("an archive left readable by others is tightened when the worker starts, never widened", async (t) => {
  const folder = path.join(tempDir(t), "zadodad");
  const file = path.join(folder, "vaultnest.sqlite3");
  fs.mkdirSync(folder, { mode: 0o755 });
  fs.chmodSync(folder, 0o751);
  // A database with its side files on disk, as a crashed run leaves them.
  const db = new Database(file);
  db.pragma("journal_mode = WAL");
  db.exec("CREATE TABLE leftover (x); INSERT INTO leftover VALUES (1);");
  const side = ["", "-wal", "-shm"].map((suffix) => `${file}${suffix}`);
  for (const target of side) fs.chmodSync(target, 0o644);
  fs.chmodSync(`${file}-wal`, 0o664);
  const worker = await runWorker(t, file);
  db.close();
  assert.deepEqual(modes(folder, file), PRIVATE);
  await worker.close();
});

test("only a folder of the application's own is made private; a shared or another user's folder stays as it is", async (t) => {
  const root = process.getuid() === 0;
  for (const { name, prepare, folderMode, needsRoot = false } of [
    // Made by the worker: private from the start.
    { name: "a folder the worker creates", prepare: () => {}, folderMode: "700" },
    // Like /tmp: everybody writes there, the sticky bit keeps them apart.
    {
      name: "a shared sticky folder",
      prepare: (folder) => {
        fs.mkdirSync(folder);
        fs.chmodSync(folder, 0o1777);
      },
      folderMode: "1777",
    },
    {
      name: "another user's folder",
      needsRoot: true,
      prepare: (folder) => {
        fs.mkdirSync(folder);
        fs.chmodSync(folder, 0o755);
        fs.chownSync(folder, 65534, 65534);
      },
      folderMode: "755",
    },
  ]) {
    await t.test(name, { skip: needsRoot && !root && "only root gives a folder away" }, async (t2) => {
      const folder = path.join(tempDir(t2), "shared");
      const file = path.join(folder, "vaultnest.sqlite3");
      prepare(folder);
      const worker = await runWorker(t2, file);
      const folderModeNow = () => (fs.statSync(folder).mode & 0o7777).toString(8);
      const { database, wal, shm } = modes(folder, file);
      assert.deepEqual({ folder: folderModeNow(), database, wal, shm }, { ...PRIVATE, folder: folderMode });
      await worker.close();
      assert.equal(folderModeNow(), folderMode);
      assert.equal(modeOf(file), "600");
    });
  }
});

test(
  "opening an archive that exists opens no descriptor of its own on it: a connection that has it open keeps its locks",
  { skip: !hasProcLocks && "no /proc/locks" },
  (t) => {
    const file = path.join(tempDir(t), "vaultnest.sqlite3");
    const first = openArchive(file);
    t.after(() => first.close());
    first.prepare("SELECT count(*) FROM posts").get();
    const held = archiveLocks(process.pid, file);
    assert.ok(held.database.length > 0 && held.shm.length > 0, JSON.stringify(held));
    fs.chmodSync(file, 0o644);
    openArchive(file).close();
    assert.deepEqual(locksLost(held, archiveLocks(process.pid, file)), { database: [], shm: [] });
    assert.equal(modeOf(file), "600", "still tightened");
  },
);
