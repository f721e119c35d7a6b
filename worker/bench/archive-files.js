"use strict";
// Backup and CSV files over a seeded archive, through the real worker process:
//
//   node bench/archive-files.js [--posts 100000] [--small 10000]
//
// For each size (the small one first) it prints, per operation: seconds, MB/s,
// the files' size and parts, the worker process's peak memory during the
// operation, and the latency (p50, max) of an "archive.search" first page sent
// every 100 ms meanwhile; beside it better-sqlite3's online backup of the same
// database and the search latency of the idle worker. Operations: backup export,
// preview and apply into an empty archive, preview and apply again (adding
// nothing), CSV export, preview and apply into an empty archive.
// Targets: each operation's peak anonymous memory at --posts within 1.5 times that at
// --small, and every search during an operation answered within 500 ms. The
// process's exit status is 1 when a target is missed.
// The seeded archives (bench/seed.js) are kept in the system's temporary folder;
// everything else the bench writes goes into a folder of its own there, which
// it removes however it ends. It prints the load average as it goes: memory
// figures hold on a busy machine, search latencies do not.

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const crypto = require("node:crypto");
const { performance } = require("node:perf_hooks");
const Database = require("better-sqlite3");
const { seededArchiveFile } = require("./seed");
const { option } = require("./option");
const { loadAverage } = require("./report");
const { startWorker } = require("../test/helpers/process");

const MEMORY_RATIO = 1.5;
const SEARCH_MAX_MS = 500;
const PING_MS = 100;

const SEARCH = { filter: null, sort: "newest", timezone: "Asia/Seoul", page: 1, pageSize: 50 };

function percentile(sorted, p) {
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

// The worker process's peak resident memory since the last reset (bytes): all
// of it (VmHWM, which counts the archive's memory-mapped file pages, up to the
// 64 MiB the search maps), and, sampled every 20 ms, its anonymous memory
// alone (heap, stacks, SQLite's page caches), which the memory target holds.
function peakMemory(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
  const match = /VmHWM:\s+(\d+) kB/.exec(status);
  return match ? Number(match[1]) * 1024 : NaN;
}

function anonymousMemory(pid) {
  try {
    const match = /RssAnon:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"));
    return match ? Number(match[1]) * 1024 : NaN;
  } catch {
    return NaN;
  }
}

function sampler(pid) {
  let peak = anonymousMemory(pid);
  const timer = setInterval(() => {
    const now = anonymousMemory(pid);
    if (now > peak) peak = now;
  }, 20);
  return () => {
    clearInterval(timer);
    return Math.max(peak, anonymousMemory(pid) || 0);
  };
}

function resetPeak(pid) {
  try {
    fs.writeFileSync(`/proc/${pid}/clear_refs`, "5");
  } catch {
    // Without the reset the figure is the process's peak so far.
  }
}

// Sends a first-page search every 100 ms until stopped; answers the latencies.
function pinger(worker) {
  const times = [];
  const pending = new Set();
  const timer = setInterval(() => {
    const started = performance.now();
    const reply = worker.request("archive.search", SEARCH).then(() => times.push(performance.now() - started));
    pending.add(reply);
    reply.then(
      () => pending.delete(reply),
      () => pending.delete(reply),
    );
  }, PING_MS);
  return async () => {
    clearInterval(timer);
    await Promise.all([...pending]);
    return times.sort((a, b) => a - b);
  };
}

function sizeOf(files) {
  return files.reduce((sum, file) => sum + fs.statSync(file).size, 0);
}

async function measure(worker, operation, payload, filesOf) {
  const pid = worker.child.pid;
  resetPeak(pid);
  const anonymous = sampler(pid);
  const stop = pinger(worker);
  const started = performance.now();
  let frame;
  let seconds;
  let searches;
  let anon;
  try {
    frame = await worker.request(operation, payload, crypto.randomUUID());
    seconds = (performance.now() - started) / 1000;
  } finally {
    // Stopped also when the worker died, or the timers would keep the bench
    // running against it.
    searches = await stop().catch(() => []);
    anon = anonymous();
  }
  if (!frame.ok) throw new Error(`${operation} failed: ${frame.error.key}`);
  const files = filesOf(frame.result);
  const bytes = sizeOf(files);
  return {
    result: frame.result,
    seconds,
    bytes,
    parts: files.length,
    peak: peakMemory(pid),
    anon,
    p50: percentile(searches, 50),
    max: searches.length ? searches[searches.length - 1] : 0,
  };
}

async function idleSearch(worker) {
  const stop = pinger(worker);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  return stop();
}

async function runSize(posts, dir) {
  const { file: seed } = seededArchiveFile({ posts });
  const work = fs.mkdtempSync(path.join(dir, `size-${posts}-`));
  const source = path.join(work, "source.sqlite3");
  fs.copyFileSync(seed, source);
  const out = path.join(work, "files");
  fs.mkdirSync(out);
  const rows = [];
  const workers = [];
  // A started worker answers a first search before anything is measured: its
  // start (opening, migrating a new archive) is not the operation's.
  const start = async (file) => {
    const worker = startWorker({ database: file });
    workers.push(worker);
    running.add(worker);
    await worker.call("archive.search", SEARCH);
    return worker;
  };
  try {
    // The baseline: SQLite's own online copy of the same database.
    const copy = path.join(work, "online-backup.sqlite3");
    const db = new Database(source, { readonly: true });
    let started = performance.now();
    await db.backup(copy);
    const onlineSeconds = (performance.now() - started) / 1000;
    db.close();
    const onlineBytes = fs.statSync(copy).size;
    fs.rmSync(copy);

    const a = await start(source);
    const idle = await idleSearch(a);
    const exportedFiles = (result) => result.files.map((f) => f.path);

    const backup = await measure(
      a,
      "archive.export_backup",
      { path: path.join(out, "zadodad.backup.json") },
      exportedFiles,
    );
    rows.push(["backup export", backup]);
    const b = await start(path.join(work, "restore.sqlite3"));
    const backupFiles = exportedFiles(backup.result);
    const preview = await measure(b, "archive.preview_backup_import", { path: backup.result.path }, () => backupFiles);
    rows.push(["backup preview", preview]);
    const payload = { path: backup.result.path, checksum: preview.result.checksum };
    rows.push(["backup apply (empty)", await measure(b, "archive.apply_backup_import", payload, () => backupFiles)]);
    rows.push([
      "backup preview again",
      await measure(b, "archive.preview_backup_import", { path: payload.path }, () => backupFiles),
    ]);
    rows.push(["backup apply again", await measure(b, "archive.apply_backup_import", payload, () => backupFiles)]);

    const csv = await measure(
      a,
      "csv.export",
      { path: path.join(out, "zadodad.csv"), filter: null, timezone: "Asia/Seoul", sort: "newest", grouping: "all" },
      exportedFiles,
    );
    rows.push(["CSV export", csv]);
    const c = await start(path.join(work, "csv.sqlite3"));
    const csvFiles = exportedFiles(csv.result);
    const csvPreview = await measure(c, "csv.preview_import", { sourcePath: csv.result.path }, () => csvFiles);
    rows.push(["CSV preview", csvPreview]);
    rows.push([
      "CSV apply (empty)",
      await measure(c, "csv.apply_import", { importId: csvPreview.result.importId }, () => csvFiles),
    ]);
    return { posts, rows, idle, onlineSeconds, onlineBytes };
  } finally {
    for (const worker of workers) {
      await worker.close();
      running.delete(worker);
    }
    fs.rmSync(work, { recursive: true, force: true });
  }
}

const mb = (bytes) => (bytes / 1024 / 1024).toFixed(1);
const ms = (value) => (Number.isFinite(value) ? value.toFixed(0) : "-");

function print(run) {
  console.log(`\n${run.posts.toLocaleString("en")} posts`);
  console.log(
    "operation".padEnd(24) +
      ["seconds", "MB/s", "MB", "parts", "peak MB", "anon MB", "search p50 ms", "max ms"]
        .map((h) => h.padStart(14))
        .join(""),
  );
  for (const [name, r] of run.rows) {
    console.log(
      name.padEnd(24) +
        [
          r.seconds.toFixed(2),
          (r.bytes / 1024 / 1024 / r.seconds).toFixed(1),
          mb(r.bytes),
          r.parts,
          mb(r.peak),
          mb(r.anon),
          ms(r.p50),
          ms(r.max),
        ]
          .map((v) => String(v).padStart(14))
          .join(""),
    );
  }
  console.log(
    "online backup (SQLite)".padEnd(24) +
      [
        run.onlineSeconds.toFixed(2),
        (run.onlineBytes / 1024 / 1024 / run.onlineSeconds).toFixed(1),
        mb(run.onlineBytes),
      ]
        .map((v) => String(v).padStart(14))
        .join(""),
  );
  console.log(
    "idle search".padEnd(24) +
      ["", "", "", "", ""].map((v) => v.padStart(14)).join("") +
      [ms(percentile(run.idle, 50)), ms(run.idle[run.idle.length - 1])].map((v) => v.padStart(14)).join(""),
  );
}

// The workers started and not yet closed, and the bench's temporary folder
// (gigabytes at 100,000 posts): however the bench ends (a failed operation, an
// exception, Ctrl-C), the workers are stopped and the folder removed.
const running = new Set();
let folder = null;

function cleanUp() {
  for (const worker of running) worker.child.kill("SIGKILL");
  running.clear();
  if (folder) fs.rmSync(folder, { recursive: true, force: true });
  folder = null;
}

process.on("exit", cleanUp);
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
  process.on(signal, () => {
    console.error(`\n${signal}: stopping`);
    cleanUp();
    process.exit(130);
  });
}

async function main() {
  const posts = option("posts", 100_000);
  const small = option("small", 10_000);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zadodad-archive-files-"));
  folder = dir;
  let missed = false;
  try {
    console.log(`archive files: one run of each operation at ${small} and at ${posts} posts`);
    console.log("  baseline: better-sqlite3's online backup of the same archive; an idle worker's search");
    console.log(`  load average (1, 5, 15 min) at the start: ${loadAverage()}`);
    const smallRun = await runSize(small, dir);
    print(smallRun);
    console.log(`load average: ${loadAverage()}`);
    const large = await runSize(posts, dir);
    print(large);
    console.log(`  load average (1, 5, 15 min) at the end: ${loadAverage()}`);
    console.log(
      `\ntargets: peak anonymous memory at ${posts} posts within ${MEMORY_RATIO}x of ${small}; searches within ${SEARCH_MAX_MS} ms`,
    );
    for (const [i, [name, r]] of large.rows.entries()) {
      const ratio = r.anon / smallRun.rows[i][1].anon;
      const memoryOk = ratio <= MEMORY_RATIO;
      const searchOk = r.max <= SEARCH_MAX_MS;
      if (!memoryOk || !searchOk) missed = true;
      console.log(
        `${name.padEnd(24)} memory ${ratio.toFixed(2)}x ${memoryOk ? "ok" : "MISSED"}; search max ${ms(r.max)} ms ${searchOk ? "ok" : "MISSED"}`,
      );
    }
  } finally {
    cleanUp();
  }
  process.exitCode = missed ? 1 : 0;
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
