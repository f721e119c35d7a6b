"use strict";
// Builds the worker into the application's resource folder:
//   ../resources/sidecar/main.cjs             the protocol front (main thread)
//   ../resources/sidecar/database-worker.cjs  the archive (worker thread)
//   ../resources/sidecar/better_sqlite3.node  the SQLite binding both bundles load
//   ../resources/runtime/node                 the Node runtime the core starts
const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");
const esbuild = require("esbuild");

const root = path.resolve(__dirname, "..");
// `--out DIR` builds into another resource folder (the tests build a private copy).
const outIndex = process.argv.indexOf("--out");
const resources = outIndex > 0 ? path.resolve(process.argv[outIndex + 1]) : path.resolve(root, "..", "resources");
const sidecar = path.join(resources, "sidecar");
const runtimeDir = path.join(resources, "runtime");

// Puts `make(temporary)` in place of `target` by renaming: rename replaces a
// link instead of following it, so no build ever writes through an existing
// resources/runtime/node link into the Node it points at, and a concurrent
// build sees either the old entry or the new one, never a half-written file.
function replaceAtomically(target, make) {
  const temporary = path.join(
    path.dirname(target),
    `.${path.basename(target)}.${process.pid}.${crypto.randomUUID()}.tmp`,
  );
  fs.rmSync(temporary, { force: true });
  try {
    make(temporary);
    fs.renameSync(temporary, target);
  } catch (error) {
    fs.rmSync(temporary, { force: true });
    throw error;
  }
}

function bundle(entry, outfile) {
  const target = path.join(sidecar, outfile);
  const { outputFiles } = esbuild.buildSync({
    entryPoints: [path.join(root, "src", entry)],
    outfile: target,
    write: false,
    bundle: true,
    platform: "node",
    format: "cjs",
    target: "node20",
    // Tells the database code to load the binding that sits beside the bundle.
    define: { __ZADODAD_BUNDLE__: "true" },
    logLevel: "warning",
    legalComments: "none",
  });
  const [output] = outputFiles;
  replaceAtomically(target, (temporary) => fs.writeFileSync(temporary, output.contents, { flag: "wx" }));
}

function placeRuntime() {
  fs.mkdirSync(runtimeDir, { recursive: true });
  const target = path.join(runtimeDir, "node");
  // A link keeps the build cheap; the runtime is the one that runs this build.
  try {
    replaceAtomically(target, (temporary) => fs.symlinkSync(process.execPath, temporary));
  } catch {
    replaceAtomically(target, (temporary) => {
      // COPYFILE_EXCL: the temporary name is fresh; never open an existing entry.
      fs.copyFileSync(process.execPath, temporary, fs.constants.COPYFILE_EXCL);
      fs.chmodSync(temporary, 0o755);
    });
  }
}

function placeBinding() {
  const pkgDir = path.dirname(require.resolve("better-sqlite3/package.json"));
  const binding = path.join(pkgDir, "build", "Release", "better_sqlite3.node");
  if (!fs.existsSync(binding)) {
    throw new Error("better-sqlite3 has no native build; run npm ci in worker/");
  }
  // A running worker may have the binding loaded; a new file takes its name.
  replaceAtomically(path.join(sidecar, "better_sqlite3.node"), (temporary) => {
    fs.copyFileSync(binding, temporary, fs.constants.COPYFILE_EXCL);
  });
}

fs.mkdirSync(sidecar, { recursive: true });
bundle("main.js", "main.cjs");
bundle("database-worker.js", "database-worker.cjs");
placeBinding();
placeRuntime();
