"use strict";
// Filters compiled and run against a test archive.
const { readFilter, compileFilter } = require("../../src/archive/filter");
const { folderTree } = require("../../src/archive/folders");

// The ids a filter matches when compiled each way a search may run it: with
// sets or with tests of each row, choosing rows or walking them in order.
// Each way also gives its compiled condition. A filter that does not read
// throws readFilter's error.
function eachCompiledWay(env, filter) {
  const read = readFilter(filter);
  const folders = folderTree(env.db.prepare("SELECT id, parent_id, name FROM folders").all());
  return [{}, { rowTests: true }, { probe: true }, { probe: true, rowTests: true }].map((options) => {
    const where = compileFilter(read, () => folders, options);
    const ids = env.db
      .prepare(`SELECT l.post_id FROM post_list l WHERE l.listed = 1 AND ${where.sql}`)
      .pluck()
      .all(...where.params);
    return { options, where, ids: ids.sort() };
  });
}

module.exports = { eachCompiledWay };
