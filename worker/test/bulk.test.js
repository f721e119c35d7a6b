"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { openTestArchive } = require("./helpers/archive");
const { addAccount, addPost } = require("./helpers/posts");

const rule = (field, operator, value) => ({ kind: "rule", id: "r", field, operator, value });

function setup(t) {
  const env = openTestArchive(t);
  const accountId = addAccount(env);
  const folder = env.call("archive.create_folder", { name: "Keep", parentId: null }).id;
  const posts = env.db.transaction(() =>
    Array.from({ length: 6 }, (_, i) =>
      addPost(env, {
        accountId,
        text: i < 4 ? `coffee ${i}` : `tea ${i}`,
        folderId: i === 0 ? folder : null,
        memo: i === 1 ? "old" : null,
      }),
    ),
  )();
  const continuation = addPost(env, { accountId, kind: "continuation", text: "coffee later", rootId: "x" });
  const row = (id) => env.db.prepare("SELECT folder_id, memo FROM posts WHERE id = ?").get(id);
  const preview = (target, update) => env.call("archive.preview_bulk_update", { target, update });
  const apply = (previewId) => env.call("archive.apply_bulk_update", { previewId });
  const byFilter = (filter, excludedPostIds = []) => ({ kind: "filter", filter, timezone: "UTC", excludedPostIds });
  return { env, accountId, folder, posts, continuation, row, preview, apply, byFilter };
}

test("a preview counts what would change; applying it changes exactly the matched posts, once", (t) => {
  const s = setup(t);
  const events = s.env.events;
  const target = s.byFilter(rule("text", "contains", "coffee"), [s.posts[3]]);
  const update = { folder: { operation: "move", folderId: s.folder }, memo: { operation: "set", value: "새 메모" } };
  const p = s.preview(target, update);
  assert.deepEqual(Object.keys(p), ["previewId", "matchedCount", "changedCount", "unchangedCount", "expiresAt"]);
  // posts 0, 1 and 2 match (3 is excluded, the continuation is never listed).
  assert.deepEqual([p.matchedCount, p.changedCount, p.unchangedCount], [3, 3, 0]);
  assert.equal(p.expiresAt, "2026-01-01T00:10:00.000Z");

  // A post added after the preview is not part of it, even though it matches now.
  const late = addPost(s.env, { accountId: s.accountId, text: "coffee late" });
  assert.deepEqual(s.apply(p.previewId), { updatedCount: 3 });
  for (const id of s.posts.slice(0, 3)) assert.deepEqual({ ...s.row(id) }, { folder_id: s.folder, memo: "새 메모" });
  for (const id of [s.posts[3], s.posts[4], late, s.continuation]) assert.equal(s.row(id).folder_id, null, id);
  const found = s.env.call("archive.search", {
    filter: rule("memo", "contains", "새"),
    sort: "newest",
    timezone: "UTC",
    page: 1,
    pageSize: 100,
  });
  assert.equal(found.total, 3);

  // Progress of the apply: applying, then completed, in sequence.
  const bulk = events.filter((e) => e.kind === "bulk-apply");
  assert.deepEqual(
    bulk.map((e) => [e.id, e.phase, e.completed, e.total, e.accountId]),
    [
      [p.previewId, "applying", 0, 3, null],
      [p.previewId, "completed", 3, 3, null],
    ],
  );
  assert.ok(bulk[1].sequence > bulk[0].sequence);
  // Within the progress contract the core checks (kinds and phases from the shared data file).
  const kinds = JSON.parse(fs.readFileSync(path.join(__dirname, "..", "..", "data", "task-kinds.json"), "utf8")).kinds;
  for (const e of bulk) {
    assert.deepEqual(Object.keys(e), [
      "kind",
      "id",
      "phase",
      "completed",
      "total",
      "partsWritten",
      "errorKey",
      "accountId",
      "sequence",
    ]);
    assert.ok(kinds["bulk-apply"].includes(e.phase), e.phase);
    assert.match(e.id, /^[A-Za-z0-9_-]{1,80}$/);
  }

  // Single use.
  assert.throws(() => s.apply(p.previewId), { key: "archive.error.bulkPreviewExpired" });
  // The same update again changes nothing.
  // The same update again: only the post added since changes.
  const again = s.preview(target, update);
  assert.deepEqual([again.matchedCount, again.changedCount, again.unchangedCount], [4, 1, 3]);
  assert.deepEqual(s.apply(again.previewId), { updatedCount: 1 });
});

test("explicit ids, unfiled moves, clearing memos and an empty memo", (t) => {
  const s = setup(t);
  const ids = [s.posts[0], s.posts[1], s.posts[1], "gone-post", s.continuation];
  const p = s.preview({ kind: "ids", postIds: ids }, { folder: { operation: "move", folderId: null } });
  // Unknown ids and continuations do not match; the repeated id counts once.
  assert.deepEqual([p.matchedCount, p.changedCount, p.unchangedCount], [2, 1, 1]);
  assert.deepEqual(s.apply(p.previewId), { updatedCount: 1 });
  assert.equal(s.row(s.posts[0]).folder_id, null);

  const clear = s.preview({ kind: "ids", postIds: [s.posts[1], s.posts[2]] }, { memo: { operation: "clear" } });
  assert.deepEqual([clear.changedCount, clear.unchangedCount], [1, 1]);
  s.apply(clear.previewId);
  assert.equal(s.row(s.posts[1]).memo, null);
  // "set" with an empty text is the same state as no memo.
  const empty = s.preview({ kind: "ids", postIds: [s.posts[1]] }, { memo: { operation: "set", value: "" } });
  assert.equal(empty.changedCount, 0);
});

test("an expired preview, a folder deleted meanwhile and a failure leave every post unchanged", (t) => {
  const s = setup(t);
  const before = s.posts.map((id) => ({ ...s.row(id) }));
  const update = { memo: { operation: "set", value: "x" } };

  const expired = s.preview(s.byFilter(null), update);
  s.env.clock.advance(10 * 60 * 1000);
  assert.throws(() => s.apply(expired.previewId), { key: "archive.error.bulkPreviewExpired" });
  assert.throws(() => s.apply("never-made"), { key: "archive.error.bulkPreviewExpired" });

  const other = s.env.call("archive.create_folder", { name: "Gone", parentId: null }).id;
  const moved = s.preview(s.byFilter(null), { folder: { operation: "move", folderId: other }, ...update });
  s.env.call("archive.delete_folder", { folderId: other });
  assert.throws(() => s.apply(moved.previewId), { key: "archive.error.folderNotFound" });
  assert.equal(s.env.events.filter((e) => e.kind === "bulk-apply").at(-1).phase, "failed");

  // A database failure half way through the posts rolls the whole update back.
  const partial = s.preview(s.byFilter(null), update);
  s.env.db.exec(`CREATE TRIGGER fail_late BEFORE UPDATE OF memo ON posts WHEN new.id = '${s.posts[4]}'
    BEGIN SELECT RAISE(ABORT, 'disk trouble'); END`);
  assert.throws(() => s.apply(partial.previewId), { code: "SQLITE_CONSTRAINT_TRIGGER" });
  assert.deepEqual(
    s.posts.map((id) => ({ ...s.row(id) })),
    before,
  );
  // The preview is still there: once the trouble is gone it applies.
  s.env.db.exec("DROP TRIGGER fail_late");
  assert.deepEqual(s.apply(partial.previewId), { updatedCount: 6 });
});

test("targets and updates outside the rules are refused with their keys", (t) => {
  const s = setup(t);
  const ids = (n) => Array.from({ length: n }, (_, i) => `post-${i}`);
  const memo = { memo: { operation: "clear" } };
  const invalid = "archive.error.bulkInvalid";
  const limit = "archive.error.bulkTargetLimit";
  const cases = [
    ["no update", { kind: "ids", postIds: [s.posts[0]] }, {}, invalid],
    ["an unknown update member", { kind: "ids", postIds: [s.posts[0]] }, { tags: {} }, invalid],
    ["an unknown memo operation", { kind: "ids", postIds: [s.posts[0]] }, { memo: { operation: "append" } }, invalid],
    [
      "a memo over 10,000 bytes",
      { kind: "ids", postIds: [s.posts[0]] },
      { memo: { operation: "set", value: "가".repeat(3334) } },
      invalid,
    ],
    [
      "a folder that is no UUID",
      { kind: "ids", postIds: [s.posts[0]] },
      { folder: { operation: "move", folderId: "x" } },
      invalid,
    ],
    [
      "a missing folder",
      { kind: "ids", postIds: [s.posts[0]] },
      { folder: { operation: "move", folderId: "00000000-0000-4000-8000-000000000000" } },
      "archive.error.folderNotFound",
    ],
    ["an unknown target", { kind: "everything" }, memo, invalid],
    ["no ids", { kind: "ids", postIds: [] }, memo, invalid],
    ["a bad id", { kind: "ids", postIds: ["a/b"] }, memo, invalid],
    ["5,001 ids", { kind: "ids", postIds: ids(5001) }, memo, limit],
    ["5,001 exclusions", s.byFilter(null, ids(5001)), memo, limit],
    ["an invalid filter", s.byFilter(rule("text", "gt", "a")), memo, "archive.error.invalidFilter"],
    ["a bad time zone", { ...s.byFilter(null), timezone: "Nowhere/City" }, memo, "archive.error.invalidFilter"],
  ];
  for (const [label, target, update, key] of cases) {
    assert.throws(() => s.preview(target, update), { key }, label);
  }
  // A memo of exactly 10,000 bytes is fine; 5,000 ids are fine.
  assert.equal(
    s.preview({ kind: "ids", postIds: [s.posts[0]] }, { memo: { operation: "set", value: "x".repeat(10_000) } })
      .changedCount,
    1,
  );
  assert.equal(s.preview({ kind: "ids", postIds: ids(5000) }, memo).matchedCount, 0);
  assert.throws(() => s.apply(5), { key: "native.error.sidecarProtocol" });
});

test("a filter matching more than 50,000 posts is over the limit", (t) => {
  const env = openTestArchive(t);
  const accountId = addAccount(env);
  env.db
    .prepare(
      `WITH RECURSIVE n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50001)
      INSERT INTO posts (id, account_id, platform, provider_post_id, kind, first_seen_at, last_seen_at,
        created_at, updated_at)
      SELECT 'bulk-' || i, ?, 'threads', 'bulk-' || i, 'post', 'x', 'x', 'x', 'x' FROM n`,
    )
    .run(accountId);
  const target = { kind: "filter", filter: null, timezone: "UTC", excludedPostIds: [] };
  const update = { memo: { operation: "clear" } };
  assert.throws(() => env.call("archive.preview_bulk_update", { target, update }), {
    key: "archive.error.bulkTargetLimit",
  });
  const posts = env.db.prepare("SELECT id FROM posts LIMIT 1").pluck().all();
  const fits = env.call("archive.preview_bulk_update", { target: { ...target, excludedPostIds: posts }, update });
  assert.equal(fits.matchedCount, 50_000);
});
