"use strict";
// In-process archive for tests: a fresh database file, a controllable clock,
// the progress reports it emits, and the real Threads adapter pointed at a
// fake provider.
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { openArchive } = require("../../src/db/open");
const { createArchive } = require("../../src/archive");
const { createThreadsAdapter } = require("../../src/providers/threads");

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zadodad-worker-"));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function manualClock(start = Date.UTC(2026, 0, 1)) {
  let now = start;
  return {
    now: () => now,
    advance(ms) {
      now += ms;
    },
  };
}

function openTestArchive(
  t,
  { file, baseUrl, clock = manualClock(), jobOptions = {}, statisticsOptions = {}, transferOptions, adapterFor } = {},
) {
  const database = file || path.join(tempDir(t), "archive.sqlite3");
  const db = openArchive(database);
  const events = [];
  const logs = [];
  const adapter = baseUrl ? createThreadsAdapter({ baseUrl }) : null;
  const archive = createArchive(db, {
    clock,
    emit: (line) => {
      const frame = JSON.parse(line);
      if (frame.version !== 1 || frame.type !== "event" || frame.event !== "task-progress")
        throw new Error("not an event frame");
      events.push(frame.payload);
    },
    adapterFor: adapterFor || (() => adapter),
    log: (text) => logs.push(text),
    // Retries happen at once: no test waits for a real back-off.
    jobOptions: { sleep: async () => {}, ...jobOptions },
    statisticsOptions,
    transferOptions,
  });
  // Settles once the applies a kill left unfinished are undone.
  const recovered = archive.start();
  let closed = false;
  const close = () => {
    if (closed) return;
    closed = true;
    archive.close();
    db.close();
  };
  t.after(close);
  const call = (operation, payload = null) =>
    archive.operations[operation](payload, { signal: new AbortController().signal });
  return { db, archive, events, logs, clock, call, close, database, recovered };
}

function accountInput(overrides = {}) {
  return {
    platform: "threads",
    providerAccountId: "9000",
    username: "archivist",
    displayName: "The Archivist",
    avatarUrl: null,
    connectedAt: "2026-01-01T00:00:00.000Z",
    tokenExpiresAt: "2026-03-01T00:00:00Z",
    permissions: ["threads_basic", "threads_manage_insights", "threads_read_replies"],
    status: "connected",
    ...overrides,
  };
}

function credentials(accountId, token, permissions = accountInput().permissions) {
  return { platform: "threads", accountId, providerAccountId: "9000", accessToken: token, permissions };
}

// Polls until a condition holds (it turns true through I/O of the same process,
// such as a request reaching the fake provider); gives up after a bounded number
// of polls so that a broken test fails instead of hanging. Nothing here waits
// for a time-out to pass.
async function until(predicate, polls = 20_000) {
  for (let i = 0; i < polls; i += 1) {
    if (predicate()) return;
    await new Promise((resolve) => setTimeout(resolve, 1));
  }
  throw new Error("condition never held");
}

module.exports = { tempDir, manualClock, openTestArchive, accountInput, credentials, until };
