"use strict";
// Reading CSV files back: "csv.preview_import" checks every row and stages
// the files under an import id; "csv.apply_import" applies the staged files
// all or nothing, in short batches it can undo (db/schema.js, "CSV import
// undo"). Rows that fail their checks are skipped with an issue key.
const fs = require("node:fs");
const path = require("node:path");
const { OperationError, PROTOCOL, isId, isoNow, newId, requireObject } = require("../../../util");
const { foldText } = require("../../../text");
const contract = require("../../../contract");
const { folderTree, isFolderName, mendFolderName, folderKey } = require("../../folders");
const {
  KEYS,
  requirePath,
  cancelled,
  isRegularFile,
  hashFileAsync,
  pacer,
  sha256,
  findParts,
  breathe,
  importFailure,
} = require("../files");
const { createProgress } = require("../progress");
const { createArchiveFiles } = require("../archive-files");
const { KeySet } = require("../key-set");
const { createCsvUndo } = require("./undo");
const { createSearchBatch } = require("../../../db/search-batch");
const {
  MAX_FILE_BYTES,
  MAX_ROWS,
  METRICS,
  refused,
  unguard,
  READ,
  fileRecords,
  isBlank,
  isTrailer,
  identify,
  folderPathNames,
} = require("./format");

const MAX_FILES = 64;
const MAX_ISSUES = 500;
const STAGE_TTL_MS = 900 * 1000;
// How long one apply batch may take before it commits and yields (see the
// backup apply's BATCH_MS).
const APPLY_BATCH_MS = 50;
// The page cache of an import's transaction, as SQLite counts it (negative: KiB).
const APPLY_CACHE_SIZE = -4096;

// Issue keys of skipped rows (worker/README.md lists them).
const ISSUES = Object.freeze({
  columns: "csv.issue.columns",
  platform: "csv.issue.platform",
  postId: "csv.issue.postId",
  duplicate: "csv.issue.duplicate",
  kind: "csv.issue.kind",
  date: "csv.issue.date",
  text: "csv.issue.text",
  memo: "csv.issue.memo",
  folder: "csv.issue.folder",
  metric: "csv.issue.metric",
  account: "csv.issue.account",
});

const RFC3339 = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d{1,9})?(Z|[+-]\d{2}:\d{2})$/;
const CONTROL = contract.CONTROL_CHARACTER;
const PLATFORMS = new Set(contract.PLATFORMS);

function readTime(value) {
  if (value === "") return { ok: true, value: null };
  const match = RFC3339.exec(value);
  if (!match) return { ok: false };
  const ms = Date.parse(value);
  if (!Number.isFinite(ms)) return { ok: false };
  const [y, mo, d] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const day = new Date(Date.UTC(y, mo - 1, d));
  if (day.getUTCMonth() !== mo - 1 || day.getUTCDate() !== d) return { ok: false };
  return { ok: true, value: new Date(ms).toISOString() };
}

// A folder path as the archive writes it, "A / B / C": at most three names,
// each held to the folder name rule once mended (folders.js).
function readFolderPath(value) {
  if (value === "") return { ok: true, value: null };
  const names = folderPathNames(value).map((name) => mendFolderName(name.trim()));
  if (names.length > 3 || !names.every(isFolderName)) return { ok: false };
  return { ok: true, value: names };
}

function readMetric(value) {
  if (value === "") return { ok: true, value: null };
  if (!/^\d{1,15}$/.test(value)) return { ok: false };
  return { ok: true, value: Number(value) };
}

// One data row checked: the values to apply, or the issue that skips it.
function readRow(cells, columns) {
  if (cells.length !== columns.length) return { issue: ISSUES.columns };
  const get = (name) => {
    const i = columns.indexOf(name);
    return i === -1 ? undefined : unguard(cells[i]);
  };
  const platform = get("platform");
  if (!PLATFORMS.has(platform)) return { issue: ISSUES.platform };
  const postId = get("post_id");
  if (!postId || Buffer.byteLength(postId) > 256 || CONTROL.test(postId)) return { issue: ISSUES.postId };
  const kind = get("kind") ?? "";
  if (kind !== "" && kind !== "post" && kind !== "repost") return { issue: ISSUES.kind };
  const published = readTime(get("published_at") ?? "");
  const observed = readTime(get("observed_at") ?? "");
  if (!published.ok || !observed.ok) return { issue: ISSUES.date };
  const text = get("text") ?? "";
  const permalink = get("permalink") ?? "";
  const mediaType = get("media_type") ?? "";
  if (Buffer.byteLength(text) > 64 * 1024 || Buffer.byteLength(permalink) > 8192 || Buffer.byteLength(mediaType) > 64) {
    return { issue: ISSUES.text };
  }
  const memo = get("memo");
  if (memo !== undefined && Buffer.byteLength(memo) > 10_000) return { issue: ISSUES.memo };
  const folderCell = get("folder_path");
  const folder = folderCell === undefined ? { ok: true, value: undefined } : readFolderPath(folderCell);
  if (!folder.ok) return { issue: ISSUES.folder };
  const metrics = {};
  for (const key of METRICS) {
    const value = get(key);
    if (value === undefined) continue;
    const metric = readMetric(value);
    if (!metric.ok) return { issue: ISSUES.metric };
    if (metric.value !== null) metrics[key] = metric.value;
  }
  const accountId = get("account_id") ?? "";
  const handle = get("account_handle") ?? "";
  if (Buffer.byteLength(accountId) > 256 || Buffer.byteLength(handle) > 1024 || CONTROL.test(accountId + handle)) {
    return { issue: ISSUES.account };
  }
  return {
    row: {
      platform,
      postId,
      kind: kind || "post",
      publishedAt: published.value,
      observedAt: observed.value,
      text,
      permalink: permalink || null,
      mediaType: mediaType || null,
      memo: memo === undefined ? undefined : memo || null,
      folder: folder.value,
      metrics,
      accountId,
      handle,
    },
  };
}

function prepareStatements(db) {
  return {
    sweep: db.prepare("DELETE FROM staged_operations WHERE kind = 'csv_import' AND expires_at <= ?"),
    stage: db.prepare(
      "INSERT INTO staged_operations (id, kind, data, created_at, expires_at) VALUES (?, 'csv_import', ?, ?, ?)",
    ),
    staged: db.prepare("SELECT * FROM staged_operations WHERE id = ? AND kind = 'csv_import'"),
    unstage: db.prepare("DELETE FROM staged_operations WHERE id = ?"),
    postByKey: db.prepare(
      "SELECT id, memo, memo_updated_at, folder_id, updated_at FROM posts WHERE platform = ? AND provider_post_id = ?",
    ),
    groupByKey: db.prepare("SELECT id FROM accounts WHERE platform = ? AND provider_account_id = ? AND imported = 1"),
    insertGroup: db.prepare(`
      INSERT INTO accounts (id, platform, provider_account_id, username, connected_at, permissions, status,
        disconnected_at, created_at, updated_at, imported)
      VALUES (?, ?, ?, ?, ?, '[]', 'needs_reconnect', ?, ?, ?, 1)`),
    folders: db.prepare("SELECT id, parent_id, name FROM folders"),
    insertFolder: db.prepare(
      "INSERT INTO folders (id, parent_id, name, name_key, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
    ),
    insertPost: db.prepare(`
      INSERT INTO posts (id, account_id, platform, provider_post_id, kind, media_type, text, permalink, published_at,
        repost_state, origin, first_seen_at, last_seen_at, folder_id, memo, memo_updated_at, created_at, updated_at)
      VALUES (@id, @accountId, @platform, @postId, @kind, @mediaType, @text, @permalink, @publishedAt,
        @repostState, 'csv', @now, @now, @folderId, @memo, @memoAt, @now, @now)`),
    setMemo: db.prepare(
      "UPDATE posts SET memo = ?, memo_updated_at = ?, updated_at = ? WHERE id = ? AND memo IS NOT ?",
    ),
    setFolder: db.prepare("UPDATE posts SET folder_id = ?, updated_at = ? WHERE id = ? AND folder_id IS NOT ?"),
  };
}

// The files of an import: the parts of one export, or the single chosen file;
// none of them one of the archive's own files.
function importFiles(chosen, archiveFiles) {
  archiveFiles.refuse(chosen, KEYS.importFailed);
  const parts = findParts(
    chosen,
    archiveFiles.identify((file) => {
      const identity = identify(file);
      return identity && Number.isInteger(identity.part) && Number.isInteger(identity.partCount) ? identity : null;
    }, KEYS.importFailed),
  );
  const files = parts ?? [chosen];
  if (files.length > MAX_FILES) throw refused();
  for (const file of files) if (fs.statSync(file).size > MAX_FILE_BYTES) throw refused();
  return files;
}

// Every row of the files checked, in order: {row, fileName, number} for a
// valid one, {issue, fileName, number} for one that is skipped; READ after
// every read of a file, where the caller may yield, even inside a record.
function* rowsIn(files) {
  const seen = new KeySet();
  for (const file of files) {
    const fileName = files.length > 1 ? path.basename(file) : null;
    let columns = null;
    let count = 0;
    for (const record of fileRecords(file, undefined, { reads: true })) {
      if (record === READ) {
        yield READ;
        continue;
      }
      const [cells, number] = record;
      if (columns === null) {
        columns = cells.map((c) => unguard(c).trim());
        if (!columns.includes("platform") || !columns.includes("post_id")) throw refused();
        if (new Set(columns).size !== columns.length) throw refused();
        continue;
      }
      if (isBlank(cells) || isTrailer(cells)) continue;
      count += 1;
      if (count > MAX_ROWS) throw refused();
      const checked = readRow(cells, columns);
      if (checked.issue) {
        yield { issue: checked.issue, fileName, number };
        continue;
      }
      if (!seen.add(`${checked.row.platform}\n${checked.row.postId}`)) {
        yield { issue: ISSUES.duplicate, fileName, number };
        continue;
      }
      yield { row: checked.row, fileName, number };
    }
    if (columns === null) throw refused();
  }
}

async function checksumOf(files, signal) {
  const hash = sha256();
  for (const file of files) {
    await hashFileAsync(file, hash, signal);
    hash.update("\n");
  }
  return hash.digest("hex");
}

// Whether a held post's row would change its memo or its folder; `folderIds`
// holds the archive's folders by folderKey (a path it lacks is a new folder).
function changesPost(existing, r, folderIds) {
  if (r.memo !== undefined && r.memo !== existing.memo) return true;
  if (r.folder === undefined) return false;
  if (r.folder === null) return existing.folder_id !== null;
  return folderIds.get(folderKey(r.folder)) !== existing.folder_id;
}

// Counts what the rows of the files would do: {valid, skipped, inserted,
// updated, unchanged, issues}, `updated` counting the held posts whose row
// changes them and `unchanged` those whose row changes nothing; the issues
// list at most MAX_ISSUES skipped rows, each with the key of its reason.
async function previewRows(ctx, files, { signal, progress }) {
  const { sql, step } = ctx;
  let valid = 0;
  let skipped = 0;
  let inserted = 0;
  let updated = 0;
  let unchanged = 0;
  const folderIds = folderPaths(sql);
  const issues = [];
  let seen = 0;
  let reads = 0;
  const pace = pacer(ctx.paceMs);
  const skip = (fileName, row, errorKey) => {
    skipped += 1;
    if (issues.length < MAX_ISSUES) issues.push(fileName ? { fileName, row, errorKey } : { row, errorKey });
  };
  for (const item of rowsIn(files)) {
    if (item === READ) {
      reads += 1;
      step("read", reads);
    } else if (item.issue) skip(item.fileName, item.number, item.issue);
    else {
      const existing = sql.postByKey.get(item.row.platform, item.row.postId);
      if (!existing && !item.row.accountId) skip(item.fileName, item.number, ISSUES.account);
      else {
        valid += 1;
        if (!existing) inserted += 1;
        else if (changesPost(existing, item.row, folderIds)) updated += 1;
        else unchanged += 1;
      }
    }
    if (item !== READ) seen += 1;
    if (pace()) {
      progress.phase("reading", { completed: seen });
      await breathe();
      if (signal && signal.aborted) throw cancelled();
    }
  }
  return { valid, skipped, inserted, updated, unchanged, issues };
}

// Stages previewed files under a new import id, for STAGE_TTL_MS; clears away
// the stagings that expired.
function stage(ctx, files, checksum) {
  const { db, sql, clock } = ctx;
  const now = clock.now();
  const importId = newId();
  db.transaction(() => {
    sql.sweep.run(new Date(now).toISOString());
    sql.stage.run(
      importId,
      JSON.stringify({ files, checksum }),
      new Date(now).toISOString(),
      new Date(now + STAGE_TTL_MS).toISOString(),
    );
  }).immediate();
  return importId;
}

// The group of imported posts of an account, made when missing.
function groupFor(state, r) {
  const { sql, groups, nowIso, change } = state;
  const groupKey = `${r.platform}\n${r.accountId}`;
  let group = groups.get(groupKey);
  if (!group) {
    group = sql.groupByKey.get(r.platform, r.accountId)?.id;
    if (!group) {
      group = newId();
      sql.insertGroup.run(group, r.platform, r.accountId, r.handle || r.accountId, nowIso, nowIso, nowIso, nowIso);
      change("group", group);
    }
    groups.set(groupKey, group);
  }
  return group;
}

// Applies one checked row: a new post, or a known post's memo and folder.
function applyRow(state, item) {
  const { sql, posts, counts, folderIds, nowIso, change } = state;
  if (item.issue) {
    counts.skipped += 1;
    return;
  }
  const r = item.row;
  const existing = sql.postByKey.get(r.platform, r.postId);
  const folderId =
    r.folder === undefined ? undefined : r.folder === null ? null : folderFor(sql, r.folder, folderIds, nowIso, change);
  if (existing) {
    const memo = r.memo !== undefined && r.memo !== existing.memo;
    const folder = folderId !== undefined && folderId !== existing.folder_id;
    if (memo || folder) change("update", existing.id, existing);
    if (memo) sql.setMemo.run(r.memo, nowIso, nowIso, existing.id, r.memo);
    if (folder) sql.setFolder.run(folderId, nowIso, existing.id, folderId);
    if (memo || folder) counts.updated += 1;
    else counts.unchanged += 1;
    return;
  }
  if (!r.accountId) {
    counts.skipped += 1;
    return;
  }
  const group = groupFor(state, r);
  const postId = newId();
  sql.insertPost.run({
    ...r,
    id: postId,
    accountId: group,
    repostState: r.kind === "repost" ? "missing" : null,
    folderId: folderId ?? null,
    memo: r.memo ?? null,
    memoAt: r.memo ? nowIso : null,
    now: nowIso,
  });
  change("post", postId);
  if (r.observedAt && Object.keys(r.metrics).length > 0) {
    posts.recordInsights({ postId, observedAt: r.observedAt, source: "csv", jobId: null }, r.metrics);
  }
  counts.inserted += 1;
}

// Applies the rows of the files in batches, each recording its changes under
// `applyId`: answers the counts.
async function applyRows(ctx, applyId, files, nowIso, { signal, progress }) {
  const { db, sql, walCheckpoints, step } = ctx;
  const change = (kind, rowId, old) => ctx.undo.record(applyId, kind, rowId, old);
  const state = {
    sql,
    posts: ctx.posts,
    nowIso,
    change,
    folderIds: folderPaths(sql),
    groups: new Map(),
    counts: { inserted: 0, updated: 0, unchanged: 0, skipped: 0 },
  };
  const { counts } = state;
  const rows = rowsIn(files)[Symbol.iterator]();
  // Rows until the batch's time is spent: true once the files end. The posts
  // it adds get their search rows in one go at its end.
  const batch = db.transaction(() =>
    ctx.inBatch(() => {
      const pace = pacer(ctx.paceMs ?? APPLY_BATCH_MS);
      for (;;) {
        const next = rows.next();
        if (next.done) return true;
        if (next.value !== READ) applyRow(state, next.value);
        if (pace()) return false;
      }
    }),
  );
  for (let done = false; !done;) {
    done = batch.immediate();
    if (walCheckpoints) {
      walCheckpoints.committed();
      await walCheckpoints.bounded();
    }
    const seen = counts.inserted + counts.updated + counts.unchanged + counts.skipped;
    step("rows", seen);
    progress.phase("applying", { completed: seen });
    await breathe();
    if (signal && signal.aborted) throw cancelled();
  }
  return counts;
}

// Applies the files while the gate holds back every other writing operation:
// under a marker that an undo removes with the last change it undoes, and
// that the import removes once it is complete.
async function applyFiles(ctx, files, nowIso, { signal, progress }) {
  const { db, log, walCheckpoints, step } = ctx;
  if (ctx.jobsActive()) throw refused();
  // The batches' commits are not flushed to disk each (WAL keeps them
  // whole across a crash, and the marker's commit point with them); the
  // next commit after the import flushes.
  db.pragma("synchronous = NORMAL");
  // A small page cache while it writes: the worker's memory does not
  // grow with the import.
  const cacheSize = Number(db.pragma("cache_size", { simple: true }));
  db.pragma(`cache_size = ${APPLY_CACHE_SIZE}`);
  const restore = () => {
    db.pragma(`cache_size = ${cacheSize}`);
    db.pragma("synchronous = FULL");
  };
  // The WAL checkpoints after its commits run off the database thread (db/wal-checkpoints.js).
  if (walCheckpoints) await walCheckpoints.acquire();
  const applyId = newId();
  let marked = false;
  try {
    await ctx.undo.undoUnfinished();
    ctx.undo.begin(applyId, nowIso);
    marked = true;
    const counts = await applyRows(ctx, applyId, files, nowIso, { signal, progress });
    // Rows were read but every one was skipped: nothing was imported, a failure to report
    // rather than a success that changed nothing.
    if (counts.inserted + counts.updated + counts.unchanged === 0 && counts.skipped > 0) {
      throw new OperationError(KEYS.invalidRows);
    }
    // The import is complete from this commit on.
    ctx.undo.finish(applyId);
    marked = false;
    if (walCheckpoints) walCheckpoints.committed();
    step("applied", 1);
    await ctx.undo.clear(applyId);
    return counts;
  } catch (error) {
    if (marked) {
      try {
        // The gate holds back every other writer until the undo ends.
        await ctx.undo.undo(applyId, { held: true });
      } catch (undoError) {
        // The marker stays: the next import or start undoes the rest.
        log(`a CSV import could not be undone yet: ${undoError && undoError.code}`);
      }
    }
    throw error;
  } finally {
    restore();
    if (walCheckpoints) await walCheckpoints.release();
  }
}

// The archive's folders by their keys (folderKey) → folder id.
function folderPaths(sql) {
  const tree = folderTree(sql.folders.all());
  const map = new Map();
  for (const folder of tree.byId.values()) map.set(folderKey(folder.names), folder.id);
  return map;
}

// The folder of a path, made level by level where missing.
function folderFor(sql, names, map, nowIso, change) {
  let parent = null;
  for (let level = 1; level <= names.length; level += 1) {
    const name = names[level - 1];
    const key = folderKey(names.slice(0, level));
    let id = map.get(key);
    if (!id) {
      id = newId();
      sql.insertFolder.run(id, parent, name, foldText(name), nowIso, nowIso);
      change("folder", id);
      map.set(key, id);
    }
    parent = id;
  }
  return parent;
}

// `jobsActive()` answers whether import jobs run or wait: an apply is refused meanwhile.
function createCsvImport(db, { clock, emit, log, posts, gate, walCheckpoints = null, options = {} }, { jobsActive }) {
  const hooks = options.hooks ?? {};
  const sql = prepareStatements(db);
  const archiveFiles = createArchiveFiles(db.name);
  const ctx = {
    db,
    sql,
    undo: createCsvUndo(db, { emit, log, walCheckpoints, sliceSize: options.undoSlice }),
    inBatch: createSearchBatch(db),
    clock,
    log,
    posts,
    walCheckpoints,
    jobsActive,
    step: hooks.step ?? (() => {}),
    paceMs: options.paceMs,
  };

  async function previewImport(payload, { signal, id } = {}) {
    const chosen = requirePath(requireObject(payload).sourcePath);
    const progress = createProgress({ emit, log }, "csv-import", id);
    progress.phase("reading", { completed: 0, total: null });
    try {
      if (!isRegularFile(chosen)) throw refused();
      const files = importFiles(chosen, archiveFiles);
      const checksum = await checksumOf(files, signal);
      const { valid, skipped, inserted, updated, unchanged, issues } = await previewRows(ctx, files, {
        signal,
        progress,
      });
      const importId = stage(ctx, files, checksum);
      progress.phase("completed", { completed: valid + skipped, total: valid + skipped });
      return {
        importId,
        validRows: valid,
        skippedRows: skipped,
        inserted,
        updated,
        unchanged,
        files: files.map((file) => ({ fileName: path.basename(file) })),
        issues,
      };
    } catch (error) {
      const failure = importFailure(error, log);
      progress.failed(failure);
      throw failure;
    }
  }

  async function applyImport(payload, { signal, id } = {}) {
    requireObject(payload);
    const { importId } = payload;
    if (!isId(importId)) throw new OperationError(PROTOCOL);
    const progress = createProgress({ emit, log }, "csv-import", id);
    progress.phase("reading", { completed: 0, total: null });
    try {
      const nowIso = isoNow(clock);
      const staged = ctx.sql.staged.get(importId);
      // A preview is applied once: it is gone from here on, whatever the outcome.
      if (staged) ctx.sql.unstage.run(importId);
      if (!staged || staged.expires_at <= nowIso) throw new OperationError(KEYS.expired);
      const { files, checksum } = JSON.parse(staged.data);
      if (files.some(archiveFiles.includes) || !files.every(isRegularFile)) throw refused();
      if ((await checksumOf(files, signal)) !== checksum) throw refused();
      if (signal && signal.aborted) throw cancelled();

      progress.phase("applying", { completed: 0 });
      // All or nothing, in short batches: each batch commits its rows with a
      // record of what it changed, under a marker row that makes the import
      // unfinished until one last short transaction deletes it. A failure or
      // a cancel undoes the batches at once; a kill leaves the marker, and the
      // next start undoes them. One transaction over the whole file held up
      // every search for its commit, which rewrites the checksum of every WAL
      // frame the transaction wrote (most of a second for 100,000 rows). The
      // files are read again as it goes: nothing but the row at hand is held.
      // Meanwhile the gate holds back every writing operation, so an undo finds
      // the archive as the import left it, and none starts while an import job
      // could write.
      const outcome = await gate.hold(() => applyFiles(ctx, files, nowIso, { signal, progress }));
      progress.phase("completed", {
        completed: outcome.inserted + outcome.updated + outcome.unchanged + outcome.skipped,
      });
      return outcome;
    } catch (error) {
      const failure = importFailure(error, log);
      progress.failed(failure);
      throw failure;
    }
  }

  // At start: undoes every import that a kill (or an undo that failed) left
  // unfinished, each reported as an import that stopped.
  return { previewImport, applyImport, recoveryPending: ctx.undo.pending, recover: ctx.undo.recover };
}

module.exports = { createCsvImport, ISSUES, STAGE_TTL_MS };
