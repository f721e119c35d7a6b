"use strict";
const fs = require("node:fs");
const path = require("node:path");
const Database = require("better-sqlite3");
const { migrate, registerFunctions, LATEST_VERSION, SchemaTooNewError } = require("./schema");

/* global __ZADODAD_BUNDLE__ */
// The bundled worker loads the binding placed beside it by the build; from the
// source tree better-sqlite3 finds its own build.
function nativeBinding() {
  return typeof __ZADODAD_BUNDLE__ !== "undefined" ? path.join(__dirname, "better_sqlite3.node") : undefined;
}

// The archive holds a person's private posts: its folder is for the owner
// alone (0700), and so are the database and its -wal and -shm files (0600).
const PRIVATE_FOLDER = 0o700;
const PRIVATE_FILE = 0o600;
const SIDE_FILES = ["-wal", "-shm", "-journal"];
const STICKY = 0o1000;
const WAL_LIMIT_BYTES = 64 * 1024 * 1024;

// Takes the group and other bits away from an existing entry; never adds any.
// `onlyOwn`: leaves the entry as it is unless it is the application's own (below).
function tighten(target, { onlyOwn = false } = {}) {
  let stat;
  try {
    stat = fs.statSync(target);
  } catch (error) {
    if (error.code === "ENOENT") return;
    throw error;
  }
  if (onlyOwn && !isOwnFolder(stat)) return;
  if ((stat.mode & 0o077) !== 0) fs.chmodSync(target, stat.mode & 0o700);
}

// The archive's folder is the application's own when this user owns it and it
// has no sticky bit: the data folder the core passes, and any folder the
// worker creates here, are such folders. A sticky folder (/tmp and its like)
// is shared among users by design, and another user's folder is not ours to
// change (root could): both stay exactly as they are, and the archive's own
// files inside them are still 0600.
function isOwnFolder(stat) {
  return stat.uid === process.getuid() && (stat.mode & STICKY) === 0;
}

function makePrivate(file) {
  const folder = path.dirname(file);
  fs.mkdirSync(folder, { recursive: true, mode: PRIVATE_FOLDER });
  tighten(folder, { onlyOwn: true });
  // Created before SQLite opens it, because SQLite gives the -wal and -shm
  // files it creates the database file's own mode. An existing file is not
  // opened: closing a descriptor on it would drop the locks of any connection
  // of this process that has it open (db/wal-checkpoints.js).
  try {
    fs.closeSync(fs.openSync(file, "wx", PRIVATE_FILE));
  } catch (error) {
    if (error.code !== "EEXIST") throw error;
    // A link to no file yet: created through it, as SQLite would.
    if (!fs.existsSync(file)) fs.closeSync(fs.openSync(file, "a", PRIVATE_FILE));
  }
  tighten(file);
  for (const suffix of SIDE_FILES) tighten(file + suffix);
}

function openArchive(file) {
  makePrivate(file);
  const db = new Database(file, { nativeBinding: nativeBinding() });
  try {
    // A newer worker's archive is left exactly as it is, journal mode included.
    const version = db.pragma("user_version", { simple: true });
    if (version > LATEST_VERSION) throw new SchemaTooNewError(version);
    const mode = db.pragma("journal_mode = WAL", { simple: true });
    if (String(mode).toLowerCase() !== "wal") throw new Error(`journal mode ${mode}`);
    // FULL syncs the WAL on every commit: a commit survives a power cut, not only a crash.
    db.pragma("synchronous = FULL");
    db.pragma("foreign_keys = ON");
    db.pragma("busy_timeout = 5000");
    // Searches read indexes spread over the whole file: a larger page cache and
    // memory-mapped reads keep them off the read system call. Every mapped page
    // the worker has touched counts as its own memory; 64 MiB searches a
    // 100,000-post archive as fast as a 256 MiB map did, and the worker then
    // holds about 80 MiB less once the archive's first screen is loaded.
    db.pragma("cache_size = -32768");
    db.pragma("mmap_size = 67108864");
    // After a large import the WAL file is cut back to this size once it is
    // written from its start again, instead of keeping its largest size.
    db.pragma(`journal_size_limit = ${WAL_LIMIT_BYTES}`);
    migrate(db);
    return db;
  } catch (error) {
    db.close();
    throw error;
  }
}

// A second, read-only connection to an open archive, for work that reads one
// consistent snapshot while the main connection goes on serving (exports).
function openSnapshot(file) {
  const db = new Database(file, { readonly: true, fileMustExist: true, nativeBinding: nativeBinding() });
  try {
    db.pragma("busy_timeout = 5000");
    db.pragma("cache_size = -8192");
    registerFunctions(db);
    return db;
  } catch (error) {
    db.close();
    throw error;
  }
}

// A connection of the WAL checkpoint thread (db/wal-checkpoints.js): it only checkpoints.
function openCheckpointConnection(file) {
  return new Database(file, { fileMustExist: true, nativeBinding: nativeBinding() });
}

module.exports = { openArchive, openSnapshot, openCheckpointConnection };
