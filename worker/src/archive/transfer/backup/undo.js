"use strict";
// The record of an unfinished backup apply and its undo (db/schema.js,
// "backup import undo"). An apply commits in many short transactions; each
// row it adds is recorded in the same transaction, so a failure, a cancel or a
// kill at any point leaves a record that removes exactly what the apply added:
// at once for a failure or a cancel, at the next start after a kill.
const { createUndoLog, UNDO_RESERVE_BYTES } = require("../undo-log");

function prepareUndo(db) {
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
    lastChanges: db.prepare("SELECT * FROM backup_apply_changes WHERE apply_id = ? ORDER BY seq DESC LIMIT ?"),
    dropChange: db.prepare("DELETE FROM backup_apply_changes WHERE seq = ?"),
    clearChanges: db.prepare(`
      DELETE FROM backup_apply_changes WHERE seq IN
        (SELECT seq FROM backup_apply_changes WHERE apply_id = ? ORDER BY seq LIMIT ?)`),
    // Rows the apply added go; what other writers hung on them meanwhile is
    // let go first (a post moved into a restored folder leaves it), and a
    // folder or group that came to hold something of theirs stays.
    removePost: db.prepare("DELETE FROM posts WHERE id = ?"),
    restoreLatest: db.prepare("UPDATE posts SET latest_snapshot_id = ?, observed_at = ? WHERE id = ?"),
    removeSnapshot: db.prepare("DELETE FROM insight_snapshots WHERE id = ?"),
    removeBookmark: db.prepare("DELETE FROM bookmarks WHERE id = ?"),
    uncollect: db.prepare("UPDATE bookmarks SET collection_id = NULL WHERE collection_id = ?"),
    removeCollection: db.prepare("DELETE FROM bookmark_collections WHERE id = ?"),
    removeView: db.prepare("DELETE FROM saved_views WHERE id = ?"),
    removePreference: db.prepare("DELETE FROM preferences WHERE key = ?"),
    unfile: db.prepare("UPDATE posts SET folder_id = NULL WHERE folder_id = ?"),
    removeFolder: db.prepare(
      "DELETE FROM folders WHERE id = ? AND NOT EXISTS (SELECT 1 FROM folders c WHERE c.parent_id = ?)",
    ),
    removeGroup: db.prepare(
      "DELETE FROM accounts WHERE id = ? AND imported = 1 AND NOT EXISTS (SELECT 1 FROM posts WHERE account_id = ?)",
    ),
  };
}

function undoChange(sql, c) {
  switch (c.kind) {
    case "post":
      sql.removePost.run(c.row_id);
      break;
    case "snapshot":
      sql.restoreLatest.run(c.prev_snapshot_id, c.prev_observed_at, c.post_id);
      sql.removeSnapshot.run(Number(c.row_id));
      break;
    case "bookmark":
      sql.removeBookmark.run(c.row_id);
      break;
    case "collection":
      sql.uncollect.run(c.row_id);
      sql.removeCollection.run(c.row_id);
      break;
    case "view":
      sql.removeView.run(c.row_id);
      break;
    case "preference":
      sql.removePreference.run(c.row_id);
      break;
    case "folder":
      sql.unfile.run(c.row_id);
      sql.removeFolder.run(c.row_id, c.row_id);
      break;
    case "group":
      sql.removeGroup.run(c.row_id, c.row_id);
      break;
    default:
      throw new Error(`unknown change ${c.kind}`);
  }
}

function createBackupUndo(db, { clock, emit, log }) {
  const sql = prepareUndo(db);

  const undoLog = createUndoLog(db, sql, (change) => undoChange(sql, change), { kind: "backup-import", emit, log });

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
    // At start: undoes every apply that a kill (or an undo that failed) left
    // unfinished, each reported as a restore that stopped.
    recover: undoLog.recover,
  };
}

module.exports = { createBackupUndo };
