"use strict";
// The undo log a CSV apply and a backup apply share. An apply commits in short
// batches, each with a record of what it changed, under a marker row that keeps
// it unfinished until one last short transaction deletes it. A failure or a
// cancel undoes it at once; a kill leaves the marker, and the next start undoes
// it. Each undo step undoes the newest changes in one short transaction that
// also deletes them, so a kill meanwhile leaves the rest for the next start;
// the marker goes with the last ones. A completed apply's changes are cleared
// away a short transaction at a time.
const { breathe } = require("./files");

// Changes undone or cleared away per transaction.
const UNDO_BATCH = 500;
// Room an apply keeps in the archive for its undo (deleting rows writes to the
// text indexes): on a full disk the undo still finds free pages. The marker
// holds it as zeros; the first undo step releases them to the free list.
const UNDO_RESERVE_BYTES = 4 * 1024 * 1024;

// `sql`: the log's statements `release`, `lastChanges`, `dropChange`,
// `unmark`, `clearChanges` and `leftOver` over its own two tables;
// `undoChange(change)` undoes one recorded change.
function createUndoLog(db, sql, undoChange) {
  // Answers whether changes remain.
  const undoSome = db.transaction((applyId) => {
    sql.release.run(applyId);
    const changes = sql.lastChanges.all(applyId, UNDO_BATCH);
    for (const change of changes) {
      undoChange(change);
      sql.dropChange.run(change.seq);
    }
    if (changes.length === UNDO_BATCH) return true;
    sql.unmark.run(applyId);
    return false;
  });
  const clearSome = (applyId) => sql.clearChanges.run(applyId, UNDO_BATCH).changes === UNDO_BATCH;

  return {
    // An apply that failed or was cancelled, undone at once, yielding between transactions.
    async undo(applyId) {
      while (undoSome.immediate(applyId)) await breathe();
    },
    // An apply a kill left unfinished, undone at start before anything else runs.
    undoNow(applyId) {
      while (undoSome.immediate(applyId)) {
        // Until every change is undone.
      }
    },
    // A completed apply's changes, cleared away, yielding between transactions.
    async clear(applyId) {
      while (clearSome(applyId)) await breathe();
    },
    // The changes of completed applies that a kill kept from being cleared away.
    clearLeftOver() {
      for (const applyId of sql.leftOver.all()) {
        while (clearSome(applyId)) {
          // Until every change is cleared.
        }
      }
    },
  };
}

module.exports = { createUndoLog, UNDO_RESERVE_BYTES };
