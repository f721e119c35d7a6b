"use strict";
// Runs every test file under test/ with node's test runner. Node 20 has no
// glob support in --test, and its directory rule would also run helpers
// (fakes, fixtures), so the test files are picked by name here.
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawnSync } = require("node:child_process");

const testRoot = path.resolve(__dirname, "..", "test");
const pattern = /(\.test\.c?js|-test\.c?js|_test\.c?js)$|^test-.*\.c?js$/;

function collect(dir, out) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== "fixtures" && entry.name !== "node_modules") collect(full, out);
    } else if (pattern.test(entry.name)) {
      out.push(full);
    }
  }
  return out;
}

const files = collect(testRoot, []).sort();
if (files.length === 0) {
  console.error("run-tests: no test files under test/");
  process.exit(1);
}
const extra = process.argv.slice(2);
// Node runs one file fewer at a time than there are cores, so a two-core
// machine (CI) would run the files one by one, and they spend most of their
// time waiting on child processes, SQLite and file syncs: at least four at
// once, as scripts/test does for ctest. An explicit --test-concurrency wins.
const concurrency = Math.max(4, os.availableParallelism() - 1);
const result = spawnSync(process.execPath, ["--test", `--test-concurrency=${concurrency}`, ...extra, ...files], {
  stdio: "inherit",
});
process.exit(result.status === null ? 1 : result.status);
