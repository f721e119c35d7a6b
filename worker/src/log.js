"use strict";
// Diagnostics: single lines on standard error. Callers never pass tokens,
// provider URLs or payload contents.
function log(text) {
  try {
    process.stderr.write(`zadodad-worker: ${String(text).replace(/[\r\n]+/g, " ")}\n`);
  } catch {
    // Standard error may be closed (the core discards it); nothing to do.
  }
}
module.exports = { log };
