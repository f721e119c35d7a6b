'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startWorker } = require('./helpers/process');
const { tempDir, accountInput } = require('./helpers/archive');

test('the built worker runs from its resource folder as the core starts it', async (t) => {
  const out = tempDir(t);
  execFileSync(process.execPath, [path.join(__dirname, '..', 'scripts', 'build.js'), '--out', out]);
  const files = ['sidecar/main.cjs', 'sidecar/database-worker.cjs', 'sidecar/better_sqlite3.node', 'runtime/node'];
  for (const rel of files) assert.ok(fs.statSync(path.join(out, rel)).isFile(), rel);

  // Moved away from the source tree, so that nothing resolves from node_modules.
  const resources = path.join(tempDir(t), 'resources');
  fs.cpSync(out, resources, { recursive: true, verbatimSymlinks: true });
  const worker = startWorker({
    database: path.join(tempDir(t), 'vaultnest.sqlite3'),
    runtime: path.join(resources, 'runtime', 'node'),
    scripts: { main: path.join(resources, 'sidecar', 'main.cjs'), worker: path.join(resources, 'sidecar', 'database-worker.cjs') },
  });
  t.after(() => worker.kill());
  const account = await worker.call('internal.account_register', { account: accountInput() });
  assert.deepEqual((await worker.call('archive.list_accounts')).map((a) => a.id), [account.id]);
  assert.equal((await worker.close()).code, 0);
});
