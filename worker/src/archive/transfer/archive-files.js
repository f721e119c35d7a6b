"use strict";
// The archive's own files among the paths a backup or CSV operation is given.
//
// A file the user chose to import from or export to may be the archive itself
// or one of the -wal, -shm and -journal files SQLite keeps beside it. None of
// them is ever opened here: closing any descriptor on a file drops every POSIX
// lock the process holds on it, SQLite's own included, so that another program
// opening the archive would find it unused and reset its -shm file under the
// worker (db/wal-checkpoints.js); and an export renamed over one of them would
// destroy the archive. Such a path is refused with the operation's own failure,
// and among the files an export or import finds beside the chosen one, such a
// file is none of ours.
const fs = require("node:fs");
const path = require("node:path");
const { OperationError } = require("../../util");

const SUFFIXES = ["", "-wal", "-shm", "-journal"];

// Device and inode, by path: a stat opens nothing.
function identity(file) {
  try {
    const stat = fs.statSync(file);
    return `${stat.dev}:${stat.ino}`;
  } catch {
    return null;
  }
}

// The path with its folder's links resolved, for a file that may not exist (yet).
function resolved(file) {
  try {
    return path.join(fs.realpathSync.native(path.dirname(file)), path.basename(file));
  } catch {
    return path.resolve(file);
  }
}

function createArchiveFiles(database) {
  const own = path.resolve(database);
  // Whether `file` is the archive or one of its side files: the same file
  // (a link or another name of it included), or the same path where none is yet.
  function includes(file) {
    const id = identity(file);
    const where = resolved(file);
    // The side files share the archive's folder: its links are resolved once.
    const home = resolved(own);
    return SUFFIXES.some((suffix) => home + suffix === where || (id !== null && identity(own + suffix) === id));
  }
  return {
    includes,
    // `file`, unless it is one of the archive's files: then the failure `key`.
    refuse(file, key) {
      if (includes(file)) throw new OperationError(key);
      return file;
    },
    // An export's or import's `identify(file)` that never reads the archive's files.
    identify(identify, refusedKey = null) {
      return (file) => {
        if (!includes(file)) return identify(file);
        if (refusedKey !== null) throw new OperationError(refusedKey);
        return null;
      };
    },
  };
}

module.exports = { createArchiveFiles };
