"use strict";
// The record of an unfinished CSV import and its undo (db/schema.js, "CSV
// import undo"). Each batch of an import records what it changed in the
// transaction that changes it: the groups, folders and posts it added, and
// the memo and folder columns of a held post before it changed them. A
// failure, a cancel or a kill at any point thus leaves a record that puts the
// archive back as it was: at once for a failure or a cancel, at the next start
// (or the next import) after a kill.
const { createUndoLog, UNDO_RESERVE_BYTES } = require("../undo-log");

// The changes of one slice of an import: `apply_id = ? AND seq > ?`, then the kind.
const SLICE = "FROM csv_apply_changes WHERE apply_id = ? AND seq > ? AND kind =";

function prepareUndo(db) {
  const rowsOf = (kind) => `SELECT row_id ${SLICE} '${kind}'`;
  return {
    mark: db.prepare("INSERT INTO csv_applies (id, started_at, reserve) VALUES (?, ?, zeroblob(?))"),
    // The reserve's pages go to the file's free list, where the undo's writes find room.
    release: db.prepare("UPDATE csv_applies SET reserve = NULL WHERE id = ? AND reserve IS NOT NULL"),
    unmark: db.prepare("DELETE FROM csv_applies WHERE id = ?"),
    // A CSV marker names no task: the report of its undo is named after the apply.
    unfinished: db.prepare("SELECT id, NULL AS task_id FROM csv_applies ORDER BY started_at, id"),
    leftOver: db
      .prepare("SELECT DISTINCT apply_id FROM csv_apply_changes WHERE apply_id NOT IN (SELECT id FROM csv_applies)")
      .pluck(),
    change: db.prepare(`
      INSERT INTO csv_apply_changes (apply_id, kind, row_id, memo, memo_updated_at, folder_id, updated_at)
      VALUES (?, ?, ?, ?, ?, ?, ?)`),
    sliceStart: db
      .prepare("SELECT seq FROM csv_apply_changes WHERE apply_id = ? ORDER BY seq DESC LIMIT 1 OFFSET ?")
      .pluck(),
    dropSlice: db.prepare("DELETE FROM csv_apply_changes WHERE apply_id = ? AND seq > ?"),
    clearChanges: db.prepare(`
      DELETE FROM csv_apply_changes WHERE seq IN
        (SELECT seq FROM csv_apply_changes WHERE apply_id = ? ORDER BY seq LIMIT ?)`),
    // In the order that undoes the rows hanging on others first: a post's
    // folder and group were made before it. A held post changed twice gets
    // back the columns it had before the first change (the bare columns come
    // from the row of min(seq)).
    restorePosts: db.prepare(`
      UPDATE posts SET memo = c.memo, memo_updated_at = c.memo_updated_at, folder_id = c.folder_id,
        updated_at = c.updated_at
      FROM (SELECT row_id, memo, memo_updated_at, folder_id, updated_at, min(seq) ${SLICE} 'update' GROUP BY row_id)
        AS c
      WHERE posts.id = c.row_id`),
    // Media, insights and the search rows go with the post (ON DELETE CASCADE and the search triggers).
    removePosts: db.prepare(`DELETE FROM posts WHERE id IN (${rowsOf("post")})`),
    // A folder and the subfolders the import made in it go in one statement,
    // whose references are checked at its end.
    removeFolders: db.prepare(`DELETE FROM folders WHERE id IN (${rowsOf("folder")})`),
    removeGroups: db.prepare(`DELETE FROM accounts WHERE id IN (${rowsOf("group")}) AND imported = 1`),
  };
}

function undoSlice(sql, applyId, after) {
  sql.restorePosts.run(applyId, after);
  sql.removePosts.run(applyId, after);
  sql.removeFolders.run(applyId, after);
  sql.removeGroups.run(applyId, after);
}

function createCsvUndo(db, { emit, log, walCheckpoints, sliceSize }) {
  const sql = prepareUndo(db);
  const undoLog = createUndoLog(db, sql, (applyId, after) => undoSlice(sql, applyId, after), {
    kind: "csv-import",
    emit,
    log,
    walCheckpoints,
    sliceSize,
  });
  return {
    // The marker of a new import, committed before its first batch.
    begin(applyId, nowIso) {
      sql.mark.run(applyId, nowIso, UNDO_RESERVE_BYTES);
    },
    // Records one change, inside the transaction that makes it: `old` holds a
    // held post's columns before it.
    record(applyId, kind, rowId, old = {}) {
      sql.change.run(
        applyId,
        kind,
        rowId,
        old.memo ?? null,
        old.memo_updated_at ?? null,
        old.folder_id ?? null,
        old.updated_at ?? null,
      );
    },
    // The import is complete from this commit on.
    finish(applyId) {
      sql.unmark.run(applyId);
    },
    undo: undoLog.undo,
    undoUnfinished: undoLog.undoUnfinished,
    clear: undoLog.clear,
    pending: undoLog.pending,
    recover: undoLog.recover,
  };
}

module.exports = { createCsvUndo };
