"use strict";
// Entry of resources/sidecar/main.cjs:
//   node main.cjs --database <path> --database-worker <script>
const path = require("node:path");
const { Worker } = require("node:worker_threads");
const { Front } = require("./front");
const { log } = require("./log");

// Time the database thread gets to close the archive after input ends.
const SHUTDOWN_GRACE_MS = 5000;
// The database thread's young generation, in MiB (4 MiB semispaces).
const YOUNG_GENERATION_MB = 12;

function parseArgs(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i += 1) {
    const name = argv[i];
    if ((name === "--database" || name === "--database-worker") && i + 1 < argv.length) {
      args[name === "--database" ? "database" : "databaseWorker"] = argv[i + 1];
      i += 1;
    } else {
      return null;
    }
  }
  return args.database && args.databaseWorker ? args : null;
}

function main() {
  const args = parseArgs(process.argv.slice(2));
  if (!args) {
    log("usage: main.cjs --database <path> --database-worker <script>");
    process.exit(2);
  }

  const worker = new Worker(path.resolve(args.databaseWorker), {
    workerData: { databasePath: path.resolve(args.database) },
    // V8 grows a busy thread's young generation with the bytes that survive its
    // collections, so over any long file operation it grew towards 16 MiB
    // semispaces (32 MiB held) and the worker's memory with the archive's size.
    // A short operation already reaches 4 MiB; capped there, it costs little
    // collection time.
    resourceLimits: { maxYoungGenerationSizeMb: YOUNG_GENERATION_MB },
    stdout: false,
    stderr: false,
  });
  let stopping = false;

  const front = new Front({
    // A line of text, or the bytes of a whole line from the database thread.
    write: (line) => process.stdout.write(typeof line === "string" ? `${line}\n` : line),
    post: (message) => worker.postMessage(message),
    log,
  });

  worker.on("message", (message) => {
    switch (message.type) {
      case "ready":
        front.onReady(message.fatalKey || null);
        break;
      case "response":
        front.onResponse(message.id, message.serial, message.bytes);
        break;
      case "event":
        front.onEvent(message.line);
        break;
      default:
        log(`unknown message from the database thread: ${String(message.type)}`);
    }
  });
  worker.on("error", (error) => {
    log(`the database thread failed: ${error && error.name}`);
  });
  worker.on("exit", (code) => {
    if (stopping) process.exit(0);
    log(`the database thread ended unexpectedly (code ${code})`);
    front.onDatabaseLost();
    // Without its archive the process is of no use; the core starts a new one.
    process.exitCode = 1;
    process.stdin.destroy();
    setImmediate(() => process.exit(1));
  });

  process.stdout.on("error", () => {
    // The core stopped reading: nobody is left to answer.
    process.exit(0);
  });

  process.stdin.on("data", (chunk) => front.pushInput(chunk));
  // A broken input pipe ends the session like a closed one.
  process.stdin.on("error", () => process.stdin.emit("end"));
  process.stdin.on("end", () => {
    if (stopping) return;
    front.endInput();
    stopping = true;
    worker.postMessage({ type: "shutdown" });
    setTimeout(() => {
      log("the database thread did not close in time");
      worker.terminate().finally(() => process.exit(0));
    }, SHUTDOWN_GRACE_MS).unref();
  });
}

main();
