"use strict";
// Writing a backup: "archive.export_backup". The records are read from one
// snapshot of the archive, section by section and a chunk of rows at a time,
// and written into parts (format.js). A backup holds the archive's own data and
// never tokens, permissions or media files.
const path = require("node:path");
const { isoNow, newId, requireObject } = require("../../../util");
const { openSnapshot } = require("../../../db/open");
const { isFolderSelection, isViewId } = require("../../views");
const { KEYS, requirePath, cancelled, PartSet, breathe, exportFailure } = require("../files");
const { createArchiveFiles } = require("../archive-files");
const { createProgress } = require("../progress");
const { PART_BYTES, PLATFORMS, POST_FIELDS, MEDIA_FIELDS, toRecord, identify, backupWriter } = require("./format");

const CHUNK = 200;
// Rows of the posts table that one statement reads while it looks for continuations without their thread.
const ORPHAN_WINDOW = 4000;

// The progress's total: the listed posts, bookmarks, folders, saved views and collections.
function countRecords(snap) {
  const count = (text) => snap.prepare(text).pluck().get();
  // The listed posts are exactly those that are no continuation; their
  // index counts them without reading the posts table before the first yield.
  return (
    count("SELECT count(*) FROM post_list WHERE listed = 1") +
    count("SELECT count(*) FROM bookmarks") +
    count("SELECT count(*) FROM folders") +
    count("SELECT count(*) FROM saved_views") +
    count("SELECT count(*) FROM bookmark_collections")
  );
}

// Groups of the accounts that have posts; never tokens or permissions.
function writeAccountGroups(snap, writer) {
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
}

// Folders, parents before children. Answers how many were written.
function writeFolders(snap, writer) {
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
  return folderRows.length;
}

// Answers how many were written.
function writeCollections(snap, writer) {
  const rows = snap.prepare("SELECT id, name FROM bookmark_collections ORDER BY id").all();
  for (const c of rows) writer.add({ type: "bookmarkCollection", id: c.id, name: c.name });
  return rows.length;
}

// Answers how many were written.
function writeViews(snap, writer) {
  const rows = snap.prepare("SELECT * FROM saved_views ORDER BY id").all();
  for (const v of rows) {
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
  return rows.length;
}

// The preferences as the import reads them back. A folder selection can name a
// folder that is gone (its folder deleted after it was saved): such a
// selection goes without, as the archive itself shows it (all posts), rather
// than into a file that its own import would refuse.
function writePreferences(snap, writer) {
  const folderIds = new Set(snap.prepare("SELECT id FROM folders").pluck().all());
  const entries = [];
  for (const { key, value } of snap.prepare("SELECT key, value FROM preferences ORDER BY key").all()) {
    let parsed;
    try {
      parsed = JSON.parse(value);
    } catch {
      continue;
    }
    if (key === "archive.selectedViewId" && parsed !== null && !isViewId(parsed)) continue;
    if (key === "archive.folderSelection") {
      if (!isFolderSelection(parsed)) continue;
      if (
        parsed.kind === "folder" &&
        !folderIds.has(parsed.folderId) &&
        !folderIds.has(parsed.folderId.toLowerCase())
      ) {
        continue;
      }
    } else if (key !== "archive.selectedViewId") continue;
    entries.push([key, value]);
  }
  if (entries.length) writer.add({ type: "preferences", entries: Object.fromEntries(entries) });
}

// The statements that read posts and bookmarks a chunk at a time.
function prepareReads(snap, chunk) {
  return {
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
}

function group(rows, key) {
  const map = new Map();
  for (const row of rows) {
    if (!map.has(row[key])) map.set(row[key], []);
    map.get(row[key]).push(row);
  }
  return map;
}

// The continuations of a chunk's own posts, by platform and root post.
function continuationsOf(read, rows) {
  const continuations = new Map();
  for (const platform of PLATFORMS) {
    const roots = rows.filter((r) => r.platform === platform && r.kind === "post").map((r) => r.provider_post_id);
    if (!roots.length) continue;
    for (const c of read.continuations.all(platform, JSON.stringify(roots))) {
      const key = `${platform}\n${c.root_provider_post_id}`;
      if (!continuations.has(key)) continuations.set(key, []);
      continuations.get(key).push(c);
    }
  }
  return continuations;
}

// The records of a chunk of posts with their media, insights and continuations.
function postRecords(read, rows, { withContinuations }) {
  const continuations = withContinuations ? continuationsOf(read, rows) : new Map();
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
}

// The posts that are no continuation, each with its thread's continuations.
async function writePosts(read, writer, tick) {
  for (let after = 0; ;) {
    const rows = read.posts.all(after);
    if (!rows.length) break;
    after = rows[rows.length - 1].rid;
    for (const record of postRecords(read, rows, { withContinuations: true })) writer.add(record);
    await tick(rows.length);
  }
}

// Continuations are few among the posts: the search for those without
// their thread walks the table a window of rows at a time, so that no
// single statement reads all of it while searches wait.
async function writeOrphans(snap, read, writer, tick, { chunk, orphanWindow }) {
  const lastRowid = snap.prepare("SELECT max(rowid) FROM posts").pluck().get() ?? 0;
  for (let after = 0; after < lastRowid;) {
    const until = Math.min(after + orphanWindow, lastRowid);
    const rows = read.orphans.all(after, until);
    after = rows.length === chunk ? rows[rows.length - 1].rid : until;
    if (rows.length) for (const record of postRecords(read, rows, { withContinuations: false })) writer.add(record);
    await tick(0);
  }
}

async function writeBookmarks(read, writer, tick) {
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
}

function createBackupExport(db, { clock, emit, log, temporaries, options = {} }) {
  const partBytes = options.partBytes ?? PART_BYTES;
  const chunk = options.chunk ?? CHUNK;
  const orphanWindow = options.orphanWindow ?? ORPHAN_WINDOW;
  const hooks = options.hooks ?? {};
  const step = hooks.step ?? (() => {});
  const archiveFiles = createArchiveFiles(db.name);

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
      const total = countRecords(snap);
      parts = new PartSet({
        target: archiveFiles.refuse(target, KEYS.exportFailed),
        temporaries,
        identify: archiveFiles.identify(identify),
        hooks,
      });
      const writer = backupWriter(parts, { exportId, createdAt, partBytes });
      let written = 0;
      progress.phase("writing", { completed: 0, total });
      const tick = async (n) => {
        written += n;
        progress.phase("writing", { completed: written, partsWritten: writer.partsDone() });
        step("chunk", written);
        await breathe();
        if (signal && signal.aborted) throw cancelled();
      };

      writeAccountGroups(snap, writer);
      const named = writeFolders(snap, writer) + writeCollections(snap, writer) + writeViews(snap, writer);
      writePreferences(snap, writer);
      await tick(named);

      const read = prepareReads(snap, chunk);
      await writePosts(read, writer, tick);
      await writeOrphans(snap, read, writer, tick, { chunk, orphanWindow });
      await writeBookmarks(read, writer, tick);
      snap.exec("COMMIT");
      writer.end();
      step("written", writer.partsDone());
      await parts.commit(signal);
      const files = parts.parts.map((p) => ({ path: p.target }));
      progress.phase("completed", { completed: written, partsWritten: files.length });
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

  return { exportBackup };
}

module.exports = { createBackupExport };
