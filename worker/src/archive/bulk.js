"use strict";
// Bulk updates in two steps. A preview reads the target (explicit post ids, or
// every post of a filter except excluded ids), keeps the matched ids with the
// update as a staged operation and answers the counts; applying that preview
// changes exactly those posts, in one transaction, once.
//
// Memo "set" with empty text clears the memo: an empty memo and no memo are
// one state (filters treat both as empty).
const { OperationError, PROTOCOL, isObject, isId, isoNow, newId, requireObject } = require("../util");
const { eventLine } = require("../protocol");
const { readFilter, UUID } = require("./filter");
const { readTimeZone } = require("./search");

const KEYS = Object.freeze({
  invalid: "archive.error.bulkInvalid",
  limit: "archive.error.bulkTargetLimit",
  expired: "archive.error.bulkPreviewExpired",
  folderNotFound: "archive.error.folderNotFound",
});

const MAX_IDS = 5000;
const MAX_EXCLUDED = 5000;
const MAX_MATCHED = 50_000;
const MAX_MEMO_BYTES = 10_000;
const PREVIEW_TTL_MS = 10 * 60 * 1000;
const CHUNK = 500;

function invalid() {
  throw new OperationError(KEYS.invalid);
}

function exactKeys(value, keys) {
  const own = Object.keys(value);
  return own.length === keys.length && keys.every((k) => own.includes(k));
}

function readIds(value, max) {
  if (!Array.isArray(value)) invalid();
  if (value.length > max) throw new OperationError(KEYS.limit);
  for (const id of value) if (!isId(id)) invalid();
  return [...new Set(value)];
}

function readUpdate(update) {
  if (!isObject(update)) invalid();
  const keys = Object.keys(update);
  if (keys.length === 0 || !keys.every((k) => k === "folder" || k === "memo")) invalid();
  const out = {};
  if (update.folder !== undefined) {
    const { folder } = update;
    if (!isObject(folder) || !exactKeys(folder, ["operation", "folderId"]) || folder.operation !== "move") invalid();
    if (folder.folderId !== null && (typeof folder.folderId !== "string" || !UUID.test(folder.folderId))) invalid();
    out.folderId = folder.folderId === null ? null : folder.folderId.toLowerCase();
  }
  if (update.memo !== undefined) {
    const { memo } = update;
    if (!isObject(memo)) invalid();
    if (memo.operation === "clear" && exactKeys(memo, ["operation"])) {
      out.memo = null;
    } else if (memo.operation === "set" && exactKeys(memo, ["operation", "value"]) && typeof memo.value === "string") {
      if (Buffer.byteLength(memo.value) > MAX_MEMO_BYTES) invalid();
      out.memo = memo.value === "" ? null : memo.value;
    } else {
      invalid();
    }
  }
  return out;
}

function readTarget(target) {
  if (!isObject(target)) invalid();
  if (target.kind === "ids") {
    if (!exactKeys(target, ["kind", "postIds"])) invalid();
    const postIds = readIds(target.postIds, MAX_IDS);
    if (postIds.length === 0) invalid();
    return { kind: "ids", postIds };
  }
  if (target.kind === "filter") {
    if (!exactKeys(target, ["kind", "filter", "timezone", "excludedPostIds"])) invalid();
    const filter = readFilter(target.filter);
    readTimeZone(target.timezone);
    return { kind: "filter", filter, excluded: readIds(target.excludedPostIds, MAX_EXCLUDED) };
  }
  return invalid();
}

function createBulk(db, { clock, emit, log, search }) {
  const sql = {
    rowsOf: db.prepare(`
      SELECT p.id, p.folder_id, p.memo FROM post_list l JOIN posts p ON p.id = l.post_id
      WHERE l.listed = 1 AND l.post_id IN (SELECT value FROM json_each(?))`),
    folder: db.prepare("SELECT 1 FROM folders WHERE id = ?"),
    sweep: db.prepare("DELETE FROM staged_operations WHERE kind = 'bulk_update' AND expires_at <= ?"),
    stage: db.prepare(`
      INSERT INTO staged_operations (id, kind, data, created_at, expires_at) VALUES (?, 'bulk_update', ?, ?, ?)`),
    staged: db.prepare("SELECT * FROM staged_operations WHERE id = ? AND kind = 'bulk_update'"),
    unstage: db.prepare("DELETE FROM staged_operations WHERE id = ?"),
    moveFolder: db.prepare(`
      UPDATE posts SET folder_id = @value, updated_at = @now
      WHERE id IN (SELECT value FROM json_each(@ids)) AND folder_id IS NOT @value RETURNING id`),
    setMemo: db.prepare(`
      UPDATE posts SET memo = @value, memo_updated_at = @now, updated_at = @now
      WHERE id IN (SELECT value FROM json_each(@ids)) AND memo IS NOT @value RETURNING id`),
  };

  const changes = (update, row) =>
    (update.folderId !== undefined && row.folder_id !== update.folderId) ||
    (update.memo !== undefined && row.memo !== update.memo);

  // Rows of the given ids, in chunks that keep each statement small.
  function rowsOf(ids) {
    const rows = [];
    for (let i = 0; i < ids.length; i += CHUNK) rows.push(...sql.rowsOf.all(JSON.stringify(ids.slice(i, i + CHUNK))));
    return rows;
  }

  let sequence = 0;
  function report(id, phase, completed, total, errorKey = null) {
    sequence += 1;
    try {
      emit(
        eventLine("task-progress", {
          kind: "bulk-apply",
          id,
          phase,
          completed,
          total,
          partsWritten: null,
          errorKey,
          accountId: null,
          sequence,
        }),
      );
    } catch (error) {
      log(`a progress report could not be sent (${error.name})`);
    }
  }

  return {
    preview(payload) {
      requireObject(payload);
      const target = readTarget(payload.target);
      const update = readUpdate(payload.update);
      return db
        .transaction(() => {
          const now = clock.now();
          sql.sweep.run(new Date(now).toISOString());
          if (update.folderId && !sql.folder.get(update.folderId)) throw new OperationError(KEYS.folderNotFound);
          let ids;
          if (target.kind === "ids") {
            ids = target.postIds;
          } else {
            ids = search.matchingIds(target.filter, { excluded: target.excluded, limit: MAX_MATCHED + 1 });
            if (ids.length > MAX_MATCHED) throw new OperationError(KEYS.limit);
          }
          const rows = rowsOf(ids);
          const changed = rows.filter((row) => changes(update, row)).length;
          const previewId = newId();
          const expiresAt = new Date(now + PREVIEW_TTL_MS).toISOString();
          const data = { update, postIds: rows.map((row) => row.id) };
          sql.stage.run(previewId, JSON.stringify(data), new Date(now).toISOString(), expiresAt);
          return {
            previewId,
            matchedCount: rows.length,
            changedCount: changed,
            unchangedCount: rows.length - changed,
            expiresAt,
          };
        })
        .immediate();
    },

    apply(payload) {
      requireObject(payload);
      const { previewId } = payload;
      if (!isId(previewId)) throw new OperationError(PROTOCOL);
      const staged = sql.staged.get(previewId);
      const nowIso = isoNow(clock);
      if (!staged || staged.expires_at <= nowIso) throw new OperationError(KEYS.expired);
      const { update, postIds } = JSON.parse(staged.data);
      report(previewId, "applying", 0, postIds.length);
      try {
        const updated = db
          .transaction(() => {
            // Taken again inside the transaction: a second apply that raced this
            // one finds the preview gone.
            const current = sql.staged.get(previewId);
            if (!current || current.expires_at <= nowIso) throw new OperationError(KEYS.expired);
            if (update.folderId && !sql.folder.get(update.folderId)) throw new OperationError(KEYS.folderNotFound);
            const touched = new Set();
            for (let i = 0; i < postIds.length; i += CHUNK) {
              const ids = JSON.stringify(postIds.slice(i, i + CHUNK));
              if (update.folderId !== undefined) {
                for (const { id } of sql.moveFolder.all({ value: update.folderId, now: nowIso, ids })) touched.add(id);
              }
              if (update.memo !== undefined) {
                for (const { id } of sql.setMemo.all({ value: update.memo, now: nowIso, ids })) touched.add(id);
              }
            }
            sql.unstage.run(previewId);
            return touched.size;
          })
          .immediate();
        report(previewId, "completed", postIds.length, postIds.length);
        return { updatedCount: updated };
      } catch (error) {
        report(
          previewId,
          "failed",
          0,
          postIds.length,
          error instanceof OperationError ? error.key : "archive.error.localDatabase",
        );
        throw error;
      }
    },
  };
}

module.exports = { createBulk, PREVIEW_TTL_MS, MAX_MATCHED };
