'use strict';
// Builds the worker into the application's resource folder:
//   ../resources/sidecar/main.cjs             the protocol front (main thread)
//   ../resources/sidecar/database-worker.cjs  the archive (worker thread)
//   ../resources/sidecar/better_sqlite3.node  the SQLite binding both bundles load
//   ../resources/runtime/node                 the Node runtime the core starts
const fs = require('node:fs');
const path = require('node:path');
const esbuild = require('esbuild');

const root = path.resolve(__dirname, '..');
// `--out DIR` builds into another resource folder (the tests build a private copy).
const outIndex = process.argv.indexOf('--out');
const resources = outIndex > 0 ? path.resolve(process.argv[outIndex + 1]) : path.resolve(root, '..', 'resources');
const sidecar = path.join(resources, 'sidecar');
const runtimeDir = path.join(resources, 'runtime');

function bundle(entry, outfile) {
  esbuild.buildSync({
    entryPoints: [path.join(root, 'src', entry)],
    outfile: path.join(sidecar, outfile),
    bundle: true,
    platform: 'node',
    format: 'cjs',
    target: 'node20',
    // Tells the database code to load the binding that sits beside the bundle.
    define: { __ZADODAD_BUNDLE__: 'true' },
    logLevel: 'warning',
    legalComments: 'none',
  });
}

function placeRuntime() {
  fs.mkdirSync(runtimeDir, { recursive: true });
  const target = path.join(runtimeDir, 'node');
  fs.rmSync(target, { force: true });
  // A link keeps the build cheap; the runtime is the one that runs this build.
  try {
    fs.symlinkSync(process.execPath, target);
  } catch {
    fs.copyFileSync(process.execPath, target);
    fs.chmodSync(target, 0o755);
  }
}

function placeBinding() {
  const pkgDir = path.dirname(require.resolve('better-sqlite3/package.json'));
  const binding = path.join(pkgDir, 'build', 'Release', 'better_sqlite3.node');
  if (!fs.existsSync(binding)) {
    throw new Error('better-sqlite3 has no native build; run npm ci in worker/');
  }
  fs.copyFileSync(binding, path.join(sidecar, 'better_sqlite3.node'));
}

fs.mkdirSync(sidecar, { recursive: true });
bundle('main.js', 'main.cjs');
bundle('database-worker.js', 'database-worker.cjs');
placeBinding();
placeRuntime();
