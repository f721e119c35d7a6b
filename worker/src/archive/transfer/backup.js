"use strict";
// Backups: "archive.export_backup", "archive.preview_backup_import" and
// "archive.apply_backup_import". The file format is described in
// worker/README.md ("Backup files"). A backup holds the archive's own data and
// never tokens, permissions or media files.
const fs = require("node:fs");
const { performance } = require("node:perf_hooks");
const path = require("node:path");
const { OperationError, PROTOCOL, isObject, isoNow, newId, requireObject } = require("../../util");
const { openSnapshot } = require("../../db/open");
const { foldText, codePointLength } = require("../../text");
const { readFilter, UUID } = require("../filter");
const { validTimeZone } = require("../search");
const { readColumnState, isFolderSelection, isViewId } = require("../views");
const { readPublicPost, PROFILE_PREFIX } = require("../../public-post");
const { SEPARATOR } = require("../folders");
const {
  KEYS,
  requirePath,
  cancelled,
  headAndTail,
  hashFileAsync,
  pacer,
  sha256,
  PartSet,
  findParts,
  breathe,
  exportFailure,
  importFailure,
} = require("./files");
const { createProgress } = require("./progress");
const { KeySet } = require("./key-set");

const FORMAT = "zadodad-backup";
const VERSION = 1;
const PART_BYTES = 64 * 1024 * 1024;
// Room kept in a part for its closing lines (the list of part names).
const TRAILER_ROOM = 64 * 1024;
const CHUNK = 200;
// Rows of the posts table that one statement reads while it looks for continuations without their thread.
const ORPHAN_WINDOW = 4000;
// How long one apply transaction may take before it commits and yields: a
// search sent meanwhile waits for at most one (on a busy machine, several times this).
const BATCH_MS = 25;
// Posts applied per transaction; each is whole with its media, insights and continuations.
const APPLY_UNITS = 200;
const MAX_RECORD_BYTES = 32 * 1024 * 1024;
const READ_BYTES = 1 << 20;
// What the saved views together may hold (as "saved_views.save" keeps them).
const MAX_VIEW_BYTES = 900_000;

const COUNT_GROUPS = [
  "accountGroups",
  "folders",
  "posts",
  "insights",
  "savedViews",
  "bookmarkCollections",
  "publicBookmarks",
  "postContinuations",
];

const ISO = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{1,9})?(Z|[+-]\d{2}:\d{2})$/;
const METRIC_KEY = /^[a-z][a-z0-9_]{0,63}$/;
const FOLDER_CONTROL = /[\u0000-\u001f\u007f]/;
const PLATFORMS = new Set(["threads", "instagram"]);
const KINDS = new Set(["post", "continuation", "repost"]);
const SOURCES = new Set(["sync", "refresh", "csv", "backup"]);
const PREFERENCE_KEYS = new Set(["archive.selectedViewId", "archive.folderSelection"]);

function malformed() {
  return new OperationError(KEYS.importFailed);
}

// Post columns and their record members, with the check each value passes.
// kinds: id (required text ≤ 256), text (optional ≤ 8 KiB), long (optional ≤ 64 KiB),
// body (required text ≤ 64 KiB, may be empty), time (optional RFC 3339), enum sets.
const POST_FIELDS = [
  ["providerPostId", "provider_post_id", "id"],
  ["kind", "kind", KINDS],
  ["mediaType", "media_type", "short"],
  ["text", "text", "body"],
  ["permalink", "permalink", "text"],
  ["shortcode", "shortcode", "short"],
  ["publishedAt", "published_at", "time"],
  ["authorUsername", "author_username", "text"],
  ["mediaUrl", "media_url", "text"],
  ["thumbnailUrl", "thumbnail_url", "text"],
  ["isQuotePost", "is_quote_post", "flag"],
  ["quotedProviderPostId", "quoted_provider_post_id", "short"],
  ["parentProviderPostId", "parent_provider_post_id", "short"],
  ["rootProviderPostId", "root_provider_post_id", "short"],
  ["repostedProviderPostId", "reposted_provider_post_id", "short"],
  ["repostState", "repost_state", new Set(["found", "missing", null])],
  ["repostText", "repost_text", "long"],
  ["repostAuthorUsername", "repost_author_username", "text"],
  ["repostPermalink", "repost_permalink", "text"],
  ["repostPublishedAt", "repost_published_at", "time"],
  ["altText", "alt_text", "long"],
  ["linkAttachmentUrl", "link_attachment_url", "text"],
  ["providerDeletedAt", "provider_deleted_at", "time"],
  ["firstSeenAt", "first_seen_at", "time"],
  ["lastSeenAt", "last_seen_at", "time"],
  ["memo", "memo", "long"],
  ["memoUpdatedAt", "memo_updated_at", "time"],
];
const MEDIA_FIELDS = [
  ["providerMediaId", "provider_media_id", "short"],
  ["mediaType", "media_type", "short"],
  ["mediaUrl", "media_url", "text"],
  ["thumbnailUrl", "thumbnail_url", "text"],
  ["altText", "alt_text", "long"],
];

function checkValue(kind, value) {
  if (kind instanceof Set) {
    if (!kind.has(value === undefined ? null : value)) throw malformed();
    return value ?? null;
  }
  if (kind === "flag") {
    if (typeof value !== "boolean") throw malformed();
    return value ? 1 : 0;
  }
  if (kind === "id" || kind === "body") {
    const max = kind === "id" ? 256 : 64 * 1024;
    if (typeof value !== "string" || Buffer.byteLength(value) > max || (kind === "id" && value === "")) {
      throw malformed();
    }
    return value;
  }
  if (value === undefined || value === null) return null;
  if (typeof value !== "string") throw malformed();
  if (kind === "time") {
    if (!ISO.test(value) || !Number.isFinite(Date.parse(value))) throw malformed();
    return new Date(Date.parse(value)).toISOString();
  }
  const max = kind === "short" ? 256 : kind === "text" ? 8192 : 64 * 1024;
  if (Buffer.byteLength(value) > max) throw malformed();
  return value;
}

function toRecord(row, fields) {
  const out = {};
  for (const [key, column, kind] of fields) out[key] = kind === "flag" ? row[column] === 1 : row[column];
  return out;
}

function fromRecord(record, fields) {
  const out = {};
  for (const [key, column, kind] of fields) out[column] = checkValue(kind, record[key]);
  return out;
}

function readMetrics(value) {
  if (!isObject(value)) throw malformed();
  const entries = Object.entries(value);
  if (entries.length > 256) throw malformed();
  for (const [key, n] of entries) {
    if (!METRIC_KEY.test(key)) throw malformed();
    if (n !== null && !(Number.isSafeInteger(n) && n >= 0)) throw malformed();
  }
  return value;
}

// A post record (own post, repost or continuation) checked and turned into columns.
function readPost(record, { nested = false } = {}) {
  if (!isObject(record)) throw malformed();
  const row = fromRecord(record, POST_FIELDS);
  if (nested && row.kind !== "continuation") throw malformed();
  if (typeof record.id !== "string" || !/^[A-Za-z0-9_-]{1,80}$/.test(record.id)) throw malformed();
  if (!PLATFORMS.has(record.platform)) throw malformed();
  if (typeof record.accountId !== "string" || record.accountId === "") throw malformed();
  if (record.folderId !== null && record.folderId !== undefined && typeof record.folderId !== "string") {
    throw malformed();
  }
  if (!row.first_seen_at || !row.last_seen_at) throw malformed();
  const media = record.media ?? [];
  const insights = record.insights ?? [];
  const continuations = record.continuations ?? [];
  if (!Array.isArray(media) || media.length > 100) throw malformed();
  if (!Array.isArray(insights) || !Array.isArray(continuations)) throw malformed();
  if (nested && continuations.length > 0) throw malformed();
  const seen = new Set();
  return {
    id: record.id,
    platform: record.platform,
    accountId: record.accountId,
    folderId: record.folderId ?? null,
    row,
    media: media.map((item) => fromRecord(isObject(item) ? item : malformed(), MEDIA_FIELDS)),
    // One observation per (post, instant): that is the key by which a second
    // apply adds nothing, so a repeated instant is kept once.
    insights: insights
      .map((item) => {
        if (!isObject(item)) throw malformed();
        const observedAt = checkValue("time", item.observedAt);
        if (!observedAt || !SOURCES.has(item.source)) throw malformed();
        return { observedAt, source: item.source, metrics: readMetrics(item.metrics) };
      })
      .filter((item) => {
        if (seen.has(item.observedAt)) return false;
        seen.add(item.observedAt);
        return true;
      }),
    continuations: continuations.map((item) => readPost(item, { nested: true })),
  };
}

function readFolderName(value) {
  if (typeof value !== "string") throw malformed();
  const name = value.trim();
  if (name === "" || codePointLength(name) > 80 || FOLDER_CONTROL.test(name) || name !== value) throw malformed();
  return name;
}

function readCollectionName(value) {
  return readFolderName(value);
}

function readView(record) {
  if (!isViewId(record.id) || typeof record.name !== "string") throw malformed();
  const name = record.name.trim();
  if (name === "" || codePointLength(name) > 200 || FOLDER_CONTROL.test(name)) throw malformed();
  let filter = null;
  if (record.filter !== null) {
    if (typeof record.filter !== "string") throw malformed();
    try {
      readFilter(JSON.parse(record.filter), { stored: true });
    } catch {
      throw malformed();
    }
    filter = record.filter;
  }
  if (!validTimeZone(record.timezone)) throw malformed();
  if (record.sort !== "newest" && record.sort !== "oldest") throw malformed();
  if (record.mode !== "list" && record.mode !== "calendar") throw malformed();
  if (typeof record.columnState !== "string") throw malformed();
  try {
    readColumnState(JSON.parse(record.columnState));
  } catch {
    throw malformed();
  }
  return {
    id: record.id,
    name,
    filter,
    timezone: record.timezone,
    sort: record.sort,
    mode: record.mode,
    columnState: record.columnState,
  };
}

// ---------------------------------------------------------------------------
// Reading a backup file.

function parseHeader(line) {
  try {
    const header = JSON.parse(`${line}]}`);
    return isObject(header) ? header : null;
  } catch {
    return null;
  }
}

function parseTrailer(line) {
  if (!line.startsWith('"end":')) return null;
  try {
    const end = JSON.parse(`{${line}`).end;
    return isObject(end) ? end : null;
  } catch {
    return null;
  }
}

// Whether a file holds a backup of ours (any version): only such a file is
// written over under a derived part name.
function isBackupFile(file) {
  try {
    const ends = headAndTail(file);
    const header = ends && parseHeader(ends.head);
    return Boolean(header && header.format === FORMAT);
  } catch {
    return false;
  }
}

// A part's identity, or null when the file is not a backup of ours. A backup
// of another version cannot be read at all.
function identify(file) {
  const ends = headAndTail(file);
  const header = ends && parseHeader(ends.head);
  if (!header || header.format !== FORMAT) return null;
  if (header.version !== VERSION) throw new OperationError(KEYS.importFailed);
  const end = parseTrailer(ends.tail);
  if (!end || typeof header.exportId !== "string" || !Number.isInteger(header.part)) {
    throw new OperationError(KEYS.importFailed);
  }
  return { exportId: header.exportId, part: header.part, partCount: end.partCount, names: end.names, end };
}

function backupParts(chosen) {
  const files = findParts(chosen, identify);
  if (!files) throw new OperationError(KEYS.importFailed);
  return files;
}

// Reads one part line by line: its header, its records (each handed to
// `onRecord`, awaited), its trailer; checks the records' checksum and count.
async function readPart(file, number, onRecord, signal, readBytes = READ_BYTES) {
  const fd = fs.openSync(file, fs.constants.O_RDONLY | (fs.constants.O_NOFOLLOW || 0));
  const hash = sha256();
  let state = "header";
  let count = 0;
  let end = null;
  const handle = async (line) => {
    if (state === "header") {
      const header = parseHeader(line);
      if (!header || header.format !== FORMAT || header.version !== VERSION || header.part !== number) {
        throw malformed();
      }
      state = "records";
    } else if (state === "records") {
      if (line === "],") {
        state = "trailer";
        return;
      }
      const text = line.endsWith(",") ? line.slice(0, -1) : line;
      hash.update(`${text}\n`);
      let record;
      try {
        record = JSON.parse(text);
      } catch {
        throw malformed();
      }
      count += 1;
      await onRecord(record);
    } else if (state === "trailer") {
      end = parseTrailer(line);
      if (!end) throw malformed();
      state = "done";
    } else if (line !== "") {
      throw malformed();
    }
  };
  // One buffer for the whole part: a read appends to what is left of the last
  // line, so reading allocates nothing per chunk (fresh 1 MiB buffers piled up
  // outside the heap until a full collection). It grows only for a record
  // longer than itself.
  let buffer = Buffer.allocUnsafe(readBytes);
  let filled = 0;
  try {
    for (;;) {
      if (signal && signal.aborted) throw cancelled();
      if (filled === buffer.length) {
        const bigger = Buffer.allocUnsafe(Math.min(buffer.length * 2, MAX_RECORD_BYTES + 1));
        buffer.copy(bigger, 0, 0, filled);
        buffer = bigger;
      }
      const n = fs.readSync(fd, buffer, filled, buffer.length - filled, null);
      if (n === 0) break;
      const data = buffer.subarray(0, filled + n);
      let start = 0;
      for (let nl = data.indexOf(0x0a, filled); nl !== -1; nl = data.indexOf(0x0a, start)) {
        await handle(data.subarray(start, nl).toString("utf8"));
        start = nl + 1;
      }
      filled = data.length - start;
      if (filled > MAX_RECORD_BYTES) throw malformed();
      data.copyWithin(0, start);
    }
    if (filled) await handle(buffer.toString("utf8", 0, filled));
  } finally {
    fs.closeSync(fd);
  }
  if (state !== "done" || end.records !== count || end.recordsSha256 !== hash.digest("hex")) throw malformed();
}

// ---------------------------------------------------------------------------

function createBackup(db, { clock, emit, log, temporaries, posts, gate, walCheckpoints = null, options = {} }) {
  const partBytes = options.partBytes ?? PART_BYTES;
  const chunk = options.chunk ?? CHUNK;
  const orphanWindow = options.orphanWindow ?? ORPHAN_WINDOW;
  const applyUnits = options.applyUnits ?? APPLY_UNITS;
  const readBytes = options.readBytes ?? READ_BYTES;
  const hooks = options.hooks ?? {};
  const step = hooks.step ?? (() => {});

  const sql = {
    groupByKey: db.prepare("SELECT id FROM accounts WHERE platform = ? AND provider_account_id = ? AND imported = 1"),
    insertGroup: db.prepare(`
      INSERT INTO accounts (id, platform, provider_account_id, username, display_name, avatar_url, connected_at,
        token_expires_at, permissions, status, disconnected_at, created_at, updated_at, imported)
      VALUES (@id, @platform, @providerAccountId, @username, @displayName, @avatarUrl, @now,
        NULL, '[]', 'needs_reconnect', @now, @now, @now, 1)`),
    accountIdTaken: db.prepare("SELECT 1 FROM accounts WHERE id = ?"),
    folders: db.prepare("SELECT id, parent_id, name FROM folders"),
    folderIdTaken: db.prepare("SELECT 1 FROM folders WHERE id = ?"),
    sibling: db.prepare("SELECT id FROM folders WHERE ifnull(parent_id, '') = ifnull(?, '') AND name_key = ?"),
    insertFolder: db.prepare(
      "INSERT INTO folders (id, parent_id, name, name_key, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
    ),
    collectionByKey: db.prepare("SELECT id FROM bookmark_collections WHERE name_key = ?"),
    collectionIdTaken: db.prepare("SELECT 1 FROM bookmark_collections WHERE id = ?"),
    insertCollection: db.prepare(
      "INSERT INTO bookmark_collections (id, name, name_key, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
    ),
    viewExists: db.prepare("SELECT 1 FROM saved_views WHERE id = ?"),
    viewBytes: db
      .prepare(
        "SELECT ifnull(sum(length(CAST(name AS BLOB)) + length(CAST(ifnull(filter, '') AS BLOB)) + length(CAST(column_state AS BLOB))), 0) FROM saved_views",
      )
      .pluck(),
    insertView: db.prepare(`
      INSERT INTO saved_views (id, name, filter, timezone, sort, mode, column_state, created_at, updated_at)
      VALUES (@id, @name, @filter, @timezone, @sort, @mode, @columnState, @now, @now)`),
    anyPreference: db.prepare("SELECT 1 FROM preferences LIMIT 1"),
    insertPreference: db.prepare("INSERT INTO preferences (key, value, updated_at) VALUES (?, ?, ?)"),
    postByKey: db.prepare("SELECT id FROM posts WHERE platform = ? AND provider_post_id = ?"),
    postIdTaken: db.prepare("SELECT 1 FROM posts WHERE id = ?"),
    snapshotAt: db.prepare("SELECT 1 FROM insight_snapshots WHERE post_id = ? AND observed_at = ?"),
    insertSnapshot: db.prepare(
      "INSERT INTO insight_snapshots (post_id, observed_at, source, job_id) VALUES (?, ?, ?, NULL)",
    ),
    insertValue: db.prepare("INSERT INTO insight_values (snapshot_id, metric_key, value) VALUES (?, ?, ?)"),
    setLatest: db.prepare("UPDATE posts SET latest_snapshot_id = ?, observed_at = ? WHERE id = ?"),
    insertMedia: db.prepare(`
      INSERT INTO post_media (post_id, position, provider_media_id, media_type, media_url, thumbnail_url, alt_text)
      VALUES (?, ?, ?, ?, ?, ?, ?)`),
    bookmarkByKey: db.prepare("SELECT 1 FROM bookmarks WHERE platform = ? AND provider_post_id = ?"),
    bookmarkIdTaken: db.prepare("SELECT 1 FROM bookmarks WHERE id = ?"),
    insertBookmark: db.prepare(`
      INSERT INTO bookmarks (id, collection_id, platform, provider_post_id, author_username, text, permalink,
        published_at, post, saved_at, updated_at)
      VALUES (@id, @collectionId, @platform, @providerPostId, @username, @text, @permalink,
        @publishedAt, @post, @savedAt, @now)`),
  };
  const postColumns = POST_FIELDS.map(([, column]) => column);
  const insertPost = db.prepare(`
    INSERT INTO posts (id, account_id, platform, folder_id, origin, created_at, updated_at, ${postColumns.join(", ")})
    VALUES (@id, @account_id, @platform, @folder_id, 'backup', @now, @now, ${postColumns.map((c) => `@${c}`).join(", ")})`);

  // -------------------------------------------------------------------------
  // Export.

  async function exportBackup(payload, { signal, id } = {}) {
    const target = requirePath(requireObject(payload).path);
    const progress = createProgress({ emit, log }, "backup-export", id);
    progress.phase("preparing", { completed: 0, total: null, partsWritten: 0 });
    let snap = null;
    let parts = null;
    try {
      snap = openSnapshot(db.name);
      snap.exec("BEGIN");
      const exportId = newId();
      const createdAt = isoNow(clock);
      const count = (text) => snap.prepare(text).pluck().get();
      // The listed posts are exactly those that are no continuation; their
      // index counts them without reading the posts table before the first yield.
      const total =
        count("SELECT count(*) FROM post_list WHERE listed = 1") +
        count("SELECT count(*) FROM bookmarks") +
        count("SELECT count(*) FROM folders") +
        count("SELECT count(*) FROM saved_views") +
        count("SELECT count(*) FROM bookmark_collections");
      parts = new PartSet({ target, temporaries, isOurs: isBackupFile, hooks });
      const writer = backupWriter(parts, { exportId, createdAt, partBytes, chosen: path.basename(target) });
      let written = 0;
      progress.phase("writing", { completed: 0, total });
      const tick = async (n) => {
        written += n;
        progress.phase("writing", { completed: written, partsWritten: writer.partsDone() });
        step("chunk", written);
        await breathe();
        if (signal && signal.aborted) throw cancelled();
      };

      // Groups of the accounts that have posts; never tokens or permissions.
      for (const row of snap
        .prepare("SELECT * FROM accounts WHERE id IN (SELECT DISTINCT account_id FROM posts) ORDER BY rowid")
        .all()) {
        writer.add({
          type: "accountGroup",
          id: row.id,
          platform: row.platform,
          providerAccountId: row.provider_account_id,
          username: row.username,
          displayName: row.display_name,
          avatarUrl: row.avatar_url,
        });
      }
      // Folders, parents before children.
      const folderRows = snap.prepare("SELECT id, parent_id, name FROM folders").all();
      const depth = new Map();
      const byId = new Map(folderRows.map((f) => [f.id, f]));
      const depthOf = (f, guard = 0) => {
        if (depth.has(f.id)) return depth.get(f.id);
        const d = f.parent_id && byId.has(f.parent_id) && guard < 8 ? depthOf(byId.get(f.parent_id), guard + 1) + 1 : 0;
        depth.set(f.id, d);
        return d;
      };
      folderRows.sort((a, b) => depthOf(a) - depthOf(b) || (a.id < b.id ? -1 : 1));
      for (const f of folderRows) writer.add({ type: "folder", id: f.id, parentId: f.parent_id, name: f.name });
      for (const c of snap.prepare("SELECT id, name FROM bookmark_collections ORDER BY id").all()) {
        writer.add({ type: "bookmarkCollection", id: c.id, name: c.name });
      }
      for (const v of snap.prepare("SELECT * FROM saved_views ORDER BY id").all()) {
        writer.add({
          type: "savedView",
          id: v.id,
          name: v.name,
          filter: v.filter,
          timezone: v.timezone,
          sort: v.sort,
          mode: v.mode,
          columnState: v.column_state,
        });
      }
      const preferences = snap.prepare("SELECT key, value FROM preferences ORDER BY key").all();
      if (preferences.length) {
        writer.add({ type: "preferences", entries: Object.fromEntries(preferences.map((p) => [p.key, p.value])) });
      }
      await tick(folderRows.length);

      const read = {
        posts: snap.prepare(
          `SELECT rowid AS rid, * FROM posts WHERE kind <> 'continuation' AND rowid > ? ORDER BY rowid LIMIT ${chunk}`,
        ),
        orphans: snap.prepare(`
          SELECT rowid AS rid, * FROM posts c WHERE c.kind = 'continuation' AND c.rowid > ? AND c.rowid <= ?
            AND NOT EXISTS (SELECT 1 FROM posts r WHERE r.platform = c.platform
              AND r.provider_post_id = c.root_provider_post_id AND r.kind = 'post')
          ORDER BY rowid LIMIT ${chunk}`),
        continuations: snap.prepare(`
          SELECT * FROM posts WHERE kind = 'continuation' AND platform = ?
            AND root_provider_post_id IN (SELECT value FROM json_each(?))
          ORDER BY published_at IS NULL, published_at, id`),
        media: snap.prepare(
          "SELECT * FROM post_media WHERE post_id IN (SELECT value FROM json_each(?)) ORDER BY post_id, position",
        ),
        snapshots: snap.prepare(`
          SELECT id, post_id, observed_at, source FROM insight_snapshots
          WHERE post_id IN (SELECT value FROM json_each(?)) ORDER BY post_id, observed_at, id`),
        values: snap.prepare(`
          SELECT v.snapshot_id, v.metric_key, v.value FROM insight_values v
          WHERE v.snapshot_id IN (SELECT s.id FROM insight_snapshots s WHERE s.post_id IN (SELECT value FROM json_each(?)))`),
        bookmarks: snap.prepare(`SELECT rowid AS rid, * FROM bookmarks WHERE rowid > ? ORDER BY rowid LIMIT ${chunk}`),
      };
      const group = (rows, key) => {
        const map = new Map();
        for (const row of rows) {
          if (!map.has(row[key])) map.set(row[key], []);
          map.get(row[key]).push(row);
        }
        return map;
      };
      // The records of a chunk of posts with their media, insights and continuations.
      const postRecords = (rows, { withContinuations }) => {
        const continuations = new Map();
        if (withContinuations) {
          for (const platform of PLATFORMS) {
            const roots = rows
              .filter((r) => r.platform === platform && r.kind === "post")
              .map((r) => r.provider_post_id);
            if (!roots.length) continue;
            for (const c of read.continuations.all(platform, JSON.stringify(roots))) {
              const key = `${platform}\n${c.root_provider_post_id}`;
              if (!continuations.has(key)) continuations.set(key, []);
              continuations.get(key).push(c);
            }
          }
        }
        const all = [...rows, ...[...continuations.values()].flat()];
        const ids = JSON.stringify(all.map((r) => r.id));
        const media = group(read.media.all(ids), "post_id");
        const snapshots = group(read.snapshots.all(ids), "post_id");
        const values = group(read.values.all(ids), "snapshot_id");
        const record = (row) => ({
          id: row.id,
          accountId: row.account_id,
          platform: row.platform,
          folderId: row.folder_id,
          ...toRecord(row, POST_FIELDS),
          media: (media.get(row.id) ?? []).map((m) => toRecord(m, MEDIA_FIELDS)),
          insights: (snapshots.get(row.id) ?? []).map((s) => ({
            observedAt: s.observed_at,
            source: s.source,
            metrics: Object.fromEntries((values.get(s.id) ?? []).map((v) => [v.metric_key, v.value])),
          })),
        });
        return rows.map((row) => {
          const out = { type: "post", ...record(row) };
          const nested = continuations.get(`${row.platform}\n${row.provider_post_id}`);
          if (row.kind === "post" && nested) out.continuations = nested.map(record);
          return out;
        });
      };
      for (let after = 0; ;) {
        const rows = read.posts.all(after);
        if (!rows.length) break;
        after = rows[rows.length - 1].rid;
        for (const record of postRecords(rows, { withContinuations: true })) writer.add(record);
        await tick(rows.length);
      }
      // Continuations are few among the posts: the search for those without
      // their thread walks the table a window of rows at a time, so that no
      // single statement reads all of it while searches wait.
      const lastRowid = snap.prepare("SELECT max(rowid) FROM posts").pluck().get() ?? 0;
      for (let after = 0; after < lastRowid;) {
        const until = Math.min(after + orphanWindow, lastRowid);
        const rows = read.orphans.all(after, until);
        after = rows.length === chunk ? rows[rows.length - 1].rid : until;
        if (rows.length) for (const record of postRecords(rows, { withContinuations: false })) writer.add(record);
        await tick(0);
      }
      for (let after = 0; ;) {
        const rows = read.bookmarks.all(after);
        if (!rows.length) break;
        after = rows[rows.length - 1].rid;
        for (const b of rows) {
          writer.add({
            type: "bookmark",
            id: b.id,
            collectionId: b.collection_id,
            post: JSON.parse(b.post),
            savedAt: b.saved_at,
          });
        }
        await tick(rows.length);
      }
      snap.exec("COMMIT");
      writer.end();
      step("written", writer.partsDone());
      await parts.commit(signal);
      const files = parts.parts.map((p) => ({ path: p.target }));
      progress.phase("completed", { completed: written, total: written, partsWritten: files.length });
      return { path: target, files, directory: path.dirname(target) };
    } catch (error) {
      if (parts) parts.discard();
      const failure = exportFailure(error, log);
      progress.failed(failure);
      throw failure;
    } finally {
      if (snap) snap.close();
    }
  }

  // -------------------------------------------------------------------------
  // Import: one pass that checks every record and counts what it would add
  // (`apply` false) or adds it (`apply` true).

  function existingFolders() {
    const rows = sql.folders.all();
    const byId = new Map(rows.map((r) => [r.id, r]));
    const paths = new Map();
    const pathOf = (row, guard = 0) => {
      const parent = row.parent_id && byId.get(row.parent_id);
      const own = foldText(row.name);
      return parent && guard < 8 ? `${pathOf(parent, guard + 1)}\n${own}` : own;
    };
    for (const row of rows) paths.set(pathOf(row), row.id);
    return paths;
  }

  async function run(files, { apply, signal, progress }) {
    const counts = Object.fromEntries(COUNT_GROUPS.map((g) => [g, { add: 0, reuse: 0 }]));
    const now = isoNow(clock);
    const groups = new Map(); // backup id → { id (archive id or null in a preview), platform }
    const folders = new Map(); // backup id → { path, depth, id }
    const folderPaths = existingFolders();
    const collections = new Map(); // backup id → archive id or null
    const collectionKeys = new Map();
    const views = new Set();
    let preferences = null;
    let viewBytes = sql.viewBytes.get();
    const section = { order: 0 };
    const ORDER = {
      accountGroup: 1,
      folder: 2,
      bookmarkCollection: 3,
      savedView: 4,
      preferences: 5,
      post: 6,
      bookmark: 7,
    };
    let pendingPosts = [];
    let done = 0;
    const postKeys = new KeySet();

    const freeId = (wanted, taken) => (wanted && !taken.get(wanted) ? wanted : newId());

    const countPost = (post, existingId, kindGroup) => {
      if (existingId) counts[kindGroup].reuse += 1;
      else counts[kindGroup].add += 1;
      for (const insight of post.insights) {
        if (existingId && sql.snapshotAt.get(existingId, insight.observedAt)) counts.insights.reuse += 1;
        else counts.insights.add += 1;
      }
    };

    const writePost = (post, accountId, folderId) => {
      const existing = sql.postByKey.get(post.platform, post.row.provider_post_id);
      let postId = existing && existing.id;
      if (!postId) {
        postId = freeId(post.id, sql.postIdTaken);
        insertPost.run({
          ...post.row,
          id: postId,
          account_id: accountId,
          platform: post.platform,
          folder_id: folderId,
          now,
        });
        post.media.forEach((m, position) => {
          sql.insertMedia.run(
            postId,
            position,
            m.provider_media_id,
            m.media_type,
            m.media_url,
            m.thumbnail_url,
            m.alt_text,
          );
        });
      }
      if (existing) {
        for (const insight of post.insights) {
          if (sql.snapshotAt.get(postId, insight.observedAt)) continue;
          posts.recordInsights(
            { postId, observedAt: insight.observedAt, source: insight.source, jobId: null },
            insight.metrics,
          );
        }
        return;
      }
      // A new post: its whole history first, then the newest made current once
      // (each change of the current observation rewrites the post's metric rows).
      let newest = null;
      for (const insight of post.insights) {
        const snapshotId = Number(sql.insertSnapshot.run(postId, insight.observedAt, insight.source).lastInsertRowid);
        for (const [key, value] of Object.entries(insight.metrics)) sql.insertValue.run(snapshotId, key, value);
        if (!newest || insight.observedAt >= newest.observedAt) newest = { snapshotId, observedAt: insight.observedAt };
      }
      if (newest) sql.setLatest.run(newest.snapshotId, newest.observedAt, postId);
    };

    // Whole units from `start` in one transaction, until a short time budget
    // is spent: answers where the next transaction starts.
    const applyBatch = db.transaction((units, start) => {
      const began = performance.now();
      let at = start;
      while (at < units.length) {
        const { post, accountId, folderId } = units[at];
        writePost(post, accountId, folderId);
        for (const c of post.continuations) writePost(c, accountId, c.folderArchiveId);
        at += 1;
        if (performance.now() - began > BATCH_MS) break;
      }
      return at;
    });

    const flushPosts = async () => {
      if (!pendingPosts.length) return;
      for (let at = 0; at < pendingPosts.length;) {
        if (apply) {
          // Never between a CSV import's batches: its undo must find the archive as it left it.
          await gate.idle();
          at = applyBatch.immediate(pendingPosts, at);
          if (walCheckpoints) {
            walCheckpoints.committed();
            await walCheckpoints.bounded();
          }
          step("units", done);
        } else {
          at = pendingPosts.length;
        }
        progress.phase(apply ? "applying" : "reading", { completed: done });
        await breathe();
        if (signal && signal.aborted) throw cancelled();
      }
      pendingPosts = [];
    };
    const pace = pacer();

    const folderRef = (id) => {
      if (id === null) return null;
      const folder = folders.get(id);
      if (!folder) throw malformed();
      return folder.id;
    };

    const onRecord = async (record) => {
      if (apply) await gate.idle();
      if (!isObject(record) || !Object.prototype.hasOwnProperty.call(ORDER, record.type)) throw malformed();
      // Records come in their sections' order, so references always point back.
      const order = ORDER[record.type];
      if (order < section.order) throw malformed();
      if (order > section.order && section.order === ORDER.post) await flushPosts();
      section.order = order;
      switch (record.type) {
        case "accountGroup": {
          if (typeof record.id !== "string" || record.id === "" || groups.has(record.id)) throw malformed();
          if (!PLATFORMS.has(record.platform)) throw malformed();
          const providerAccountId = checkValue("id", record.providerAccountId);
          const username = checkValue("id", record.username);
          const displayName = checkValue("text", record.displayName);
          const avatarUrl = checkValue("text", record.avatarUrl);
          const existing = sql.groupByKey.get(record.platform, providerAccountId);
          let id = existing ? existing.id : null;
          if (existing) counts.accountGroups.reuse += 1;
          else {
            counts.accountGroups.add += 1;
            if (apply) {
              id = freeId(record.id, sql.accountIdTaken);
              sql.insertGroup.run({
                id,
                platform: record.platform,
                providerAccountId,
                username,
                displayName,
                avatarUrl,
                now,
              });
            }
          }
          groups.set(record.id, { id, platform: record.platform });
          break;
        }
        case "folder": {
          if (typeof record.id !== "string" || !UUID.test(record.id) || folders.has(record.id)) throw malformed();
          const name = readFolderName(record.name);
          let parent = null;
          if (record.parentId !== null) {
            parent = folders.get(record.parentId);
            if (!parent) throw malformed();
          }
          const depth = parent ? parent.depth + 1 : 1;
          if (depth > 3) throw malformed();
          const key = parent ? `${parent.path}\n${foldText(name)}` : foldText(name);
          // Looked up again when adding: another apply may have made it meanwhile.
          let id =
            folderPaths.get(key) ??
            (apply ? (sql.sibling.get(parent ? parent.id : null, foldText(name))?.id ?? null) : null);
          if (id) counts.folders.reuse += 1;
          else {
            counts.folders.add += 1;
            if (apply) {
              id = freeId(record.id, sql.folderIdTaken);
              sql.insertFolder.run(id, parent ? parent.id : null, name, foldText(name), now, now);
              folderPaths.set(key, id);
            } else {
              // Counted once even when two records name one path in different case.
              folderPaths.set(key, `new:${record.id}`);
            }
          }
          folders.set(record.id, { id, path: key, depth });
          break;
        }
        case "bookmarkCollection": {
          if (typeof record.id !== "string" || record.id === "" || collections.has(record.id)) throw malformed();
          const name = readCollectionName(record.name);
          const key = foldText(name);
          const existing = sql.collectionByKey.get(key);
          let id = existing ? existing.id : (collectionKeys.get(key) ?? null);
          if (id) counts.bookmarkCollections.reuse += 1;
          else {
            counts.bookmarkCollections.add += 1;
            if (apply) {
              id = freeId(record.id, sql.collectionIdTaken);
              sql.insertCollection.run(id, name, key, now, now);
            } else {
              id = `new:${record.id}`;
            }
            collectionKeys.set(key, id);
          }
          collections.set(record.id, id);
          break;
        }
        case "savedView": {
          const view = readView(record);
          if (views.has(view.id)) throw malformed();
          views.add(view.id);
          if (sql.viewExists.get(view.id)) counts.savedViews.reuse += 1;
          else {
            counts.savedViews.add += 1;
            // All views together must still fit one "saved_views.list" reply.
            viewBytes +=
              Buffer.byteLength(view.name) + Buffer.byteLength(view.filter ?? "") + Buffer.byteLength(view.columnState);
            if (viewBytes > MAX_VIEW_BYTES) throw malformed();
            if (apply) sql.insertView.run({ ...view, now });
          }
          break;
        }
        case "preferences": {
          if (preferences || !isObject(record.entries)) throw malformed();
          const entries = [];
          for (const [key, text] of Object.entries(record.entries)) {
            if (!PREFERENCE_KEYS.has(key) || typeof text !== "string") throw malformed();
            let value;
            try {
              value = JSON.parse(text);
            } catch {
              throw malformed();
            }
            if (key === "archive.selectedViewId" && value !== null && !isViewId(value)) throw malformed();
            if (key === "archive.folderSelection") {
              if (!isFolderSelection(value)) throw malformed();
              if (value.kind === "folder") {
                const folder = folders.get(value.folderId) ?? folders.get(value.folderId.toLowerCase());
                if (!folder) throw malformed();
                value = { ...value, folderId: folder.id };
              }
            }
            entries.push([key, value]);
          }
          preferences = entries;
          // Only into an archive that has none of its own.
          if (apply && !sql.anyPreference.get()) {
            for (const [key, value] of entries) sql.insertPreference.run(key, JSON.stringify(value), now);
          }
          break;
        }
        case "post": {
          const post = readPost(record);
          const group = groups.get(post.accountId);
          if (!group || group.platform !== post.platform) throw malformed();
          const folderId = folderRef(post.folderId);
          for (const c of post.continuations) {
            if (c.platform !== post.platform || c.accountId !== post.accountId) throw malformed();
            c.folderArchiveId = folderRef(c.folderId);
          }
          for (const p of [post, ...post.continuations]) {
            if (!postKeys.add(`${p.platform}\n${p.row.provider_post_id}`)) throw malformed();
            const existing = sql.postByKey.get(p.platform, p.row.provider_post_id);
            countPost(p, existing && existing.id, p.row.kind === "continuation" ? "postContinuations" : "posts");
          }
          done += 1;
          pendingPosts.push({ post, accountId: group.id, folderId });
          if (pendingPosts.length >= applyUnits || (!apply && pace())) await flushPosts();
          break;
        }
        case "bookmark": {
          const post = readPublicPost(record.post);
          if (!post || typeof record.id !== "string" || !/^[A-Za-z0-9_-]{1,80}$/.test(record.id)) throw malformed();
          const savedAt = checkValue("time", record.savedAt);
          if (!savedAt) throw malformed();
          let collectionId = null;
          if (record.collectionId !== null) {
            if (!collections.has(record.collectionId)) throw malformed();
            collectionId = collections.get(record.collectionId);
          }
          if (sql.bookmarkByKey.get(post.platform, post.id)) counts.publicBookmarks.reuse += 1;
          else {
            counts.publicBookmarks.add += 1;
            if (apply) {
              sql.insertBookmark.run({
                id: freeId(record.id, sql.bookmarkIdTaken),
                collectionId,
                platform: post.platform,
                providerPostId: post.id,
                username: post.profileId.slice(PROFILE_PREFIX.length),
                text: post.text,
                permalink: post.permalink ?? null,
                publishedAt: post.publishedAt,
                post: JSON.stringify(post),
                savedAt,
                now,
              });
            }
          }
          break;
        }
        default:
          throw malformed();
      }
    };

    for (let i = 0; i < files.length; i += 1) {
      await readPart(files[i], i + 1, onRecord, signal, readBytes);
    }
    await flushPosts();
    return counts;
  }

  async function checksumOf(files, signal) {
    const hash = sha256();
    for (const file of files) await hashFileAsync(file, hash, signal);
    return hash.digest("hex");
  }

  async function previewBackup(payload, { signal, id } = {}) {
    const chosen = requirePath(requireObject(payload).path);
    const progress = createProgress({ emit, log }, "backup-import", id);
    progress.phase("reading", { completed: 0, total: null });
    try {
      const files = backupParts(chosen);
      const checksum = await checksumOf(files, signal);
      const counts = await run(files, { apply: false, signal, progress });
      progress.phase("completed", { partsWritten: null });
      return { checksum, partCount: files.length, files: files.map((file) => ({ path: file })), counts };
    } catch (error) {
      const failure = importFailure(error, log);
      progress.failed(failure);
      throw failure;
    }
  }

  async function applyBackup(payload, { signal, id } = {}) {
    requireObject(payload);
    const chosen = requirePath(payload.path);
    if (typeof payload.checksum !== "string" || !/^[0-9a-fA-F]{64}$/.test(payload.checksum)) {
      throw new OperationError(PROTOCOL);
    }
    const progress = createProgress({ emit, log }, "backup-import", id);
    progress.phase("reading", { completed: 0, total: null });
    try {
      const files = backupParts(chosen);
      // The files must be exactly those previewed, before anything changes.
      if ((await checksumOf(files, signal)) !== payload.checksum.toLowerCase())
        throw new OperationError(KEYS.importFailed);
      progress.phase("applying", { completed: 0 });
      // Its many short transactions are committed without a disk flush each
      // (SQLite's WAL keeps them consistent across a crash); the flush comes
      // with the next commit once the apply is over.
      db.pragma("synchronous = NORMAL");
      // Its WAL checkpoints run off the database thread (db/wal-checkpoints.js).
      if (walCheckpoints) await walCheckpoints.acquire();
      let counts;
      try {
        counts = await run(files, { apply: true, signal, progress });
      } finally {
        db.pragma("synchronous = FULL");
        if (walCheckpoints) await walCheckpoints.release();
      }
      progress.phase("completed");
      return { partCount: files.length, counts };
    } catch (error) {
      const failure = importFailure(error, log);
      progress.failed(failure);
      throw failure;
    }
  }

  return { exportBackup, previewBackup, applyBackup };
}

// Writes records into parts of at most `partBytes`; the closing lines of
// every part (the part count and names) are written once all are known.
function backupWriter(parts, { exportId, createdAt, partBytes, chosen }) {
  const finished = [];
  let current = null;
  const open = () => {
    const number = parts.parts.length + 1;
    const name = number === 1 ? chosen : derivedPartName(chosen, number);
    const file = parts.open(name, { derived: number > 1 });
    const header = JSON.stringify({ format: FORMAT, version: VERSION, exportId, part: number, createdAt });
    file.write(`${header.slice(0, -1)},"records":[`);
    current = { file, records: 0, hash: sha256() };
  };
  const close = () => {
    current.file.write("\n],\n");
    finished.push(current);
    current = null;
  };
  open();
  return {
    add(record) {
      const text = JSON.stringify(record);
      const size = Buffer.byteLength(text) + 2;
      if (current.records > 0 && current.file.bytes + size + TRAILER_ROOM > partBytes) {
        close();
        open();
      }
      current.file.write(`${current.records > 0 ? "," : ""}\n${text}`);
      current.hash.update(`${text}\n`);
      current.records += 1;
    },
    partsDone() {
      return finished.length;
    },
    end() {
      close();
      const names = finished.map((p) => p.file.name);
      for (const part of finished) {
        const end = {
          partCount: finished.length,
          names,
          records: part.records,
          recordsSha256: part.hash.digest("hex"),
        };
        part.file.write(`"end":${JSON.stringify(end)}}\n`);
        part.file.finish();
      }
    },
  };
}

function derivedPartName(chosen, number) {
  const ext = path.extname(chosen);
  const stem = ext && ext !== chosen ? chosen.slice(0, -ext.length) : chosen;
  return `${stem}.part${number}${ext}`;
}

module.exports = {
  createBackup,
  FORMAT,
  VERSION,
  PART_BYTES,
  derivedPartName,
  SEPARATOR,
};
