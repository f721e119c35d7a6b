"use strict";
// WAL checkpoints on a thread of their own while a long apply writes.
//
// A checkpoint copies the pages the WAL holds back into the database file and
// flushes the file. SQLite runs one automatically inside a commit once the WAL
// is large enough, on the thread that commits: after a backup or CSV import of
// a large archive that is hundreds of megabytes, and the database thread, which
// also answers every search, stood still for seconds. While an apply runs, the
// archive's connection therefore leaves checkpoints to a second connection on a
// helper thread (its own automatic checkpoints off), which runs one once the
// apply's commits have put CHECKPOINT_BYTES into the WAL that no checkpoint has
// copied yet, and a last one when the apply ends; then the connection's
// automatic checkpoints come back. (One after every commit of a batch kept the
// thread busy half the time copying the same index pages again and again, and
// flushing the file each time.) The helper thread runs the worker's own
// database-thread script, which serves checkpoints when its workerData says so.
//
// What the WAL holds beyond the last checkpoint is the -wal file's size (a stat
// by path) less the frames that checkpoint reports copied; all of it once the
// WAL was written from its start again (the file got smaller, or a checkpoint
// had copied every commit before the last one). Nothing here opens
// the archive's files: closing any descriptor on a file drops every POSIX lock
// the process holds on it, SQLite's own included, and another program opening
// the archive would then find it unused, reset its -shm file under the
// worker's mapping of it (SIGBUS) or write beside the worker's commits. For the
// size to say what the WAL holds, the file must end where its last frame does:
// the apply starts after a checkpoint, so its first commit writes the WAL from
// its start, and while it runs the connection's journal size limit is 0, so
// SQLite cuts the file to what a commit wrote each time it starts the WAL over.
// Where the size cannot be read, a checkpoint follows every commit.
//
// Without a script (the archive used in-process, as in most tests), or when the
// helper fails, checkpoints stay where SQLite puts them.
//
// A checkpoint lets the WAL be written again from its start only when it has
// copied every frame, and an apply that commits every few milliseconds never
// waits for that: the WAL file grew by every page the apply wrote (gigabytes
// for a large backup, filling the disk). So once the file passes WAL_BYTES,
// the writer waits (`bounded`, at most once a second) for a checkpoint that
// started after its last commit; its next commit starts the WAL over, and
// SQLite cuts the file back. The file holds at most the bound, a second's
// commits and one more. Another program's read transaction can hold the
// frames (then the wait ends without it, and the file grows until that read
// ends).
// Once the apply is over the archive's own journal size limit (db/open.js)
// holds again.
const fs = require("node:fs");
const { performance } = require("node:perf_hooks");
const { Worker } = require("node:worker_threads");

const ROLE = "walCheckpoints";
const WAL_BYTES = 64 * 1024 * 1024;
const BOUND_EVERY_MS = 1000;

// The WAL file begins with a 32-byte header; each frame is a page and its 24-byte header.
const WAL_HEADER_BYTES = 32;
const FRAME_HEADER_BYTES = 24;

// The helper thread's side: one connection, one passive checkpoint per message.
function serveWalCheckpoints(port, { database }, openConnection) {
  const db = openConnection(database);
  port.on("message", (message) => {
    if (message === "close") {
      db.close();
      port.close();
      return;
    }
    if (message !== "checkpoint") return;
    try {
      // The frames the WAL holds and those of them copied back, as the checkpoint leaves it.
      const [{ log, checkpointed: copied }] = db.pragma("wal_checkpoint(PASSIVE)");
      port.postMessage({ ok: true, log, copied });
    } catch (error) {
      port.postMessage({ ok: false, code: String((error && error.code) || (error && error.name)) });
    }
  });
}

const isWalCheckpointThread = (workerData) => Boolean(workerData && workerData.role === ROLE);

const count = (n) => Number.isInteger(n) && n >= 0;

function createWalCheckpoints(
  db,
  {
    script = null,
    log = () => {},
    walBytes = WAL_BYTES,
    boundEveryMs = BOUND_EVERY_MS,
    checkpointBytes = null,
    now = () => performance.now(),
  } = {},
) {
  // A quarter of the bound: the checkpoints keep up long before the writer waits.
  const everyBytes = checkpointBytes ?? Math.floor(walBytes / 4);
  const walFile = `${db.name}-wal`;
  let frameBytes = 0;
  // Where in the -wal file the frames the last checkpoint copied end, since
  // the WAL was last written from its start.
  let copiedEnd = WAL_HEADER_BYTES;
  let lastSize = 0; // the -wal file's size at the last commit
  let commits = 0; // commits reported so far
  let restarts = 0; // times the WAL was seen written from its start again
  let restartNext = false; // a checkpoint copied every commit: the next one starts the WAL over
  let doneAt = -1; // the commits made before the last checkpoint that has ended was asked
  let users = 0;
  let lastBound = -Infinity; // when the writer last waited for the checkpoints
  let worker = null;
  let own = null; // the connection's own settings, given back at the end
  let waiting = []; // the checkpoints asked of the thread, in order
  let running = null; // the checkpoint in flight
  let again = false; // a commit came after the one in flight started
  let closing = Promise.resolve();

  const giveBack = () => {
    if (own === null) return;
    db.pragma(`wal_autocheckpoint = ${own.automatic}`);
    db.pragma(`journal_size_limit = ${own.sizeLimit}`);
    own = null;
  };

  // The thread failed or ended early: checkpoints go back to the connection.
  const lose = (why) => {
    if (!worker) return;
    log(`WAL checkpoints go back to the database thread: ${why}`);
    worker = null;
    giveBack();
    for (const { resolve } of waiting) resolve();
    waiting = [];
  };

  const ask = () =>
    new Promise((resolve) => {
      if (!worker) return resolve();
      waiting.push({ resolve, commits, restarts });
      worker.postMessage("checkpoint");
    });

  // What a checkpoint reports: where its copied frames end, unless the WAL
  // was seen written from its start since it was asked (then it may tell of
  // the frames before); and whether it copied every commit made before it
  // was asked, after which the writer's next commit writes the WAL from its
  // start (unless another program's read holds the frames).
  const learn = (asked, { log: frames, copied }) => {
    if (!count(frames) || !count(copied)) return;
    if (asked.restarts === restarts) copiedEnd = WAL_HEADER_BYTES + copied * frameBytes;
    if (copied === frames && asked.commits === commits) restartNext = true;
  };

  // Bytes of WAL frames no checkpoint has copied yet, or null when the -wal
  // file's size cannot be read. A file that got smaller, or the commit after
  // a checkpoint copied everything, was written from its start again: all of
  // what it holds is new.
  const uncopied = () => {
    let size;
    try {
      size = fs.statSync(walFile).size;
    } catch {
      return null;
    }
    if (restartNext || size < lastSize) {
      restarts += 1;
      copiedEnd = WAL_HEADER_BYTES;
    }
    restartNext = false;
    lastSize = size;
    return Math.max(0, size - copiedEnd);
  };

  const start = () => {
    try {
      worker = new Worker(script, { workerData: { role: ROLE, database: db.name }, stdout: false, stderr: false });
    } catch (error) {
      log(`no WAL checkpoint thread: ${error && error.name}`);
      worker = null;
      return;
    }
    const thread = worker;
    thread.on("message", (reply) => {
      if (thread !== worker) return;
      const asked = waiting.shift();
      if (asked) doneAt = Math.max(doneAt, asked.commits);
      if (!reply.ok) log(`a WAL checkpoint failed: ${reply.code}`);
      else if (asked) learn(asked, reply);
      if (asked) asked.resolve();
    });
    thread.on("error", (error) => {
      if (thread === worker) lose(error && error.name);
    });
    thread.on("exit", (code) => {
      if (thread === worker) lose(`the thread ended (code ${code})`);
    });
    frameBytes = Number(db.pragma("page_size", { simple: true })) + FRAME_HEADER_BYTES;
    copiedEnd = WAL_HEADER_BYTES;
    lastSize = 0;
    restartNext = false;
    own = {
      automatic: Number(db.pragma("wal_autocheckpoint", { simple: true })),
      sizeLimit: Number(db.pragma("journal_size_limit", { simple: true })),
    };
    db.pragma("wal_autocheckpoint = 0");
    db.pragma("journal_size_limit = 0");
  };

  // A checkpoint now, or right after the one in flight.
  const checkpoint = () => {
    if (running) {
      again = true;
      return;
    }
    running = ask().then(() => {
      running = null;
      if (again) {
        again = false;
        pace();
      }
    });
  };

  // Until no checkpoint is in flight nor waiting behind it.
  const settled = async () => {
    while (running) await running;
  };

  // A checkpoint once the WAL holds enough that none has copied, and another
  // if a commit came while it ran.
  function pace() {
    if (!worker) return;
    const pending = uncopied();
    if (pending !== null && pending < everyBytes) return;
    checkpoint();
  }
  const committed = () => {
    commits += 1;
    pace();
  };

  const stop = async () => {
    await settled();
    await ask();
    const thread = worker;
    worker = null;
    giveBack();
    if (!thread) return;
    const ended = new Promise((resolve) => thread.once("exit", resolve));
    thread.postMessage("close");
    await ended;
  };

  return {
    // Begins a stretch of writes whose checkpoints the thread runs. The first
    // user waits for a checkpoint of what the WAL holds, so that (no other
    // program reading meanwhile) its first commit writes the WAL from its start.
    async acquire() {
      await closing;
      users += 1;
      if (users === 1 && script) {
        start();
        await ask();
      }
    },
    // A commit happened: a checkpoint after it (at most one waits behind the one running).
    committed,
    // Called by the writer between commits: once the WAL file has grown past
    // its bound, waits until a checkpoint that started after its last commit
    // has copied what it can, so that its next commit writes the WAL from its
    // start. Waits once, whatever that checkpoint could copy: another
    // program's read may hold the WAL, and nothing frees it but its end.
    async bounded() {
      if (!worker || now() - lastBound < boundEveryMs) return;
      let size;
      try {
        size = fs.statSync(walFile).size;
      } catch {
        return;
      }
      if (size <= walBytes) return;
      lastBound = now();
      const seen = commits;
      await settled();
      if (!worker || doneAt >= seen) return;
      checkpoint();
      await settled();
    },
    // Ends it: the last user waits for a final checkpoint, then the connection checkpoints again.
    async release() {
      users -= 1;
      if (users > 0 || !worker) {
        if (users === 0) giveBack();
        return;
      }
      closing = stop();
      await closing;
    },
    // Waits until no checkpoint asked so far is in flight or waiting.
    settled,
    get active() {
      return worker !== null;
    },
  };
}

module.exports = { createWalCheckpoints, serveWalCheckpoints, isWalCheckpointThread, WAL_BYTES };
