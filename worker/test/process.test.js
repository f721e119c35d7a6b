"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const { startWorker } = require("./helpers/process");
const { tempDir, accountInput } = require("./helpers/archive");

const LIMIT = 1048576;

function assertOnlyFrames(worker) {
  for (const line of worker.lines) {
    assert.ok(line.length + 1 <= LIMIT, "line within the limit");
    const frame = JSON.parse(line.toString("utf8"));
    assert.equal(frame.version, 1);
    if (frame.type === "event") {
      assert.equal(frame.event, "task-progress");
    } else {
      assert.match(frame.id, /^[A-Za-z0-9-]{8,80}$/);
      assert.equal(typeof frame.ok, "boolean");
      assert.ok(frame.ok ? "result" in frame : typeof frame.error.key === "string");
    }
  }
}

function answersPerId(worker) {
  const counts = new Map();
  for (const f of worker.frames) if (f.type === undefined) counts.set(f.id, (counts.get(f.id) || 0) + 1);
  return counts;
}

test("the worker answers every request once, on stdout only, and exits when its input ends", async (t) => {
  const dir = tempDir(t);
  const worker = startWorker({ database: path.join(dir, "nested", "archive.sqlite3") });
  t.after(() => worker.kill());
  // All of it in one write, at once: the archive is still opening.
  const frames = [
    { version: 1, id: "register-0001", operation: "internal.account_register", payload: { account: accountInput() } },
    { version: 1, id: "list-0000001", operation: "archive.list_accounts", payload: null },
    { version: 1, id: "unknown-0001", operation: "archive.no_such_thing", payload: null },
    { version: 1, id: "pause-000001", operation: "archive.pause_sync", payload: { jobId: "missing" } },
    { version: 1, id: "jobs-0000001", operation: "archive.sync_jobs" },
    "this line is not a frame",
  ];
  worker.send(frames.map((f) => (typeof f === "string" ? f : JSON.stringify(f))).join("\n") + "\n");

  const registered = await worker.waitFor((f) => f.id === "register-0001");
  assert.equal(registered.ok, true);
  const list = await worker.waitFor((f) => f.id === "list-0000001");
  assert.deepEqual(
    list.result.map((a) => a.id),
    [registered.result.id],
  );
  assert.deepEqual((await worker.waitFor((f) => f.id === "unknown-0001")).error, {
    key: "native.error.sidecarProtocol",
  });
  assert.deepEqual((await worker.waitFor((f) => f.id === "pause-000001")).error, { key: "archive.error.notFound" });
  assert.deepEqual((await worker.waitFor((f) => f.id === "jobs-0000001")).result, []);

  // A null result is written as an explicit null.
  const expiry = await worker.request(
    "internal.account_token_expiry",
    { accountId: registered.result.id, tokenExpiresAt: "2026-05-01T00:00:00.000Z" },
    "expiry-00001",
  );
  assert.equal(expiry.result, null);
  const raw = worker.lines.find((l) => l.toString().includes('"expiry-00001"')).toString();
  assert.match(raw, /"result":null/);

  // Many requests at once all come back, in whatever order.
  const ids = Array.from({ length: 40 }, (_, i) => `concurrent-${String(i).padStart(3, "0")}`);
  worker.send(
    ids.map((id) => JSON.stringify({ version: 1, id, operation: "archive.list_accounts", payload: null })).join("\n") +
      "\n",
  );
  await Promise.all(ids.map((id) => worker.waitFor((f) => f.id === id)));

  // A cancel sent with its request: exactly one answer, the result or the cancellation.
  worker.send(
    `${JSON.stringify({ version: 1, id: "cancelled-01", operation: "archive.list_accounts", payload: null })}\n` +
      `${JSON.stringify({ version: 1, type: "cancel", id: "cancelled-01" })}\n`,
  );
  const answer = await worker.waitFor((f) => f.id === "cancelled-01");
  if (!answer.ok) assert.equal(answer.error.key, "native.error.sidecarCancelled");

  const { code } = await worker.close();
  assert.equal(code, 0);
  assertOnlyFrames(worker);
  for (const [id, count] of answersPerId(worker)) assert.equal(count, 1, id);
  assert.match(worker.stderr, /not a frame/);
});

test("a reply that would exceed the line limit becomes an error within it", async (t) => {
  const dir = tempDir(t);
  const worker = startWorker({ database: path.join(dir, "archive.sqlite3") });
  t.after(() => worker.kill());
  const avatar = `https://cdn.example.test/${"a".repeat(8000)}`;
  const registrations = [];
  for (let i = 0; i < 140; i += 1) {
    registrations.push(
      worker.call("internal.account_register", {
        account: accountInput({ providerAccountId: String(10000 + i), avatarUrl: avatar }),
      }),
    );
  }
  await Promise.all(registrations);
  const reply = await worker.request("archive.list_accounts");
  assert.deepEqual(reply.error, { key: "native.error.sidecarRequestTooLarge" });
  // Smaller replies still work afterwards.
  assert.equal((await worker.call("internal.account_tokens")).length, 140);
  await worker.close();
  assertOnlyFrames(worker);
});

test("a database that cannot be opened answers every request with the database key", async (t) => {
  const dir = tempDir(t);
  // A directory where the file should be.
  const worker = startWorker({ database: dir });
  t.after(() => worker.kill());
  const reply = await worker.request("archive.list_accounts");
  assert.deepEqual(reply.error, { key: "archive.error.localDatabase" });
  // Still there for the next request, and it ends when its input ends.
  const later = await worker.request("archive.sync_jobs");
  assert.deepEqual(later.error, { key: "archive.error.localDatabase" });
  assert.equal((await worker.close()).code, 0);
});

test("a request nested 20,000 levels deep is answered with the protocol key and the worker keeps serving", async (t) => {
  const dir = tempDir(t);
  const worker = startWorker({ database: path.join(dir, "archive.sqlite3") });
  t.after(() => worker.kill());
  const depth = 20000;
  const payload = "[".repeat(depth) + "]".repeat(depth);
  worker.send(`{"version":1,"id":"deep-request-1","operation":"archive.search","payload":${payload}}\n`);
  const deep = await worker.waitFor((f) => f.id === "deep-request-1");
  assert.deepEqual(deep.error, { key: "native.error.sidecarProtocol" });
  assert.deepEqual(await worker.call("archive.list_accounts"), []);
  assert.equal(worker.child.exitCode, null);
  assert.equal((await worker.close()).code, 0);
});
