"use strict";
// Entry of resources/sidecar/database-worker.cjs: the thread that owns the
// archive database and runs the import jobs.
const { parentPort, workerData } = require("node:worker_threads");
const { openArchive, openCheckpointConnection } = require("./db/open");
const { isWalCheckpointThread, serveWalCheckpoints } = require("./db/wal-checkpoints");
const { createArchive } = require("./archive");
const { Dispatcher } = require("./dispatcher");
const { adapterFor } = require("./jobs/adapters");
const { log } = require("./log");
const { lineBytes } = require("./protocol");
const { systemClock } = require("./util");

function post(message) {
  parentPort.postMessage(message);
}

function startArchive() {
  let db;
  let archive;
  try {
    db = openArchive(workerData.databasePath);
    archive = createArchive(db, {
      clock: systemClock,
      walCheckpointScript: __filename,
      emit: (line) => post({ type: "event", line }),
      adapterFor,
      log,
    });
    // Applies a kill left unfinished are undone from here on, while requests
    // are answered (writes wait for the end); an undo that fails makes the
    // archive refuse every request itself.
    archive.start();
  } catch (error) {
    log(`the archive could not be opened: ${error && error.code ? error.code : error && error.name}`);
    if (db) db.close();
    db = null;
  }

  if (!db) {
    // Stay until the input ends, so that the front answers every request with
    // the database key instead of the process vanishing.
    parentPort.on("message", (message) => {
      if (message.type === "shutdown") process.exit(0);
    });
    post({ type: "ready", fatalKey: "archive.error.localDatabase" });
  } else {
    const dispatcher = new Dispatcher({
      operations: archive.operations,
      respond: (id, line, serial) => {
        const bytes = lineBytes(line);
        parentPort.postMessage({ type: "response", id, serial, bytes }, [bytes.buffer]);
      },
      log,
    });
    parentPort.on("message", (message) => {
      if (message.type === "request")
        dispatcher.request(message.id, message.operation, message.payload, message.serial);
      else if (message.type === "cancel") dispatcher.cancel(message.id);
      else if (message.type === "shutdown") {
        archive.close();
        db.close();
        db = null;
        process.exit(0);
      }
    });
    post({ type: "ready" });
  }
}

// The same script also runs the archive's WAL checkpoint thread (db/wal-checkpoints.js).
if (isWalCheckpointThread(workerData)) serveWalCheckpoints(parentPort, workerData, openCheckpointConnection);
else startArchive();
