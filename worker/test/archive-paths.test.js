"use strict";
// A file the user chose for an export or an import that is the archive itself
// or one of its side files, under any name: refused with the operation's own
// failure, never opened (closing a descriptor on it would drop the locks
// SQLite holds in this process) and never written over.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { buildFixture, archiveWith, temporariesIn } = require("./helpers/transfer");
const { tempDir } = require("./helpers/archive");
const { hasProcLocks, archiveLocks, locksLost } = require("./helpers/outside");

const EXPORT_FAILED = "archive.error.exportFailed";
const IMPORT_FAILED = "archive.error.importFailed";

// Other names of the archive's files: the names themselves, a link to the
// archive, another hard link of it, its folder reached through a link, and a
// side file that does not exist yet.
function namesOfTheArchive(t, database) {
  const elsewhere = tempDir(t);
  const linkedFolder = path.join(elsewhere, "linked-folder");
  fs.symlinkSync(path.dirname(database), linkedFolder);
  const symlink = path.join(elsewhere, "link.sqlite3");
  fs.symlinkSync(database, symlink);
  const hardLink = path.join(elsewhere, "hard-link.sqlite3");
  fs.linkSync(database, hardLink);
  return [
    ["the archive", database],
    ["its -wal file", `${database}-wal`],
    ["its -shm file", `${database}-shm`],
    ["its -journal file, not there yet", `${database}-journal`],
    ["a link to the archive", symlink],
    ["another hard link of the archive", hardLink],
    ["the archive through a linked folder", path.join(linkedFolder, path.basename(database))],
    ["its -shm file through a linked folder", path.join(linkedFolder, `${path.basename(database)}-shm`)],
  ];
}

// What must not change: the archive's files (the same inodes, no -journal
// appearing), its posts and, where the system lists them, the locks this
// process holds on it (none lost).
function snapshot(env) {
  const { db, database } = env;
  return {
    files: ["", "-wal", "-shm", "-journal"].map((suffix) => {
      try {
        return fs.statSync(database + suffix).ino;
      } catch {
        return null;
      }
    }),
    locks: hasProcLocks ? archiveLocks(process.pid, database) : null,
    posts: db.prepare("SELECT count(*) FROM posts").pluck().get(),
  };
}

function assertUnchanged(env, before, what) {
  const now = snapshot(env);
  assert.deepEqual([now.files, now.posts], [before.files, before.posts], what);
  if (hasProcLocks) assert.deepEqual(locksLost(before.locks, now.locks), { database: [], shm: [] }, what);
}

function setUp(t) {
  const env = archiveWith(t);
  buildFixture(env, { posts: 6 });
  // A read, so that the connection holds its locks.
  const before = snapshot(env);
  if (hasProcLocks) assert.ok(before.locks.database.length > 0 && before.locks.shm.length > 0);
  return { env, before };
}

const CSV_REQUEST = { filter: null, timezone: "Asia/Seoul", sort: "newest", grouping: "all" };

test("an export or import whose chosen file is one of the archive's files is refused, and the archive stays as it was", async (t) => {
  const { env, before } = setUp(t);
  const operations = [
    ["archive.export_backup", (file) => ({ path: file }), EXPORT_FAILED],
    ["csv.export", (file) => ({ path: file, ...CSV_REQUEST }), EXPORT_FAILED],
    ["archive.preview_backup_import", (file) => ({ path: file }), IMPORT_FAILED],
    ["archive.apply_backup_import", (file) => ({ path: file, checksum: "0".repeat(64) }), IMPORT_FAILED],
    ["csv.preview_import", (file) => ({ sourcePath: file }), IMPORT_FAILED],
  ];
  for (const [name, file] of namesOfTheArchive(t, env.database)) {
    for (const [operation, payload, key] of operations) {
      await assert.rejects(
        env.call(operation, payload(file)),
        (error) => error.key === key,
        `${operation} with ${name}`,
      );
      assertUnchanged(env, before, `${operation} with ${name}`);
    }
  }
  assert.deepEqual(temporariesIn(path.dirname(env.database)), []);
  assert.equal(env.db.pragma("integrity_check", { simple: true }), "ok");
});

// The closing record of an export lists its parts by name; one that names the
// archive (a file made by hand, or an export into the archive's folder that
// was edited) makes the import fail rather than read the archive.
test("an import whose file names one of the archive's files among its parts is refused without reading it", async (t) => {
  const { env, before } = setUp(t);
  const folder = path.dirname(env.database);
  const archiveName = path.basename(env.database);

  const csvFile = path.join(folder, "posts.csv");
  fs.writeFileSync(
    csvFile,
    `platform,account_id,post_id\r\nthreads,7001,p1\r\n#zadodad-csv,1,e1,1,2,posts.csv,${archiveName}\r\n`,
  );
  await assert.rejects(env.call("csv.preview_import", { sourcePath: csvFile }), (e) => e.key === IMPORT_FAILED);
  assertUnchanged(env, before);

  const backupFile = path.join(folder, "zadodad.backup.json");
  await env.call("archive.export_backup", { path: backupFile });
  const lines = fs.readFileSync(backupFile, "utf8").split("\n");
  const last = lines.findLastIndex((line) => line.startsWith('"end":'));
  const { end } = JSON.parse(`{${lines[last]}`);
  lines[last] = `"end":${JSON.stringify({ ...end, partCount: 2, names: ["zadodad.backup.json", archiveName] })}}`;
  fs.writeFileSync(backupFile, lines.join("\n"));
  for (const operation of ["archive.preview_backup_import", "archive.apply_backup_import"]) {
    await assert.rejects(
      env.call(operation, { path: backupFile, checksum: "0".repeat(64) }),
      (e) => e.key === IMPORT_FAILED,
      operation,
    );
    assertUnchanged(env, before, operation);
  }
});

// An export reads the closing record of the files beside it named as its own
// parts would be, to find an earlier export it replaces; the archive's files
// are never among them, whatever the names. With an archive named
// "my-archive.sqlite3", an export chosen as "my.sqlite3" names its labelled
// sets "my-<label>.sqlite3", the very form of the archive's name.
test("an export beside the archive, under a name whose parts' names the archive's files take, reads none of them", async (t) => {
  const env = archiveWith(t, {}, "my-archive.sqlite3");
  buildFixture(env, { posts: 6 });
  const before = snapshot(env);
  const folder = path.dirname(env.database);
  for (const name of ["my.sqlite3", "my.sqlite3-wal", "my.sqlite3-shm"]) {
    for (const operation of ["archive.export_backup", "csv.export"]) {
      const target = path.join(folder, name);
      const result = await env.call(operation, { path: target, ...(operation === "csv.export" ? CSV_REQUEST : {}) });
      assert.equal(result.path, target, `${operation} to ${name}`);
      assertUnchanged(env, before, `${operation} to ${name}`);
    }
  }
  assert.equal(env.db.pragma("integrity_check", { simple: true }), "ok");
});
