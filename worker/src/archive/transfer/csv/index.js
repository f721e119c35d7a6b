"use strict";
// CSV files: "csv.export" (export.js), "csv.preview_import" and
// "csv.apply_import" (import.js), over the file format of format.js. The
// columns and rules are described in worker/README.md ("CSV files").
const { createCsvExport } = require("./export");
const { createCsvImport } = require("./import");

// The archive sets `jobsActive` on the answer once its import jobs exist.
function createCsv(db, transfer) {
  const api = {
    ...createCsvExport(db, transfer),
    ...createCsvImport(db, transfer, { jobsActive: () => api.jobsActive() }),
    jobsActive: () => false,
  };
  return api;
}

module.exports = { createCsv };
