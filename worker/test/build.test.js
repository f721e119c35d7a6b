"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { execFile, execFileSync } = require("node:child_process");
const { startWorker } = require("./helpers/process");
const { tempDir, accountInput, credentials } = require("./helpers/archive");
const { startFakeProvider } = require("./fake-provider");

test("the built worker runs from its resource folder as the core starts it", async (t) => {
  const out = tempDir(t);
  execFileSync(process.execPath, [path.join(__dirname, "..", "scripts", "build.js"), "--out", out]);
  const files = ["sidecar/main.cjs", "sidecar/database-worker.cjs", "sidecar/better_sqlite3.node", "runtime/node"];
  for (const rel of files) assert.ok(fs.statSync(path.join(out, rel)).isFile(), rel);

  // Moved away from the source tree, so that nothing resolves from node_modules.
  const resources = path.join(tempDir(t), "resources");
  fs.cpSync(out, resources, { recursive: true, verbatimSymlinks: true });
  const fake = await startFakeProvider({ postCount: 12, pageSize: 5 });
  t.after(() => fake.close());
  const archiveDir = tempDir(t);
  const worker = startWorker({
    database: path.join(archiveDir, "vaultnest.sqlite3"),
    env: { ZADODAD_WORKER_TEST_THREADS_BASE_URL: fake.baseUrl },
    runtime: path.join(resources, "runtime", "node"),
    scripts: {
      main: path.join(resources, "sidecar", "main.cjs"),
      worker: path.join(resources, "sidecar", "database-worker.cjs"),
    },
  });
  t.after(() => worker.kill());
  const account = await worker.call("internal.account_register", { account: accountInput() });
  assert.deepEqual(
    (await worker.call("archive.list_accounts")).map((a) => a.id),
    [account.id],
  );
  const job = await worker.call("archive.start_sync", {
    accountId: account.id,
    _nativeProvider: credentials(account.id, fake.token),
  });
  await worker.waitForJob(job.id, (e) => e.phase === "completed");

  // Discovery: a keyword search, a save, and the saved post found among the bookmarks.
  const found = await worker.call("social.search_keywords", {
    platform: "threads",
    accountId: account.id,
    query: "quiet",
    limit: 50,
    _nativeProvider: credentials(account.id, fake.token, ["threads_basic", "threads_keyword_search"]),
  });
  assert.ok(found.length > 0);
  await worker.call("bookmarks.save", { post: found[0], collectionId: null });
  const saved = await worker.call("bookmarks.search", {
    selection: { kind: "all" },
    query: "QUIET MORNING",
    offset: 0,
    limit: 25,
  });
  assert.equal(saved.total, 1);
  assert.deepEqual(saved.items[0].post, found[0]);
  assert.equal((await worker.close()).code, 0);
  assert.equal(worker.stderr.includes(fake.token), false, "token in standard error");
  for (const name of fs.readdirSync(archiveDir)) {
    const bytes = fs.readFileSync(path.join(archiveDir, name));
    assert.equal(bytes.includes(Buffer.from(fake.token)), false, `token in ${name}`);
  }
});

test("a build replaces links already in its output and never writes through them, also when two run at once", async (t) => {
  const out = tempDir(t);
  const elsewhere = tempDir(t);
  // Entries a previous build, or anything else, left as links to files that are not ours.
  const planted = ["runtime/node", "sidecar/main.cjs", "sidecar/database-worker.cjs", "sidecar/better_sqlite3.node"];
  for (const [index, rel] of planted.entries()) {
    const decoy = path.join(elsewhere, `decoy-${index}`);
    fs.writeFileSync(decoy, "decoy");
    fs.chmodSync(decoy, 0o444);
    fs.mkdirSync(path.dirname(path.join(out, rel)), { recursive: true });
    fs.symlinkSync(decoy, path.join(out, rel));
  }
  const build = () =>
    new Promise((resolve, reject) => {
      execFile(process.execPath, [path.join(__dirname, "..", "scripts", "build.js"), "--out", out], (error) =>
        error ? reject(error) : resolve(),
      );
    });
  await Promise.all([build(), build(), build()]);

  for (const index of planted.keys()) {
    const decoy = path.join(elsewhere, `decoy-${index}`);
    assert.equal(fs.readFileSync(decoy, "utf8"), "decoy");
    assert.equal(fs.statSync(decoy).mode & 0o777, 0o444);
  }
  assert.equal(fs.realpathSync(path.join(out, "runtime", "node")), fs.realpathSync(process.execPath));
  for (const rel of planted.slice(1)) assert.ok(fs.lstatSync(path.join(out, rel)).isFile(), rel);
  // No temporary entries are left behind.
  for (const dir of ["runtime", "sidecar"]) {
    assert.deepEqual(
      fs.readdirSync(path.join(out, dir)).filter((name) => name.startsWith(".")),
      [],
    );
  }
});
