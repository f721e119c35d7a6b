"use strict";
// The planner's statistics follow the archive: after a long task that wrote
// many rows, and when the archive is closed.
const test = require("node:test");
const assert = require("node:assert/strict");
const Database = require("better-sqlite3");
const { openTestArchive } = require("./helpers/archive");
const { addAccount, addPost } = require("./helpers/posts");

const analysed = (db) =>
  db.prepare("SELECT count(*) FROM sqlite_schema WHERE name = 'sqlite_stat1'").pluck().get() === 1 &&
  db.prepare("SELECT count(*) FROM sqlite_stat1 WHERE tbl = 'posts'").pluck().get() > 0;

// Posts written straight through the connection, as an import writes them, then a
// bulk update of them: a long task that reports its end.
function writeAndUpdate(env, posts) {
  const accountId = addAccount(env);
  const ids = env.db.transaction(() => Array.from({ length: posts }, () => addPost(env, { accountId, text: "tea" })))();
  const folderId = env.call("archive.create_folder", { name: "Tea", parentId: null }).id;
  const { previewId } = env.call("archive.preview_bulk_update", {
    target: { kind: "ids", postIds: ids },
    update: { folder: { operation: "move", folderId } },
  });
  env.call("archive.apply_bulk_update", { previewId });
}

test("a long task that wrote many rows brings the statistics up to date; a small one does not", async (t) => {
  const cases = [
    ["at the threshold", 1, true],
    ["under the threshold", 1_000_000, false],
  ];
  for (const [name, largeWriteRows, expected] of cases) {
    await t.test(name, (t) => {
      const env = openTestArchive(t, { statisticsOptions: { largeWriteRows } });
      assert.equal(analysed(env.db), false);
      writeAndUpdate(env, 20);
      assert.equal(analysed(env.db), expected);
    });
  }
});

test("closing the archive brings the statistics up to date", (t) => {
  const env = openTestArchive(t, { statisticsOptions: { largeWriteRows: 1_000_000 } });
  writeAndUpdate(env, 20);
  assert.equal(analysed(env.db), false);
  env.close();
  const db = new Database(env.database, { readonly: true });
  try {
    assert.equal(analysed(db), true);
  } finally {
    db.close();
  }
});

test("the upkeep waits while a transaction is open: a rollback would take it back", (t) => {
  const env = openTestArchive(t);
  const accountId = addAccount(env);
  addPost(env, { accountId });
  env.db.transaction(() => assert.equal(env.archive.statistics.optimize(), false))();
  assert.equal(analysed(env.db), false);
  assert.equal(env.archive.statistics.optimize(), true);
  assert.equal(analysed(env.db), true);
});
