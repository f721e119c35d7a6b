"use strict";
// Another program using the archive as people do with the sqlite3 shell, a
// SQLite browser or a backup script: in a process of its own, it opens the
// archive, does one thing and closes it, again and again until told to stop.
//   node outside-connection.js <database> read|write|hold
// "read" counts the posts; "write" takes the write lock (BEGIN IMMEDIATE) and
// rolls back; "hold" opens a read transaction once and keeps it until "stop". Over IPC: "next" is answered { rounds } once one more round has
// ended after it; "stop" is answered { rounds, errors } and ends the process.
const Database = require("better-sqlite3");

const [database, mode] = process.argv.slice(2);
let rounds = 0;
const errors = [];
let asked = 0; // "next" messages waiting for the end of a round
let stopping = false;

let held = null; // the connection of "hold", its read open

function round() {
  if (mode === "hold") {
    hold();
    return;
  }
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

function hold() {
  if (!held) {
    held = new Database(database, { readonly: true, fileMustExist: true });
    held.exec("BEGIN");
    held.prepare("SELECT count(*) FROM sqlite_schema").pluck().get();
    rounds += 1;
  }
  for (; asked > 0; asked -= 1) process.send({ rounds });
  if (stopping) {
    held.exec("COMMIT");
    held.close();
    process.send({ rounds, errors }, () => process.exit(0));
  }
}

process.on("message", (message) => {
  if (message === "next") asked += 1;
  else if (message === "stop") stopping = true;
  if (mode === "hold") hold();
});
round();
