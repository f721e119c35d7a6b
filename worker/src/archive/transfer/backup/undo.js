"use strict";
// The record of an unfinished backup apply and its undo (db/schema.js,
// "backup import undo"). An apply commits in many short transactions; each
// row it adds is recorded in the same transaction, so a failure, a cancel or a
// kill at any point leaves a record that removes exactly what the apply added:
// at once for a failure or a cancel, at the next start after a kill.
const { createUndoLog, UNDO_RESERVE_BYTES } = require("../undo-log");

// The changes of one slice of an apply: `apply_id = ? AND seq > ?`, then the kind.
const SLICE = "FROM backup_apply_changes WHERE apply_id = ? AND seq > ? AND kind =";

function prepareUndo(db) {
  const rowsOf = (kind) => `SELECT row_id ${SLICE} '${kind}'`;
  return {
    mark: db.prepare("INSERT INTO backup_applies (id, task_id, started_at, reserve) VALUES (?, ?, ?, zeroblob(?))"),
    release: db.prepare("UPDATE backup_applies SET reserve = NULL WHERE id = ? AND reserve IS NOT NULL"),
    unmark: db.prepare("DELETE FROM backup_applies WHERE id = ?"),
    unfinished: db.prepare("SELECT id, task_id FROM backup_applies ORDER BY started_at, id"),
    leftOver: db
      .prepare(
        "SELECT DISTINCT apply_id FROM backup_apply_changes WHERE apply_id NOT IN (SELECT id FROM backup_applies)",
      )
      .pluck(),
    change: db.prepare(`
      INSERT INTO backup_apply_changes (apply_id, kind, row_id, post_id, prev_snapshot_id, prev_observed_at)
      VALUES (?, ?, ?, ?, ?, ?)`),
    latestOf: db.prepare("SELECT latest_snapshot_id, observed_at FROM posts WHERE id = ?"),
    sliceStart: db
      .prepare("SELECT seq FROM backup_apply_changes WHERE apply_id = ? ORDER BY seq DESC LIMIT 1 OFFSET ?")
      .pluck(),
    dropSlice: db.prepare("DELETE FROM backup_apply_changes WHERE apply_id = ? AND seq > ?"),
    clearChanges: db.prepare(`
      DELETE FROM backup_apply_changes WHERE seq IN
        (SELECT seq FROM backup_apply_changes WHERE apply_id = ? ORDER BY seq LIMIT ?)`),
    // Rows the apply added go; what other writers hung on them meanwhile is
    // let go first (a post moved into a restored folder leaves it), and a
    // folder or group that came to hold something of theirs stays. In the
    // order that undoes the rows hanging on others first: the apply adds them
    // the other way round.
    removeBookmarks: db.prepare(`DELETE FROM bookmarks WHERE id IN (${rowsOf("bookmark")})`),
    // A post given several observations gets back the one it had before the
    // oldest of them (the bare columns come from the row of min(seq)).
    restoreLatest: db.prepare(`
      UPDATE posts SET latest_snapshot_id = c.prev_snapshot_id, observed_at = c.prev_observed_at
      FROM (SELECT post_id, prev_snapshot_id, prev_observed_at, min(seq) ${SLICE} 'snapshot' GROUP BY post_id) AS c
      WHERE posts.id = c.post_id`),
    removeSnapshots: db.prepare(
      `DELETE FROM insight_snapshots WHERE id IN (SELECT CAST(row_id AS INTEGER) ${SLICE} 'snapshot')`,
    ),
    // Media, insights and the search rows go with the post (ON DELETE CASCADE and the search triggers).
    removePosts: db.prepare(`DELETE FROM posts WHERE id IN (${rowsOf("post")})`),
    removePreferences: db.prepare(`DELETE FROM preferences WHERE key IN (${rowsOf("preference")})`),
    removeViews: db.prepare(`DELETE FROM saved_views WHERE id IN (${rowsOf("view")})`),
    uncollect: db.prepare(`UPDATE bookmarks SET collection_id = NULL WHERE collection_id IN (${rowsOf("collection")})`),
    removeCollections: db.prepare(`DELETE FROM bookmark_collections WHERE id IN (${rowsOf("collection")})`),
    unfile: db.prepare(`UPDATE posts SET folder_id = NULL WHERE folder_id IN (${rowsOf("folder")})`),
    // The folders without subfolders; run again until none goes, a level at a time.
    removeFolders: db.prepare(`
      DELETE FROM folders WHERE id IN (${rowsOf("folder")})
        AND NOT EXISTS (SELECT 1 FROM folders c WHERE c.parent_id = folders.id)`),
    removeGroups: db.prepare(`
      DELETE FROM accounts WHERE id IN (${rowsOf("group")}) AND imported = 1
        AND NOT EXISTS (SELECT 1 FROM posts WHERE account_id = accounts.id)`),
  };
}

// Undoes the changes of an apply above `after`, every kind in one statement
// or two.
function undoSlice(sql, applyId, after) {
  sql.removeBookmarks.run(applyId, after);
  sql.restoreLatest.run(applyId, after);
  sql.removeSnapshots.run(applyId, after);
  sql.removePosts.run(applyId, after);
  sql.removePreferences.run(applyId, after);
  sql.removeViews.run(applyId, after);
  sql.uncollect.run(applyId, after);
  sql.removeCollections.run(applyId, after);
  sql.unfile.run(applyId, after);
  while (sql.removeFolders.run(applyId, after).changes > 0) {
    // Until the folders left have subfolders of their own, or none is left.
  }
  sql.removeGroups.run(applyId, after);
}

function createBackupUndo(db, { clock, emit, log, walCheckpoints, sliceSize }) {
  const sql = prepareUndo(db);

  const undoLog = createUndoLog(db, sql, (applyId, after) => undoSlice(sql, applyId, after), {
    kind: "backup-import",
    emit,
    log,
    walCheckpoints,
    sliceSize,
  });

  return {
    // The marker of a new apply, committed before its first change.
    begin(applyId, taskId) {
      sql.mark.run(applyId, taskId ?? null, new Date(clock.now()).toISOString(), UNDO_RESERVE_BYTES);
    },
    // Records one change; inside the transaction that makes it.
    record(applyId, kind, rowId) {
      sql.change.run(applyId, kind, String(rowId), null, null, null);
    },
    // An observation added to a post the archive held, with that post's current one before it.
    recordSnapshot(applyId, snapshotId, postId, before) {
      sql.change.run(
        applyId,
        "snapshot",
        String(snapshotId),
        postId,
        before ? before.latest_snapshot_id : null,
        before ? before.observed_at : null,
      );
    },
    latestOf(postId) {
      return sql.latestOf.get(postId);
    },
    // The apply is complete from this commit on.
    finish(applyId) {
      sql.unmark.run(applyId);
    },
    // Undoes an apply that failed or was cancelled at once, yielding between transactions.
    undo: undoLog.undo,
    // Clears away a completed apply's changes, a short transaction at a time.
    clear: undoLog.clear,
    // Whether the start has an apply to undo or changes to clear away.
    pending: undoLog.pending,
    // At start: undoes every apply that a kill (or an undo that failed) left
    // unfinished, each reported as a restore that stopped.
    recover: undoLog.recover,
  };
}

module.exports = { createBackupUndo };
