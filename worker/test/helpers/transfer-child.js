"use strict";
// Runs one backup or CSV operation on an archive in a child process and stops
// dead at a named step, so that a test can kill the process exactly there.
//   node transfer-child.js <database> <operation> <payload JSON> <options JSON>
// options: { stopAt: step name, stopCount: the step's n-th occurrence, partBytes, chunk, applyUnits }
// Prints "STOPPED <step>" and blocks at the step, or "DONE <result JSON>" at the end.
const fs = require("node:fs");
const { openArchive } = require("../../src/db/open");
const { createArchive } = require("../../src/archive");

const [database, operation, payloadText, optionsText] = process.argv.slice(2);
const options = JSON.parse(optionsText || "{}");
let seen = 0;
const step = (name) => {
  if (name !== options.stopAt) return;
  seen += 1;
  if (seen < (options.stopCount ?? 1)) return;
  fs.writeSync(1, `STOPPED ${name}\n`);
  // Blocks the thread for good: the test kills the process here.
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0);
};

const db = openArchive(database);
const archive = createArchive(db, {
  clock: { now: () => Date.now() },
  emit: () => {},
  adapterFor: () => null,
  log: () => {},
  transferOptions: { ...options, hooks: { step } },
});
archive.start();
Promise.resolve(archive.operations[operation](JSON.parse(payloadText), { signal: new AbortController().signal })).then(
  (result) => {
    fs.writeSync(1, `DONE ${JSON.stringify(result)}\n`);
    process.exit(0);
  },
  (error) => {
    fs.writeSync(1, `FAILED ${error.key || error.message}\n`);
    process.exit(1);
  },
);
