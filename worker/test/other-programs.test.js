"use strict";
// People who keep a local archive open it with other programs too: the sqlite3
// shell, a SQLite browser, a backup script. Such a program, in a process of its
// own, opening and closing the archive over and over while the worker writes,
// must never bring the worker down nor harm the archive.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const Database = require("better-sqlite3");
const { startWorker } = require("./helpers/process");
const { tempDir, accountInput, credentials } = require("./helpers/archive");
const { buildFixture, archiveWith } = require("./helpers/transfer");
const { startOutsideConnection, hasProcLocks, archiveLocks } = require("./helpers/outside");
const { startFakeProvider } = require("./fake-provider");

const TOKEN = "tok-outside-programs-3b9f0d21c7";
const CSV_ROWS = 1000;

function writeCsv(file) {
  const lines = ["platform,account_id,post_id,published_at,text"];
  for (let i = 0; i < CSV_ROWS; i += 1) {
    lines.push(`threads,9001,csv-${i},2024-02-01T00:00:00Z,a post brought from a CSV file #${i}`);
  }
  fs.writeFileSync(file, `${lines.join("\r\n")}\r\n`);
}

test("other programs reading and locking the archive meanwhile: the worker imports, applies and exports, and lives on", async (t) => {
  const fake = await startFakeProvider({ token: TOKEN, postCount: 40, pageSize: 10, replyCount: 2, maxRequests: 2000 });
  t.after(() => fake.close());
  const dir = tempDir(t);
  const files = path.join(dir, "files");
  fs.mkdirSync(files);
  const database = path.join(dir, "data", "vaultnest.sqlite3");

  // A backup of another archive, and a CSV file, to apply.
  const restore = path.join(files, "restore.backup.json");
  const other = archiveWith(t);
  buildFixture(other, { posts: 40 });
  await other.call("archive.export_backup", { path: restore });
  const csvFile = path.join(files, "posts.csv");
  writeCsv(csvFile);

  const worker = startWorker({ database, env: { ZADODAD_WORKER_TEST_THREADS_BASE_URL: fake.baseUrl } });
  t.after(() => worker.kill());
  const account = await worker.call("internal.account_register", { account: accountInput() });

  // One only reads (open, count, close); one takes the write lock and rolls back.
  const outside = await Promise.all([
    startOutsideConnection(t, database, "read"),
    startOutsideConnection(t, database, "write"),
  ]);
  // After each operation: both have opened the archive again (the moment a
  // worker that had let go of its locks would lose its -shm file), and the
  // worker still holds the locks of its connection on the archive.
  const settle = async (what) => {
    for (const connection of outside) await connection.next();
    if (hasProcLocks) {
      const held = archiveLocks(worker.child.pid, database);
      assert.ok(held.database.length > 0 && held.shm.length > 0, `${what}: ${JSON.stringify(held)}`);
    }
  };

  const job = await worker.call("archive.start_sync", {
    accountId: account.id,
    _nativeProvider: credentials(account.id, TOKEN),
  });
  const synced = await worker.waitFor(
    (f) => f.type === "event" && f.payload.id === job.id && ["completed", "failed"].includes(f.payload.phase),
  );
  assert.equal(synced.payload.phase, "completed", JSON.stringify(synced.payload));
  await settle("the import");

  const csvPreview = await worker.call("csv.preview_import", { sourcePath: csvFile });
  assert.equal(csvPreview.validRows, CSV_ROWS);
  const csvApplied = await worker.call("csv.apply_import", { importId: csvPreview.importId });
  assert.equal(csvApplied.inserted, CSV_ROWS);
  await settle("the CSV apply");

  const backupPreview = await worker.call("archive.preview_backup_import", { path: restore });
  await worker.call("archive.apply_backup_import", { path: restore, checksum: backupPreview.checksum });
  await settle("the backup apply");

  const backup = await worker.call("archive.export_backup", { path: path.join(files, "zadodad.backup.json") });
  const csv = await worker.call("csv.export", {
    path: path.join(files, "zadodad.csv"),
    filter: null,
    timezone: "Asia/Seoul",
    sort: "newest",
    grouping: "all",
  });
  assert.ok(csv.posts >= CSV_ROWS + 40, String(csv.posts));
  await settle("the exports");
  const page = await worker.call("archive.search", {
    filter: null,
    sort: "newest",
    timezone: "Asia/Seoul",
    page: 1,
    pageSize: 10,
  });
  assert.equal(page.items.length, 10);

  for (const connection of outside) {
    const { rounds, errors } = await connection.stop();
    assert.ok(rounds > 0);
    // Waiting past its time-out for the worker's write lock is all that may go wrong.
    assert.deepEqual(
      errors.filter((code) => code !== "SQLITE_BUSY"),
      [],
      connection.mode,
    );
  }
  assert.deepEqual(await worker.close(), { code: 0, signal: null });

  const check = new Database(database, { readonly: true });
  t.after(() => check.close());
  assert.equal(check.pragma("integrity_check", { simple: true }), "ok");
  assert.equal(check.pragma("foreign_key_check").length, 0);
  assert.equal(check.prepare("SELECT count(*) FROM posts WHERE origin = 'csv'").pluck().get(), CSV_ROWS);
  assert.ok(fs.statSync(backup.path).size > 0);
});
