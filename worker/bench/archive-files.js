"use strict";
// Backup and CSV files over a seeded archive, through the real worker process:
//
//   node bench/archive-files.js [--posts 100000] [--small 10000] [--runs 1] [--starts 3]
//
// For each size (the small one first) it prints, per operation: seconds, MB/s,
// the files' size and parts, the worker process's peak memory during the
// operation, the largest size of the archive's -wal file meanwhile, and the
// latency (p50, p95, max) of an "archive.search" first page sent every 100 ms
// meanwhile; beside it better-sqlite3's online backup of the
// same database and the search latency of the idle worker. Operations: backup
// export, preview and apply into an empty archive, preview and apply again
// (adding nothing), CSV export, preview and apply into an empty archive.
// Beside each apply into an empty archive, in the same run: a bare
// better-sqlite3 program that inserts the rows that apply left (accounts,
// folders, posts with their media and insights) into a new archive of the same
// schema, triggers and search tables included, in one transaction.
// Targets at --posts: each apply into an empty archive within 2 times its bare
// insert; the p95 of the searches during each operation within 500 ms; each
// operation's peak anonymous memory within 1.5 times that at --small; the
// backup and CSV previews' peak anonymous memory within 1.5 times the figures
// of the worker before its applies were batched (PREVIEW_BASELINE_MB).
// --runs repeats the --posts size; each target takes the median of the runs.
// Then, at each size, the start after a killed apply: a CSV import and a
// restore into an empty archive, each killed once 95% of its rows are in, and
// the worker started --starts times on a copy of what the kill left: the
// seconds from its start to its first answer (a first-page search) and to the
// report of the undone apply (with the latency of searches sent meanwhile),
// beside a clean start of the same archive once undone (reports through
// report.js). Target at --posts: the first answer within 2 s (median of the
// starts).
// The process's exit status is 1 when a target is missed, each named.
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
const { loadAverage, createReport } = require("./report");
const { startWorker } = require("../test/helpers/process");
const { openArchive } = require("../src/db/open");

const MEMORY_RATIO = 1.5;
const SEARCH_P95_MS = 500;
const BARE_RATIO = 2;
// The previews' peak anonymous memory at 100,000 posts (MB) before the applies
// fill the search tables per batch, measured with this bench (one run, load
// average 14 to 18).
const PREVIEW_BASELINE_MB = { posts: 100_000, "backup preview": 58.6, "CSV preview": 33.0 };
const PING_MS = 100;
// A killed apply is killed once this share of its rows is in.
const KILL_AT = 0.95;
const FIRST_ANSWER_S = 2;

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

// The largest size of the archive's -wal file (read by path every 20 ms), in bytes.
function walSampler(database) {
  const size = () => {
    try {
      return fs.statSync(`${database}-wal`).size;
    } catch {
      return 0;
    }
  };
  let peak = size();
  const timer = setInterval(() => {
    peak = Math.max(peak, size());
  }, 20);
  return () => {
    clearInterval(timer);
    return Math.max(peak, size());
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
  const walFile = walSampler(worker.database);
  const stop = pinger(worker);
  const started = performance.now();
  let frame;
  let seconds;
  let searches;
  let anon;
  let wal;
  try {
    frame = await worker.request(operation, payload, crypto.randomUUID());
    seconds = (performance.now() - started) / 1000;
  } finally {
    // Stopped also when the worker died, or the timers would keep the bench
    // running against it.
    searches = await stop().catch(() => []);
    anon = anonymous();
    wal = walFile();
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
    wal,
    p50: percentile(searches, 50),
    p95: percentile(searches, 95),
    max: searches.length ? searches[searches.length - 1] : 0,
  };
}

async function idleSearch(worker) {
  const stop = pinger(worker);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  return stop();
}

// The bare floor of an apply: the rows an apply left in `from` (accounts,
// folders, posts with their media, insight observations and values), inserted
// row by row by a plain better-sqlite3 program into a new archive of the same
// schema (its triggers fill the search tables) in one transaction. Answers seconds.
function bareInsert(from, to) {
  const source = new Database(from, { readonly: true });
  const db = openArchive(to);
  try {
    const copyAll = (table) => {
      const rows = source.prepare(`SELECT * FROM ${table} ORDER BY rowid`);
      const columns = rows.columns().map((c) => c.name);
      const insert = db.prepare(
        `INSERT INTO ${table} (${columns.join(", ")}) VALUES (${columns.map((c) => `@${c}`).join(", ")})`,
      );
      for (const row of rows.iterate()) insert.run(row);
    };
    const posts = source.prepare("SELECT * FROM posts ORDER BY rowid");
    const postColumns = posts
      .columns()
      .map((c) => c.name)
      .filter((c) => c !== "latest_snapshot_id" && c !== "observed_at");
    const insertPost = db.prepare(
      `INSERT INTO posts (${postColumns.join(", ")}) VALUES (${postColumns.map((c) => `@${c}`).join(", ")})`,
    );
    const media = source.prepare("SELECT * FROM post_media WHERE post_id = ? ORDER BY position");
    const insertMedia = db.prepare(`
      INSERT INTO post_media (post_id, position, provider_media_id, media_type, media_url, thumbnail_url, alt_text)
      VALUES (@post_id, @position, @provider_media_id, @media_type, @media_url, @thumbnail_url, @alt_text)`);
    const snapshots = source.prepare("SELECT * FROM insight_snapshots WHERE post_id = ? ORDER BY id");
    const insertSnapshot = db.prepare(
      "INSERT INTO insight_snapshots (post_id, observed_at, source, job_id) VALUES (?, ?, ?, ?)",
    );
    const values = source.prepare("SELECT metric_key, value FROM insight_values WHERE snapshot_id = ?");
    const insertValue = db.prepare("INSERT INTO insight_values (snapshot_id, metric_key, value) VALUES (?, ?, ?)");
    const setLatest = db.prepare("UPDATE posts SET latest_snapshot_id = ?, observed_at = ? WHERE id = ?");
    const started = performance.now();
    db.transaction(() => {
      copyAll("accounts");
      // Parents before children: a folder's parent was made before it.
      copyAll("folders");
      for (const post of posts.iterate()) {
        insertPost.run(post);
        for (const m of media.all(post.id)) insertMedia.run(m);
        let latest = null;
        for (const s of snapshots.all(post.id)) {
          const id = Number(insertSnapshot.run(post.id, s.observed_at, s.source, s.job_id).lastInsertRowid);
          for (const v of values.all(s.id)) insertValue.run(id, v.metric_key, v.value);
          if (s.id === post.latest_snapshot_id) latest = id;
        }
        if (latest !== null) setLatest.run(latest, post.observed_at, post.id);
      }
    }).immediate();
    return (performance.now() - started) / 1000;
  } finally {
    source.close();
    db.close();
  }
}

// What a kill leaves of an apply into the empty archive `file`: a CSV import of
// the export `csvFile`, or a restore of the backup `backupFile`, killed once
// KILL_AT of its rows are in (less where the apply ended before the kill
// landed). Answers the rows the apply had and those it had written.
async function killApply(file, { csvFile, backupFile }) {
  for (const share of [KILL_AT, 0.8, 0.5]) {
    for (const suffix of ["", "-wal", "-shm"]) fs.rmSync(file + suffix, { force: true });
    const worker = startWorker({ database: file });
    running.add(worker);
    let rows;
    let written;
    try {
      let operation;
      let payload;
      if (csvFile) {
        const preview = await worker.call("csv.preview_import", { sourcePath: csvFile });
        [operation, payload, rows] = ["csv.apply_import", { importId: preview.importId }, preview.validRows];
      } else {
        const { checksum, counts } = await worker.call("archive.preview_backup_import", { path: backupFile });
        [operation, payload, rows] = ["archive.apply_backup_import", { path: backupFile, checksum }, counts.posts.add];
      }
      const id = crypto.randomUUID();
      const reply = worker.request(operation, payload, id);
      // Ends with the process, which the kill ends.
      reply.catch(() => {});
      const far = worker.waitFor(
        (f) =>
          f.type === "event" &&
          f.payload.id === id &&
          f.payload.phase === "applying" &&
          f.payload.completed >= rows * share,
      );
      far.catch(() => {});
      const first = await Promise.race([reply.then(() => null), far]);
      await worker.kill("SIGKILL");
      written = first && first.payload.completed;
    } finally {
      running.delete(worker);
    }
    // The apply may have ended between its report and the kill.
    const db = new Database(file, { readonly: true });
    const unfinished = db
      .prepare("SELECT (SELECT count(*) FROM csv_applies) + (SELECT count(*) FROM backup_applies)")
      .pluck()
      .get();
    db.close();
    if (written && unfinished > 0) return { rows, written };
  }
  throw new Error("every apply ended before its kill");
}

// A start of the worker on `file`, a first-page search sent with it: the
// seconds to that answer, and, when it undoes an apply, to that apply's report
// with the latencies of the searches sent meanwhile every 100 ms.
async function timedStart(file, { undoes }) {
  const started = performance.now();
  const worker = startWorker({ database: file });
  running.add(worker);
  try {
    const frame = await worker.request("archive.search", SEARCH);
    if (!frame.ok) throw new Error(`the first search failed: ${frame.error.key}`);
    const first = (performance.now() - started) / 1000;
    let undone = null;
    let searches = [];
    if (undoes) {
      const stop = pinger(worker);
      await worker.waitFor(
        (f) => f.type === "event" && f.payload.phase === "failed" && f.payload.id.startsWith("undone-"),
      );
      undone = (performance.now() - started) / 1000;
      searches = await stop();
    }
    await worker.close();
    return { first, undone, p95: percentile(searches, 95), max: searches.length ? searches[searches.length - 1] : NaN };
  } finally {
    running.delete(worker);
  }
}

// The start after each kind of killed apply, `starts` times on a copy of what
// the kill left, each beside a clean start of that copy once undone.
async function startsAfterKill(work, sources, starts) {
  const rows = [];
  for (const [name, source] of [
    ["CSV import", { csvFile: sources.csvFile }],
    ["restore", { backupFile: sources.backupFile }],
  ]) {
    const killed = path.join(work, "killed.sqlite3");
    const applied = await killApply(killed, source);
    const trials = [];
    for (let i = 0; i < starts; i += 1) {
      const trial = path.join(work, `start-${i}.sqlite3`);
      for (const suffix of ["", "-wal"]) {
        if (fs.existsSync(killed + suffix)) fs.copyFileSync(killed + suffix, trial + suffix);
      }
      const afterKill = await timedStart(trial, { undoes: true });
      const clean = await timedStart(trial, { undoes: false });
      trials.push({ ...afterKill, clean: clean.first });
      for (const suffix of ["", "-wal", "-shm"]) fs.rmSync(trial + suffix, { force: true });
    }
    for (const suffix of ["", "-wal", "-shm"]) fs.rmSync(killed + suffix, { force: true });
    rows.push({ name, applied, trials });
  }
  return rows;
}

async function runSize(posts, dir, starts) {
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
    worker.database = file;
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
    const restored = await measure(b, "archive.apply_backup_import", payload, () => backupFiles);
    restored.bare = bareInsert(path.join(work, "restore.sqlite3"), path.join(work, "bare-restore.sqlite3"));
    rows.push(["backup apply (empty)", restored]);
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
    const csvApplied = await measure(c, "csv.apply_import", { importId: csvPreview.result.importId }, () => csvFiles);
    csvApplied.bare = bareInsert(path.join(work, "csv.sqlite3"), path.join(work, "bare-csv.sqlite3"));
    rows.push(["CSV apply (empty)", csvApplied]);
    const killedStarts = await startsAfterKill(
      work,
      { csvFile: csv.result.path, backupFile: backup.result.path },
      starts,
    );
    return { posts, rows, idle, onlineSeconds, onlineBytes, killedStarts };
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

// The starts after a killed apply, and at the large size their target.
function printStarts(run, { target }) {
  const report = createReport(`start after a killed apply, ${run.posts.toLocaleString("en")} posts`, {
    runs: `${run.killedStarts[0].trials.length} starts after each kill`,
    baseline: "a clean start of the same archive once undone",
  });
  const met = [];
  for (const { name, applied, trials } of run.killedStarts) {
    const of = (pick) => median(trials.map(pick));
    const max = (pick) => Math.max(...trials.map(pick));
    console.log(
      `${`${name} killed at ${applied.written.toLocaleString("en")} of ${applied.rows.toLocaleString("en")} rows`.padEnd(48)}` +
        `first answer ${of((r) => r.first).toFixed(2)} s (max ${max((r) => r.first).toFixed(2)})` +
        `, undone and reported after ${of((r) => r.undone).toFixed(1)} s` +
        ` (searches meanwhile p95 ${ms(of((r) => r.p95))} ms, max ${ms(max((r) => r.max))} ms)` +
        `; clean start ${of((r) => r.clean).toFixed(2)} s (max ${max((r) => r.clean).toFixed(2)})`,
    );
    if (target) {
      const first = of((r) => r.first);
      met.push([
        `${name}: first answer after the kill within ${FIRST_ANSWER_S} s`,
        report.target(
          `${name}: first answer after the kill within ${FIRST_ANSWER_S} s`,
          first <= FIRST_ANSWER_S,
          `${first.toFixed(2)} s against a clean start's ${of((r) => r.clean).toFixed(2)} s`,
        ),
      ]);
    }
  }
  report.finish();
  return met;
}

function print(run) {
  console.log(`\n${run.posts.toLocaleString("en")} posts`);
  console.log(
    "operation".padEnd(24) +
      ["seconds", "MB/s", "MB", "parts", "peak MB", "anon MB", "WAL MB", "search p50 ms", "p95 ms", "max ms"]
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
          mb(r.wal),
          ms(r.p50),
          ms(r.p95),
          ms(r.max),
        ]
          .map((v) => String(v).padStart(14))
          .join(""),
    );
    if (r.bare !== undefined) {
      console.log(
        `  bare insert, one transaction`.padEnd(24) +
          [r.bare.toFixed(2)].map((v) => v.padStart(14)).join("") +
          `   apply ${(r.seconds / r.bare).toFixed(2)}x the bare insert`,
      );
    }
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
      [ms(percentile(run.idle, 50)), ms(percentile(run.idle, 95)), ms(run.idle[run.idle.length - 1])]
        .map((v) => v.padStart(14))
        .join(""),
  );
}

// Of an even count, the mean of the middle two.
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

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
  const runs = option("runs", 1);
  const starts = option("starts", 3);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zadodad-archive-files-"));
  folder = dir;
  const missed = [];
  try {
    console.log(`archive files: one run of each operation at ${small} and at ${posts} posts`);
    console.log(
      "  baseline: a bare better-sqlite3 insert of the same rows in one transaction beside each apply; better-sqlite3's online backup of the same archive; an idle worker's search",
    );
    console.log(`  load average (1, 5, 15 min) at the start: ${loadAverage()}`);
    const smallRun = await runSize(small, dir, starts);
    print(smallRun);
    printStarts(smallRun, { target: false });
    console.log(`load average: ${loadAverage()}`);
    const large = [];
    for (let run = 0; run < runs; run += 1) {
      large.push(await runSize(posts, dir, starts));
      print(large[large.length - 1]);
      for (const [what, met] of printStarts(large[large.length - 1], { target: true })) if (!met) missed.push(what);
      console.log(`load average: ${loadAverage()}`);
    }
    console.log(
      `\ntargets at ${posts} posts (median of ${runs} run${runs === 1 ? "" : "s"}; load average ${loadAverage()}):` +
        ` apply within ${BARE_RATIO}x the bare insert; search p95 within ${SEARCH_P95_MS} ms;` +
        ` peak anonymous memory within ${MEMORY_RATIO}x of ${small} posts, and the previews within` +
        ` ${MEMORY_RATIO}x of the baseline at ${PREVIEW_BASELINE_MB.posts} posts`,
    );
    const check = (what, ok) => {
      if (!ok) missed.push(what);
      return ok ? "ok" : "MISSED";
    };
    for (const [i, [name]] of smallRun.rows.entries()) {
      const of = (pick) => median(large.map((run) => pick(run.rows[i][1])));
      const anon = of((r) => r.anon);
      const p95 = of((r) => r.p95);
      const ratio = anon / smallRun.rows[i][1].anon;
      const parts = [
        `memory ${ratio.toFixed(2)}x ${check(`${name} memory`, ratio <= MEMORY_RATIO)}`,
        `search p95 ${ms(p95)} ms (max ${ms(of((r) => r.max))}) ${check(`${name} search`, p95 <= SEARCH_P95_MS)}`,
      ];
      if (large[0].rows[i][1].bare !== undefined) {
        const bare = of((r) => r.seconds / r.bare);
        parts.push(
          `${of((r) => r.seconds).toFixed(1)} s against a bare ${of((r) => r.bare).toFixed(1)} s: ${bare.toFixed(2)}x ${check(`${name} against the bare insert`, bare <= BARE_RATIO)}`,
        );
      }
      const baseline = PREVIEW_BASELINE_MB[name];
      if (baseline !== undefined && posts === PREVIEW_BASELINE_MB.posts) {
        const now = anon / 1024 / 1024;
        parts.push(
          `${now.toFixed(1)} MB against ${baseline} MB before: ${(now / baseline).toFixed(2)}x ${check(`${name} memory against its baseline`, now <= baseline * MEMORY_RATIO)}`,
        );
      }
      console.log(`${name.padEnd(24)} ${parts.join("; ")}`);
    }
  } finally {
    cleanUp();
  }
  if (missed.length) console.log(`\nmissed: ${missed.join(", ")}`);
  process.exitCode = missed.length ? 1 : 0;
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
