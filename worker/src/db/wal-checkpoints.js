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
// flushing the file each time.) What the WAL holds beyond the last checkpoint
// is read from the wal-index header in the -shm file; where it cannot be read,
// a checkpoint follows every commit as before. The helper thread runs the worker's own
// database-thread script, which serves checkpoints when its workerData says so.
//
// Without a script (the archive used in-process, as in most tests), or when the
// helper fails, checkpoints stay where SQLite puts them.
//
// A checkpoint lets the WAL be written again from its start only when it has
// copied every frame, and an apply that commits every few milliseconds never
// waits for that: the WAL file grew by every page the apply wrote (gigabytes
// for a large backup, filling the disk). So once the file passes WAL_BYTES,
// the writer waits for the checkpoints to catch up (`bounded`, at most once a
// second); its next commit starts the WAL over, and SQLite cuts the file back
// to the archive's journal size limit (db/open.js).
const fs = require("node:fs");
const os = require("node:os");
const { performance } = require("node:perf_hooks");
const { Worker } = require("node:worker_threads");

const ROLE = "walCheckpoints";
const WAL_BYTES = 64 * 1024 * 1024;
const BOUND_EVERY_MS = 1000;

// The wal-index header at the start of the -shm file (sqlite.org/walformat.html),
// in the machine's byte order: the last valid frame of the WAL (mxFrame), and
// the frames a checkpoint has copied back (nBackfill, in the checkpoint info).
const SHM_MAX_FRAME = 16;
const SHM_BACKFILL = 96;
const SHM_HEADER_BYTES = 100;
const FRAME_HEADER_BYTES = 24;

// Bytes of WAL frames no checkpoint has copied yet, or null when the -shm file
// cannot be read (then every commit asks for a checkpoint).
function openUncopied(db) {
  let fd;
  try {
    fd = fs.openSync(`${db.name}-shm`, "r");
  } catch {
    return { read: () => null, close: () => {} };
  }
  const frameBytes = Number(db.pragma("page_size", { simple: true })) + FRAME_HEADER_BYTES;
  const header = Buffer.alloc(SHM_HEADER_BYTES);
  const le = os.endianness() === "LE";
  return {
    read() {
      try {
        if (fs.readSync(fd, header, 0, SHM_HEADER_BYTES, 0) < SHM_HEADER_BYTES) return null;
      } catch {
        return null;
      }
      const frames = le ? header.readUInt32LE(SHM_MAX_FRAME) : header.readUInt32BE(SHM_MAX_FRAME);
      const copied = le ? header.readUInt32LE(SHM_BACKFILL) : header.readUInt32BE(SHM_BACKFILL);
      // A WAL written from its start again since the last checkpoint: all of it is new.
      return (copied <= frames ? frames - copied : frames) * frameBytes;
    },
    close() {
      try {
        fs.closeSync(fd);
      } catch {
        // Closed already.
      }
    },
  };
}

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
      db.pragma("wal_checkpoint(PASSIVE)");
      port.postMessage({ ok: true });
    } catch (error) {
      port.postMessage({ ok: false, code: String((error && error.code) || (error && error.name)) });
    }
  });
}

const isWalCheckpointThread = (workerData) => Boolean(workerData && workerData.role === ROLE);

function createWalCheckpoints(
  db,
  { script = null, log = () => {}, walBytes = WAL_BYTES, boundEveryMs = BOUND_EVERY_MS, checkpointBytes = null } = {},
) {
  // A quarter of the bound: the checkpoints keep up long before the writer waits.
  const everyBytes = checkpointBytes ?? Math.floor(walBytes / 4);
  let uncopied = null; // reads what the WAL holds beyond the last checkpoint
  let users = 0;
  let lastBound = -Infinity; // when the writer last waited for the checkpoints
  let worker = null;
  let automatic = null; // the connection's own setting, given back at the end
  let waiting = []; // resolvers of the checkpoints asked of the thread, in order
  let running = null; // the checkpoint in flight
  let again = false; // a commit came after the one in flight started
  let closing = Promise.resolve();

  const giveBack = () => {
    if (automatic !== null) db.pragma(`wal_autocheckpoint = ${automatic}`);
    automatic = null;
  };

  // The thread failed or ended early: checkpoints go back to the connection.
  const lose = (why) => {
    if (!worker) return;
    log(`WAL checkpoints go back to the database thread: ${why}`);
    worker = null;
    giveBack();
    if (uncopied) uncopied.close();
    uncopied = null;
    for (const resolve of waiting) resolve();
    waiting = [];
  };

  const ask = () =>
    new Promise((resolve) => {
      if (!worker) return resolve();
      waiting.push(resolve);
      worker.postMessage("checkpoint");
    });

  const start = () => {
    try {
      worker = new Worker(script, { workerData: { role: ROLE, database: db.name }, stdout: false, stderr: false });
    } catch (error) {
      log(`no WAL checkpoint thread: ${error && error.name}`);
      worker = null;
      return;
    }
    const own = worker;
    own.on("message", (reply) => {
      if (own !== worker) return;
      if (!reply.ok) log(`a WAL checkpoint failed: ${reply.code}`);
      const resolve = waiting.shift();
      if (resolve) resolve();
    });
    own.on("error", (error) => {
      if (own === worker) lose(error && error.name);
    });
    own.on("exit", (code) => {
      if (own === worker) lose(`the thread ended (code ${code})`);
    });
    automatic = Number(db.pragma("wal_autocheckpoint", { simple: true }));
    db.pragma("wal_autocheckpoint = 0");
    uncopied = openUncopied(db);
  };

  // A checkpoint once the WAL holds enough that none has copied, and another
  // if a commit came while it ran.
  const committed = () => {
    if (!worker) return;
    const pending = uncopied ? uncopied.read() : null;
    if (pending !== null && pending < everyBytes) return;
    if (running) {
      again = true;
      return;
    }
    running = ask().then(() => {
      running = null;
      if (again) {
        again = false;
        committed();
      }
    });
  };

  const stop = async () => {
    while (running) await running;
    await ask();
    const own = worker;
    worker = null;
    giveBack();
    if (uncopied) uncopied.close();
    uncopied = null;
    if (!own) return;
    const ended = new Promise((resolve) => own.once("exit", resolve));
    own.postMessage("close");
    await ended;
  };

  return {
    // Begins a stretch of writes whose checkpoints the thread runs.
    async acquire() {
      await closing;
      users += 1;
      if (users === 1 && script) start();
    },
    // A commit happened: a checkpoint after it (at most one waits behind the one running).
    committed,
    // Called by the writer between commits: once the WAL file has grown past
    // its bound, waits until the checkpoints have copied every commit.
    async bounded() {
      if (!worker || performance.now() - lastBound < boundEveryMs) return;
      let size;
      try {
        size = fs.statSync(`${db.name}-wal`).size;
      } catch {
        return;
      }
      if (size <= walBytes) return;
      lastBound = performance.now();
      while (running) await running;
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
    get active() {
      return worker !== null;
    },
  };
}

module.exports = { createWalCheckpoints, serveWalCheckpoints, isWalCheckpointThread, WAL_BYTES };
