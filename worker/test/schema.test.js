"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const Database = require("better-sqlite3");
const { MIGRATIONS, LATEST_VERSION, migrate, SchemaTooNewError } = require("../src/db/schema");
const { openArchive } = require("../src/db/open");
const { tempDir, openTestArchive } = require("./helpers/archive");

test("a new archive is at the latest schema, in WAL mode, with foreign keys enforced", (t) => {
  const file = path.join(tempDir(t), "a", "b", "archive.sqlite3");
  const db = openArchive(file);
  t.after(() => db.close());
  assert.equal(db.pragma("user_version", { simple: true }), LATEST_VERSION);
  assert.equal(db.pragma("journal_mode", { simple: true }), "wal");
  assert.throws(
    () =>
      db
        .prepare(
          `INSERT INTO posts (id, account_id, platform, provider_post_id, kind,
    first_seen_at, last_seen_at, created_at, updated_at) VALUES ('p', 'no-account', 'threads', '1', 'post', 'x', 'x', 'x', 'x')`,
        )
        .run(),
    /FOREIGN KEY/,
  );
  // Opening again migrates nothing and keeps the data.
  db.prepare(`INSERT INTO preferences (key, value, updated_at) VALUES ('k', '1', 'x')`).run();
  db.close();
  const again = openArchive(file);
  assert.equal(again.prepare("SELECT value FROM preferences").get().value, "1");
  again.close();
});

test("a later migration runs once on an existing archive; a failing one changes nothing", (t) => {
  const file = path.join(tempDir(t), "archive.sqlite3");
  const db = new Database(file);
  t.after(() => db.close());
  migrate(db);
  db.prepare(`INSERT INTO preferences (key, value, updated_at) VALUES ('k', '1', 'x')`).run();
  const next = LATEST_VERSION + 1;

  const broken = [...MIGRATIONS, { version: next, sql: "CREATE TABLE extra (x); INSERT INTO missing VALUES (1);" }];
  assert.throws(() => migrate(db, broken), /no such table/);
  assert.equal(db.pragma("user_version", { simple: true }), LATEST_VERSION);
  assert.equal(db.prepare("SELECT count(*) AS n FROM sqlite_master WHERE name = 'extra'").get().n, 0);

  const good = [
    ...MIGRATIONS,
    { version: next, sql: "ALTER TABLE preferences ADD COLUMN note TEXT NOT NULL DEFAULT 'n'" },
  ];
  assert.equal(migrate(db, good), next);
  assert.equal(migrate(db, good), next);
  assert.deepEqual({ ...db.prepare("SELECT key, note FROM preferences").get() }, { key: "k", note: "n" });
});

test("an archive written by a newer schema is refused, not changed", (t) => {
  const file = path.join(tempDir(t), "archive.sqlite3");
  const db = new Database(file);
  db.pragma(`user_version = ${LATEST_VERSION + 5}`);
  db.close();
  assert.throws(() => openArchive(file), SchemaTooNewError);
  const check = new Database(file);
  t.after(() => check.close());
  assert.equal(check.pragma("user_version", { simple: true }), LATEST_VERSION + 5);
  assert.equal(check.prepare("SELECT count(*) AS n FROM sqlite_master WHERE type = 'table'").get().n, 0);
  assert.equal(check.pragma("journal_mode", { simple: true }), "delete");
});

test("the search tables are filled from the posts an older archive already holds", (t) => {
  const file = path.join(tempDir(t), "archive.sqlite3");
  const db = new Database(file);
  migrate(db, MIGRATIONS.slice(0, 2));
  db.exec(`
    INSERT INTO accounts (id, platform, provider_account_id, username, connected_at, status, created_at, updated_at)
      VALUES ('acc', 'threads', '1', 'u', 'x', 'connected', 'x', 'x');
    INSERT INTO posts (id, account_id, platform, provider_post_id, kind, media_type, text, published_at, memo,
        first_seen_at, last_seen_at, created_at, updated_at)
      VALUES ('p1', 'acc', 'threads', '1', 'post', 'IMAGE', 'Grüße aus 東京', '2024-01-01T00:00:00.000Z', 'Later',
        'x', 'x', 'x', 'x'),
      ('p2', 'acc', 'threads', '2', 'continuation', 'TEXT_POST', 'grüße again', '2024-01-02T00:00:00.000Z', NULL,
        'x', 'x', 'x', 'x');
    INSERT INTO insight_snapshots (id, post_id, observed_at, source) VALUES (7, 'p1', 'x', 'sync');
    INSERT INTO insight_values (snapshot_id, metric_key, value) VALUES (7, 'likes', 12);
    UPDATE posts SET latest_snapshot_id = 7 WHERE id = 'p1';
  `);
  db.close();

  const env = openTestArchive(t, { file });
  const search = (filter) =>
    env
      .call("archive.search", { filter, sort: "newest", timezone: "UTC", page: 1, pageSize: 10 })
      .items.map((i) => i.id);
  const rule = (field, operator, value) => ({ kind: "rule", id: "r", field, operator, value });
  assert.deepEqual(search(rule("text", "contains", "GRÜSSE")), ["p1"]);
  assert.deepEqual(search(rule("text", "contains", "東")), ["p1"]);
  assert.deepEqual(search(rule("memo", "like", "later")), ["p1"]);
  assert.deepEqual(search(rule("metric.likes", "eq", 12)), ["p1"]);
  assert.deepEqual(search(rule("mediaType", "eq", "image")), ["p1"]);
  assert.deepEqual(search(null), ["p1"]);
});
