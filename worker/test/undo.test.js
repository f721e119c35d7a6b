"use strict";
// The undo of a CSV import or a backup apply that a kill left part-way, at the
// next start: the archive comes back row for row as it was before the apply,
// while reads are answered and writes wait.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const fc = require("fast-check");
const { openTestArchive, tempDir } = require("./helpers/archive");
const { addAccount, addPost } = require("./helpers/posts");
const { assertSound, assertContract, rejects } = require("./helpers/transfer");
const { searchRows } = require("./helpers/search-rows");
const { openArchive } = require("../src/db/open");
const { createArchive } = require("../src/archive");

const CLOCK = { now: () => Date.UTC(2026, 0, 1) };
const SEARCH = { filter: null, sort: "newest", timezone: "UTC", page: 1, pageSize: 100 };
// Every table of the archive's own data, its search side included; the
// transfer bookkeeping (stagings, temporaries, undo records) is checked apart.
const TABLES = [
  "accounts",
  "folders",
  "posts",
  "post_media",
  "insight_snapshots",
  "insight_values",
  "saved_views",
  "preferences",
  "bookmark_collections",
  "bookmarks",
  "sync_jobs",
  "post_list",
  "post_text",
  "post_metrics",
];

// Every row of every table, ids and times included, and what the two text indexes hold.
function rowsOf(db) {
  const tables = Object.fromEntries(
    TABLES.map((table) => [table, db.prepare(`SELECT * FROM ${table} ORDER BY 1, 2`).all()]),
  );
  return { ...tables, search: searchRows(db) };
}

function undoRecords(db) {
  return db
    .prepare(
      `SELECT (SELECT count(*) FROM csv_applies) + (SELECT count(*) FROM csv_apply_changes)
        + (SELECT count(*) FROM backup_applies) + (SELECT count(*) FROM backup_apply_changes)`,
    )
    .pluck()
    .get();
}

// The archive files as a kill leaves them: the database and its WAL, read
// between two transactions.
function copyArchive(from, to) {
  for (const suffix of ["", "-wal"]) {
    if (fs.existsSync(from + suffix)) fs.copyFileSync(from + suffix, to + suffix);
  }
}

// An archive a person has: an account, folders three levels deep, posts in
// them with memos and observations, a saved view, preferences, a collection
// with a bookmark. Answers the ids the changes below aim at.
function buildBase(env, { posts }) {
  const account = addAccount(env, { username: "base", providerAccountId: "7001" });
  const top = env.call("archive.create_folder", { name: "Travel", parentId: null });
  const mid = env.call("archive.create_folder", { name: "Seoul", parentId: top.id });
  const leaf = env.call("archive.create_folder", { name: "Day 1", parentId: mid.id });
  const folders = [null, top.id, mid.id, leaf.id];
  const ids = [];
  for (let i = 0; i < posts; i += 1) {
    ids.push(
      addPost(env, {
        accountId: account,
        providerPostId: `base-${i}`,
        text: `여행 coffee ${i}`,
        memo: i % 2 ? `memo ${i}` : null,
        folderId: folders[i % folders.length],
        publishedAt: new Date(Date.UTC(2024, 0, 1 + i)).toISOString(),
        metrics: i % 3 ? [{ views: i, likes: 1 }] : [],
      }),
    );
  }
  env.call("saved_views.save", {
    name: "Mine",
    filter: null,
    timezone: "UTC",
    sort: "newest",
    mode: "list",
    columnState: [],
  });
  const collection = env.call("bookmarks.create_collection", { name: "Later" });
  env.call("bookmarks.save", {
    post: {
      id: "pub-base",
      platform: "threads",
      profileId: "threads:someone",
      text: "kept",
      publishedAt: "2025-01-01T00:00:00Z",
    },
    collectionId: collection.id,
  });
  return { account, folders, ids };
}

// The same archive after a person's changes elsewhere, to export: other memos
// and folders for some posts, observations the base lacks, new posts (some in
// a group of another account, one with a continuation), new folders, views,
// collections and bookmarks.
function changeSource(env, base, change) {
  const folders = [...base.folders];
  for (const { name, parent: at } of change.newFolders) {
    // Counted from the newest: new folders go into new folders too.
    const parent = folders[folders.length - 1 - (at % folders.length)];
    const depth = (id) =>
      id === null ? 0 : 1 + depth(env.db.prepare("SELECT parent_id FROM folders WHERE id = ?").pluck().get(id));
    try {
      folders.push(env.call("archive.create_folder", { name, parentId: depth(parent) < 3 ? parent : null }).id);
    } catch (error) {
      // A sibling of that name (after folding) is there already.
      if (error.key !== "archive.error.folderConflict") throw error;
    }
  }
  for (const i of change.memos) {
    env.call("archive.apply_bulk_update", {
      previewId: env.call("archive.preview_bulk_update", {
        target: { kind: "ids", postIds: [base.ids[i % base.ids.length]] },
        update: { memo: { operation: "set", value: `changed ${i}` } },
      }).previewId,
    });
  }
  for (const [n, i] of change.moves.entries()) {
    const post = base.ids[i % base.ids.length];
    env.db.prepare("UPDATE posts SET folder_id = ? WHERE id = ?").run(folders[(n + 1) % folders.length], post);
  }
  for (const i of change.observations) {
    env.db.transaction(() =>
      env.archive.posts.recordInsights(
        {
          postId: base.ids[i % base.ids.length],
          observedAt: `2025-06-0${1 + (i % 9)}T00:00:00.000Z`,
          source: "sync",
          jobId: null,
        },
        { views: 100 + i, likes: null },
      ),
    )();
  }
  const other = addAccount(env, { username: "other", providerAccountId: "7002" });
  for (let i = 0; i < change.newPosts; i += 1) {
    addPost(env, {
      accountId: i % 2 ? other : base.account,
      providerPostId: `new-${i}`,
      text: i % 3 ? `東京 new post ${i}` : "",
      memo: i % 4 ? null : `new memo ${i}`,
      folderId: folders[(i * 3) % folders.length],
      publishedAt: new Date(Date.UTC(2025, 1, 1 + i)).toISOString(),
      metrics: i % 2 ? [{ views: 5 * i }, { views: 6 * i, quotes: 1 }] : [],
    });
  }
  if (change.newPosts > 0) {
    addPost(env, {
      accountId: base.account,
      providerPostId: "new-0-c",
      kind: "continuation",
      rootId: "new-0",
      text: "続き",
    });
  }
  for (let i = 0; i < change.views; i += 1) {
    env.call("saved_views.save", {
      name: `View ${i}`,
      filter: null,
      timezone: "UTC",
      sort: "oldest",
      mode: "list",
      columnState: [],
    });
  }
  for (let i = 0; i < change.bookmarks; i += 1) {
    const collection = i % 2 ? env.call("bookmarks.create_collection", { name: `Read ${i}` }).id : null;
    env.call("bookmarks.save", {
      post: {
        id: `pub-${i}`,
        platform: "threads",
        profileId: "threads:x",
        text: `public ${i}`,
        publishedAt: "2025-02-01T00:00:00Z",
      },
      collectionId: collection,
    });
  }
}

// Makes `dir`/base.sqlite3, the export of its changed copy, and the archive a
// kill left after the apply's `cut`-th committed batch (the last one at most).
// Answers the files and whether the apply was cut before it completed.
async function killedApply(t, dir, { kind, basePosts, change, cut }) {
  const baseFile = path.join(dir, "base.sqlite3");
  {
    const env = openTestArchive(t, { file: baseFile, clock: CLOCK });
    const base = buildBase(env, { posts: basePosts });
    env.close();
    const sourceFile = path.join(dir, "source.sqlite3");
    copyArchive(baseFile, sourceFile);
    const source = openTestArchive(t, { file: sourceFile, clock: CLOCK });
    changeSource(source, base, change);
    if (kind === "csv") {
      await source.call("csv.export", {
        path: path.join(dir, "file.csv"),
        filter: null,
        timezone: "UTC",
        sort: "newest",
        grouping: "all",
      });
    } else {
      await source.call("archive.export_backup", { path: path.join(dir, "file.json") });
    }
    source.close();
  }
  const applied = path.join(dir, "applied.sqlite3");
  const killed = path.join(dir, "killed.sqlite3");
  copyArchive(baseFile, applied);
  let batches = 0;
  const step = (name) => {
    if (name !== (kind === "csv" ? "rows" : "units")) return;
    batches += 1;
    // Each batch has committed: the files are what a kill right now would leave.
    if (batches <= cut) copyArchive(applied, killed);
  };
  const env = openTestArchive(t, {
    file: applied,
    clock: CLOCK,
    transferOptions: { paceMs: 0, applyUnits: 1, hooks: { step } },
  });
  if (kind === "csv") {
    const { importId } = await env.call("csv.preview_import", { sourcePath: path.join(dir, "file.csv") });
    await env.call("csv.apply_import", { importId });
  } else {
    const file = path.join(dir, "file.json");
    const { checksum } = await env.call("archive.preview_backup_import", { path: file });
    await env.call("archive.apply_backup_import", { path: file, checksum });
  }
  env.close();
  return { baseFile, killed, batches };
}

test("an apply killed after any of its batches is undone at the next start to the archive before it, row for row", async (t) => {
  const dir = tempDir(t);
  let run = 0;
  const name = fc.constantFrom("Travel", "travel", "Work", "日記", "Seoul", "😀 day");
  await fc.assert(
    fc.asyncProperty(
      fc.record({
        kind: fc.constantFrom("csv", "backup"),
        basePosts: fc.integer({ min: 1, max: 8 }),
        change: fc.record({
          newFolders: fc.array(fc.record({ name, parent: fc.nat({ max: 2 }) }), { maxLength: 5 }),
          memos: fc.uniqueArray(fc.nat({ max: 7 }), { maxLength: 4 }),
          moves: fc.uniqueArray(fc.nat({ max: 7 }), { maxLength: 4 }),
          observations: fc.uniqueArray(fc.nat({ max: 7 }), { maxLength: 4 }),
          newPosts: fc.integer({ min: 0, max: 8 }),
          views: fc.integer({ min: 0, max: 2 }),
          bookmarks: fc.integer({ min: 0, max: 3 }),
        }),
        cut: fc.integer({ min: 1, max: 30 }),
        // Changes undone per slice: one, a few, all at once.
        slice: fc.constantFrom(1, 3, 500),
      }),
      async (input) => {
        run += 1;
        const runDir = path.join(dir, `run-${run}`);
        fs.mkdirSync(runDir);
        try {
          const { baseFile, killed, batches } = await killedApply(t, runDir, input);
          if (batches === 0) return;
          const before = openTestArchive(t, { file: baseFile, clock: CLOCK });
          const expected = rowsOf(before.db);
          before.close();

          const env = openTestArchive(t, { file: killed, clock: CLOCK, transferOptions: { undoSlice: input.slice } });
          await env.recovered;
          assert.deepEqual(rowsOf(env.db), expected);
          assert.equal(undoRecords(env.db), 0);
          assertSound(assert, env.db);
          env.db.prepare("INSERT INTO post_text_index (post_text_index) VALUES ('integrity-check')").run();
          const reports = env.events;
          assert.deepEqual(
            reports.map((e) => [e.kind, e.phase, e.errorKey, e.sequence]),
            [[input.kind === "csv" ? "csv-import" : "backup-import", "failed", "archive.error.localDatabase", 1]],
          );
          assertContract(assert, reports);
          env.close();
        } finally {
          fs.rmSync(runDir, { recursive: true, force: true });
        }
      },
    ),
    { numRuns: 24 },
  );
});

test("the start answers reads while it undoes a killed apply; writes wait for the undo, then see the archive as before", async (t) => {
  for (const kind of ["csv", "backup"]) {
    await t.test(kind, async (t2) => {
      const dir = tempDir(t2);
      const change = {
        newFolders: [{ name: "New", parent: 0 }],
        memos: [0, 1],
        moves: [2],
        observations: [3],
        newPosts: 12,
        views: 1,
        bookmarks: 2,
      };
      const { baseFile, killed } = await killedApply(t2, dir, { kind, basePosts: 6, change, cut: 100 });
      const before = openTestArchive(t2, { file: baseFile, clock: CLOCK });
      const expected = rowsOf(before.db);
      const listed = before.call("archive.search", SEARCH).total;
      before.close();

      const env = openTestArchive(t2, { file: killed, clock: CLOCK, transferOptions: { undoSlice: 2 } });
      const seen = [];
      const read = () => {
        const page = env.call("archive.search", SEARCH);
        seen.push(page.total);
        return page;
      };
      // A read is answered at once, also between the undo's slices, and sees the apply's rows go.
      assert.equal(typeof read().total, "number");
      const write = env.call("archive.create_folder", { name: "Made at start", parentId: null });
      assert.equal(typeof write.then, "function", "a write waits for the undo");
      let undone = false;
      env.recovered.then(() => {
        undone = true;
      });
      const written = write.then((folder) => {
        // It ran once the archive was as before.
        assert.equal(undone, true);
        assert.equal(undoRecords(env.db), 0);
        return folder;
      });
      while (!undone) {
        read();
        await new Promise((resolve) => setImmediate(resolve));
      }
      assert.ok(seen[0] > listed, "the first read came before the undo had taken the apply's posts away");
      assert.ok(new Set(seen).size > 2, `reads between the slices: ${seen}`);
      assert.deepEqual(
        env.events.map((e) => e.phase),
        ["failed"],
      );
      const folder = await written;
      env.db.prepare("DELETE FROM folders WHERE id = ?").run(folder.id);
      assert.deepEqual(rowsOf(env.db), expected);
      assert.equal(read().total, listed);
    });
  }
});

test("an undo at start that fails refuses every request, as an archive that cannot be opened; the next start undoes it", async (t) => {
  const dir = tempDir(t);
  const change = { newFolders: [], memos: [0], moves: [], observations: [], newPosts: 4, views: 0, bookmarks: 0 };
  const { baseFile, killed } = await killedApply(t, dir, { kind: "csv", basePosts: 3, change, cut: 100 });
  {
    // A statement of the undo fails (as on a damaged disk).
    const db = openArchive(killed);
    db.exec("CREATE TEMP TRIGGER refuse BEFORE DELETE ON main.posts BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const logs = [];
    const archive = createArchive(db, {
      clock: CLOCK,
      emit: () => {},
      adapterFor: () => null,
      log: (line) => logs.push(line),
      transferOptions: { undoSlice: 2 },
    });
    const recovered = archive.start();
    const call = (operation, payload) =>
      archive.operations[operation](payload, { signal: new AbortController().signal });
    const waiting = call("archive.create_folder", { name: "Made at start", parentId: null });
    await recovered;
    await rejects(
      assert,
      Promise.resolve().then(() => call("archive.search", SEARCH)),
      "archive.error.localDatabase",
    );
    await rejects(
      assert,
      Promise.resolve().then(() => call("archive.list_folders", null)),
      "archive.error.localDatabase",
    );
    await rejects(assert, waiting, "archive.error.localDatabase");
    assert.ok(logs.some((line) => line.includes("could not be undone")));
    archive.close();
    db.close();
  }
  const before = openTestArchive(t, { file: baseFile, clock: CLOCK });
  const expected = rowsOf(before.db);
  before.close();
  const env = openTestArchive(t, { file: killed, clock: CLOCK });
  await env.recovered;
  assert.deepEqual(rowsOf(env.db), expected);
  assert.deepEqual(
    env.events.map((e) => [e.kind, e.phase]),
    [["csv-import", "failed"]],
  );
  assert.equal(env.call("archive.create_folder", { name: "Made later", parentId: null }).name, "Made later");
});

test("a long undo transaction that finds no room goes on a slice per transaction, and loses nothing", async () => {
  const Database = require("better-sqlite3");
  const { createUndoLog } = require("../src/archive/transfer/undo-log");
  const db = new Database(":memory:");
  db.exec(`
    CREATE TABLE applies (id TEXT PRIMARY KEY, task_id TEXT, reserve BLOB);
    CREATE TABLE changes (seq INTEGER PRIMARY KEY, apply_id TEXT NOT NULL, row_id TEXT NOT NULL);
    CREATE TABLE added (id TEXT PRIMARY KEY);
    INSERT INTO applies VALUES ('a1', NULL, zeroblob(16));`);
  for (let i = 0; i < 20; i += 1) {
    db.prepare("INSERT INTO added VALUES (?)").run(`r${i}`);
    db.prepare("INSERT INTO changes (apply_id, row_id) VALUES ('a1', ?)").run(`r${i}`);
  }
  const sql = {
    release: db.prepare("UPDATE applies SET reserve = NULL WHERE id = ?"),
    unmark: db.prepare("DELETE FROM applies WHERE id = ?"),
    unfinished: db.prepare("SELECT id, task_id FROM applies"),
    leftOver: db
      .prepare("SELECT DISTINCT apply_id FROM changes WHERE apply_id NOT IN (SELECT id FROM applies)")
      .pluck(),
    clearChanges: db.prepare("DELETE FROM changes WHERE seq IN (SELECT seq FROM changes WHERE apply_id = ? LIMIT ?)"),
    sliceStart: db.prepare("SELECT seq FROM changes WHERE apply_id = ? ORDER BY seq DESC LIMIT 1 OFFSET ?").pluck(),
    dropSlice: db.prepare("DELETE FROM changes WHERE apply_id = ? AND seq > ?"),
  };
  const remove = db.prepare(
    "DELETE FROM added WHERE id IN (SELECT row_id FROM changes WHERE apply_id = ? AND seq > ?)",
  );
  // The second slice of the first transaction finds the disk full, once.
  let slices = 0;
  const undoLog = createUndoLog(
    db,
    sql,
    (applyId, after) => {
      slices += 1;
      if (slices === 2) throw Object.assign(new Error("database or disk is full"), { code: "SQLITE_FULL" });
      remove.run(applyId, after);
    },
    { kind: "csv-import", emit: () => {}, log: () => {}, sliceSize: 3 },
  );
  await undoLog.undo("a1", { held: true });
  assert.equal(db.inTransaction, false);
  assert.deepEqual(
    db
      .prepare("SELECT (SELECT count(*) FROM added), (SELECT count(*) FROM changes), (SELECT count(*) FROM applies)")
      .raw()
      .get(),
    [0, 0, 0],
  );
  // Seven slices of three, the first again after the rollback.
  assert.equal(slices, 9);
  db.close();
});
