"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const Database = require("better-sqlite3");
const { startWorker } = require("./helpers/process");
const { tempDir, accountInput, credentials, until } = require("./helpers/archive");
const { startFakeProvider, PAGING_SHAPES } = require("./fake-provider");
const { assertSearchInStep } = require("./helpers/search-rows");

const TOKEN = "tok-DO-NOT-STORE-7f3a9c2e51b04d8e";

// Every file of the archive as it lies on disk: the database, its WAL and shared memory.
function archiveBytes(dir) {
  return fs.readdirSync(dir).map((name) => [name, fs.readFileSync(path.join(dir, name))]);
}

function assertTokenNowhere(dir, ...texts) {
  const needles = [TOKEN, Buffer.from(TOKEN, "utf16le").toString("latin1")];
  for (const [name, bytes] of archiveBytes(dir)) {
    for (const needle of needles)
      assert.equal(bytes.includes(Buffer.from(needle, "latin1")), false, `token in ${name}`);
  }
  for (const text of texts) assert.equal(text.includes(TOKEN), false, "token in a diagnostic");
}

test("a worker killed in the middle of an import leaves a sound archive that resumes", async (t) => {
  const fake = await startFakeProvider({
    token: TOKEN,
    postCount: 400,
    pageSize: 10,
    replyCount: 20,
    maxRequests: 5000,
  });
  t.after(() => fake.close());
  const dir = tempDir(t);
  const database = path.join(dir, "archive.sqlite3");
  const env = { ZADODAD_WORKER_TEST_THREADS_BASE_URL: fake.baseUrl };

  const first = startWorker({ database, env });
  t.after(() => first.kill());
  const account = await first.call("internal.account_register", { account: accountInput() });
  const job = await first.call("archive.start_sync", {
    accountId: account.id,
    _nativeProvider: credentials(account.id, TOKEN),
  });
  assert.equal(job.phase, "queued");
  // Killed while pages keep arriving and being written.
  await first.waitForJob(job.id, (e) => e.phase === "fetching_posts" && e.completed >= 50);
  await first.kill("SIGKILL");
  assertTokenNowhere(dir, first.stderr);

  const check = new Database(database);
  assert.equal(check.pragma("integrity_check", { simple: true }), "ok");
  assert.equal(check.pragma("foreign_key_check").length, 0);
  check.close();

  const second = startWorker({ database, env });
  t.after(() => second.kill());
  const jobs = await second.call("archive.sync_jobs");
  assert.deepEqual(
    jobs.map((j) => [j.id, j.phase]),
    [[job.id, "paused"]],
  );
  const resumed = await second.call("archive.resume_sync", {
    jobId: job.id,
    _nativeProvider: credentials(account.id, TOKEN),
  });
  assert.equal(resumed.phase, "queued");
  await second.waitForJob(job.id, (e) => e.phase === "completed");

  const progress = second.events().filter((e) => e.id === job.id);
  for (let i = 1; i < progress.length; i += 1) assert.ok(progress[i].sequence > progress[i - 1].sequence);
  await second.close();

  assertTokenNowhere(dir, second.stderr);
  const db = new Database(database, { readonly: true });
  t.after(() => db.close());
  assert.equal(db.pragma("integrity_check", { simple: true }), "ok");
  const own = db
    .prepare("SELECT count(*) AS n, count(DISTINCT provider_post_id) AS d FROM posts WHERE kind <> 'continuation'")
    .get();
  assert.deepEqual({ ...own }, { n: fake.posts.length, d: fake.posts.length });
});

test("kills at many points of an import lose nothing and store nothing twice", async (t) => {
  const fake = await startFakeProvider({
    token: TOKEN,
    postCount: 120,
    pageSize: 10,
    replyCount: 10,
    maxRequests: 5000,
  });
  t.after(() => fake.close());
  const dir = tempDir(t);
  const database = path.join(dir, "archive.sqlite3");
  const env = { ZADODAD_WORKER_TEST_THREADS_BASE_URL: fake.baseUrl };

  let jobId = null;
  let accountId = null;
  // Each run is killed after a different number of progress reports, so the
  // kills land in the post pages, the continuations and the insights.
  for (const reports of [3, 9, 20, 40, 70]) {
    const worker = startWorker({ database, env });
    t.after(() => worker.kill());
    if (!accountId) accountId = (await worker.call("internal.account_register", { account: accountInput() })).id;
    const job = jobId
      ? await worker.call("archive.resume_sync", { jobId, _nativeProvider: credentials(accountId, TOKEN) })
      : await worker.call("archive.start_sync", { accountId, _nativeProvider: credentials(accountId, TOKEN) });
    jobId = job.id;
    const completed = () => worker.events().some((e) => e.phase === "completed");
    await worker.waitForJob(jobId, () => worker.events().length >= reports || completed());
    await worker.kill("SIGKILL");
    if (completed()) break;
    const check = new Database(database);
    assert.equal(check.pragma("quick_check", { simple: true }), "ok");
    // The pages committed before the kill came with their posts' search rows.
    if (check.prepare("SELECT count(*) FROM posts").pluck().get() > 0) assertSearchInStep(assert, check, `${reports}`);
    check.close();
  }

  const last = startWorker({ database, env });
  t.after(() => last.kill());
  const [job] = await last.call("archive.sync_jobs");
  if (job.phase !== "completed") {
    await last.call("archive.resume_sync", { jobId, _nativeProvider: credentials(accountId, TOKEN) });
    await last.waitForJob(jobId, (e) => e.phase === "completed");
  }
  await last.close();
  assertTokenNowhere(dir, last.stderr);

  const db = new Database(database, { readonly: true });
  t.after(() => db.close());
  assert.equal(db.pragma("integrity_check", { simple: true }), "ok");
  assertSearchInStep(assert, db);
  const one = (sql) => db.prepare(sql).get().n;
  assert.equal(one("SELECT count(*) AS n FROM posts WHERE kind <> 'continuation'"), fake.posts.length);
  assert.equal(one("SELECT count(*) AS n FROM (SELECT provider_post_id FROM posts GROUP BY 1 HAVING count(*) > 1)"), 0);
  // Every post's insights were recorded by the job exactly once, however often it was killed.
  assert.equal(
    one("SELECT count(*) AS n FROM posts WHERE kind <> 'repost'"),
    one("SELECT count(*) AS n FROM insight_snapshots"),
  );
  assert.equal(
    one("SELECT count(*) AS n FROM (SELECT post_id FROM insight_snapshots GROUP BY 1 HAVING count(*) > 1)"),
    0,
  );
});

test("when its input ends in the middle of an import the worker pauses the job, reports it and exits", async (t) => {
  const fake = await startFakeProvider({ token: TOKEN, postCount: 30, pageSize: 10 });
  t.after(() => fake.close());
  const dir = tempDir(t);
  const database = path.join(dir, "archive.sqlite3");
  const env = { ZADODAD_WORKER_TEST_THREADS_BASE_URL: fake.baseUrl };
  fake.inject({ path: "/me/threads", nth: 2 }, { hold: true });

  const worker = startWorker({ database, env });
  t.after(() => worker.kill());
  const account = await worker.call("internal.account_register", { account: accountInput() });
  const job = await worker.call("archive.start_sync", {
    accountId: account.id,
    _nativeProvider: credentials(account.id, TOKEN),
  });
  await until(() => fake.heldCount() === 1);
  assert.equal((await worker.close()).code, 0);
  const last = worker
    .events()
    .filter((e) => e.id === job.id)
    .at(-1);
  assert.deepEqual([last.phase, last.completed], ["paused", 10]);
  fake.releaseHeld();
  assertTokenNowhere(dir, worker.stderr);

  const db = new Database(database, { readonly: true });
  t.after(() => db.close());
  const row = db.prepare("SELECT phase, sequence FROM sync_jobs WHERE id = ?").get(job.id);
  assert.deepEqual({ ...row }, { phase: "paused", sequence: last.sequence });
  assert.equal(db.prepare("SELECT count(*) AS n FROM posts").get().n, 10);
});

test("a wait for an import report ends with the job's phase once the job stops without it", async (t) => {
  const fake = await startFakeProvider({ token: TOKEN, postCount: 30, pageSize: 10 });
  t.after(() => fake.close());
  fake.inject({ path: "/me/threads", nth: 2 }, { graphCode: 190 });
  const dir = tempDir(t);
  const worker = startWorker({
    database: path.join(dir, "archive.sqlite3"),
    env: { ZADODAD_WORKER_TEST_THREADS_BASE_URL: fake.baseUrl },
  });
  t.after(() => worker.kill());
  const account = await worker.call("internal.account_register", { account: accountInput() });
  const job = await worker.call("archive.start_sync", {
    accountId: account.id,
    _nativeProvider: credentials(account.id, TOKEN),
  });
  await assert.rejects(
    worker.waitForJob(job.id, (e) => e.phase === "completed"),
    /^Error: import job failed \(sync\.error\.accountReconnect\) without the awaited report/,
  );
  // The wait ended on the job's report while the worker went on serving.
  assert.equal(worker.child.exitCode, null);
  const [row] = await worker.call("archive.sync_jobs");
  assert.deepEqual([row.phase, row.completed, row.error], ["failed", 10, "sync.error.accountReconnect"]);
  await worker.close();
});

test("a throttled import, resumed with stale cursors, completes and keeps the token out of the files and diagnostics", async (t) => {
  for (const paging of PAGING_SHAPES) {
    await t.test(`${paging} paging`, async (t2) => {
      const fake = await startFakeProvider({ token: TOKEN, paging, postCount: 40, pageSize: 10, replyCount: 12 });
      t2.after(() => fake.close());
      fake.otherPosts.delete(fake.posts.find((p) => p.reposted_post).reposted_post.id);
      fake.inject({ path: "/me/threads", nth: 3 }, { graphCode: 341 });
      const dir = tempDir(t2);
      const database = path.join(dir, "archive.sqlite3");
      const worker = startWorker({ database, env: { ZADODAD_WORKER_TEST_THREADS_BASE_URL: fake.baseUrl } });
      t2.after(() => worker.kill());

      const account = await worker.call("internal.account_register", { account: accountInput() });
      const job = await worker.call("archive.start_sync", {
        accountId: account.id,
        _nativeProvider: credentials(account.id, TOKEN),
      });
      const paused = await worker.waitForJob(job.id, (e) => e.phase === "paused");
      assert.equal(paused.errorKey, "sync.error.rateLimited");
      fake.invalidateCursors();
      await worker.call("archive.resume_sync", { jobId: job.id, _nativeProvider: credentials(account.id, TOKEN) });
      await worker.waitForJob(job.id, (e) => e.phase === "completed");
      await worker.close();
      assertTokenNowhere(dir, worker.stderr);
      assert.deepEqual(fake.refusedFields, []);

      const db = new Database(database, { readonly: true });
      t2.after(() => db.close());
      const own = db
        .prepare("SELECT count(*) AS n, count(DISTINCT provider_post_id) AS d FROM posts WHERE kind <> 'continuation'")
        .get();
      assert.deepEqual({ ...own }, { n: fake.posts.length, d: fake.posts.length });
      const states = db
        .prepare("SELECT repost_state AS s, count(*) AS n FROM posts WHERE kind = 'repost' GROUP BY 1 ORDER BY 1")
        .all();
      const reposts = fake.posts.filter((p) => p.reposted_post).length;
      assert.deepEqual(
        states.map((r) => [r.s, r.n]),
        [
          ["found", reposts - 1],
          ["missing", 1],
        ],
      );
    });
  }
});
