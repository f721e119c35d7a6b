"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");
const { startWorker } = require("./helpers/process");
const { tempDir, accountInput, credentials } = require("./helpers/archive");
const { assertContract } = require("./helpers/transfer");
const { startFakeProvider } = require("./fake-provider");

const TOKEN = "tok-NEVER-IN-A-FILE-5c1e0a9b2d";

// Every byte the exports wrote, with UTF-16 too: a token in any encoding is found.
function assertNotIn(dir, needle) {
  const needles = [Buffer.from(needle), Buffer.from(needle, "utf16le")];
  for (const name of fs.readdirSync(dir)) {
    const bytes = fs.readFileSync(path.join(dir, name));
    for (const n of needles) assert.equal(bytes.includes(n), false, `${needle} in ${name}`);
  }
}

test("through the worker's front: imported posts go out as backup and CSV files without the token", async (t) => {
  const fake = await startFakeProvider({ token: TOKEN, postCount: 30, pageSize: 10, replyCount: 4, maxRequests: 2000 });
  t.after(() => fake.close());
  const dir = tempDir(t);
  const files = path.join(dir, "files");
  fs.mkdirSync(files);
  const worker = startWorker({
    database: path.join(dir, "archive.sqlite3"),
    env: { ZADODAD_WORKER_TEST_THREADS_BASE_URL: fake.baseUrl },
  });
  t.after(() => worker.kill());
  const account = await worker.call("internal.account_register", { account: accountInput() });
  const job = await worker.call("archive.start_sync", {
    accountId: account.id,
    _nativeProvider: credentials(account.id, TOKEN),
  });
  await worker.waitForJob(job.id, (e) => e.phase === "completed");

  const backupId = crypto.randomUUID();
  const backup = await worker.request(
    "archive.export_backup",
    { path: path.join(files, "zadodad.backup.json") },
    backupId,
  );
  assert.equal(backup.ok, true, JSON.stringify(backup));
  const csvId = crypto.randomUUID();
  const csv = await worker.request(
    "csv.export",
    { path: path.join(files, "zadodad.csv"), filter: null, timezone: "Asia/Seoul", sort: "newest", grouping: "all" },
    csvId,
  );
  assert.equal(csv.ok, true, JSON.stringify(csv));
  assert.ok(csv.result.posts > 0);
  const preview = await worker.call("archive.preview_backup_import", { path: backup.result.path });
  assert.ok(preview.counts.posts.reuse > 0);
  await worker.close();

  assertNotIn(files, TOKEN);
  // Neither the permissions of the account.
  assertNotIn(files, "threads_manage_insights");
  const progress = worker.events().filter((e) => e.kind !== "sync");
  assertContract(assert, progress);
  for (const [id, kind] of [
    [backupId, "backup-export"],
    [csvId, "csv-export"],
  ]) {
    const own = progress.filter((e) => e.id === id);
    assert.equal(own[0].kind, kind);
    assert.equal(own.at(-1).phase, "completed");
    assert.equal(own.at(-1).partsWritten, 1);
  }
});
