"use strict";
// The Node half of the start-up bench's fair floor: what any application
// keeping its archive in SQLite under Node pays at start. Like the archive
// worker it opens the archive with better-sqlite3 on a worker thread, reads
// one page of the newest posts, then stays idle with the archive open until
// its standard input ends (the window that started it has gone).
//
//   node archive_floor.js <better-sqlite3 module folder> <archive file>
//
// When ZADODAD_STARTUP_TIMING names a file, "archive-page" and the
// CLOCK_MONOTONIC nanoseconds (libuv's high-resolution clock on Linux) are
// appended to it once the page has been read.
const fs = require("node:fs");
const { Worker, isMainThread, parentPort, workerData } = require("node:worker_threads");

const PAGE_SIZE = 100;

if (isMainThread) {
  const [modulePath, archive] = process.argv.slice(2);
  const timing = process.env.ZADODAD_STARTUP_TIMING;
  if (!modulePath || !archive) {
    process.stderr.write("usage: archive_floor.js <better-sqlite3 folder> <archive>\n");
    process.exit(2);
  }
  const worker = new Worker(__filename, { workerData: { modulePath, archive } });
  worker.on("message", (message) => {
    if (message.type === "page" && timing) fs.appendFileSync(timing, `archive-page ${process.hrtime.bigint()}\n`);
  });
  worker.on("error", (error) => {
    process.stderr.write(`archive floor: ${error && error.message}\n`);
    process.exit(1);
  });
  process.stdin.on("data", () => {});
  process.stdin.on("end", () => process.exit(0));
  process.stdin.on("error", () => process.exit(0));
} else {
  const Database = require(workerData.modulePath);
  const db = new Database(workerData.archive, { fileMustExist: true });
  db.pragma("busy_timeout = 5000");
  // The first page the archive section shows: the newest listed posts with
  // their account name.
  const rows = db
    .prepare(
      `SELECT p.*, a.username AS account_username
       FROM post_list l JOIN posts p ON p.id = l.post_id JOIN accounts a ON a.id = p.account_id
       WHERE l.listed = 1 ORDER BY l.published_at DESC, l.post_id ASC LIMIT ?`,
    )
    .all(PAGE_SIZE);
  const total = db.prepare("SELECT count(*) FROM post_list WHERE listed = 1").pluck().get();
  parentPort.postMessage({ type: "page", rows: rows.length, total });
  // The database stays open; the thread stays alive waiting for nothing.
  parentPort.on("message", () => {});
}
