"use strict";
// The undo log a CSV apply and a backup apply share. An apply commits in short
// batches, each with a record of what it changed, under a marker row that keeps
// it unfinished until one last short transaction deletes it. A failure or a
// cancel undoes it at once; a kill leaves the marker, and the next start undoes
// it. Each undo step undoes a slice of the newest changes and deletes them in
// the same transaction, so a kill meanwhile leaves the rest for the next start;
// the marker goes with the last slice. A slice is undone with a few statements
// over all of its changes, each kind in turn (rows that hang on others first),
// rather than a statement per change: a row at a time, the start after a
// killed 10,000-row import answered nothing for seconds. Other requests are
// answered between the slices. A completed apply's changes are cleared away a
// short transaction at a time.
const { performance } = require("node:perf_hooks");
const { OperationError } = require("../../util");
const { breathe } = require("./files");
const { createProgress } = require("./progress");

// Changes undone per transaction: at first UNDO_BATCH, then as many as take
// about UNDO_BATCH_MS, within the bounds. The upper bound keeps what one slice
// writes (the text indexes' deletions) well inside the reserve below.
const UNDO_BATCH = 500;
const UNDO_BATCH_MIN = 50;
const UNDO_BATCH_MAX = 2000;
const UNDO_BATCH_MS = 50;
// While every other writer is held back, the slices share a transaction until
// they have taken this long: each commit writes every page its slices touched,
// and the posts' slices touch the same pages of the id indexes over and over
// (a commit per 500 posts took about twice as long as one per 20,000). A kill
// loses at most this much of the undo, which the next start does again.
const UNDO_COMMIT_MS = 1000;
// Changes cleared away per transaction.
const CLEAR_BATCH = 500;
// Room an apply keeps in the archive for its undo (deleting rows writes to the
// text indexes): on a full disk the undo still finds free pages. The marker
// holds it as zeros; the first undo step releases them to the free list.
const UNDO_RESERVE_BYTES = 4 * 1024 * 1024;
// What the next start reports for an apply it undid: the import stopped and the
// archive holds what it held before it ("Your saved posts remain unchanged").
const UNDONE_KEY = "archive.error.localDatabase";

// The size of the next slice, after one of `size` changes took `ms`.
function fitted(size, ms) {
  if (ms < UNDO_BATCH_MS / 2) return Math.min(UNDO_BATCH_MAX, size * 2);
  if (ms > UNDO_BATCH_MS * 2) return Math.max(UNDO_BATCH_MIN, Math.floor(size / 2));
  return size;
}

// `sql`: the log's statements over its own two tables: `release`, `unmark`,
// `unfinished` (rows of `id` and `task_id`), `leftOver`, `clearChanges`,
// `sliceStart` (the seq of the change `size` places below the newest of an
// apply: the slice is every change above it) and `dropSlice`;
// `undoSlice(applyId, after)` undoes every change of the apply whose seq is
// above `after`; `kind` is the task kind an undone apply is reported as;
// `sliceSize` fixes the changes per slice (tests).
function createUndoLog(db, sql, undoSlice, { kind, emit, log, walCheckpoints = null, sliceSize = null }) {
  let size = sliceSize ?? UNDO_BATCH;
  // One slice, inside the caller's transaction: answers whether changes remain.
  const undoSome = (applyId) => {
    sql.release.run(applyId);
    const after = sql.sliceStart.get(applyId, size);
    // Row ids the archive gives are positive: 0 is below every change.
    undoSlice(applyId, after ?? 0);
    sql.dropSlice.run(applyId, after ?? 0);
    if (after !== undefined) return true;
    sql.unmark.run(applyId);
    return false;
  };
  // Undoes an apply a slice at a time, yielding between slices; the size of
  // each is fitted to the time the one before took. `held`: every other
  // writing operation waits meanwhile (the write gate is closed), so slices
  // may share a transaction: what other requests read between them is this
  // connection's own view, as it would be after a commit. Otherwise (a backup
  // apply, between whose transactions other writes go on) each slice commits.
  // The WAL's checkpoints follow the commits when the caller holds them
  // (db/wal-checkpoints.js).
  const undo = async (applyId, { held = false } = {}) => {
    let commitAfterMs = held ? UNDO_COMMIT_MS : 0;
    let since = 0;
    for (let more = true; more;) {
      let committed = false;
      try {
        // A failure of another request's statement may have rolled the
        // transaction back, and the slices' deleted changes with it.
        if (!db.inTransaction) {
          db.exec("BEGIN IMMEDIATE");
          since = 0;
        }
        const began = performance.now();
        more = undoSome(applyId);
        const ms = performance.now() - began;
        since += ms;
        if (sliceSize === null) size = fitted(size, ms);
        if (!more || since >= commitAfterMs) {
          db.exec("COMMIT");
          committed = true;
        }
      } catch (error) {
        if (db.inTransaction) db.exec("ROLLBACK");
        // No room for a long transaction on a full disk: again, a slice per
        // transaction, each within the room the apply kept for its undo.
        if (error && error.code === "SQLITE_FULL" && commitAfterMs > 0) {
          commitAfterMs = 0;
          more = true;
          continue;
        }
        throw error;
      }
      if (committed && walCheckpoints) {
        walCheckpoints.committed();
        if (more) await walCheckpoints.bounded();
      }
      if (more) await breathe();
    }
  };
  const clear = async (applyId) => {
    while (sql.clearChanges.run(applyId, CLEAR_BATCH).changes === CLEAR_BATCH) await breathe();
  };
  // The changes of completed applies that a kill kept from being cleared away.
  const clearLeftOver = async () => {
    for (const applyId of sql.leftOver.all()) await clear(applyId);
  };

  return {
    // An apply that failed or was cancelled, undone at once; `held` as above.
    undo,
    // Every apply that a failed undo left unfinished in this session, undone
    // before the next one starts (its failure was reported when it happened),
    // and the changes of completed ones that were not cleared away; while
    // every other writer is held back.
    async undoUnfinished() {
      for (const { id } of sql.unfinished.all()) await undo(id, { held: true });
      await clearLeftOver();
    },
    // A completed apply's changes, cleared away, yielding between transactions.
    clear,
    // Whether the start has something to undo or clear away.
    pending() {
      return sql.unfinished.all().length > 0 || sql.leftOver.all().length > 0;
    },
    // At start: undoes every apply that a kill (or an undo that failed) left
    // unfinished and reports each, once it is undone, as a task of its kind
    // whose first report is its failure, so the interface can say that nothing
    // of it stayed; clears the changes of completed applies that a kill kept
    // from being cleared away. The caller holds back every writing operation
    // meanwhile. Its commits are not flushed to disk each, as an apply's are
    // not: WAL keeps them whole across a crash, and one lost to a power cut is
    // undone again at the next start.
    async recover() {
      const unfinished = sql.unfinished.all();
      db.pragma("synchronous = NORMAL");
      if (walCheckpoints) await walCheckpoints.acquire();
      try {
        for (const { id, task_id: taskId } of unfinished) {
          await undo(id, { held: true });
          log(`an unfinished ${kind} was undone`);
          const progress = createProgress({ emit, log }, kind, `undone-${taskId ?? id}`.slice(0, 80));
          progress.failed(new OperationError(UNDONE_KEY));
        }
        await clearLeftOver();
      } finally {
        if (db.open) db.pragma("synchronous = FULL");
        if (walCheckpoints) await walCheckpoints.release();
      }
    },
  };
}

module.exports = { createUndoLog, UNDO_RESERVE_BYTES, UNDONE_KEY };
