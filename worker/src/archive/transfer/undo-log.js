"use strict";
// The undo log a CSV apply and a backup apply share. An apply commits in short
// batches, each with a record of what it changed, under a marker row that keeps
// it unfinished until one last short transaction deletes it. A failure or a
// cancel undoes it at once; a kill leaves the marker, and the next start undoes
// it. Each undo step undoes the newest changes in one short transaction that
// also deletes them, so a kill meanwhile leaves the rest for the next start;
// the marker goes with the last ones. A completed apply's changes are cleared
// away a short transaction at a time.
const { OperationError } = require("../../util");
const { breathe } = require("./files");
const { createProgress } = require("./progress");

// Changes undone or cleared away per transaction.
const UNDO_BATCH = 500;
// Room an apply keeps in the archive for its undo (deleting rows writes to the
// text indexes): on a full disk the undo still finds free pages. The marker
// holds it as zeros; the first undo step releases them to the free list.
const UNDO_RESERVE_BYTES = 4 * 1024 * 1024;
// What the next start reports for an apply it undid: the import stopped and the
// archive holds what it held before it ("Your saved posts remain unchanged").
const UNDONE_KEY = "archive.error.localDatabase";

// `sql`: the log's statements `release`, `lastChanges`, `dropChange`,
// `unmark`, `unfinished` (rows of `id` and `task_id`), `clearChanges` and
// `leftOver` over its own two tables; `undoChange(change)` undoes one recorded
// change; `kind` is the task kind an undone apply is reported as.
function createUndoLog(db, sql, undoChange, { kind, emit, log }) {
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
  // An unfinished apply, undone in one go.
  const undoNow = (applyId) => {
    while (undoSome.immediate(applyId)) {
      // Until every change is undone.
    }
  };
  const clearSome = (applyId) => sql.clearChanges.run(applyId, UNDO_BATCH).changes === UNDO_BATCH;
  // The changes of completed applies that a kill kept from being cleared away.
  const clearLeftOver = () => {
    for (const applyId of sql.leftOver.all()) {
      while (clearSome(applyId)) {
        // Until every change is cleared.
      }
    }
  };

  return {
    // An apply that failed or was cancelled, undone at once, yielding between transactions.
    async undo(applyId) {
      while (undoSome.immediate(applyId)) await breathe();
    },
    // Every apply that a failed undo left unfinished in this session, undone
    // before the next one starts (its failure was reported when it happened),
    // and the changes of completed ones that were not cleared away.
    undoUnfinished() {
      for (const { id } of sql.unfinished.all()) undoNow(id);
      clearLeftOver();
    },
    // A completed apply's changes, cleared away, yielding between transactions.
    async clear(applyId) {
      while (clearSome(applyId)) await breathe();
    },
    // At start, before anything else runs: undoes every apply that a kill (or
    // an undo that failed) left unfinished and reports each as a task of its
    // kind whose first report is its failure, so the interface can say that
    // nothing of it stayed; clears the changes of completed applies that a
    // kill kept from being cleared away.
    recover() {
      for (const { id, task_id: taskId } of sql.unfinished.all()) {
        undoNow(id);
        log(`an unfinished ${kind} was undone`);
        const progress = createProgress({ emit, log }, kind, `undone-${taskId ?? id}`.slice(0, 80));
        progress.failed(new OperationError(UNDONE_KEY));
      }
      clearLeftOver();
    },
  };
}

module.exports = { createUndoLog, UNDO_RESERVE_BYTES, UNDONE_KEY };
