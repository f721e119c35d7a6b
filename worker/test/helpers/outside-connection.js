"use strict";
// Another program using the archive as people do with the sqlite3 shell, a
// SQLite browser or a backup script: in a process of its own, it opens the
// archive, does one thing and closes it, again and again until told to stop.
//   node outside-connection.js <database> read|write
// "read" counts the posts; "write" takes the write lock (BEGIN IMMEDIATE) and
// rolls back. Over IPC: "next" is answered { rounds } once one more round has
// ended after it; "stop" is answered { rounds, errors } and ends the process.
const Database = require("better-sqlite3");

const [database, mode] = process.argv.slice(2);
let rounds = 0;
const errors = [];
let asked = 0; // "next" messages waiting for the end of a round
let stopping = false;

function round() {
  try {
    const db = new Database(database, { readonly: mode === "read", fileMustExist: true });
    try {
      if (mode === "read") db.prepare("SELECT count(*) FROM posts").pluck().get();
      else {
        db.exec("BEGIN IMMEDIATE");
        db.exec("ROLLBACK");
      }
    } finally {
      db.close();
    }
  } catch (error) {
    errors.push(String(error.code || error.message));
  }
  rounds += 1;
  for (; asked > 0; asked -= 1) process.send({ rounds });
  if (stopping) {
    process.send({ rounds, errors }, () => process.exit(0));
    return;
  }
  // A few milliseconds apart, so that the worker keeps the cores of a small machine.
  setTimeout(round, 5);
}

process.on("message", (message) => {
  if (message === "next") asked += 1;
  else if (message === "stop") stopping = true;
});
round();
