"use strict";
// The archive schema. Each migration runs once, in order, inside one
// transaction that also sets PRAGMA user_version to its number, so a crash
// leaves the file at the previous version or the next, never in between.
//
// Conventions:
// - Times are RFC 3339 UTC texts with milliseconds and "Z", so that text order is time order.
// - Ids of accounts, jobs, posts, views, collections and bookmarks match [A-Za-z0-9_-]{1,80};
//   folder ids are UUIDs.
// - JSON columns hold compact JSON text and are checked with json_valid.
// - Posts are keyed by (platform, provider_post_id): a re-import updates the row in place.
//   User data (folder, memo) lives in columns that imports never write.

const { foldText, spacedText } = require("../text");
const { mediaTypes } = require("../../../data/media-types.json");

// The provider's media type names, upper-cased, to the names filters use
// (data/media-types.json, which the interface's filter and labels read too).
const MEDIA_KIND = new Map(
  mediaTypes.flatMap(({ value, providerTypes }) => providerTypes.map((type) => [type.toUpperCase(), value])),
);

// A provider media type as filters name it ("TEXT_POST" → "text", "CAROUSEL_ALBUM" →
// "carousel", "REPOST_FACADE" → "repost"); a type the list does not know, lower-cased.
function mediaKind(type) {
  if (typeof type !== "string") return null;
  return MEDIA_KIND.get(type.toUpperCase()) ?? type.toLowerCase();
}

const MIGRATIONS = [
  {
    version: 1,
    name: "archive",
    sql: `
CREATE TABLE accounts (
  id                  TEXT PRIMARY KEY,
  platform            TEXT NOT NULL CHECK (platform IN ('threads', 'instagram')),
  provider_account_id TEXT NOT NULL,
  username            TEXT NOT NULL,
  display_name        TEXT,
  avatar_url          TEXT,
  connected_at        TEXT NOT NULL,
  token_expires_at    TEXT,
  permissions         TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(permissions)),
  status              TEXT NOT NULL CHECK (status IN ('connected', 'needs_reconnect', 'limited')),
  -- Set by a disconnection; the row stays so that archived posts keep their account,
  -- and a reconnection of the same provider account clears it and keeps the id.
  disconnected_at     TEXT,
  created_at          TEXT NOT NULL,
  updated_at          TEXT NOT NULL,
  UNIQUE (platform, provider_account_id)
) STRICT;

CREATE TABLE folders (
  id         TEXT PRIMARY KEY,
  parent_id  TEXT REFERENCES folders (id),
  name       TEXT NOT NULL,
  -- Case-folded name: siblings may not share it.
  name_key   TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
) STRICT;
CREATE UNIQUE INDEX folders_sibling_name ON folders (ifnull(parent_id, ''), name_key);

CREATE TABLE posts (
  id                        TEXT PRIMARY KEY,
  account_id                TEXT NOT NULL REFERENCES accounts (id),
  platform                  TEXT NOT NULL CHECK (platform IN ('threads', 'instagram')),
  provider_post_id          TEXT NOT NULL,
  -- 'post': the account's own post; 'continuation': the account's reply that continues
  -- one of its own threads; 'repost': the account's repost of another post.
  kind                      TEXT NOT NULL CHECK (kind IN ('post', 'continuation', 'repost')),
  media_type                TEXT,
  text                      TEXT NOT NULL DEFAULT '',
  permalink                 TEXT,
  shortcode                 TEXT,
  published_at              TEXT,
  author_username           TEXT,
  media_url                 TEXT,
  thumbnail_url             TEXT,
  is_quote_post             INTEGER NOT NULL DEFAULT 0 CHECK (is_quote_post IN (0, 1)),
  quoted_provider_post_id   TEXT,
  -- Continuations: the post replied to and the first post of the thread.
  parent_provider_post_id   TEXT,
  root_provider_post_id     TEXT,
  -- Reposts: what is known of the reposted post. repost_state 'found' means its text,
  -- author and date are known; 'missing' that the provider did not give them.
  reposted_provider_post_id TEXT,
  repost_state              TEXT CHECK (repost_state IN ('found', 'missing')),
  repost_text               TEXT,
  repost_author_username    TEXT,
  repost_permalink          TEXT,
  repost_published_at       TEXT,
  -- Where the row came from first: an import job, a CSV file or a backup.
  origin                    TEXT NOT NULL DEFAULT 'sync' CHECK (origin IN ('sync', 'csv', 'backup')),
  first_seen_at             TEXT NOT NULL,
  last_seen_at              TEXT NOT NULL,
  last_seen_job_id          TEXT,
  -- The newest insight snapshot, kept here so lists need no aggregate.
  latest_snapshot_id        INTEGER,
  observed_at               TEXT,
  -- Deleted at the provider through this application; the archived copy stays.
  provider_deleted_at       TEXT,
  -- The user's own data: never written by imports.
  folder_id                 TEXT REFERENCES folders (id),
  memo                      TEXT,
  memo_updated_at           TEXT,
  created_at                TEXT NOT NULL,
  updated_at                TEXT NOT NULL,
  UNIQUE (platform, provider_post_id)
) STRICT;
CREATE INDEX posts_account_published ON posts (account_id, published_at DESC, id);
CREATE INDEX posts_published ON posts (published_at DESC, id);
CREATE INDEX posts_folder ON posts (folder_id) WHERE folder_id IS NOT NULL;
CREATE INDEX posts_root ON posts (platform, root_provider_post_id) WHERE root_provider_post_id IS NOT NULL;
-- (job, id): the insight step walks the posts of its job in id order, one at a time.
CREATE INDEX posts_seen_job ON posts (last_seen_job_id, id) WHERE last_seen_job_id IS NOT NULL;

-- Carousel children and other media items of a post, in the provider's order.
CREATE TABLE post_media (
  post_id           TEXT NOT NULL REFERENCES posts (id) ON DELETE CASCADE,
  position          INTEGER NOT NULL CHECK (position >= 0),
  provider_media_id TEXT,
  media_type        TEXT,
  media_url         TEXT,
  thumbnail_url     TEXT,
  PRIMARY KEY (post_id, position)
) STRICT;

-- One observation of a post's insights. Values are kept per metric so that a
-- metric the provider adds later needs no migration.
CREATE TABLE insight_snapshots (
  id          INTEGER PRIMARY KEY,
  post_id     TEXT NOT NULL REFERENCES posts (id) ON DELETE CASCADE,
  observed_at TEXT NOT NULL,
  source      TEXT NOT NULL CHECK (source IN ('sync', 'refresh', 'csv', 'backup')),
  job_id      TEXT
) STRICT;
CREATE INDEX insight_snapshots_post ON insight_snapshots (post_id, observed_at);

CREATE TABLE insight_values (
  snapshot_id INTEGER NOT NULL REFERENCES insight_snapshots (id) ON DELETE CASCADE,
  metric_key  TEXT NOT NULL,
  -- NULL: the provider did not report this metric in this observation.
  value       INTEGER,
  PRIMARY KEY (snapshot_id, metric_key)
) STRICT, WITHOUT ROWID;

CREATE TABLE saved_views (
  id           TEXT PRIMARY KEY,
  name         TEXT NOT NULL,
  filter       TEXT CHECK (filter IS NULL OR json_valid(filter)),
  timezone     TEXT NOT NULL,
  sort         TEXT NOT NULL,
  mode         TEXT NOT NULL,
  column_state TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(column_state)),
  created_at   TEXT NOT NULL,
  updated_at   TEXT NOT NULL
) STRICT;

-- Interface preferences kept in the archive (selected view, folder selection).
CREATE TABLE preferences (
  key        TEXT PRIMARY KEY,
  value      TEXT NOT NULL CHECK (json_valid(value)),
  updated_at TEXT NOT NULL
) STRICT;

CREATE TABLE bookmark_collections (
  id         TEXT PRIMARY KEY,
  name       TEXT NOT NULL,
  name_key   TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
) STRICT;

-- Public posts of other people that the user saved from discovery.
CREATE TABLE bookmarks (
  id               TEXT PRIMARY KEY,
  collection_id    TEXT REFERENCES bookmark_collections (id),
  platform         TEXT NOT NULL CHECK (platform IN ('threads', 'instagram')),
  provider_post_id TEXT NOT NULL,
  author_username  TEXT,
  text             TEXT NOT NULL DEFAULT '',
  permalink        TEXT,
  published_at     TEXT,
  media_type       TEXT,
  media_url        TEXT,
  -- The public post as it was saved, for fields the columns above do not hold.
  post             TEXT NOT NULL CHECK (json_valid(post)),
  saved_at         TEXT NOT NULL,
  updated_at       TEXT NOT NULL,
  UNIQUE (platform, provider_post_id)
) STRICT;
CREATE INDEX bookmarks_collection ON bookmarks (collection_id, saved_at DESC);

-- Import jobs. The checkpoint says where a paused or interrupted job goes on:
-- {"stage": "posts" | "continuations" | "insights", "cursor": text or null,
--  "afterPost": the last post whose insights were recorded, or null}.
-- Access tokens are never stored here or anywhere else in this file.
CREATE TABLE sync_jobs (
  id           TEXT PRIMARY KEY,
  account_id   TEXT NOT NULL REFERENCES accounts (id),
  phase        TEXT NOT NULL CHECK (phase IN ('queued', 'connecting', 'fetching_posts',
                 'fetching_insights', 'completed', 'paused', 'failed')),
  completed    INTEGER NOT NULL DEFAULT 0 CHECK (completed >= 0),
  total        INTEGER CHECK (total IS NULL OR total >= 0),
  posts_fetched INTEGER NOT NULL DEFAULT 0 CHECK (posts_fetched >= 0),
  checkpoint   TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(checkpoint)),
  error_key    TEXT,
  -- Grows with every progress report of the job, across restarts.
  sequence     INTEGER NOT NULL DEFAULT 0,
  created_at   TEXT NOT NULL,
  started_at   TEXT,
  updated_at   TEXT NOT NULL,
  finished_at  TEXT
) STRICT;
CREATE INDEX sync_jobs_account ON sync_jobs (account_id, created_at);
CREATE INDEX sync_jobs_active ON sync_jobs (phase)
  WHERE phase IN ('queued', 'connecting', 'fetching_posts', 'fetching_insights');

-- Staged work that the user confirms in a second step (bulk-update previews,
-- CSV import previews). Rows expire and are swept.
CREATE TABLE staged_operations (
  id         TEXT PRIMARY KEY,
  kind       TEXT NOT NULL CHECK (kind IN ('bulk_update', 'csv_import')),
  data       TEXT NOT NULL CHECK (json_valid(data)),
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL
) STRICT;
`,
  },
  {
    version: 2,
    name: "media texts and links",
    sql: `
-- What the provider says an image or video shows (alternative text), for the post and for
-- each carousel item, and the address of a link attached to the post.
ALTER TABLE posts ADD COLUMN alt_text TEXT;
ALTER TABLE posts ADD COLUMN link_attachment_url TEXT;
ALTER TABLE post_media ADD COLUMN alt_text TEXT;
`,
  },
  {
    version: 3,
    name: "search",
    sql: `
-- The search side of the posts: one narrow row per post with the columns that
-- filters and sorting read, under an INTEGER PRIMARY KEY that never changes
-- (a VACUUM may renumber the posts table's implicit row ids), so that the text
-- index and the metric table can key on it. Kept by the triggers below; no
-- code writes these tables.
CREATE TABLE post_list (
  seq          INTEGER PRIMARY KEY,
  post_id      TEXT NOT NULL UNIQUE REFERENCES posts (id) ON DELETE CASCADE,
  -- 1 for the posts the archive lists (own posts and reposts); continuations
  -- show inside their thread.
  listed       INTEGER NOT NULL,
  published_at TEXT,
  account_id   TEXT NOT NULL,
  platform     TEXT NOT NULL,
  -- The media type as filters name it: text, image, video, carousel, repost.
  media_kind   TEXT,
  folder_id    TEXT
) STRICT;
CREATE INDEX post_list_published ON post_list (published_at DESC, post_id) WHERE listed = 1;
CREATE INDEX post_list_account ON post_list (account_id, published_at DESC, post_id) WHERE listed = 1;
CREATE INDEX post_list_folder ON post_list (folder_id, published_at DESC, post_id) WHERE listed = 1;

-- Folded text and memo (see fold_text) of the listed posts, for
-- case-insensitive substring search: only listed posts have a row, so the text
-- indexes below count matches without looking at post_list.
CREATE TABLE post_text (
  seq      INTEGER PRIMARY KEY,
  text_key TEXT NOT NULL,
  memo_key TEXT
) STRICT;
-- Trigram index of the folded texts: a quoted phrase of three characters or
-- more finds exactly the posts whose folded text contains it.
CREATE VIRTUAL TABLE post_text_index USING fts5 (
  text_key, content = 'post_text', content_rowid = 'seq',
  tokenize = 'trigram case_sensitive 1', columnsize = 0
);
-- The same texts with a separator around every character (see spaced_text):
-- its trigrams are the texts' single characters and pairs, so a search of one
-- or two characters is one token here instead of a scan.
CREATE VIRTUAL TABLE post_short_index USING fts5 (
  spaced, content = '', contentless_delete = 1,
  tokenize = 'trigram case_sensitive 1', detail = 'none'
);
CREATE INDEX post_text_memo ON post_text (seq, memo_key) WHERE memo_key IS NOT NULL;

-- The values of each post's newest insight snapshot, one row per metric.
CREATE TABLE post_metrics (
  seq        INTEGER NOT NULL,
  metric_key TEXT NOT NULL,
  value      INTEGER,
  PRIMARY KEY (seq, metric_key)
) STRICT, WITHOUT ROWID;
CREATE INDEX post_metrics_value ON post_metrics (metric_key, value);

CREATE TRIGGER post_text_index_insert AFTER INSERT ON post_text BEGIN
  INSERT INTO post_text_index (rowid, text_key) VALUES (new.seq, new.text_key);
  INSERT INTO post_short_index (rowid, spaced) VALUES (new.seq, spaced_text(new.text_key));
END;
CREATE TRIGGER post_text_index_update AFTER UPDATE OF text_key ON post_text
WHEN new.text_key IS NOT old.text_key BEGIN
  INSERT INTO post_text_index (post_text_index, rowid, text_key) VALUES ('delete', old.seq, old.text_key);
  INSERT INTO post_text_index (rowid, text_key) VALUES (new.seq, new.text_key);
  DELETE FROM post_short_index WHERE rowid = old.seq;
  INSERT INTO post_short_index (rowid, spaced) VALUES (new.seq, spaced_text(new.text_key));
END;
CREATE TRIGGER post_text_index_delete AFTER DELETE ON post_text BEGIN
  INSERT INTO post_text_index (post_text_index, rowid, text_key) VALUES ('delete', old.seq, old.text_key);
  DELETE FROM post_short_index WHERE rowid = old.seq;
END;
CREATE TRIGGER post_list_delete AFTER DELETE ON post_list BEGIN
  DELETE FROM post_text WHERE seq = old.seq;
  DELETE FROM post_metrics WHERE seq = old.seq;
END;

CREATE TRIGGER posts_list_insert AFTER INSERT ON posts BEGIN
  INSERT INTO post_list (post_id, listed, published_at, account_id, platform, media_kind, folder_id)
    VALUES (new.id, new.kind <> 'continuation', new.published_at, new.account_id, new.platform,
      media_kind(new.media_type), new.folder_id);
  INSERT INTO post_text (seq, text_key, memo_key)
    SELECT last_insert_rowid(), fold_text(new.text), fold_text(new.memo) WHERE new.kind <> 'continuation';
  -- A post restored with its insights already in place.
  INSERT INTO post_metrics (seq, metric_key, value)
    SELECT l.seq, v.metric_key, v.value FROM post_list l JOIN insight_values v ON v.snapshot_id = new.latest_snapshot_id
    WHERE l.post_id = new.id;
END;
CREATE TRIGGER posts_list_update
AFTER UPDATE OF kind, published_at, account_id, platform, media_type, folder_id ON posts
WHEN new.kind IS NOT old.kind OR new.published_at IS NOT old.published_at OR new.account_id IS NOT old.account_id
  OR new.platform IS NOT old.platform OR new.media_type IS NOT old.media_type OR new.folder_id IS NOT old.folder_id
BEGIN
  UPDATE post_list SET listed = new.kind <> 'continuation', published_at = new.published_at,
    account_id = new.account_id, platform = new.platform, media_kind = media_kind(new.media_type),
    folder_id = new.folder_id
  WHERE post_id = new.id;
  DELETE FROM post_text WHERE new.kind = 'continuation' AND seq = (SELECT seq FROM post_list WHERE post_id = new.id);
  INSERT OR IGNORE INTO post_text (seq, text_key, memo_key)
    SELECT seq, fold_text(new.text), fold_text(new.memo) FROM post_list
    WHERE post_id = new.id AND new.kind <> 'continuation';
END;
CREATE TRIGGER posts_text_update AFTER UPDATE OF text ON posts WHEN new.text IS NOT old.text BEGIN
  UPDATE post_text SET text_key = fold_text(new.text)
  WHERE seq = (SELECT seq FROM post_list WHERE post_id = new.id);
END;
CREATE TRIGGER posts_memo_update AFTER UPDATE OF memo ON posts WHEN new.memo IS NOT old.memo BEGIN
  UPDATE post_text SET memo_key = fold_text(new.memo)
  WHERE seq = (SELECT seq FROM post_list WHERE post_id = new.id);
END;
CREATE TRIGGER posts_latest_metrics AFTER UPDATE OF latest_snapshot_id ON posts
WHEN new.latest_snapshot_id IS NOT old.latest_snapshot_id BEGIN
  DELETE FROM post_metrics WHERE seq = (SELECT seq FROM post_list WHERE post_id = new.id);
  INSERT INTO post_metrics (seq, metric_key, value)
    SELECT l.seq, v.metric_key, v.value FROM post_list l JOIN insight_values v ON v.snapshot_id = new.latest_snapshot_id
    WHERE l.post_id = new.id;
END;
-- A value written after its snapshot became the newest one.
CREATE TRIGGER insight_values_latest AFTER INSERT ON insight_values BEGIN
  INSERT OR REPLACE INTO post_metrics (seq, metric_key, value)
    SELECT l.seq, new.metric_key, new.value
    FROM insight_snapshots s JOIN posts p ON p.id = s.post_id JOIN post_list l ON l.post_id = p.id
    WHERE s.id = new.snapshot_id AND p.latest_snapshot_id = new.snapshot_id;
END;

INSERT INTO post_list (post_id, listed, published_at, account_id, platform, media_kind, folder_id)
  SELECT id, kind <> 'continuation', published_at, account_id, platform, media_kind(media_type), folder_id
  FROM posts ORDER BY rowid;
INSERT INTO post_text (seq, text_key, memo_key)
  SELECT l.seq, fold_text(p.text), fold_text(p.memo) FROM post_list l JOIN posts p ON p.id = l.post_id
  WHERE l.listed = 1;
INSERT INTO post_metrics (seq, metric_key, value)
  SELECT l.seq, v.metric_key, v.value FROM post_list l JOIN posts p ON p.id = l.post_id
  JOIN insight_values v ON v.snapshot_id = p.latest_snapshot_id;
`,
  },
  {
    version: 4,
    name: "exact text search",
    sql: `
-- The first characters of each folded text and memo: exact conditions ("eq",
-- "in" and their complements) find their posts here instead of reading every
-- post. Kept in step with EXACT_PREFIX in src/archive/filter.js.
CREATE INDEX post_text_prefix ON post_text (substr(text_key, 1, 32));
CREATE INDEX post_memo_prefix ON post_text (substr(memo_key, 1, 32)) WHERE memo_key IS NOT NULL;
`,
  },
  {
    version: 5,
    name: "covering search indexes",
    sql: `
-- The listing indexes hold every column a filter reads from post_list, so a
-- search that walks one (by account, by date, or the whole list in order)
-- tests account, platform, media type and folder without reading the rows.
DROP INDEX post_list_published;
DROP INDEX post_list_account;
DROP INDEX post_list_folder;
CREATE INDEX post_list_published ON post_list (published_at DESC, post_id, account_id, platform, media_kind, folder_id)
  WHERE listed = 1;
CREATE INDEX post_list_account ON post_list (account_id, published_at DESC, post_id, platform, media_kind, folder_id)
  WHERE listed = 1;
CREATE INDEX post_list_folder ON post_list (folder_id, published_at DESC, post_id, account_id, platform, media_kind)
  WHERE listed = 1;
`,
  },
  {
    version: 6,
    name: "imported account groups and export temporaries",
    // The accounts table is rebuilt (SQLite cannot drop a table constraint),
    // so this migration runs with foreign keys off and checks them before it commits.
    rebuild: true,
    sql: `
-- Posts restored from a backup or a CSV file whose account the archive does not
-- hold go into an imported group: a row here with imported = 1, stored like a
-- disconnected account. (platform, provider account id) is unique among the
-- connected accounts and, separately, among the imported groups, so a later
-- connection of the same provider account never merges with a group.
CREATE TABLE accounts_new (
  id                  TEXT PRIMARY KEY,
  platform            TEXT NOT NULL CHECK (platform IN ('threads', 'instagram')),
  provider_account_id TEXT NOT NULL,
  username            TEXT NOT NULL,
  display_name        TEXT,
  avatar_url          TEXT,
  connected_at        TEXT NOT NULL,
  token_expires_at    TEXT,
  permissions         TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(permissions)),
  status              TEXT NOT NULL CHECK (status IN ('connected', 'needs_reconnect', 'limited')),
  disconnected_at     TEXT,
  created_at          TEXT NOT NULL,
  updated_at          TEXT NOT NULL,
  imported            INTEGER NOT NULL DEFAULT 0 CHECK (imported IN (0, 1)),
  CHECK (imported = 0 OR disconnected_at IS NOT NULL),
  UNIQUE (platform, provider_account_id, imported)
) STRICT;
INSERT INTO accounts_new (id, platform, provider_account_id, username, display_name, avatar_url, connected_at,
    token_expires_at, permissions, status, disconnected_at, created_at, updated_at)
  SELECT id, platform, provider_account_id, username, display_name, avatar_url, connected_at,
    token_expires_at, permissions, status, disconnected_at, created_at, updated_at
  FROM accounts ORDER BY rowid;
DROP TABLE accounts;
ALTER TABLE accounts_new RENAME TO accounts;

-- Temporary files of exports in progress, beside the files the user chose. A
-- process killed mid-export leaves them; the next start removes them.
CREATE TABLE transfer_temporaries (
  path       TEXT PRIMARY KEY,
  created_at TEXT NOT NULL
) STRICT;
`,
  },
  {
    version: 7,
    name: "narrow publication index",
    sql: `
-- The publication index goes back to its two columns: the first page, deep
-- pages and the count of every listed post walk all of it, and at twice the
-- width they read twice the pages. The account and folder indexes stay
-- covering; they serve filters.
DROP INDEX post_list_published;
CREATE INDEX post_list_published ON post_list (published_at DESC, post_id) WHERE listed = 1;
`,
  },
  {
    version: 8,
    name: "CSV import undo",
    sql: `
-- A CSV import commits its rows in short batches, so that one commit of
-- everything never holds up the searches. While a row here names it, the
-- import is unfinished: the next start (or the next import) undoes it from its
-- changes below, newest first. Deleting this row in one short transaction
-- completes the import; its changes are then only cleared away.
-- Its reserve (zeros) keeps pages for the undo, which a full disk would
-- otherwise refuse: the undo frees them first.
CREATE TABLE csv_applies (
  id         TEXT PRIMARY KEY,
  started_at TEXT NOT NULL,
  reserve    BLOB
) STRICT;
-- What an unfinished import changed: rows it added ('group', 'folder', 'post'),
-- and the memo and folder columns of a held post before it changed them ('update').
CREATE TABLE csv_apply_changes (
  seq             INTEGER PRIMARY KEY,
  apply_id        TEXT NOT NULL,
  kind            TEXT NOT NULL CHECK (kind IN ('group', 'folder', 'post', 'update')),
  row_id          TEXT NOT NULL,
  memo            TEXT,
  memo_updated_at TEXT,
  folder_id       TEXT,
  updated_at      TEXT
) STRICT;
CREATE INDEX csv_apply_changes_apply ON csv_apply_changes (apply_id, seq);
`,
  },
  {
    version: 9,
    name: "backup import undo",
    sql: `
-- A backup apply commits its posts in short batches too. While a row here
-- names it, the apply is unfinished: the next start undoes it from its changes
-- below, newest first, and reports the restore as stopped under its task id.
-- Deleting this row completes the apply; its changes are then cleared away.
-- Its reserve (zeros) keeps pages for the undo, as the CSV import's does.
CREATE TABLE backup_applies (
  id         TEXT PRIMARY KEY,
  task_id    TEXT,
  started_at TEXT NOT NULL,
  reserve    BLOB
) STRICT;
-- What an unfinished apply added: the rows ('group', 'folder', 'collection',
-- 'view', 'preference' (by key), 'post', 'bookmark'), and the insight
-- observations it gave a post the archive held ('snapshot', with that post's
-- current observation before it).
CREATE TABLE backup_apply_changes (
  seq              INTEGER PRIMARY KEY,
  apply_id         TEXT NOT NULL,
  kind             TEXT NOT NULL
    CHECK (kind IN ('group', 'folder', 'collection', 'view', 'preference', 'post', 'snapshot', 'bookmark')),
  row_id           TEXT NOT NULL,
  post_id          TEXT,
  prev_snapshot_id INTEGER,
  prev_observed_at TEXT
) STRICT;
CREATE INDEX backup_apply_changes_apply ON backup_apply_changes (apply_id, seq);
`,
  },
  {
    version: 10,
    name: "search rows filled per batch",
    sql: `
-- A bulk writer (a restore, a CSV import, an import page) fills the search
-- tables of the posts it adds itself, once per batch and in the batch's own
-- transaction (db/search-batch.js), instead of a row at a time: while
-- search_batch_from() names the first post_list seq it will fill, these two
-- triggers leave its rows to it. Otherwise they run as before.
DROP TRIGGER posts_list_insert;
CREATE TRIGGER posts_list_insert AFTER INSERT ON posts WHEN search_batch_from() IS NULL BEGIN
  INSERT INTO post_list (post_id, listed, published_at, account_id, platform, media_kind, folder_id)
    VALUES (new.id, new.kind <> 'continuation', new.published_at, new.account_id, new.platform,
      media_kind(new.media_type), new.folder_id);
  INSERT INTO post_text (seq, text_key, memo_key)
    SELECT last_insert_rowid(), fold_text(new.text), fold_text(new.memo) WHERE new.kind <> 'continuation';
  -- A post restored with its insights already in place.
  INSERT INTO post_metrics (seq, metric_key, value)
    SELECT l.seq, v.metric_key, v.value FROM post_list l JOIN insight_values v ON v.snapshot_id = new.latest_snapshot_id
    WHERE l.post_id = new.id;
END;
DROP TRIGGER post_text_index_insert;
CREATE TRIGGER post_text_index_insert AFTER INSERT ON post_text
WHEN search_batch_from() IS NULL OR new.seq < search_batch_from() BEGIN
  INSERT INTO post_text_index (rowid, text_key) VALUES (new.seq, new.text_key);
  INSERT INTO post_short_index (rowid, spaced) VALUES (new.seq, spaced_text(new.text_key));
END;
`,
  },
  {
    version: 11,
    name: "list rows of re-imported posts",
    sql: `
-- A post that becomes listed gains its text row; one listed already keeps it.
-- That was an INSERT OR IGNORE, but the conflict handling of the statement that
-- fires a trigger overrides the one a statement inside it names, and an import's
-- upsert (INSERT ... ON CONFLICT DO UPDATE) updates under ABORT: a re-imported
-- post whose time, media type or kind changed failed its whole page on the row
-- it already had. The row is now only inserted where there is none.
DROP TRIGGER posts_list_update;
CREATE TRIGGER posts_list_update
AFTER UPDATE OF kind, published_at, account_id, platform, media_type, folder_id ON posts
WHEN new.kind IS NOT old.kind OR new.published_at IS NOT old.published_at OR new.account_id IS NOT old.account_id
  OR new.platform IS NOT old.platform OR new.media_type IS NOT old.media_type OR new.folder_id IS NOT old.folder_id
BEGIN
  UPDATE post_list SET listed = new.kind <> 'continuation', published_at = new.published_at,
    account_id = new.account_id, platform = new.platform, media_kind = media_kind(new.media_type),
    folder_id = new.folder_id
  WHERE post_id = new.id;
  DELETE FROM post_text WHERE new.kind = 'continuation' AND seq = (SELECT seq FROM post_list WHERE post_id = new.id);
  INSERT INTO post_text (seq, text_key, memo_key)
    SELECT l.seq, fold_text(new.text), fold_text(new.memo) FROM post_list l
    WHERE l.post_id = new.id AND new.kind <> 'continuation' AND NOT EXISTS (SELECT 1 FROM post_text t WHERE t.seq = l.seq);
END;
`,
  },
];

const LATEST_VERSION = MIGRATIONS[MIGRATIONS.length - 1].version;

class SchemaTooNewError extends Error {
  constructor(found) {
    super(`the archive was written by a newer version (schema ${found})`);
    this.name = "SchemaTooNewError";
  }
}

// The first post_list seq of the batch a connection's bulk writer fills itself
// (db/search-batch.js), by connection; none while no such batch runs.
const searchBatches = new WeakMap();

function setSearchBatch(db, from) {
  if (from === null) searchBatches.delete(db);
  else searchBatches.set(db, from);
}

const inSearchBatch = (db) => searchBatches.has(db);

// SQL functions the schema's triggers call; every connection that writes the
// archive registers them (openArchive and migrate do).
function registerFunctions(db) {
  db.function("search_batch_from", { deterministic: false }, () => searchBatches.get(db) ?? null);
  db.function("fold_text", { deterministic: true }, (value) => (typeof value === "string" ? foldText(value) : null));
  db.function("media_kind", { deterministic: true }, mediaKind);
  db.function("spaced_text", { deterministic: true }, (value) =>
    typeof value === "string" ? spacedText(value) : null,
  );
}

function migrate(db, migrations = MIGRATIONS) {
  registerFunctions(db);
  const current = db.pragma("user_version", { simple: true });
  const latest = migrations.length ? migrations[migrations.length - 1].version : 0;
  if (current > latest) throw new SchemaTooNewError(current);
  for (const migration of migrations) {
    if (migration.version <= current) continue;
    // A table rebuild drops and renames a table that others refer to; foreign
    // keys can only be switched off outside a transaction.
    const foreignKeys = migration.rebuild ? db.pragma("foreign_keys", { simple: true }) : 0;
    if (foreignKeys) db.pragma("foreign_keys = OFF");
    try {
      db.transaction(() => {
        db.exec(migration.sql);
        if (migration.rebuild && db.pragma("foreign_key_check").length > 0) {
          throw new Error(`migration ${migration.version} broke a reference`);
        }
        db.pragma(`user_version = ${Number(migration.version)}`);
      }).immediate();
    } finally {
      if (foreignKeys) db.pragma("foreign_keys = ON");
    }
  }
  return db.pragma("user_version", { simple: true });
}

module.exports = {
  MIGRATIONS,
  LATEST_VERSION,
  migrate,
  registerFunctions,
  setSearchBatch,
  inSearchBatch,
  SchemaTooNewError,
};
