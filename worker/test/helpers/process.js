"use strict";
// Runs the worker as the core does: `node main --database <file>
// --database-worker <script>` with a cleared environment, and reads every line
// it writes to standard output.
const path = require("node:path");
const crypto = require("node:crypto");
const { spawn } = require("node:child_process");
const { ACTIVE_SYNC_PHASES } = require("../../src/contract");

const SRC = path.join(__dirname, "..", "..", "src");

function startWorker({
  database,
  env = {},
  scripts = { main: path.join(SRC, "main.js"), worker: path.join(SRC, "database-worker.js") },
  runtime = process.execPath,
}) {
  const child = spawn(runtime, [scripts.main, "--database", database, "--database-worker", scripts.worker], {
    env, // nothing else: no PATH, as the core starts it
    stdio: ["pipe", "pipe", "pipe"],
  });
  const lines = []; // raw stdout lines, without their line feed
  const frames = [];
  const waiters = new Set();
  let buffer = Buffer.alloc(0);
  let stderr = "";
  let exited = null;
  const exit = new Promise((resolve) => {
    child.on("exit", (code, signal) => {
      exited = { code, signal };
      for (const w of waiters) w.check();
      resolve(exited);
    });
  });

  child.stdout.on("data", (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    let nl;
    while ((nl = buffer.indexOf(0x0a)) !== -1) {
      const line = buffer.subarray(0, nl);
      buffer = buffer.subarray(nl + 1);
      lines.push(line);
      frames.push(JSON.parse(line.toString("utf8")));
      for (const w of waiters) w.check();
    }
  });
  child.stderr.on("data", (chunk) => {
    stderr += chunk.toString("utf8");
  });

  // Resolves with the first frame that satisfies the predicate (also one seen already).
  // Rejects once the worker has exited, or once hopeless() names why the frame
  // cannot come any more.
  function waitFor(predicate, hopeless = () => null) {
    return new Promise((resolve, reject) => {
      const waiter = {
        check() {
          const found = frames.find(predicate);
          const reason = found ? null : hopeless();
          if (found) {
            waiters.delete(waiter);
            resolve(found);
          } else if (reason) {
            waiters.delete(waiter);
            reject(new Error(`${reason}; the worker's diagnostics:\n${stderr}`));
          } else if (exited) {
            waiters.delete(waiter);
            reject(new Error(`worker exited (${JSON.stringify(exited)}) before the awaited frame`));
          }
        },
      };
      waiters.add(waiter);
      waiter.check();
    });
  }

  // Resolves with the first progress report of the import job that satisfies the
  // predicate (also one seen already). A job whose latest report is a phase it
  // rests in (completed, paused, failed) reports nothing more until a request
  // moves it, so the wait fails there with that phase and its error key: a job
  // that failed (its provider gone, say) must not leave the test waiting for
  // reports that never come while the worker sits idle.
  function waitForJob(jobId, predicate) {
    return waitFor(
      (f) => f.type === "event" && f.payload.id === jobId && predicate(f.payload),
      () => {
        const last = frames.findLast((f) => f.type === "event" && f.payload.id === jobId);
        if (!last || ACTIVE_SYNC_PHASES.includes(last.payload.phase)) return null;
        return `import job ${last.payload.phase} (${last.payload.errorKey}) without the awaited report`;
      },
    ).then((frame) => frame.payload);
  }

  function send(frame) {
    child.stdin.write(typeof frame === "string" ? frame : `${JSON.stringify(frame)}\n`);
  }

  function request(operation, payload = null, id = crypto.randomUUID()) {
    send({ version: 1, id, operation, payload });
    return waitFor((f) => f.id === id && f.type === undefined);
  }

  async function call(operation, payload = null) {
    const frame = await request(operation, payload);
    if (!frame.ok) throw Object.assign(new Error(frame.error.key), { key: frame.error.key });
    return frame.result;
  }

  return {
    child,
    lines,
    frames,
    get stderr() {
      return stderr;
    },
    exit,
    send,
    request,
    call,
    waitFor,
    waitForJob,
    events: () => frames.filter((f) => f.type === "event").map((f) => f.payload),
    async close() {
      child.stdin.end();
      return exit;
    },
    kill(signal = "SIGKILL") {
      child.kill(signal);
      return exit;
    },
  };
}

module.exports = { startWorker };
