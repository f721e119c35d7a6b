'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

test('the build places both scripts, the binding and the runtime', () => {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'zadodad-build-'));
  try {
    execFileSync(process.execPath, [path.join(__dirname, '..', 'scripts', 'build.js'), '--out', out]);
    for (const rel of ['sidecar/main.cjs', 'sidecar/database-worker.cjs', 'sidecar/better_sqlite3.node', 'runtime/node']) {
      assert.ok(fs.statSync(path.join(out, rel)).isFile(), rel);
    }
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
});
