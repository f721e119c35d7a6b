"use strict";
// Bulk writers (a restore, a CSV import, an import page) fill the search rows
// of the posts they add once per batch rather than through the triggers: the
// result is what the triggers would have made, after every batch and after a
// kill at any point and the next start.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const Database = require("better-sqlite3");
const { openTestArchive, tempDir } = require("./helpers/archive");

const realClock = { now: () => Date.now() };
const { addAccount, addPost } = require("./helpers/posts");
const { buildFixture, archiveWith, runChild } = require("./helpers/transfer");
const { assertSearchInStep, searchRows } = require("./helpers/search-rows");
const { createPosts } = require("../src/archive/posts");
const { createSearchBatch } = require("../src/db/search-batch");
const { MIGRATIONS, LATEST_VERSION, migrate } = require("../src/db/schema");

const ALL = { filter: null, timezone: "Asia/Tokyo", sort: "newest", grouping: "all" };

// An archive of its own (a post the files hold too, with another memo and
// insights, and one they do not), and the backup and CSV files of the fixture.
async function setUp(t) {
  const from = archiveWith(t);
  buildFixture({ db: from.db, archive: from.archive, call: (op, p) => from.call(op, p) }, { posts: 30 });
  const backup = path.join(from.dir, "b.json");
  await from.call("archive.export_backup", { path: backup });
  const csv = path.join(from.dir, "c.csv");
  await from.call("csv.export", { path: csv, ...ALL });
  const dir = tempDir(t);
  const base = path.join(dir, "base.sqlite3");
  const env = openTestArchive(t, { file: base });
  const own = addAccount(env, { username: "mine", providerAccountId: "7001" });
  const held = addPost(env, { accountId: own, providerPostId: "p1000", text: "My Own Ünïcode", memo: "keep me" });
  env.archive.posts.recordInsights(
    { postId: held, observedAt: "2025-01-01T00:00:00.000Z", source: "sync", jobId: null },
    { views: 3 },
  );
  addPost(env, { accountId: own, providerPostId: "solo", text: "not in the files" });
  env.close();
  return { dir, base, backup, csv };
}

const OPERATIONS = [
  {
    name: "backup apply",
    options: { applyUnits: 4 },
    step: "units",
    async payload(env, files) {
      const { checksum } = await env.call("archive.preview_backup_import", { path: files.backup });
      return ["archive.apply_backup_import", { path: files.backup, checksum }];
    },
  },
  {
    name: "CSV apply",
    options: { paceMs: 0 },
    step: "rows",
    async payload(env, files) {
      const { importId } = await env.call("csv.preview_import", { sourcePath: files.csv });
      return ["csv.apply_import", { importId }];
    },
  },
];

test("a batched apply leaves the search rows the triggers would have made", async (t) => {
  const files = await setUp(t);
  for (const operation of OPERATIONS) {
    const database = path.join(files.dir, `${operation.step}-whole.sqlite3`);
    fs.copyFileSync(files.base, database);
    // The killed child judges the preview's age by the real clock.
    const env = openTestArchive(t, { file: database, clock: realClock, transferOptions: operation.options });
    const [name, payload] = await operation.payload(env, files);
    const before = env.db.prepare("SELECT count(*) FROM posts").pluck().get();
    await env.call(name, payload);
    assert.ok(env.db.prepare("SELECT count(*) FROM posts").pluck().get() > before + 10, operation.name);
    assertSearchInStep(assert, env.db, operation.name);
  }
});

test("a batched apply killed at any point leaves its search rows in step, also after the next start", async (t) => {
  const files = await setUp(t);
  for (const operation of OPERATIONS) {
    for (const stopCount of [1, 3]) {
      const database = path.join(files.dir, `${operation.step}-${stopCount}.sqlite3`);
      fs.copyFileSync(files.base, database);
      let call;
      {
        const env = openTestArchive(t, { file: database, clock: realClock, transferOptions: operation.options });
        call = await operation.payload(env, files);
        env.close();
      }
      const run = await runChild(database, call[0], call[1], {
        ...operation.options,
        stopAt: operation.step,
        stopCount,
      });
      assert.equal(run.killed, true, `${operation.name} ${stopCount}`);
      {
        // As the kill left it: part of the files applied, every committed batch with its search rows.
        const check = new Database(database);
        assert.ok(check.prepare("SELECT count(*) FROM posts").pluck().get() > 2);
        assertSearchInStep(assert, check, `${operation.name} killed at ${stopCount}`);
        check.close();
      }
      // The next start undoes the apply: the search rows follow the posts it removes.
      const env = openTestArchive(t, { file: database });
      await env.recovered;
      assert.equal(env.db.prepare("SELECT count(*) FROM posts").pluck().get(), 2);
      assertSearchInStep(assert, env.db, `${operation.name} undone after ${stopCount}`);
      env.close();
    }
  }
});

test("an import page's new posts get their search rows at its end; changes to held posts go through the triggers", (t) => {
  const env = openTestArchive(t);
  const account = addAccount(env, { username: "writer", providerAccountId: "42" });
  // Held before the page: a continuation the page makes a post of (it gains its
  // text rows under its older seq), and a post whose text the page changes.
  addPost(env, { accountId: account, providerPostId: "c1", kind: "continuation", text: "Was A Reply" });
  addPost(env, { accountId: account, providerPostId: "p1", text: "old text" });
  const posts = createPosts(env.db);
  const page = [
    { id: "c1", kind: "post", text: "Now A Post", mediaType: "TEXT_POST", publishedAt: "2025-01-02T00:00:00Z" },
    { id: "p1", text: "new text ß", mediaType: "TEXT_POST", publishedAt: "2024-01-01T00:00:00.000Z" },
    { id: "n1", text: "Brand New 東京タワー", mediaType: "VIDEO", publishedAt: "2025-01-04T00:00:00Z" },
    { id: "n2", kind: "continuation", text: "a new reply", publishedAt: "2025-01-05T00:00:00Z" },
    { id: "n3", text: "", mediaType: "CAROUSEL_ALBUM", children: [{ id: "m1", mediaType: "IMAGE" }] },
  ];
  const stored = env.db
    .transaction(() =>
      posts.ingest({ accountId: account, platform: "threads", jobId: null, now: "2026-01-01T00:00:00.000Z" }, page),
    )
    .immediate();
  assert.equal(stored, 5);
  assertSearchInStep(assert, env.db);
  // Insights of a post the page added, and an empty page: the triggers as always.
  const n1 = env.db.prepare("SELECT id FROM posts WHERE provider_post_id = 'n1'").pluck().get();
  env.db.transaction(() => {
    posts.recordInsights(
      { postId: n1, observedAt: "2026-01-01T00:00:00.000Z", source: "sync", jobId: null },
      { likes: 2 },
    );
    posts.ingest({ accountId: account, platform: "threads", jobId: null, now: "2026-01-01T00:00:00.000Z" }, []);
  })();
  assertSearchInStep(assert, env.db);
});

test("a batch that fails leaves nothing of itself, and the triggers run again after it", (t) => {
  const env = openTestArchive(t);
  const account = addAccount(env, { username: "writer", providerAccountId: "42" });
  addPost(env, { accountId: account, providerPostId: "p1", text: "held" });
  const inBatch = createSearchBatch(env.db);
  const before = searchRows(env.db);
  assert.throws(() =>
    env.db.transaction(() =>
      inBatch(() => {
        addPost(env, { accountId: account, providerPostId: "p2", text: "gone again" });
        throw new Error("stop");
      }),
    )(),
  );
  assert.deepEqual(searchRows(env.db), before);
  assert.throws(() => inBatch(() => 0), /inside a transaction/);
  // A batch inside another: the outer one fills the rows of both.
  env.db.transaction(() =>
    inBatch(() => {
      addPost(env, { accountId: account, providerPostId: "p4", text: "outer" });
      inBatch(() => addPost(env, { accountId: account, providerPostId: "p5", text: "inner" }));
      addPost(env, { accountId: account, providerPostId: "p6", text: "outer again" });
    }),
  )();
  // Outside a batch the triggers fill a new post's rows themselves.
  addPost(env, { accountId: account, providerPostId: "p3", text: "after" });
  assertSearchInStep(assert, env.db);
  assert.equal(searchRows(env.db).length, 5);
});

// A held post whose listed columns (time, media type, kind, folder) change, by
// each writer that changes a held post's row. The import's upsert reaches the
// list trigger under its own conflict handling (ABORT), so a post that keeps
// its text row must not be given a second one. A restore and a refresh of
// insights change no listed column of a held post (only its insights), so
// they do not meet this trigger.
const HELD_CHANGES = [
  {
    name: "import page: published time",
    page: [{ id: "held", text: "Held Text", mediaType: "TEXT_POST", publishedAt: "2025-05-05T05:05:05Z" }],
    post: "held",
    list: { listed: 1, published_at: "2025-05-05T05:05:05.000Z", media_kind: "text" },
  },
  {
    name: "import page: media type",
    page: [{ id: "held", text: "Held Text", mediaType: "IMAGE", publishedAt: "2024-01-01T00:00:00Z" }],
    post: "held",
    list: { listed: 1, published_at: "2024-01-01T00:00:00.000Z", media_kind: "image" },
  },
  {
    name: "import page: time, media type and text",
    page: [{ id: "held", text: "Édité ß", mediaType: "VIDEO", publishedAt: "2023-02-03T04:05:06Z" }],
    post: "held",
    list: { listed: 1, published_at: "2023-02-03T04:05:06.000Z", media_kind: "video" },
  },
  {
    name: "import page: a post becomes a repost",
    page: [{ id: "held", mediaType: "REPOST_FACADE", repostedPostId: "r9", publishedAt: "2024-01-01T00:00:00Z" }],
    post: "held",
    list: { listed: 1, media_kind: "repost" },
  },
  {
    name: "import page: a repost becomes a post",
    page: [{ id: "shared", text: "Own Now", mediaType: "TEXT_POST", publishedAt: "2024-01-01T00:00:00Z" }],
    post: "shared",
    list: { listed: 1, media_kind: "text" },
  },
  {
    name: "import page: a post becomes a continuation",
    page: [{ id: "held", kind: "continuation", text: "Held Text", publishedAt: "2024-01-01T00:00:00Z" }],
    post: "held",
    list: { listed: 0 },
  },
  {
    name: "import page: a continuation becomes a post, its time changed",
    page: [{ id: "reply", kind: "post", text: "A Reply", mediaType: "TEXT_POST", publishedAt: "2025-01-01T00:00:00Z" }],
    post: "reply",
    list: { listed: 1, published_at: "2025-01-01T00:00:00.000Z", media_kind: "text" },
  },
  {
    name: "import page: a changed post between new ones",
    page: [
      { id: "new1", text: "First New", mediaType: "IMAGE", publishedAt: "2025-03-01T00:00:00Z" },
      { id: "held", text: "Held Text", mediaType: "CAROUSEL_ALBUM", publishedAt: "2025-03-02T00:00:00Z" },
      { id: "new2", kind: "continuation", text: "new reply", publishedAt: "2025-03-03T00:00:00Z" },
    ],
    post: "held",
    list: { listed: 1, published_at: "2025-03-02T00:00:00.000Z", media_kind: "carousel" },
  },
  {
    name: "bulk update: folder",
    async write(env, ids) {
      const folderId = env.call("archive.create_folder", { name: "Moved", parentId: null }).id;
      const { previewId } = env.call("archive.preview_bulk_update", {
        target: { kind: "ids", postIds: [ids.held, ids.shared] },
        update: { folder: { operation: "move", folderId } },
      });
      env.call("archive.apply_bulk_update", { previewId });
    },
    post: "held",
    list: { listed: 1, media_kind: "text" },
    filed: true,
  },
  {
    name: "CSV apply: folder path and memo",
    async write(env) {
      const file = path.join(env.dir, "held.csv");
      fs.writeFileSync(
        file,
        ["platform,post_id,text,memo,folder_path,account_id", "threads,held,ignored,New Memo,Filed / Here,"].join("\n"),
      );
      const { importId } = await env.call("csv.preview_import", { sourcePath: file });
      await env.call("csv.apply_import", { importId });
    },
    post: "held",
    list: { listed: 1, media_kind: "text" },
    filed: true,
  },
];

test("a held post whose listed columns change keeps its search rows in step, whichever writer changes it", async (t) => {
  for (const c of HELD_CHANGES) await t.test(c.name, (sub) => heldChange(sub, c));
});

async function heldChange(t, c) {
  const env = archiveWith(t, { paceMs: 0 });
  const account = addAccount(env, { username: "writer", providerAccountId: "42" });
  const ids = {
    held: addPost(env, { accountId: account, providerPostId: "held", text: "Held Text", memo: "Kept Memo" }),
    shared: addPost(env, {
      accountId: account,
      providerPostId: "shared",
      kind: "repost",
      mediaType: "REPOST_FACADE",
      repostState: "missing",
    }),
    reply: addPost(env, { accountId: account, providerPostId: "reply", kind: "continuation", text: "A Reply" }),
  };
  env.archive.posts.recordInsights(
    { postId: ids.held, observedAt: "2025-01-01T00:00:00.000Z", source: "sync", jobId: null },
    { views: 7, likes: null },
  );
  if (c.page) {
    const context = { accountId: account, platform: "threads", jobId: "again", now: "2026-01-02T00:00:00.000Z" };
    const stored = env.db.transaction(() => env.archive.posts.ingest(context, c.page)).immediate();
    assert.equal(stored, c.page.length, c.name);
  } else {
    await c.write(env, ids);
  }
  const row = env.db.prepare("SELECT * FROM post_list WHERE post_id = ?").get(ids[c.post]);
  assert.deepEqual(row, { ...row, ...c.list }, c.name);
  assert.equal(row.folder_id !== null, c.filed === true, c.name);
  const texts = env.db.prepare("SELECT count(*) FROM post_text WHERE seq = ?").pluck().get(row.seq);
  assert.equal(texts, row.listed, c.name);
  assertSearchInStep(assert, env.db, c.name);
}

test("an archive made before the list trigger's mend takes a re-import of a changed post", (t) => {
  const file = path.join(tempDir(t), "archive.sqlite3");
  const old = new Database(file);
  migrate(
    old,
    MIGRATIONS.filter((m) => m.version <= 10),
  );
  old.close();
  const env = openTestArchive(t, { file });
  assert.equal(env.db.pragma("user_version", { simple: true }), LATEST_VERSION);
  const account = addAccount(env, { username: "writer", providerAccountId: "42" });
  addPost(env, { accountId: account, providerPostId: "held", text: "Held Text" });
  const context = { accountId: account, platform: "threads", jobId: "again", now: "2026-01-02T00:00:00.000Z" };
  const page = [{ id: "held", text: "Held Text", mediaType: "IMAGE", publishedAt: "2025-05-05T00:00:00Z" }];
  assert.equal(env.db.transaction(() => env.archive.posts.ingest(context, page)).immediate(), 1);
  assertSearchInStep(assert, env.db);
});
