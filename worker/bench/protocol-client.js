"use strict";
// The worker as the core runs it, for benchmarks: the bundle built into a
// private resource folder, started with the core's arguments in a cleared
// environment, spoken to with the core's request lines. `request` resolves
// when the whole answer line has arrived, with the line and the milliseconds
// from writing the request line to reading the answer's line feed.
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawn, execFileSync } = require("node:child_process");
const { performance } = require("node:perf_hooks");

function buildWorker() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zadodad-bench-worker-"));
  const resources = path.join(dir, "resources");
  execFileSync(process.execPath, [path.join(__dirname, "..", "scripts", "build.js"), "--out", resources], {
    stdio: "inherit",
  });
  return {
    main: path.join(resources, "sidecar", "main.cjs"),
    worker: path.join(resources, "sidecar", "database-worker.cjs"),
    remove: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

function startProtocolWorker(database) {
  const built = buildWorker();
  const child = spawn(process.execPath, [built.main, "--database", database, "--database-worker", built.worker], {
    env: {},
    stdio: ["pipe", "pipe", "inherit"],
  });
  const waiting = new Map();
  let parts = [];
  let serial = 0;
  child.stdout.on("data", (chunk) => {
    let start = 0;
    let nl;
    while ((nl = chunk.indexOf(0x0a, start)) !== -1) {
      const arrived = performance.now();
      parts.push(chunk.subarray(start, nl));
      const line = parts.length === 1 ? parts[0] : Buffer.concat(parts);
      parts = [];
      start = nl + 1;
      // Only the id is needed to match the answer; the caller reads the rest.
      const id = /"id":"([A-Za-z0-9-]+)"/.exec(line.toString("latin1", 0, 200));
      const entry = id && waiting.get(id[1]);
      if (entry) {
        waiting.delete(id[1]);
        entry.resolve({ line, ms: arrived - entry.sent });
      }
    }
    if (start < chunk.length) parts.push(chunk.subarray(start));
  });
  const exited = new Promise((resolve) =>
    child.on("exit", (code) => {
      for (const entry of waiting.values()) entry.reject(new Error(`the worker ended (${code})`));
      waiting.clear();
      resolve(code);
    }),
  );

  function request(operation, payload) {
    serial += 1;
    const id = `bench-${String(serial).padStart(8, "0")}`;
    const text = `${JSON.stringify({ version: 1, id, operation, payload })}\n`;
    return new Promise((resolve, reject) => {
      const entry = { resolve, reject, sent: 0 };
      waiting.set(id, entry);
      entry.sent = performance.now();
      child.stdin.write(text);
    });
  }

  async function call(operation, payload) {
    const { line } = await request(operation, payload);
    const frame = JSON.parse(line.toString("utf8"));
    if (!frame.ok) throw new Error(`${operation}: ${frame.error.key}`);
    return frame.result;
  }

  async function close() {
    child.stdin.end();
    await exited;
    built.remove();
  }

  return { request, call, close };
}

module.exports = { startProtocolWorker };
