"use strict";
// Conformance of an archive worker with what the core relies on. It starts the
// worker exactly as the core does (the runtime and the two scripts under a
// resource folder, "--database" and "--database-worker", a cleared
// environment) and checks every line it writes against the core's readers:
// response and event frames, import-job records, account records, account
// contexts and task-progress reports, using the lists the core compiles in.
//
//   ZADODAD_WORKER_RESOURCES=/path/to/resources node --test tests/worker_conformance
//
// Without the variable it checks the worker that scripts/build-js placed in
// resources/. The import part points the worker at a loopback stand-in for
// the provider through the worker's own test variable.
const test = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawn } = require("node:child_process");

const ROOT = path.resolve(__dirname, "..", "..");
const OPERATIONS = require(path.join(ROOT, "data", "worker-operations.json"));
const TASK_KINDS = require(path.join(ROOT, "data", "task-kinds.json")).kinds;
const { startFakeProvider } = require(path.join(ROOT, "worker", "test", "fake-provider.js"));

const MAX_LINE = 1048576; // bytes, the line feed counted
const RESOURCES = path.resolve(process.env.ZADODAD_WORKER_RESOURCES || path.join(ROOT, "resources"));

// ---- the core's readers --------------------------------------------------

const REQUEST_ID = /^[A-Za-z0-9-]{8,80}$/;
const TASK_ID = /^[A-Za-z0-9_-]{1,80}$/;
const MESSAGE_KEY = /^[A-Za-z0-9._]{1,160}$/;

const isU64 = (v) => Number.isSafeInteger(v) && v >= 0;
const isText = (v) => typeof v === "string";
const optional = (record, key, check) => !(key in record) || record[key] === null || check(record[key]);
const isObject = (v) => typeof v === "object" && v !== null && !Array.isArray(v);

// A JSON object text whose members repeat is malformed to the core.
function repeatsAMember(text) {
  // Walked by hand: JSON.parse keeps the last of repeated members silently.
  let repeated = false;
  const stack = [];
  let i = 0;
  const skipString = () => {
    let out = "";
    i += 1;
    while (text[i] !== '"') {
      if (text[i] === "\\") {
        out += text.slice(i, i + 2);
        i += 2;
      } else {
        out += text[i];
        i += 1;
      }
    }
    i += 1;
    return out;
  };
  while (i < text.length) {
    const c = text[i];
    if (c === "{") {
      stack.push({ keys: new Set(), expectKey: true });
      i += 1;
    } else if (c === "[") {
      stack.push(null);
      i += 1;
    } else if (c === "}" || c === "]") {
      stack.pop();
      i += 1;
    } else if (c === '"') {
      const s = skipString();
      const top = stack[stack.length - 1];
      if (top && top.expectKey) {
        if (top.keys.has(s)) repeated = true;
        top.keys.add(s);
        top.expectKey = false;
      }
    } else if (c === ",") {
      const top = stack[stack.length - 1];
      if (top) top.expectKey = true;
      i += 1;
    } else {
      i += 1;
    }
  }
  return repeated;
}

function checkResponseFrame(frame) {
  assert.equal(frame.version, 1, "version 1");
  assert.match(frame.id, REQUEST_ID, "the id obeys the request-id rule");
  assert.equal(typeof frame.ok, "boolean", "ok is a boolean");
  if (frame.ok) {
    assert.ok("result" in frame, "a success carries a result");
  } else if (frame.error !== undefined && frame.error !== null) {
    assert.ok(isObject(frame.error) && isText(frame.error.key), "a failure's error carries a key");
    assert.match(frame.error.key, MESSAGE_KEY, "the key is a message key");
  }
}

function checkTaskProgress(p) {
  const keys = ["kind", "id", "phase", "completed", "total", "partsWritten", "errorKey", "accountId", "sequence"];
  assert.ok(isObject(p), "a progress report is an object");
  for (const key of Object.keys(p)) assert.ok(keys.includes(key), `progress key ${key} is known`);
  assert.ok(Object.hasOwn(TASK_KINDS, p.kind), `kind ${p.kind} is known`);
  assert.ok(TASK_KINDS[p.kind].includes(p.phase), `phase ${p.phase} belongs to ${p.kind}`);
  assert.ok(isText(p.id) && TASK_ID.test(p.id), "task id");
  assert.ok(isU64(p.completed) && isU64(p.sequence), "completed and sequence are counts");
  assert.ok(optional(p, "total", isU64) && optional(p, "partsWritten", isU64), "total and partsWritten");
  assert.ok(
    optional(p, "errorKey", (k) => isText(k) && MESSAGE_KEY.test(k)),
    "errorKey",
  );
  if (p.kind === "sync") assert.ok(isText(p.accountId) && TASK_ID.test(p.accountId), "a sync report names its account");
  else assert.ok(!("accountId" in p) || p.accountId === null, "only sync reports name an account");
}

function checkEventFrame(frame) {
  assert.equal(frame.version, 1);
  assert.equal(frame.type, "event");
  assert.equal(frame.event, "task-progress", "the only event the core accepts");
  checkTaskProgress(frame.payload);
}

function checkAccountSummary(a) {
  assert.ok(isObject(a), "an account is an object");
  assert.ok(isText(a.id) && a.id.length >= 1 && a.id.length <= 80, "account id");
  assert.ok(["threads", "instagram"].includes(a.platform), "platform");
  assert.ok(isText(a.username), "username");
  assert.ok(optional(a, "displayName", isText) && optional(a, "avatarUrl", isText), "displayName and avatarUrl");
  assert.match(a.connectedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/, "connectedAt");
  assert.ok(Array.isArray(a.permissions) && a.permissions.every(isText), "permissions");
  assert.ok(["connected", "needs_reconnect", "limited"].includes(a.status), "status");
}

function checkSyncJob(j) {
  assert.ok(isObject(j), "a job is an object");
  assert.ok(isText(j.id) && isText(j.accountId), "job and account ids");
  assert.ok(TASK_KINDS.sync.includes(j.phase), `phase ${j.phase} is an import phase`);
  assert.ok(isU64(j.completed), "completed");
  assert.ok(optional(j, "total", isU64), "total");
  assert.ok(optional(j, "startedAt", isText) && isText(j.updatedAt), "startedAt and updatedAt");
  assert.ok(optional(j, "error", isText), "error");
}

function checkAccountContext(c) {
  assert.ok(isObject(c), "an account context is an object");
  // The disconnection deletes the entry these two name.
  for (const key of ["platform", "providerAccountId"]) {
    assert.ok(isText(c[key]) && Buffer.byteLength(c[key]) >= 1 && Buffer.byteLength(c[key]) <= 256, key);
  }
  assert.ok(isText(c.status) && Array.isArray(c.permissions), "status and permissions");
  assert.ok(c.tokenExpiresAt === null || isText(c.tokenExpiresAt), "tokenExpiresAt");
}

// ---- the worker, started as the core starts it ---------------------------

function startWorker(database, env = {}) {
  const runtime = path.join(RESOURCES, "runtime", "node");
  const main = path.join(RESOURCES, "sidecar", "main.cjs");
  const databaseWorker = path.join(RESOURCES, "sidecar", "database-worker.cjs");
  for (const file of [runtime, main, databaseWorker]) assert.ok(fs.existsSync(file), `${file} exists (build it first)`);
  const child = spawn(runtime, [main, "--database", database, "--database-worker", databaseWorker], {
    env,
    stdio: ["pipe", "pipe", "ignore"],
  });
  const frames = [];
  const waiters = new Set();
  let buffer = Buffer.alloc(0);
  let exited = false;
  const wake = () => {
    for (const w of waiters) w();
  };
  child.stdout.on("data", (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    let nl;
    while ((nl = buffer.indexOf(0x0a)) !== -1) {
      const line = buffer.subarray(0, nl);
      buffer = buffer.subarray(nl + 1);
      assert.ok(line.length + 1 <= MAX_LINE, "a line within the limit");
      const text = line.toString("utf8");
      const frame = JSON.parse(text);
      assert.ok(!repeatsAMember(text), "no repeated members");
      if (frame.type === "event") checkEventFrame(frame);
      else checkResponseFrame(frame);
      frames.push(frame);
    }
    wake();
  });
  child.on("exit", () => {
    exited = true;
    wake();
  });

  function waitFor(predicate, what) {
    return new Promise((resolve, reject) => {
      const check = () => {
        const found = frames.find(predicate);
        if (found) {
          waiters.delete(check);
          resolve(found);
        } else if (exited) {
          waiters.delete(check);
          reject(new Error(`the worker exited before ${what}`));
        }
      };
      waiters.add(check);
      check();
    });
  }

  async function request(operation, payload = null, id = crypto.randomUUID()) {
    child.stdin.write(`${JSON.stringify({ version: 1, id, operation, payload })}\n`);
    return waitFor((f) => f.type === undefined && f.id === id, `answering ${operation}`);
  }

  async function call(operation, payload = null) {
    const frame = await request(operation, payload);
    assert.ok(frame.ok, `${operation} succeeded (${frame.error && frame.error.key})`);
    return frame.result;
  }

  return {
    child,
    frames,
    request,
    call,
    waitFor,
    cancel: (id) => child.stdin.write(`${JSON.stringify({ version: 1, type: "cancel", id })}\n`),
    answersTo: (id) => frames.filter((f) => f.type === undefined && f.id === id).length,
    async close() {
      child.stdin.end();
      if (!exited) await new Promise((resolve) => child.once("exit", resolve));
    },
  };
}

function tempDatabase(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zadodad-conformance-"));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return path.join(dir, "data", "vaultnest.sqlite3");
}

const ACCOUNT = {
  platform: "threads",
  providerAccountId: "9000",
  username: "archivist",
  displayName: "The Archivist",
  avatarUrl: null,
  connectedAt: "2026-01-01T00:00:00.000Z",
  tokenExpiresAt: "2099-01-01T00:00:00Z",
  permissions: ["threads_basic", "threads_manage_insights", "threads_read_replies"],
  status: "connected",
};

// ---- the checks ----------------------------------------------------------

test("every operation of the lists, and an unknown one, is answered exactly once", async (t) => {
  const worker = startWorker(tempDatabase(t));
  t.after(() => worker.close());
  const names = [...OPERATIONS.operations.map((op) => op.name), ...OPERATIONS.internal, "archive.no_such_thing"];
  // Payloads that change nothing lasting: null everywhere.
  const ids = names.map(() => crypto.randomUUID());
  for (const [i, name] of names.entries()) worker.request(name, null, ids[i]);
  await Promise.all(ids.map((id, i) => worker.waitFor((f) => f.type === undefined && f.id === id, names[i])));
  // A little later, still one answer each.
  await worker.call("archive.sync_jobs");
  for (const [i, id] of ids.entries()) assert.equal(worker.answersTo(id), 1, names[i]);
  const unknown = worker.frames.find((f) => f.id === ids[ids.length - 1]);
  assert.equal(unknown.ok, false);
});

test("account records, contexts and job lists read as the core reads them", async (t) => {
  const worker = startWorker(tempDatabase(t));
  t.after(() => worker.close());
  const account = await worker.call("internal.account_register", { account: ACCOUNT });
  checkAccountSummary(account);
  const accounts = await worker.call("archive.list_accounts");
  assert.ok(Array.isArray(accounts) && accounts.length === 1);
  accounts.forEach(checkAccountSummary);
  checkAccountContext(await worker.call("internal.account_context", { accountId: account.id }));
  const tokens = await worker.call("internal.account_tokens");
  assert.ok(Array.isArray(tokens));
  for (const row of tokens) {
    assert.ok(isText(row.accountId) && isText(row.platform) && isText(row.providerAccountId), "token row");
  }
  const jobs = await worker.call("archive.sync_jobs");
  assert.ok(Array.isArray(jobs), "archive.sync_jobs answers a list");
  jobs.forEach(checkSyncJob);
  // Operations that name a missing job or account fail with a key, not a record.
  for (const [operation, payload] of [
    ["archive.pause_sync", { jobId: "missing" }],
    ["internal.sync_context", { jobId: "missing" }],
    ["internal.account_context", { accountId: "missing" }],
  ]) {
    const frame = await worker.request(operation, payload);
    assert.equal(frame.ok, false, operation);
  }
});

test("an import's replies and progress reports read as the core reads them", async (t) => {
  const fake = await startFakeProvider({ postCount: 12, pageSize: 5, replyCount: 2 });
  t.after(() => fake.close());
  const worker = startWorker(tempDatabase(t), { ZADODAD_WORKER_TEST_THREADS_BASE_URL: fake.baseUrl });
  t.after(() => worker.close());
  const account = await worker.call("internal.account_register", { account: ACCOUNT });
  const credentials = {
    platform: "threads",
    accountId: account.id,
    providerAccountId: ACCOUNT.providerAccountId,
    accessToken: fake.token,
    permissions: ACCOUNT.permissions,
  };
  const started = await worker.call("archive.start_sync", { accountId: account.id, _nativeProvider: credentials });
  checkSyncJob(started);
  const context = await worker.call("internal.sync_context", { jobId: started.id });
  assert.equal(context.accountId, account.id);
  await worker.waitFor(
    (f) => f.type === "event" && f.payload.id === started.id && ["completed", "failed"].includes(f.payload.phase),
    "the import ended",
  );
  const reports = worker.frames.filter((f) => f.type === "event" && f.payload.kind === "sync");
  assert.ok(reports.length >= 2, "the import reported its progress");
  const sequences = reports.filter((f) => f.payload.id === started.id).map((f) => f.payload.sequence);
  assert.deepEqual(
    sequences,
    [...sequences].sort((a, b) => a - b),
    "sequences grow",
  );
  const jobs = await worker.call("archive.sync_jobs");
  jobs.forEach(checkSyncJob);
  const resumed = await worker.request("archive.resume_sync", { jobId: started.id, _nativeProvider: credentials });
  if (resumed.ok) checkSyncJob(resumed.result);
});

test("backup and CSV files: replies and progress reports read as the core reads them", async (t) => {
  const fake = await startFakeProvider({ postCount: 12, pageSize: 5, replyCount: 2 });
  t.after(() => fake.close());
  const database = tempDatabase(t);
  const worker = startWorker(database, { ZADODAD_WORKER_TEST_THREADS_BASE_URL: fake.baseUrl });
  t.after(() => worker.close());
  const account = await worker.call("internal.account_register", { account: ACCOUNT });
  const credentials = {
    platform: "threads",
    accountId: account.id,
    providerAccountId: ACCOUNT.providerAccountId,
    accessToken: fake.token,
    permissions: ACCOUNT.permissions,
  };
  const started = await worker.call("archive.start_sync", { accountId: account.id, _nativeProvider: credentials });
  await worker.waitFor(
    (f) => f.type === "event" && f.payload.id === started.id && ["completed", "failed"].includes(f.payload.phase),
    "the import ended",
  );
  const dir = path.dirname(database);
  const backup = await worker.call("archive.export_backup", { path: path.join(dir, "zadodad.backup.json") });
  const preview = await worker.call("archive.preview_backup_import", { path: backup.path });
  assert.match(preview.checksum, /^[0-9a-f]{64}$/);
  await worker.call("archive.apply_backup_import", { path: backup.path, checksum: preview.checksum.toUpperCase() });
  const csv = await worker.call("csv.export", {
    path: path.join(dir, "zadodad.csv"),
    filter: null,
    timezone: "UTC",
    sort: "newest",
    grouping: { account: null },
  });
  const staged = await worker.call("csv.preview_import", { sourcePath: csv.files[0].path });
  await worker.call("csv.apply_import", { importId: staged.importId });
  // Every event frame went through the core's reader on arrival; each file task ended.
  const ends = worker.frames
    .filter((f) => f.type === "event" && f.payload.kind !== "sync" && ["completed", "failed"].includes(f.payload.phase))
    .map((f) => `${f.payload.kind} ${f.payload.phase}`);
  assert.deepEqual(ends.sort(), [
    "backup-export completed",
    "backup-import completed",
    "backup-import completed",
    "csv-export completed",
    "csv-import completed",
    "csv-import completed",
  ]);
});

test("a cancelled request still gets exactly one answer", async (t) => {
  const worker = startWorker(tempDatabase(t));
  t.after(() => worker.close());
  const id = crypto.randomUUID();
  const answer = worker.request(
    "archive.search",
    { filter: null, sort: "newest", timezone: "UTC", page: 1, pageSize: 50 },
    id,
  );
  worker.cancel(id);
  worker.cancel(crypto.randomUUID()); // not pending: no answer of its own
  await answer;
  await worker.call("archive.sync_jobs");
  assert.equal(worker.answersTo(id), 1);
});
