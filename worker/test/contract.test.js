"use strict";
// The worker against the lists it shares with the core (data/): it answers no
// operation outside them, every internal one the core sends, and every allowed
// operation it has a handler for through its real front; its job table holds
// exactly the import phases.
const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const { ALLOWED_OPERATIONS, INTERNAL_OPERATIONS, SYNC_PHASES, ACTIVE_SYNC_PHASES } = require("../src/contract");
const { startWorker } = require("./helpers/process");
const { tempDir, openTestArchive, accountInput } = require("./helpers/archive");

test("the worker names no operation outside the shared list and answers every internal one", (t) => {
  const { archive } = openTestArchive(t);
  const handled = Object.keys(archive.operations);
  const known = new Set([...ALLOWED_OPERATIONS, ...INTERNAL_OPERATIONS]);
  assert.deepEqual(
    handled.filter((name) => !known.has(name)),
    [],
  );
  assert.deepEqual(
    INTERNAL_OPERATIONS.filter((name) => !handled.includes(name)),
    [],
  );
  assert.equal(ALLOWED_OPERATIONS.length, 41);
});

test("every allowed operation the worker handles is answered once through its front", async (t) => {
  const { archive, close } = openTestArchive(t);
  const landed = ALLOWED_OPERATIONS.filter((name) => Object.hasOwn(archive.operations, name));
  close();
  const worker = startWorker({ database: path.join(tempDir(t), "archive.sqlite3") });
  t.after(() => worker.kill());
  const ids = landed.map((_, i) => `contract-${String(i).padStart(4, "0")}`);
  worker.send(
    landed.map((operation, i) => JSON.stringify({ version: 1, id: ids[i], operation, payload: null })).join("\n") +
      "\n",
  );
  const answers = await Promise.all(ids.map((id) => worker.waitFor((f) => f.id === id && f.type === undefined)));
  for (const [i, answer] of answers.entries()) {
    assert.equal(typeof answer.ok, "boolean", landed[i]);
    if (!answer.ok) assert.match(answer.error.key, /^[A-Za-z0-9._]{1,160}$/, landed[i]);
  }
  assert.equal(worker.frames.filter((f) => f.type === undefined).length, ids.length);
  const missing = ALLOWED_OPERATIONS.filter((name) => !landed.includes(name));
  if (missing.length) t.diagnostic(`allowed operations the worker does not answer yet: ${missing.join(", ")}`);
});

test("the job table holds exactly the shared import phases", (t) => {
  const { db, call } = openTestArchive(t);
  const account = call("internal.account_register", { account: accountInput() });
  const insert = db.prepare(
    `INSERT INTO sync_jobs (id, account_id, phase, created_at, updated_at) VALUES (?, ?, ?, 'x', 'x')`,
  );
  for (const [i, phase] of SYNC_PHASES.entries()) insert.run(`job-${i}`, account.id, phase);
  for (const phase of ["cancelled", "writing", "Queued", ""]) {
    assert.throws(() => insert.run(`bad-${phase}`, account.id, phase), /CHECK/);
  }
  assert.deepEqual(
    ACTIVE_SYNC_PHASES.filter((phase) => !SYNC_PHASES.includes(phase)),
    [],
  );
});
