"use strict";
// Reading a backup back: "archive.preview_backup_import" and
// "archive.apply_backup_import". Both make one pass over the parts that checks
// every record and counts what it would add (a preview) or adds it (an apply),
// record by record in the sections' order, each record handled by the function
// of its type.
const { performance } = require("node:perf_hooks");
const { OperationError, PROTOCOL, isObject, isoNow, newId, requireObject } = require("../../../util");
const { foldText } = require("../../../text");
const { folderKey } = require("../../folders");
const { UUID } = require("../../filter");
const { isFolderSelection, isViewId } = require("../../views");
const { readPublicPost, PROFILE_PREFIX } = require("../../../public-post");
const { KEYS, requirePath, cancelled, hashFileAsync, pacer, sha256, breathe, importFailure } = require("../files");
const { createProgress } = require("../progress");
const { createArchiveFiles } = require("../archive-files");
const { KeySet } = require("../key-set");
const { createBackupUndo } = require("./undo");
const { createSearchBatch } = require("../../../db/search-batch");
const {
  READ_BYTES,
  PLATFORMS,
  POST_FIELDS,
  malformed,
  checkValue,
  readPost,
  readFolderName,
  readCollectionName,
  readView,
  backupParts,
  readPart,
} = require("./format");

// How long one apply transaction may take before it commits and yields: a
// search sent meanwhile waits for at most one (on a busy machine, several times
// this). Each batch ends with its search rows and a commit, a cost per batch
// that 25 ms batches paid a quarter of their time for.
const BATCH_MS = 50;
// Posts applied per transaction at most; each is whole with its media, insights and continuations.
const APPLY_UNITS = 500;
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

const PREFERENCE_KEYS = new Set(["archive.selectedViewId", "archive.folderSelection"]);

// The sections of a backup in their order.
const ORDER = {
  accountGroup: 1,
  folder: 2,
  bookmarkCollection: 3,
  savedView: 4,
  preferences: 5,
  post: 6,
  bookmark: 7,
};

function prepareStatements(db) {
  const postColumns = POST_FIELDS.map(([, column]) => column);
  return {
    groupByKey: db.prepare("SELECT id FROM accounts WHERE platform = ? AND provider_account_id = ? AND imported = 1"),
    // The archive's own account under the same id: a backup of this archive coming back.
    ownAccount: db.prepare(
      "SELECT id FROM accounts WHERE id = ? AND platform = ? AND provider_account_id = ? AND imported = 0",
    ),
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
    insertPost: db.prepare(`
      INSERT INTO posts (id, account_id, platform, folder_id, origin, created_at, updated_at, ${postColumns.join(", ")})
      VALUES (@id, @account_id, @platform, @folder_id, 'backup', @now, @now, ${postColumns.map((c) => `@${c}`).join(", ")})`),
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
}

// The archive's folders by their paths' keys (folderKey: names mended and
// folded, as a backup's names are read) → folder id.
function existingFolders(sql) {
  const rows = sql.folders.all();
  const byId = new Map(rows.map((r) => [r.id, r]));
  const paths = new Map();
  const pathOf = (row, guard = 0) => {
    const parent = row.parent_id && byId.get(row.parent_id);
    const own = folderKey([row.name]);
    return parent && guard < 8 ? `${pathOf(parent, guard + 1)}\n${own}` : own;
  };
  for (const row of rows) paths.set(pathOf(row), row.id);
  return paths;
}

function freeId(wanted, taken) {
  return wanted && !taken.get(wanted) ? wanted : newId();
}

// The state of one pass over a backup: what its ids stand for in the archive,
// what it has seen, the posts waiting to be applied and the counts.
function newPass(context, { apply, applyId = null, signal, progress }) {
  return {
    ...context,
    apply,
    applyId,
    signal,
    progress,
    counts: Object.fromEntries(COUNT_GROUPS.map((g) => [g, { add: 0, reuse: 0 }])),
    now: isoNow(context.clock),
    groups: new Map(), // backup id → { id (archive id or null in a preview), platform }
    folders: new Map(), // backup id → { path, depth, id }
    folderPaths: existingFolders(context.sql),
    collections: new Map(), // backup id → archive id or null
    collectionKeys: new Map(),
    views: new Set(),
    preferences: null,
    ignoredPreferences: [],
    viewBytes: context.sql.viewBytes.get(),
    section: { order: 0 },
    pendingPosts: [],
    done: 0,
    postKeys: new KeySet(),
    pace: pacer(),
  };
}

// Adds one row with its record for the undo, in one transaction.
function added(pass, kind, insert) {
  pass.atomically(() => {
    const id = insert();
    pass.undo.record(pass.applyId, kind, id);
  });
}

function countPost(pass, post, existingId, kindGroup) {
  const { sql, counts } = pass;
  if (existingId) counts[kindGroup].reuse += 1;
  else counts[kindGroup].add += 1;
  for (const insight of post.insights) {
    if (existingId && sql.snapshotAt.get(existingId, insight.observedAt)) counts.insights.reuse += 1;
    else counts.insights.add += 1;
  }
}

function writePost(pass, post, accountId, folderId) {
  const { sql, posts, now, undo, applyId } = pass;
  const existing = sql.postByKey.get(post.platform, post.row.provider_post_id);
  let postId = existing && existing.id;
  if (!postId) {
    postId = freeId(post.id, sql.postIdTaken);
    sql.insertPost.run({
      ...post.row,
      id: postId,
      account_id: accountId,
      platform: post.platform,
      folder_id: folderId,
      now,
    });
    undo.record(applyId, "post", postId);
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
      const before = undo.latestOf(postId);
      const snapshotId = posts.recordInsights(
        { postId, observedAt: insight.observedAt, source: insight.source, jobId: null },
        insight.metrics,
      );
      if (snapshotId !== null) undo.recordSnapshot(applyId, snapshotId, postId, before);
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
}

// Whole units from `start` in one transaction (run through `db.transaction`),
// until a short time budget is spent: answers where the next transaction starts.
function writeUnits(pass, units, start) {
  const began = performance.now();
  let at = start;
  while (at < units.length) {
    const { post, accountId, folderId } = units[at];
    writePost(pass, post, accountId, folderId);
    for (const c of post.continuations) writePost(pass, c, accountId, c.folderArchiveId);
    at += 1;
    if (performance.now() - began > BATCH_MS) break;
  }
  return at;
}

async function flushPosts(pass) {
  const { apply, gate, walCheckpoints, step, progress, signal } = pass;
  if (!pass.pendingPosts.length) return;
  for (let at = 0; at < pass.pendingPosts.length;) {
    if (apply) {
      // Never between a CSV import's batches: its undo must find the archive as it left it.
      await gate.idle();
      at = pass.writeBatch.immediate(pass, pass.pendingPosts, at);
      if (walCheckpoints) {
        walCheckpoints.committed();
        await walCheckpoints.bounded();
      }
      step("units", pass.done);
    } else {
      at = pass.pendingPosts.length;
    }
    progress.phase(apply ? "applying" : "reading", { completed: pass.done });
    await breathe();
    if (signal && signal.aborted) throw cancelled();
  }
  pass.pendingPosts = [];
}

function folderRef(pass, id) {
  if (id === null) return null;
  const folder = pass.folders.get(id);
  if (!folder) throw malformed();
  return folder.id;
}

async function onRecord(pass, record) {
  if (pass.apply) await pass.gate.idle();
  if (!isObject(record) || !Object.prototype.hasOwnProperty.call(ORDER, record.type)) throw malformed();
  // Records come in their sections' order, so references always point back.
  const { section } = pass;
  const order = ORDER[record.type];
  if (order < section.order) throw malformed();
  if (order > section.order && section.order === ORDER.post) await flushPosts(pass);
  section.order = order;
  switch (record.type) {
    case "accountGroup":
      return onAccountGroup(pass, record);
    case "folder":
      return onFolder(pass, record);
    case "bookmarkCollection":
      return onCollection(pass, record);
    case "savedView":
      return onSavedView(pass, record);
    case "preferences":
      return onPreferences(pass, record);
    case "post":
      return onPost(pass, record);
    case "bookmark":
      return onBookmark(pass, record);
    default:
      throw malformed();
  }
}

function onAccountGroup(pass, record) {
  const { sql, counts, groups, apply, now } = pass;
  if (typeof record.id !== "string" || record.id === "" || groups.has(record.id)) throw malformed();
  if (!PLATFORMS.has(record.platform)) throw malformed();
  const providerAccountId = checkValue("id", record.providerAccountId);
  const username = checkValue("id", record.username);
  const displayName = checkValue("text", record.displayName);
  const avatarUrl = checkValue("text", record.avatarUrl);
  // A group is found again among the imported groups; a connected account is
  // never merged with one. Only the account this very archive wrote into the
  // backup (its own id with the same provider account) is the same row again.
  const existing =
    sql.groupByKey.get(record.platform, providerAccountId) ??
    sql.ownAccount.get(record.id, record.platform, providerAccountId);
  let id = existing ? existing.id : null;
  if (existing) counts.accountGroups.reuse += 1;
  else {
    counts.accountGroups.add += 1;
    if (apply) {
      id = freeId(record.id, sql.accountIdTaken);
      added(pass, "group", () => {
        sql.insertGroup.run({
          id,
          platform: record.platform,
          providerAccountId,
          username,
          displayName,
          avatarUrl,
          now,
        });
        return id;
      });
    }
  }
  groups.set(record.id, { id, platform: record.platform });
}

function onFolder(pass, record) {
  const { sql, counts, folders, folderPaths, apply, now } = pass;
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
    folderPaths.get(key) ?? (apply ? (sql.sibling.get(parent ? parent.id : null, foldText(name))?.id ?? null) : null);
  if (id) counts.folders.reuse += 1;
  else {
    counts.folders.add += 1;
    if (apply) {
      id = freeId(record.id, sql.folderIdTaken);
      added(pass, "folder", () => {
        sql.insertFolder.run(id, parent ? parent.id : null, name, foldText(name), now, now);
        return id;
      });
      folderPaths.set(key, id);
    } else {
      // Counted once even when two records name one path in different case.
      folderPaths.set(key, `new:${record.id}`);
    }
  }
  folders.set(record.id, { id, path: key, depth });
}

function onCollection(pass, record) {
  const { sql, counts, collections, collectionKeys, apply, now } = pass;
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
      added(pass, "collection", () => {
        sql.insertCollection.run(id, name, key, now, now);
        return id;
      });
    } else {
      id = `new:${record.id}`;
    }
    collectionKeys.set(key, id);
  }
  collections.set(record.id, id);
}

function onSavedView(pass, record) {
  const { sql, counts, views, apply, now } = pass;
  const view = readView(record);
  if (views.has(view.id)) throw malformed();
  views.add(view.id);
  if (sql.viewExists.get(view.id)) counts.savedViews.reuse += 1;
  else {
    counts.savedViews.add += 1;
    // All views together must still fit one "saved_views.list" reply.
    pass.viewBytes +=
      Buffer.byteLength(view.name) + Buffer.byteLength(view.filter ?? "") + Buffer.byteLength(view.columnState);
    if (pass.viewBytes > MAX_VIEW_BYTES) throw malformed();
    if (apply) {
      added(pass, "view", () => {
        sql.insertView.run({ ...view, now });
        return view.id;
      });
    }
  }
}

function onPreferences(pass, record) {
  const { sql, folders, apply, now } = pass;
  if (pass.preferences || !isObject(record.entries)) throw malformed();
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
        // A selection of a folder the file does not hold (an earlier version wrote
        // one whose folder was gone) is left out, and the preview says so.
        if (!folder) {
          pass.ignoredPreferences.push(key);
          continue;
        }
        value = { ...value, folderId: folder.id };
      }
    }
    entries.push([key, value]);
  }
  pass.preferences = entries;
  // Only into an archive that has none of its own.
  if (apply && !sql.anyPreference.get()) {
    for (const [key, value] of entries) {
      added(pass, "preference", () => {
        sql.insertPreference.run(key, JSON.stringify(value), now);
        return key;
      });
    }
  }
}

async function onPost(pass, record) {
  const { sql, groups, postKeys, apply } = pass;
  const post = readPost(record);
  const group = groups.get(post.accountId);
  if (!group || group.platform !== post.platform) throw malformed();
  const folderId = folderRef(pass, post.folderId);
  for (const c of post.continuations) {
    if (c.platform !== post.platform || c.accountId !== post.accountId) throw malformed();
    c.folderArchiveId = folderRef(pass, c.folderId);
  }
  for (const p of [post, ...post.continuations]) {
    if (!postKeys.add(`${p.platform}\n${p.row.provider_post_id}`)) throw malformed();
    const existing = sql.postByKey.get(p.platform, p.row.provider_post_id);
    countPost(pass, p, existing && existing.id, p.row.kind === "continuation" ? "postContinuations" : "posts");
  }
  pass.done += 1;
  pass.pendingPosts.push({ post, accountId: group.id, folderId });
  if (pass.pendingPosts.length >= pass.applyUnits || (!apply && pass.pace())) await flushPosts(pass);
}

function onBookmark(pass, record) {
  const { sql, counts, collections, apply, now } = pass;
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
      const id = freeId(record.id, sql.bookmarkIdTaken);
      added(pass, "bookmark", () => {
        sql.insertBookmark.run({
          id,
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
        return id;
      });
    }
  }
}

// One pass that checks every record and counts what it would add (`apply`
// false) or adds it (`apply` true).
async function run(context, files, { apply, applyId, signal, progress }) {
  const pass = newPass(context, { apply, applyId, signal, progress });
  for (let i = 0; i < files.length; i += 1) {
    await readPart(files[i], i + 1, (record) => onRecord(pass, record), signal, context.readBytes);
  }
  await flushPosts(pass);
  return { counts: pass.counts, ignoredPreferences: pass.ignoredPreferences };
}

async function checksumOf(files, signal) {
  const hash = sha256();
  for (const file of files) await hashFileAsync(file, hash, signal);
  return hash.digest("hex");
}

function createBackupImport(db, { clock, emit, log, posts, gate, walCheckpoints = null, options = {} }) {
  const hooks = options.hooks ?? {};
  const inBatch = createSearchBatch(db);
  const archiveFiles = createArchiveFiles(db.name);
  const context = {
    clock,
    posts,
    gate,
    walCheckpoints,
    sql: prepareStatements(db),
    // The batch's posts get their search rows in one go at its end.
    writeBatch: db.transaction((pass, units, start) => inBatch(() => writeUnits(pass, units, start))),
    applyUnits: options.applyUnits ?? APPLY_UNITS,
    readBytes: options.readBytes ?? READ_BYTES,
    step: hooks.step ?? (() => {}),
    undo: createBackupUndo(db, { clock, emit, log, walCheckpoints, sliceSize: options.undoSlice }),
    atomically: (work) => db.transaction(work).immediate(),
  };

  let applying = Promise.resolve();
  const serially = (work) => {
    const run = applying.then(work, work);
    applying = run.catch(() => {});
    return run;
  };

  async function previewBackup(payload, { signal, id } = {}) {
    const chosen = requirePath(requireObject(payload).path);
    const progress = createProgress({ emit, log }, "backup-import", id);
    progress.phase("reading", { completed: 0, total: null });
    try {
      const files = backupParts(chosen, archiveFiles);
      const checksum = await checksumOf(files, signal);
      const { counts, ignoredPreferences } = await run(context, files, { apply: false, signal, progress });
      progress.phase("completed", { partsWritten: null });
      return {
        checksum,
        partCount: files.length,
        files: files.map((file) => ({ path: file })),
        counts,
        ignoredPreferences,
      };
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
      const files = backupParts(chosen, archiveFiles);
      // The files must be exactly those previewed, before anything changes.
      if ((await checksumOf(files, signal)) !== payload.checksum.toLowerCase())
        throw new OperationError(KEYS.importFailed);
      // One apply at a time: an apply that undoes itself must not take away
      // rows that another one running beside it found and kept as existing.
      const outcome = await serially(async () => {
        if (signal && signal.aborted) throw cancelled();
        return applyFiles(files, { signal, id, progress });
      });
      progress.phase("completed");
      return outcome;
    } catch (error) {
      const failure = importFailure(error, log);
      progress.failed(failure);
      throw failure;
    }
  }

  // Applies the checked files under the undo record: answers what it added and found.
  async function applyFiles(files, { signal, id, progress }) {
    progress.phase("applying", { completed: 0 });
    // Its many short transactions are committed without a disk flush each
    // (SQLite's WAL keeps them consistent across a crash); the flush comes
    // with the next commit once the apply is over.
    db.pragma("synchronous = NORMAL");
    // Its WAL checkpoints run off the database thread (db/wal-checkpoints.js).
    if (walCheckpoints) await walCheckpoints.acquire();
    // All or nothing: every row it adds is recorded under a marker that
    // makes the apply unfinished until its last commit. A failure or a
    // cancel undoes it at once; after a kill the next start does.
    const applyId = newId();
    let marked = false;
    let counts;
    try {
      context.undo.begin(applyId, id);
      marked = true;
      ({ counts } = await run(context, files, { apply: true, applyId, signal, progress }));
      context.undo.finish(applyId);
      marked = false;
      context.step("applied", 1);
    } catch (error) {
      if (marked) {
        try {
          await context.undo.undo(applyId);
        } catch (undoError) {
          // The marker stays: the next start undoes the rest.
          log(`a backup apply could not be undone yet: ${undoError && undoError.code}`);
        }
      }
      throw error;
    } finally {
      db.pragma("synchronous = FULL");
      if (walCheckpoints) await walCheckpoints.release();
    }
    await context.undo.clear(applyId);
    return { partCount: files.length, counts };
  }

  return {
    previewBackup,
    applyBackup,
    recoveryPending: () => context.undo.pending(),
    recover: () => context.undo.recover(),
  };
}

module.exports = { createBackupImport };
