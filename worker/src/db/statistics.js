"use strict";
// The query planner's statistics (sqlite_stat1), kept fitting the archive as
// it grows: without them, or with those of a much smaller archive, SQLite can
// pick a plan that reads every post for a page. "PRAGMA optimize" analyses
// only the tables whose statistics are missing or out of date (on a bounded
// sample of each index), so it is cheap when nothing changed much. It runs when
// the archive is closed and after a long task (an import, a CSV or backup
// apply, a bulk update) that wrote many rows.

// Rows written (triggers included) since the last upkeep that make a task large.
const LARGE_WRITE_ROWS = 10_000;

function createStatistics(db, { log, largeWriteRows = LARGE_WRITE_ROWS }) {
  const written = db.prepare("SELECT total_changes()").pluck();
  let since = written.get();

  // Runs the upkeep now; never inside a transaction, whose statistics a rollback would take back.
  function optimize() {
    if (!db.open || db.inTransaction) return false;
    try {
      db.pragma("optimize");
    } catch (error) {
      log(`the archive's statistics could not be updated: ${error.code || error.name}`);
      return false;
    }
    since = written.get();
    return true;
  }

  return {
    optimize,
    // After a long task: the upkeep once it has written many rows since the last one.
    afterTask() {
      return db.open && written.get() - since >= largeWriteRows ? optimize() : false;
    },
  };
}

module.exports = { createStatistics, LARGE_WRITE_ROWS };
