"use strict";
// Search times over a seeded archive, measured inside the worker (the
// operation's handler, without the protocol around it).
//
//   node bench/search.js [--posts 100000] [--runs 40]
//
// Each search is timed right after a write (to a temporary table), so that it
// counts its matches as a new query does rather than reading the count the
// worker kept for it. Prints p50 and p95 per query, and beside the caption
// searches a naive scan (LIKE '%word%' over every post) of the same words in
// the same run, then the targets: first page at most 10 ms p50; a common word
// at most 15 ms p50 and at least 5 times faster than the scan; every listed
// query at most 50 ms p95.
// Rows marked "(extra)" are printed for information and not held to a target:
// a two-character CJK word and a 100-rule filter that every post passes.
// The seeded archive (bench/seed.js) is made once and kept in the system's
// temporary folder; the first run takes a few minutes to seed it.
//
// Then the first page through the worker's protocol: the worker built as it
// ships and started as the core starts it, asked with the core's request
// lines; from writing the request line to reading the whole answer line.
// Beside it, in the same run and alternating with it, a bare better-sqlite3
// query on the same file that returns the same page (the same posts in the
// same order, with the columns, metrics, first media and thread length the
// page shows) through the same index. Target: the protocol at most 2 times
// the bare query at p50 and at p95, for no filter, a rare caption word, and a
// caption word with a date range and a media type. Repeating a query reads
// its count as the worker keeps it; the rows marked "(extra) after a write"
// ask the same query right after a write, so the worker counts again.
// The load average is printed before and after.
// The process's exit status is 1 when a target is missed; the missed targets
// are named on the last lines.

const { performance } = require("node:perf_hooks");
const Database = require("better-sqlite3");
const { openArchive } = require("../src/db/open");
const { createArchive } = require("../src/archive");
const { seededArchiveFile, SEED_WORDS } = require("./seed");
const { option } = require("./option");
const { loadAverage } = require("./report");
const { startOfDay } = require("../test/helpers/posts");
const { startProtocolWorker } = require("./protocol-client");

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

// `before` runs ahead of each timed call, untimed.
function measure(runs, fn, before = () => {}) {
  for (let i = 0; i < 3; i += 1) fn();
  const times = [];
  let result;
  for (let i = 0; i < runs; i += 1) {
    before();
    const started = performance.now();
    result = fn();
    times.push(performance.now() - started);
  }
  times.sort((a, b) => a - b);
  return { p50: percentile(times, 50), p95: percentile(times, 95), result };
}

let ruleCount = 0;
const rule = (field, operator, value) => ({ kind: "rule", id: `r${(ruleCount += 1)}`, field, operator, value });
const group = (combinator, children) => ({ kind: "group", id: `g${(ruleCount += 1)}`, combinator, children });

function main() {
  const posts = option("posts", 100_000);
  const runs = option("runs", 40);
  const started = performance.now();
  const { file, seeded } = seededArchiveFile({ posts });
  const seedNote = seeded ? `seeded in ${((performance.now() - started) / 1000).toFixed(1)} s` : "seed reused";
  const db = openArchive(file);
  const archive = createArchive(db, {
    clock: { now: () => Date.now() },
    emit: () => {},
    adapterFor: () => null,
    log: (text) => console.error(text),
  });
  // A write before each timed search, so that each one counts its matches as
  // a new query does (a repeated query reads the count the worker kept). It
  // goes to a temporary table: the seeded file stays as it is.
  db.exec("CREATE TEMP TABLE bench_writes (n INTEGER)");
  const write = db.prepare("INSERT INTO bench_writes (n) VALUES (1)");
  const aWrite = () => write.run();
  const accounts = db.prepare("SELECT id FROM accounts ORDER BY rowid").pluck().all();
  const topFolder = db.prepare("SELECT id FROM folders WHERE parent_id IS NULL ORDER BY rowid LIMIT 1").pluck().get();
  const listed = db.prepare("SELECT count(*) FROM posts WHERE kind <> 'continuation'").pluck().get();
  const timezone = "Asia/Seoul";
  const search =
    (filter, extra = {}) =>
    () =>
      archive.operations["archive.search"]({ filter, sort: "newest", timezone, page: 1, pageSize: 100, ...extra });

  const caption = (word) => rule("text", "like", word);
  // 100 rules as the builder makes them: two accounts, one year, any of 40
  // words, some metric floors, folders left out, media and memo conditions.
  const folderNames = db.prepare("SELECT name FROM folders ORDER BY rowid").pluck().all();
  const words = ["morning", "river", "garden", "train", "music", "coffee", "서울", "여행지", "東京", "ラーメン"];
  const hundred = group("and", [
    rule("accountId", "in", accounts.slice(0, 2)),
    rule("publishedAt", "gte", "2024-01-01T00:00:00.000Z"),
    rule("publishedAt", "lt", "2025-01-01T00:00:00.000Z"),
    group(
      "or",
      Array.from({ length: 40 }, (_, i) =>
        rule("text", "contains", `${words[i % words.length]}${i < 10 ? "" : ` ${i}`}`),
      ),
    ),
    group("or", [
      ...["likes", "views", "replies", "reposts", "quotes", "shares", "comments", "saves", "reach", "impressions"].map(
        (m, i) => rule(`metric.${m}`, "gte", 50 * (i + 1)),
      ),
    ]),
    ...folderNames.slice(0, 28).map((name) => rule("folderName", "ne", name)),
    group("or", [
      rule("mediaType", "in", ["image", "video", "carousel"]),
      rule("memo", "isNotEmpty", null),
      ...Array.from({ length: 8 }, (_, i) => rule("memo", "contains", `note ${i}`)),
    ]),
    ...Array.from({ length: 7 }, (_, i) => rule("text", "ne", `spam ${i}`)),
    rule("platform", "eq", "threads"),
    rule("folderPath", "isNotNull", null),
  ]);
  // And a worst case: 10 OR groups that every post passes, so each post is tested.
  const everyPost = group(
    "and",
    Array.from({ length: 10 }, (_, g) =>
      group("or", [
        rule("text", "contains", `word${g}`),
        rule("memo", "contains", `memo${g}`),
        rule("platform", "eq", "threads"),
        rule("accountId", "in", accounts),
        rule("mediaType", "ne", "video"),
        rule("folderPath", "contains", "Topic"),
        rule("publishedAt", "gte", "2023-06-01T00:00:00.000Z"),
        rule("metric.likes", "gt", g * 10),
        rule("metric.views", "isNotNull", null),
        rule("folderId", "isNull", null),
      ]),
    ),
  );

  // The same caption query as a plain scan: LIKE over every post's text.
  const naive = (word) => () =>
    db.transaction(() => {
      const pattern = `%${word.replace(/[\\%_]/g, (c) => `\\${c}`)}%`;
      const where = "p.kind <> 'continuation' AND p.text LIKE ? ESCAPE '\\'";
      const total = db.prepare(`SELECT count(*) FROM posts p WHERE ${where}`).pluck().get(pattern);
      const items = db
        .prepare(`SELECT p.* FROM posts p WHERE ${where} ORDER BY p.published_at DESC, p.id LIMIT 100`)
        .all(pattern);
      return { total, items };
    })();

  const queries = [
    ["first page, newest", search(null)],
    ["first page, oldest", search(null, { sort: "oldest" })],
    ["page 1,000", search(null, { page: 1000 })],
    [`caption, common word "${SEED_WORDS.common}"`, search(caption(SEED_WORDS.common)), naive(SEED_WORDS.common)],
    [`caption, rare word "${SEED_WORDS.rare}"`, search(caption(SEED_WORDS.rare)), naive(SEED_WORDS.rare)],
    [`caption, CJK word "${SEED_WORDS.japanese}"`, search(caption(SEED_WORDS.japanese)), naive(SEED_WORDS.japanese)],
    [`(extra) 2-letter CJK "${SEED_WORDS.korean}"`, search(caption(SEED_WORDS.korean)), naive(SEED_WORDS.korean)],
    ["accounts in (2 of 4)", search(rule("accountId", "in", accounts.slice(0, 2)))],
    [
      "a month (May 2024, Asia/Seoul)",
      search(
        group("and", [
          rule("publishedAt", "gte", startOfDay("2024-05-01", timezone)),
          rule("publishedAt", "lt", startOfDay("2024-06-01", timezone)),
        ]),
      ),
    ],
    ["folder subtree (a top folder)", search(rule("folderSubtreeId", "eq", topFolder))],
    ["metric.likes between 100 and 500", search(rule("metric.likes", "between", [100, 500]))],
    ["100-rule filter", search(hundred)],
    ["(extra) 100 rules every post passes", search(everyPost)],
  ];

  console.log(`search benchmark: ${listed} listed posts (${seedNote}), ${runs} runs each, Node ${process.version}`);
  console.log("  baseline: a naive scan (LIKE over every post's text) of the same caption words, in the same run");
  console.log(`  load average (1, 5, 15 min) at the start: ${loadAverage()}`);
  console.log(
    `${"query".padEnd(40)} ${"total".padStart(7)} ${"p50 ms".padStart(8)} ${"p95 ms".padStart(8)}   naive scan p50 / p95`,
  );
  const results = new Map();
  for (const [label, fn, scan] of queries) {
    const m = measure(runs, fn, aWrite);
    let line = `${label.padEnd(40)} ${String(m.result.total).padStart(7)} ${m.p50.toFixed(2).padStart(8)} ${m.p95.toFixed(2).padStart(8)}`;
    let s = null;
    if (scan) {
      s = measure(runs, scan);
      if (s.result.total !== m.result.total) throw new Error(`${label}: the scan found ${s.result.total}`);
      line += `   ${s.p50.toFixed(2)} / ${s.p95.toFixed(2)} (${(s.p50 / m.p50).toFixed(1)}x)`;
    }
    console.log(line);
    results.set(label, { m, s });
  }

  const first = [results.get("first page, newest").m, results.get("first page, oldest").m];
  const common = results.get(`caption, common word "${SEED_WORDS.common}"`);
  const checks = [
    ["first page p50 <= 10 ms", first.every((m) => m.p50 <= 10)],
    ["common word p50 <= 15 ms", common.m.p50 <= 15],
    ["common word >= 5x faster than the scan", common.s.p50 / common.m.p50 >= 5],
    [
      "every listed query p95 <= 50 ms",
      [...results].every(([label, { m }]) => label.startsWith("(extra)") || m.p95 <= 50),
    ],
  ];
  for (const [label, ok] of checks) console.log(`${ok ? "met    " : "MISSED "} ${label}`);
  console.log(`  load average (1, 5, 15 min) at the end: ${loadAverage()}`);
  archive.close();
  db.close();
  return { file, runs, checks };
}

// The bare page: the page's posts picked through the listing or text index in
// the worker's order, then each with the columns, metrics, first media and
// thread length of its summary.
function barePage(where) {
  return `
    WITH page AS (
      SELECT l.seq, l.post_id, l.published_at FROM post_list l WHERE l.listed = 1 AND ${where}
      ORDER BY l.published_at DESC, l.post_id ASC LIMIT 100)
    SELECT l.seq, p.id, p.account_id, p.platform, p.kind, p.provider_post_id, p.text, p.published_at,
      p.observed_at, p.media_type, p.media_url, p.thumbnail_url, p.permalink, p.folder_id, p.repost_state,
      p.repost_text, p.repost_author_username, a.username,
      (SELECT json_group_array(json_array(m.metric_key, m.value)) FROM post_metrics m WHERE m.seq = l.seq) AS metrics,
      (SELECT json_array(f.media_type, f.media_url, f.thumbnail_url) FROM post_media f
        WHERE f.post_id = p.id AND f.position = 0) AS first_media,
      (SELECT count(*) FROM posts c WHERE c.kind = 'continuation' AND c.platform = p.platform
        AND c.root_provider_post_id = p.provider_post_id) AS continuations
    FROM page l CROSS JOIN posts p ON p.id = l.post_id CROSS JOIN accounts a ON a.id = p.account_id
    ORDER BY l.published_at DESC, l.post_id ASC`;
}

async function protocolFloor(file, runs) {
  const timezone = "Asia/Seoul";
  const request = (filter) => ({ filter, sort: "newest", timezone, page: 1, pageSize: 100 });
  const from = startOfDay("2024-01-01", timezone);
  const until = startOfDay("2025-01-01", timezone);
  const phrase = (word) => `SELECT rowid FROM post_text_index WHERE post_text_index MATCH '"${word}"'`;
  const queries = [
    { label: "no filter", filter: null, where: "1" },
    {
      label: `rare caption word "${SEED_WORDS.rare}"`,
      filter: rule("text", "like", SEED_WORDS.rare),
      where: `l.seq IN (${phrase(SEED_WORDS.rare)})`,
    },
    {
      label: `"${SEED_WORDS.common}", 2024, images`,
      filter: group("and", [
        rule("text", "like", SEED_WORDS.common),
        group("and", [rule("publishedAt", "gte", from), rule("publishedAt", "lt", until)]),
        rule("mediaType", "in", ["image"]),
      ]),
      where:
        `l.seq IN (${phrase(SEED_WORDS.common)}) AND l.published_at >= '${from}' ` +
        `AND l.published_at < '${until}' AND l.media_kind IN ('image')`,
    },
  ];

  const bare = new Database(file, { readonly: true, fileMustExist: true });
  // The worker's own cache settings (db/open.js).
  bare.pragma("cache_size = -32768");
  bare.pragma("mmap_size = 67108864");
  const worker = startProtocolWorker(file);
  // The worker and its private build go however the run ends.
  try {
    const preferences = await worker.call("preferences.get", null);
    const aWrite = () =>
      worker.call("preferences.save", {
        selectedViewId: preferences.selectedViewId ?? null,
        folderSelection: preferences.folderSelection,
      });

    console.log(`\nfirst page through the protocol against a bare better-sqlite3 query, ${runs} runs each`);
    console.log(`load average before: ${loadAverage()}`);
    console.log(
      `${"query".padEnd(40)} ${"items".padStart(5)} ${"bytes".padStart(7)}  protocol p50 / p95   bare p50 / p95   ratio p50 / p95`,
    );
    const checks = [];
    const row = (label, items, bytes, ours, floor) => {
      const ratio = [ours.p50 / floor.p50, ours.p95 / floor.p95];
      console.log(
        `${label.padEnd(40)} ${String(items).padStart(5)} ${String(bytes).padStart(7)}  ` +
          `${ours.p50.toFixed(2).padStart(8)} / ${ours.p95.toFixed(2).padEnd(8)} ` +
          `${floor.p50.toFixed(2).padStart(8)} / ${floor.p95.toFixed(2).padEnd(8)} ` +
          `${ratio[0].toFixed(2).padStart(6)} / ${ratio[1].toFixed(2)}`,
      );
      return ratio;
    };
    const stats = (times) => {
      const sorted = times.slice().sort((a, b) => a - b);
      return { p50: percentile(sorted, 50), p95: percentile(sorted, 95) };
    };
    for (const query of queries) {
      const statement = bare.prepare(barePage(query.where));
      const payload = request(query.filter);
      // The same page: the same posts in the same order.
      const answer = await worker.request("archive.search", payload);
      const reply = JSON.parse(answer.line.toString("utf8"));
      if (!reply.ok) throw new Error(`${query.label}: ${reply.error.key}`);
      const ids = statement.all().map((r) => r.id);
      if (JSON.stringify(ids) !== JSON.stringify(reply.result.items.map((item) => item.id)))
        throw new Error(`${query.label}: the bare query found another page`);
      const times = { ours: [], floor: [], fresh: [] };
      for (let i = 0; i < 3; i += 1) {
        await worker.request("archive.search", payload);
        statement.all();
      }
      for (let i = 0; i < runs; i += 1) {
        times.ours.push((await worker.request("archive.search", payload)).ms);
        const started = performance.now();
        statement.all();
        times.floor.push(performance.now() - started);
        await aWrite();
        times.fresh.push((await worker.request("archive.search", payload)).ms);
      }
      const floor = stats(times.floor);
      const [p50, p95] = row(query.label, reply.result.items.length, answer.line.length, stats(times.ours), floor);
      row(`(extra) after a write`, reply.result.items.length, answer.line.length, stats(times.fresh), floor);
      checks.push([`${query.label}: protocol p50 <= 2x bare (${p50.toFixed(2)}x)`, p50 <= 2]);
      checks.push([`${query.label}: protocol p95 <= 2x bare (${p95.toFixed(2)}x)`, p95 <= 2]);
    }
    console.log(`load average after: ${loadAverage()}`);
    for (const [label, ok] of checks) console.log(`${ok ? "met    " : "MISSED "} ${label}`);
    return checks;
  } finally {
    await worker.close();
    bare.close();
  }
}

async function run() {
  const inside = main();
  const outside = await protocolFloor(inside.file, inside.runs);
  const missed = [...inside.checks, ...outside].filter(([, ok]) => !ok).map(([label]) => label);
  if (missed.length > 0) {
    console.log(`search benchmark missed: ${missed.join("; ")}`);
    process.exitCode = 1;
  }
}

run().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
