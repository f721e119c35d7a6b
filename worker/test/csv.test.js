"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const fc = require("fast-check");
const { tempDir, manualClock } = require("./helpers/archive");
const {
  buildFixture,
  dump,
  assertSound,
  temporariesIn,
  archiveWith,
  assertContract,
  rejects,
  runChild,
} = require("./helpers/transfer");
const {
  guard,
  unguard,
  folderPathCell,
  folderPathNames,
  records,
  fileRecords,
  RecordReader,
} = require("../src/archive/transfer/csv/format");

const ALL = { filter: null, timezone: "Asia/Tokyo", sort: "newest", grouping: "all" };

function withFixture(t, options, fixture = {}) {
  const env = archiveWith(t, options);
  buildFixture({ db: env.db, archive: env.archive, call: (op, p) => env.call(op, p) }, fixture);
  return env;
}

// What a CSV file carries of each listed post, by its key.
function csvView(db) {
  return dump(db)
    .posts.filter((p) => p.kind !== "continuation")
    .map((p) => ({
      key: p.key,
      account: p.account,
      kind: p.kind,
      text: p.text,
      memo: p.memo,
      folder: p.folder,
      publishedAt: p.publishedAt,
      permalink: p.permalink,
      mediaType: p.mediaType,
      observedAt: p.observedAt,
      metrics: p.metrics.filter(
        (m) => m.value !== null && ["views", "likes", "replies", "reposts", "quotes", "shares"].includes(m.metric_key),
      ),
    }));
}

test("a CSV file round-trips into an empty archive, and importing it again changes nothing", async (t) => {
  const from = withFixture(t);
  const target = path.join(from.dir, "zadodad.csv");
  const exported = await from.call("csv.export", { path: target, ...ALL }, { id: "csv-export-1" });
  assert.equal(exported.posts, 13);
  assert.deepEqual(exported.files, [{ path: target }]);
  const bytes = fs.readFileSync(target);
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], "UTF-8 with a byte-order mark");
  const text = bytes.toString("utf8");
  assert.ok(text.includes("\r\n"));
  assert.ok(text.includes("'=SUM(A1:A2)"), "a formula-like cell is guarded");
  assert.ok(text.includes("+09:00"), "dates in the request's zone with its offset");
  assert.deepEqual(temporariesIn(from.dir), []);

  const into = archiveWith(t);
  const preview = await into.call("csv.preview_import", { sourcePath: target }, { id: "csv-preview-1" });
  assert.deepEqual(
    { valid: preview.validRows, skipped: preview.skippedRows, inserted: preview.inserted, updated: preview.updated },
    { valid: 13, skipped: 0, inserted: 13, updated: 0 },
  );
  assert.deepEqual(preview.issues, []);
  assert.deepEqual(preview.files, [{ fileName: "zadodad.csv" }]);
  assert.match(preview.importId, /^[0-9a-f-]{36}$/);
  assert.equal(into.db.prepare("SELECT count(*) FROM posts").pluck().get(), 0, "a preview writes no post");
  const result = await into.call("csv.apply_import", { importId: preview.importId }, { id: "csv-apply-1" });
  assert.deepEqual(result, { inserted: 13, updated: 0, unchanged: 0, skipped: 0 });
  assert.deepEqual(csvView(into.db), csvView(from.db));
  assert.deepEqual(into.call("archive.list_accounts"), [], "new posts go into offline imported groups");
  assertSound(assert, into.db);

  const before = dump(into.db);
  const again = await into.call("csv.preview_import", { sourcePath: target });
  // Every row is of a held post and changes nothing: none counts as an update.
  assert.deepEqual([again.inserted, again.updated, again.unchanged, again.validRows], [0, 0, 13, 13]);
  assert.deepEqual(await into.call("csv.apply_import", { importId: again.importId }), {
    inserted: 0,
    updated: 0,
    unchanged: 13,
    skipped: 0,
  });
  assert.deepEqual(dump(into.db), before);
  assertContract(assert, [...from.events, ...into.events]);
  assert.deepEqual(
    [...new Set(into.events.filter((e) => e.id === "csv-apply-1").map((e) => e.phase))],
    ["reading", "applying", "completed"],
  );
});

test("existing posts take only memo and folder path from a CSV file", async (t) => {
  const env = withFixture(t);
  const file = path.join(env.dir, "edit.csv");
  fs.writeFileSync(
    file,
    [
      "platform,post_id,text,memo,folder_path,account_id",
      'threads,p1000,"ignored text","new, memo","旅行 travel / Fresh"',
      "threads,p1001,also ignored,,",
    ].join("\n"),
  );
  // Without a byte-order mark and with LF line ends, as other programs write it.
  const before = env.db.prepare("SELECT text, account_id FROM posts WHERE provider_post_id = 'p1000'").get();
  const preview = await env.call("csv.preview_import", { sourcePath: file });
  assert.deepEqual(preview.issues, [
    { row: 2, errorKey: "csv.issue.columns" },
    { row: 3, errorKey: "csv.issue.columns" },
  ]);
  fs.writeFileSync(
    file,
    [
      "platform,post_id,text,memo,folder_path,account_id",
      'threads,p1000,"ignored text","new, memo","旅行 travel / Fresh",',
      "threads,p1001,also ignored,,,",
    ].join("\n"),
  );
  const ok = await env.call("csv.preview_import", { sourcePath: file });
  assert.deepEqual([ok.validRows, ok.updated, ok.inserted], [2, 2, 0]);
  await env.call("csv.apply_import", { importId: ok.importId });
  const after = env.db.prepare("SELECT * FROM posts WHERE provider_post_id = 'p1000'").get();
  assert.equal(after.text, before.text);
  assert.equal(after.account_id, before.account_id);
  assert.equal(after.memo, "new, memo");
  const folder = env.db
    .prepare("SELECT f.name, p.name AS parent FROM folders f JOIN folders p ON p.id = f.parent_id WHERE f.id = ?")
    .get(after.folder_id);
  assert.deepEqual(
    { ...folder },
    { name: "Fresh", parent: "旅行 Travel" },
    "an existing folder matched by folded name",
  );
  const cleared = env.db.prepare("SELECT memo, folder_id FROM posts WHERE provider_post_id = 'p1001'").get();
  assert.deepEqual({ ...cleared }, { memo: null, folder_id: null });
});

test("a preview and an apply count as updated only the held posts a row changes, the others as unchanged", async (t) => {
  const env = withFixture(t);
  const travel = env.db.prepare("SELECT id FROM folders WHERE name = '旅行 Travel'").pluck().get();
  env.db.exec("UPDATE posts SET memo = NULL, folder_id = NULL, updated_at = '2000-01-01T00:00:00.000Z'");
  env.db
    .prepare(
      "UPDATE posts SET memo = 'kept', folder_id = ? WHERE provider_post_id IN ('p1000', 'p1001', 'p1002', 'p1003')",
    )
    .run(travel);
  const platformOf = env.db.prepare("SELECT platform FROM posts WHERE provider_post_id = ?").pluck();
  const cases = [
    ["p1000", "kept", "旅行 Travel", "unchanged"],
    ["p1001", "kept", "旅行 TRAVEL", "unchanged"], // the same folder, matched by folded name
    ["p1002", "other", "旅行 Travel", "updated"],
    ["p1003", "kept", "", "updated"], // out of its folder
    ["p1004", "", "", "unchanged"],
    ["p1005", "", "旅行 Travel / New", "updated"], // into a folder yet to be made
    ["p1006", "", "旅行 Travel", "updated"],
  ];
  const file = path.join(env.dir, "edit.csv");
  const lines = ["platform,post_id,memo,folder_path"];
  for (const [postId, memo, folder] of cases) lines.push(`${platformOf.get(postId)},${postId},${memo},${folder}`);
  fs.writeFileSync(file, lines.join("\n"));
  const count = (kind) => cases.filter((c) => c[3] === kind).length;
  const preview = await env.call("csv.preview_import", { sourcePath: file });
  assert.deepEqual(
    [preview.validRows, preview.inserted, preview.updated, preview.unchanged],
    [cases.length, 0, count("updated"), count("unchanged")],
  );
  const untouched = env.db.prepare("SELECT provider_post_id, updated_at FROM posts ORDER BY provider_post_id").all();
  assert.deepEqual(await env.call("csv.apply_import", { importId: preview.importId }), {
    inserted: 0,
    updated: count("updated"),
    unchanged: count("unchanged"),
    skipped: 0,
  });
  const after = new Map(
    env.db
      .prepare("SELECT provider_post_id, updated_at FROM posts")
      .all()
      .map((p) => [p.provider_post_id, p.updated_at]),
  );
  for (const [postId, , , kind] of cases) {
    const before = untouched.find((p) => p.provider_post_id === postId).updated_at;
    assert.equal(after.get(postId) === before, kind === "unchanged", postId);
  }

  // A file without memo and folder columns changes no held post.
  fs.writeFileSync(
    file,
    `platform,post_id\n${cases.map(([postId]) => `${platformOf.get(postId)},${postId}`).join("\n")}`,
  );
  const bare = await env.call("csv.preview_import", { sourcePath: file });
  assert.deepEqual([bare.updated, bare.unchanged], [0, cases.length]);
});

test("formula guards: one apostrophe added on export, exactly that one taken off on import", () => {
  const table = [
    ["=1+1", "'=1+1"],
    ["+82 10", "'+82 10"],
    ["-5 degrees", "'-5 degrees"],
    ["@here", "'@here"],
    ["\tindent", "'\tindent"],
    ["\rreturn", "'\rreturn"],
    ["'quoted", "''quoted"],
    ["plain", "plain"],
    ["", ""],
    ["a=b", "a=b"],
  ];
  for (const [value, written] of table) {
    assert.equal(guard(value), written, JSON.stringify(value));
    assert.equal(unguard(written), value, JSON.stringify(written));
  }
  // A cell written by hand with one apostrophe before an ordinary character keeps it.
  assert.equal(unguard("'plain"), "'plain");
  assert.equal(unguard("'"), "'");
});

test("folder paths: a name's own separator and the escapes' backslashes are escaped; every other path reads as written", () => {
  // [names, the cell written for them]
  const written = [
    [["Travel", "Seoul"], "Travel / Seoul"],
    [["x / y"], "x \\/ y"],
    [["a /", "b"], "a \\/ / b"],
    [["/b", "c"], "\\/b / c"],
    [["2024/25", "a//b"], "2024/25 / a//b"],
    [["C:\\temp", "end\\"], "C:\\temp / end\\"],
    [["a\\/b"], "a\\\\/b"],
    [["a\\\\b", "\\ /"], "a\\\\\\b / \\ \\/"],
  ];
  for (const [names, cell] of written) {
    assert.equal(folderPathCell(names), cell, JSON.stringify(names));
    assert.deepEqual(folderPathNames(cell), names, cell);
  }
  // Cells written by hand or by an earlier version, with no escapes meant.
  const read = [
    ["A / B / C", ["A", "B", "C"]],
    ["A/B", ["A/B"]],
    ["A  /  B", ["A ", " B"]],
    ["C:\\temp\\x", ["C:\\temp\\x"]],
    ["/", ["/"]],
  ];
  for (const [cell, names] of read) assert.deepEqual(folderPathNames(cell), names, cell);
});

test("folder paths an earlier version wrote split where they did; only a backslash before a backslash or a slash reads otherwise", () => {
  // Earlier versions joined the names with " / " and split the cell at each " / ".
  const earlier = (cell) => cell.split(" / ");
  const cell = fc.string({ unit: fc.constantFrom("a", " ", "/", "\\"), maxLength: 24 });
  fc.assert(
    fc.property(cell, (text) => {
      const names = earlier(text);
      if (!/\\[\\/]/.test(text)) assert.deepEqual(folderPathNames(text), names);
      else
        assert.deepEqual(
          folderPathNames(text),
          names.map((name) => name.replace(/\\([\\/])/g, "$1")),
        );
    }),
    { numRuns: 20_000 },
  );
  assert.deepEqual(folderPathNames("\\\\srv / share"), ["\\srv", "share"]);
  assert.deepEqual(folderPathNames("a\\/b"), ["a/b"]);
});

test("RFC 4180 reading: quotes, commas and line breaks inside cells; rows numbered as a spreadsheet does", () => {
  const text = 'a,b\r\n"x, ""y""\r\nz",2\n\n"",\r\nlast,"no end';
  assert.deepEqual(
    [...records(`\ufeff${text}`)],
    [
      [["a", "b"], 1],
      [['x, "y"\r\nz', "2"], 2],
      [[""], 3],
      [["", ""], 4],
      [["last", "no end"], 5],
    ],
  );
});

// Holds every record reader made while a test runs to its linear work: after
// each piece, the characters it examined stay within twice those it was fed.
// Checked at each piece, so a reader going back over an unfinished record
// fails at once instead of running on for many minutes over small reads.
function holdReadersLinear(t) {
  const { push } = RecordReader.prototype;
  const fed = new WeakMap();
  RecordReader.prototype.push = function (text, final) {
    const done = push.call(this, text, final);
    fed.set(this, (fed.get(this) ?? 0) + text.length);
    assert.ok(this.examined <= 2 * fed.get(this), `${this.examined} characters examined for ${fed.get(this)} read`);
    return done;
  };
  t.after(() => {
    RecordReader.prototype.push = push;
  });
}

test("a file read in chunks gives the records its whole text gives, wherever the chunks end", (t) => {
  const dir = tempDir(t);
  holdReadersLinear(t);
  // Rows of varied lengths so that quotes, doubled quotes, CR LF pairs and
  // multi-byte characters fall on the read boundaries in many ways.
  const cells = ['"a ""quoted"", cell"', "東京😀", '"line\r\nbreak"', "", "plain", '""'];
  const lines = [];
  for (let i = 0, length = 0; length < 3.2 * 1024 * 1024; i += 1) {
    lines.push([i, ...cells.slice(0, 1 + (i % cells.length)), "x".repeat(i % 97)].join(","));
    length += lines.at(-1).length + 2;
  }
  // One field far longer than a read, so that it is read across many.
  lines.splice(200, 0, `200,"${'long ""field"",\r\n東京😀'.repeat(30_000)}",end`);
  for (const [name, text] of [
    ["crlf", `\ufeff${lines.join("\r\n")}\r\n`],
    ["lf", lines.join("\n")],
  ]) {
    const file = path.join(dir, `${name}.csv`);
    fs.writeFileSync(file, text);
    const whole = [...records(text)];
    for (const readBytes of [5, undefined]) {
      const chunked = [...fileRecords(file, readBytes)];
      assert.equal(chunked.length, whole.length, `${name}, reads of ${readBytes ?? "the usual"} bytes`);
      assert.deepEqual(chunked, whole, `${name}, reads of ${readBytes ?? "the usual"} bytes`);
    }
  }
});

// A preview whose reads the test counts (each read of a file is the step "read").
function countingArchive(t) {
  const reads = { count: 0 };
  const env = archiveWith(t, {
    paceMs: 0,
    hooks: {
      step: (name) => {
        if (name === "read") reads.count += 1;
      },
    },
  });
  return { env, reads };
}

const MiB = 1024 * 1024;

test("a record past the cell or field limit is refused within its first reads, however long the file", async (t) => {
  const { env, reads } = countingArchive(t);
  const file = path.join(env.dir, "hostile.csv");
  const header = "platform,post_id,text\n";
  // 32 MiB each: reading one to its end re-parsing the open record at every read took minutes.
  const cases = [
    ["commas", header + ",".repeat(32 * MiB)],
    ["one unquoted field", `${header}threads,1,${"x".repeat(32 * MiB)}`],
    ["one quoted field", `${header}threads,1,"${"x".repeat(32 * MiB)}"`],
    ["one quoted field of doubled quotes", `${header}threads,1,"${'""'.repeat(16 * MiB)}"`],
    ["line breaks inside quotes", `${header}threads,1,"${"\r\n".repeat(16 * MiB)}"`],
  ];
  for (const [name, text] of cases) {
    fs.writeFileSync(file, text);
    reads.count = 0;
    await rejects(assert, env.call("csv.preview_import", { sourcePath: file }), "archive.error.importFailed");
    // A 32 KiB read at a time: refused past the first 1 MiB (and its record's 1,024 cells).
    assert.ok(reads.count <= (2 * MiB) / (32 * 1024), `${name}: ${reads.count} reads`);
  }
  // Just within the limits, a long record is read to its end: 1,024 cells of almost 1 MiB in all.
  fs.writeFileSync(file, `${header}${Array.from({ length: 1024 }, () => '"'.concat("x".repeat(1000), '"')).join(",")}`);
  const preview = await env.call("csv.preview_import", { sourcePath: file });
  assert.deepEqual(
    [preview.validRows, preview.skippedRows, preview.issues],
    [0, 1, [{ row: 2, errorKey: "csv.issue.columns" }]],
  );
});

test("a preview reading a long record answers other requests, and a cancel stops its reads", async (t) => {
  const { env, reads } = countingArchive(t);
  const file = path.join(env.dir, "long.csv");
  // One record of 1,000 cells of 8 KiB: 8 MiB, 256 reads.
  const cellText = `"${"y".repeat(8 * 1024 - 2)}"`;
  fs.writeFileSync(file, `platform,post_id,text\n${Array.from({ length: 1000 }, () => cellText).join(",")}\n`);
  const controller = new AbortController();
  let settled = false;
  const preview = env.archive.operations["csv.preview_import"](
    { sourcePath: file },
    { signal: controller.signal, id: "long" },
  );
  preview.then(
    () => (settled = true),
    () => (settled = true),
  );
  while (reads.count < 3 && !settled) await new Promise((resolve) => setImmediate(resolve));
  const search = env.call("archive.search", { filter: null, sort: "newest", timezone: "UTC", page: 1, pageSize: 5 });
  assert.equal(search.total, 0);
  assert.equal(settled, false, "the preview is still reading its record");
  controller.abort();
  const atCancel = reads.count;
  await rejects(assert, preview, "native.error.sidecarCancelled");
  assert.equal(reads.count, atCancel, "no read after the cancel");
  assert.ok(atCancel < 256);
  assert.equal(env.events.at(-1).phase, "failed");
});

test("per-account files and parts past the row limit are found again from any one of them", async (t) => {
  const from = withFixture(t, { csvPartRows: 4 }, { posts: 12 });
  const target = path.join(from.dir, "zadodad.csv");
  const exported = await from.call("csv.export", { path: target, ...ALL, grouping: "account" });
  const names = exported.files.map((f) => path.basename(f.path));
  assert.deepEqual(names, [
    "zadodad-snow.pics.csv",
    "zadodad-ゆき_writer.csv",
    "zadodad-ゆき_writer.part2.csv",
    "zadodad-ゆき_writer.part3.csv",
  ]);
  assert.equal(fs.existsSync(target), false, "the chosen name itself holds no account");
  const into = archiveWith(t);
  const preview = await into.call("csv.preview_import", { sourcePath: exported.files[2].path });
  assert.equal(preview.validRows, 13);
  assert.deepEqual(
    preview.files.map((f) => f.fileName),
    names,
  );
  await into.call("csv.apply_import", { importId: preview.importId });
  assert.deepEqual(csvView(into.db), csvView(from.db));

  // One part missing; a part of another export.
  const other = path.join(tempDir(t), "other");
  fs.mkdirSync(other);
  const second = await from.call("csv.export", { path: path.join(other, "zadodad.csv"), ...ALL, grouping: "account" });
  fs.copyFileSync(second.files[1].path, exported.files[1].path);
  await rejects(
    assert,
    into.call("csv.preview_import", { sourcePath: exported.files[0].path }),
    "archive.error.importPartsMixed",
  );
  fs.rmSync(exported.files[1].path);
  await rejects(
    assert,
    into.call("csv.preview_import", { sourcePath: exported.files[0].path }),
    "archive.error.importPartsMissing",
  );
});

test("the guards that refuse a preview", async (t) => {
  const env = archiveWith(t);
  const dir = env.dir;
  const write = (name, content) => {
    const file = path.join(dir, name);
    fs.writeFileSync(file, content);
    return file;
  };
  const big = write("big.csv", "platform,post_id\n");
  fs.truncateSync(big, 64 * 1024 * 1024 + 1);
  const cases = [
    ["a file over 64 MiB", big],
    ["over 1,000,000 rows", write("rows.csv", `platform,post_id\n${",\n".repeat(1_000_001)}`)],
    ["a field over 1 MiB", write("field.csv", `platform,post_id,text\nthreads,1,"${"x".repeat(1024 * 1024 + 1)}"\n`)],
    ["not UTF-8", write("latin1.csv", Buffer.from("platform,post_id,text\nthreads,1,caf\xe9\n", "latin1"))],
    ["no post id column", write("columns.csv", "platform,text\nthreads,hello\n")],
    ["no header at all", write("empty.csv", "")],
  ];
  // 65 files that name each other as one export.
  const names = Array.from({ length: 65 }, (_, i) => `many-${i + 1}.csv`);
  names.forEach((name, i) =>
    write(name, `platform,post_id\r\nthreads,${i}\r\n#zadodad-csv,1,e-1,${i + 1},65,${names.join(",")}\r\n`),
  );
  cases.push(["over 64 files", path.join(dir, names[0])]);
  for (const [name, file] of cases) {
    await rejects(assert, env.call("csv.preview_import", { sourcePath: file }), "archive.error.importFailed").catch(
      (e) => {
        throw new Error(`${name}: ${e.message}`);
      },
    );
  }
  // Just under the limits is fine.
  const fine = write("fine.csv", `platform,post_id,text\nthreads,1,"${"x".repeat(1024 * 1024 - 10)}"\n`);
  assert.equal(
    (await env.call("csv.preview_import", { sourcePath: fine })).validRows,
    0,
    "unknown post without account",
  );
  await assert.rejects(
    async () => env.call("csv.preview_import", { sourcePath: "relative.csv" }),
    (e) => e.key === "native.error.sidecarProtocol",
  );
});

test("bad rows are skipped with spreadsheet row numbers; at most 500 issues, counts exact", async (t) => {
  const env = archiveWith(t);
  const lines = ["platform,account_id,post_id,published_at,views,kind,folder_path"];
  lines.push('threads,1,ok-1,2024-01-01T09:00:00+09:00,5,post,"A / B"');
  lines.push('threads,1,"with, comma",2024-01-01T00:00:00Z,,,'); // row 3: quoted cells are one cell
  lines.push("myspace,1,x,,,,"); // row 4
  lines.push("threads,1,d,2024-13-01T00:00:00Z,,,"); // row 5
  lines.push("threads,1,m,,-3,,"); // row 6
  lines.push("threads,1,k,,,story,"); // row 7
  lines.push("threads,1,f,,,,A / B / C / D"); // row 8
  lines.push("threads,1,ok-1,,,,"); // row 9: the same post again
  lines.push("threads,,nobody,,,,"); // row 10: an unknown post without an account
  for (let i = 0; i < 600; i += 1) lines.push("threads,1,,,,,"); // rows 11…610: no post id
  const file = path.join(env.dir, "rows.csv");
  fs.writeFileSync(file, lines.join("\r\n"));
  const preview = await env.call("csv.preview_import", { sourcePath: file });
  assert.equal(preview.validRows, 2);
  assert.equal(preview.skippedRows, 607);
  assert.equal(preview.issues.length, 500);
  assert.deepEqual(preview.issues.slice(0, 8), [
    { row: 4, errorKey: "csv.issue.platform" },
    { row: 5, errorKey: "csv.issue.date" },
    { row: 6, errorKey: "csv.issue.metric" },
    { row: 7, errorKey: "csv.issue.kind" },
    { row: 8, errorKey: "csv.issue.folder" },
    { row: 9, errorKey: "csv.issue.duplicate" },
    { row: 10, errorKey: "csv.issue.account" },
    { row: 11, errorKey: "csv.issue.postId" },
  ]);
  const result = await env.call("csv.apply_import", { importId: preview.importId });
  assert.deepEqual(result, { inserted: 2, updated: 0, unchanged: 0, skipped: 607 });
  const post = env.db.prepare("SELECT * FROM posts WHERE provider_post_id = 'ok-1'").get();
  assert.equal(post.published_at, "2024-01-01T00:00:00.000Z");
  assert.equal(post.origin, "csv");
  assert.equal(env.db.prepare("SELECT name FROM folders WHERE id = ?").pluck().get(post.folder_id), "B");
});

test("an apply whose every row is skipped fails with its key and changes nothing; an empty file applies as zeros", async (t) => {
  const header = "platform,account_id,post_id,published_at,folder_path";
  const cases = [
    ["every row invalid", [header, "myspace,1,a,,", "threads,1,,,", "threads,1,b,yesterday,New"], 0, 3],
    ["a valid row and a repeat of it", [header, "threads,1,c,,New", "threads,1,c,,"], 1, 1],
    ["only the header", [header], 0, 0],
  ];
  for (const [name, lines, valid, skipped] of cases) {
    await t.test(name, async (t2) => {
      const env = archiveWith(t2);
      const file = path.join(env.dir, "rows.csv");
      fs.writeFileSync(file, lines.join("\r\n"));
      const preview = await env.call("csv.preview_import", { sourcePath: file });
      assert.deepEqual([preview.validRows, preview.skippedRows, preview.issues.length], [valid, skipped, skipped]);
      const before = dump(env.db);
      const applying = env.call("csv.apply_import", { importId: preview.importId });
      if (valid === 0 && skipped > 0) {
        await rejects(assert, applying, "archive.error.importInvalidRows");
        assert.deepEqual(dump(env.db), before);
      } else {
        assert.deepEqual(await applying, { inserted: valid, updated: 0, unchanged: 0, skipped });
      }
    });
  }
});

test("rows whose keys share a hash are different posts; only a repeated key is a duplicate", async (t) => {
  const { hashBytes } = require("../src/archive/transfer/key-set");
  const [a, b] = ["17900000001412789", "17900000001649192"];
  const hash = (text) => hashBytes(Buffer.from(text), 0, Buffer.byteLength(text));
  assert.equal(hash(`threads\n${a}`), hash(`threads\n${b}`), "the two keys share a hash");
  const env = archiveWith(t);
  const file = path.join(env.dir, "shared-hash.csv");
  fs.writeFileSync(
    file,
    ["platform,account_id,post_id", `threads,1,${a}`, `threads,1,${b}`, `instagram,1,${a}`, `threads,1,${b}`].join(
      "\n",
    ),
  );
  const preview = await env.call("csv.preview_import", { sourcePath: file });
  assert.equal(preview.validRows, 3);
  assert.deepEqual(preview.issues, [{ row: 5, errorKey: "csv.issue.duplicate" }]);
  assert.deepEqual(await env.call("csv.apply_import", { importId: preview.importId }), {
    inserted: 3,
    updated: 0,
    unchanged: 0,
    skipped: 1,
  });
});

test("a CSV preview applies once, within 900 seconds, and only to the file it read", async (t) => {
  const clock = manualClock();
  const from = withFixture(t);
  const target = path.join(from.dir, "zadodad.csv");
  await from.call("csv.export", { path: target, ...ALL });
  const dir = tempDir(t);
  const { openTestArchive } = require("./helpers/archive");
  const into = openTestArchive(t, { file: path.join(dir, "a.sqlite3"), clock });

  const expired = await into.call("csv.preview_import", { sourcePath: target });
  clock.advance(900 * 1000);
  await rejects(assert, into.call("csv.apply_import", { importId: expired.importId }), "archive.error.importExpired");

  const once = await into.call("csv.preview_import", { sourcePath: target });
  clock.advance(899 * 1000);
  await into.call("csv.apply_import", { importId: once.importId });
  await rejects(assert, into.call("csv.apply_import", { importId: once.importId }), "archive.error.importExpired");
  await rejects(assert, into.call("csv.apply_import", { importId: "never-issued" }), "archive.error.importExpired");

  const changed = await into.call("csv.preview_import", { sourcePath: target });
  fs.appendFileSync(target, "threads,1,acct,late,,,,,,,,,,,,,,\r\n");
  const before = dump(into.db);
  await rejects(assert, into.call("csv.apply_import", { importId: changed.importId }), "archive.error.importFailed");
  assert.deepEqual(dump(into.db), before);
  await assert.rejects(
    async () => into.call("csv.apply_import", { importId: "../x" }),
    (e) => e.key === "native.error.sidecarProtocol",
  );
});

test("CSV export checks its request and answers the filter's own keys", async (t) => {
  const env = withFixture(t);
  const file = path.join(env.dir, "x.csv");
  const cases = [
    [{ ...ALL, grouping: "Account" }, "native.error.sidecarProtocol"],
    [{ ...ALL, sort: "random" }, "native.error.sidecarProtocol"],
    [{ ...ALL, timezone: "Mars/Base" }, "archive.error.invalidFilter"],
    [{ ...ALL, filter: { kind: "rule" } }, "archive.error.invalidFilter"],
  ];
  for (const [request, key] of cases) {
    await assert.rejects(
      async () => env.call("csv.export", { path: file, ...request }),
      (e) => e.key === key,
      JSON.stringify(request),
    );
  }
  // A filter and a sort: the rows are the search's, in its order.
  const filtered = await env.call("csv.export", {
    path: file,
    ...ALL,
    grouping: { all: null },
    sort: "oldest",
    filter: { kind: "rule", id: "r", field: "text", operator: "contains", value: "formula" },
  });
  const search = env.call("archive.search", {
    filter: { kind: "rule", id: "r", field: "text", operator: "contains", value: "formula" },
    sort: "oldest",
    timezone: "UTC",
    page: 1,
    pageSize: 100,
  });
  assert.equal(filtered.posts, search.total);
  const rows = [...records(fs.readFileSync(file, "utf8"))].slice(1, -1).map(([cells]) => cells[3]);
  const keys = env.db.prepare("SELECT id, provider_post_id FROM posts").all();
  const byId = new Map(keys.map((k) => [k.id, k.provider_post_id]));
  assert.deepEqual(
    rows,
    search.items.map((i) => byId.get(i.id)),
  );
  assert.deepEqual(
    fs.readdirSync(env.dir).filter((n) => n.endsWith(".tmp")),
    [],
  );
});

test("a CSV export killed before it renames leaves the earlier file and, after a start, no temporary", async (t) => {
  const from = withFixture(t, {}, { posts: 30 });
  const target = path.join(from.dir, "zadodad.csv");
  fs.writeFileSync(target, "earlier");
  from.archive.close();
  from.db.close();
  for (const [stopAt, stopCount] of [
    ["chunk", 2],
    ["written", 1],
  ]) {
    const run = await runChild(from.database, "csv.export", { path: target, ...ALL }, { chunk: 5, stopAt, stopCount });
    assert.equal(run.killed, true);
    assert.equal(fs.readFileSync(target, "utf8"), "earlier");
  }
  const { openTestArchive } = require("./helpers/archive");
  const again = openTestArchive(t, { file: from.database });
  assert.deepEqual(temporariesIn(from.dir), []);
  again.close();
});

test("a per-account CSV export killed between two renames leaves the earlier set whole and readable", async (t) => {
  const options = { csvPartRows: 4 };
  const from = withFixture(t, options, { posts: 12 });
  const target = path.join(from.dir, "zadodad.csv");
  const earlier = (await from.call("csv.export", { path: target, ...ALL, grouping: "account" })).files.map(
    (f) => f.path,
  );
  assert.ok(earlier.length >= 3);
  const earlierBytes = earlier.map((f) => fs.readFileSync(f));
  from.archive.close();
  from.db.close();
  const into = archiveWith(t);
  for (const stopCount of [1, 2, 3]) {
    const run = await runChild(
      from.database,
      "csv.export",
      { path: target, ...ALL, grouping: "account" },
      { ...options, stopAt: "renamed", stopCount },
    );
    assert.equal(run.killed, true);
    earlier.forEach((f, i) => assert.deepEqual(fs.readFileSync(f), earlierBytes[i], `after rename ${stopCount}`));
    for (const f of earlier) {
      const preview = await into.call("csv.preview_import", { sourcePath: f });
      assert.equal(preview.validRows, 13);
      assert.equal(preview.files.length, earlier.length);
    }
  }
  // A complete export replaces the earlier set (and what the kills left) once it is whole.
  const done = await runChild(from.database, "csv.export", { path: target, ...ALL, grouping: "account" }, options);
  assert.equal(done.killed, false);
  const files = JSON.parse(done.out.slice(done.out.indexOf("DONE ") + 5)).files.map((f) => path.basename(f.path));
  assert.deepEqual(
    fs
      .readdirSync(from.dir)
      .filter((name) => name.startsWith("zadodad"))
      .sort(),
    [...files].sort(),
  );
  const preview = await into.call("csv.preview_import", { sourcePath: path.join(from.dir, files[0]) });
  assert.equal(preview.validRows, 13);
});

test("a CSV import is all or nothing: searches are answered while it runs, writes wait, a cancel changes nothing", async (t) => {
  const from = withFixture(t, {}, { posts: 20 });
  const target = path.join(from.dir, "zadodad.csv");
  await from.call("csv.export", { path: target, ...ALL });
  const into = archiveWith(t, { paceMs: 0 });
  const preview = await into.call("csv.preview_import", { sourcePath: target });

  const controller = new AbortController();
  const applying = into.archive.operations["csv.apply_import"](
    { importId: preview.importId },
    { signal: controller.signal, id: "cancelled-apply" },
  );
  await new Promise((resolve) => setImmediate(resolve));
  // Mid-way: a search is answered at once; a folder made now waits for the end.
  const search = into.call("archive.search", { filter: null, sort: "newest", timezone: "UTC", page: 1, pageSize: 5 });
  assert.equal(typeof search.total, "number");
  const folder = into.call("archive.create_folder", { name: "made meanwhile", parentId: null });
  assert.equal(typeof folder.then, "function", "a write waits for the import");
  // A write cancelled while it waits never happens.
  const dropped = new AbortController();
  const never = into.archive.operations["archive.create_folder"](
    { name: "cancelled meanwhile", parentId: null },
    { signal: dropped.signal, id: "dropped" },
  );
  dropped.abort();
  controller.abort();
  await rejects(assert, applying, "native.error.sidecarCancelled");
  await folder;
  await rejects(assert, never, "native.error.sidecarCancelled");
  assert.equal(into.db.prepare("SELECT count(*) FROM posts").pluck().get(), 0, "nothing of the import stays");
  assert.equal(into.db.prepare("SELECT count(*) FROM accounts").pluck().get(), 0);
  assert.deepEqual(into.db.prepare("SELECT name FROM folders").pluck().all(), ["made meanwhile"]);
  assert.equal(into.db.prepare("SELECT count(*) FROM csv_applies").pluck().get(), 0, "the undo is complete");
  assert.equal(into.db.prepare("SELECT count(*) FROM csv_apply_changes").pluck().get(), 0);
  assert.equal(into.events.at(-1).phase, "failed");

  // Used up by the cancelled apply; a new preview applies whole.
  await rejects(assert, into.call("csv.apply_import", { importId: preview.importId }), "archive.error.importExpired");
  const again = await into.call("csv.preview_import", { sourcePath: target });
  const result = await into.call("csv.apply_import", { importId: again.importId });
  assert.equal(result.inserted, 21);
  assertSound(assert, into.db);
});

test("a CSV import killed mid-way leaves the archive as it was; a new preview applies whole", async (t) => {
  const from = withFixture(t, {}, { posts: 30 });
  const target = path.join(from.dir, "zadodad.csv");
  await from.call("csv.export", { path: target, ...ALL });
  const { openTestArchive } = require("./helpers/archive");
  const database = path.join(tempDir(t), "archive.sqlite3");
  let importId;
  {
    // The child runs on the system's clock: the preview is staged on it too.
    const env = openTestArchive(t, { file: database, clock: { now: () => Date.now() } });
    importId = (await env.call("csv.preview_import", { sourcePath: target })).importId;
    env.close();
  }
  const run = await runChild(database, "csv.apply_import", { importId }, { paceMs: 0, stopAt: "rows", stopCount: 10 });
  assert.equal(run.killed, true);
  const env = openTestArchive(t, { file: database });
  await env.recovered;
  assertSound(assert, env.db);
  assert.equal(env.db.prepare("SELECT count(*) FROM posts").pluck().get(), 0);
  const again = await env.call("csv.preview_import", { sourcePath: target });
  assert.deepEqual(await env.call("csv.apply_import", { importId: again.importId }), {
    inserted: 31,
    updated: 0,
    unchanged: 0,
    skipped: 0,
  });
});

test("a CSV import killed between its batches is undone at the next start and reported; killed after its last commit it stays whole", async (t) => {
  const from = withFixture(t, {}, { posts: 30 });
  const target = path.join(from.dir, "zadodad.csv");
  await from.call("csv.export", { path: target, ...ALL });
  const { openTestArchive } = require("./helpers/archive");
  // An archive that holds some of the file's posts with another memo and no
  // folder: the import adds posts, groups and folders and changes held posts.
  const dir = tempDir(t);
  const original = path.join(dir, "original.sqlite3");
  {
    const env = openTestArchive(t, { file: original });
    buildFixture(env, { posts: 12 });
    env.db.exec("UPDATE posts SET memo = 'mine', folder_id = NULL; DELETE FROM preferences; DELETE FROM folders");
    env.close();
  }
  const copy = (name) => {
    const file = path.join(dir, `${name}.sqlite3`);
    fs.copyFileSync(original, file);
    return file;
  };
  const undoRows = (db) =>
    db.prepare("SELECT (SELECT count(*) FROM csv_applies) + (SELECT count(*) FROM csv_apply_changes)").pluck().get();
  const before = (() => {
    const env = openTestArchive(t, { file: copy("before") });
    const state = dump(env.db);
    env.close();
    return state;
  })();
  const complete = (() => {
    const env = openTestArchive(t, { file: copy("complete"), clock: { now: () => Date.now() } });
    return (async () => {
      const preview = await env.call("csv.preview_import", { sourcePath: target });
      assert.deepEqual(await env.call("csv.apply_import", { importId: preview.importId }), {
        inserted: 18,
        updated: 13,
        unchanged: 0,
        skipped: 0,
      });
      assert.equal(undoRows(env.db), 0);
      const state = dump(env.db);
      env.close();
      return state;
    })();
  })();
  const completed = await complete;
  assert.notDeepEqual(completed, before);

  for (const [stopAt, stopCount, expected] of [
    ["rows", 1, "before"],
    ["rows", 20, "before"],
    ["applied", 1, "complete"],
  ]) {
    await t.test(`killed at ${stopAt} ${stopCount}`, async (t2) => {
      const database = copy(`${stopAt}-${stopCount}`);
      let importId;
      {
        const env = openTestArchive(t2, { file: database, clock: { now: () => Date.now() } });
        importId = (await env.call("csv.preview_import", { sourcePath: target })).importId;
        env.close();
      }
      const run = await runChild(database, "csv.apply_import", { importId }, { paceMs: 0, stopAt, stopCount });
      assert.equal(run.killed, true);
      {
        // Before the start, the import's marker (or, after its last commit, its changes) is still there.
        const raw = new (require("better-sqlite3"))(database, { readonly: true });
        assert.ok(raw.prepare("SELECT count(*) FROM csv_apply_changes").pluck().get() > 0);
        raw.close();
      }
      const env = openTestArchive(t2, { file: database, clock: { now: () => Date.now() } });
      await env.recovered;
      assertSound(assert, env.db);
      assert.equal(undoRows(env.db), 0);
      assert.deepEqual(dump(env.db), expected === "before" ? before : completed);
      const reports = env.events.filter((e) => e.kind === "csv-import");
      if (expected === "before") {
        // The start found it unfinished: the import is reported stopped, its first report its failure.
        assert.equal(reports.length, 1);
        assert.equal(reports[0].phase, "failed");
        assert.equal(reports[0].sequence, 1);
        assert.equal(reports[0].errorKey, "archive.error.localDatabase");
        assert.match(reports[0].id, /^undone-/);
        assertContract(assert, reports);
      } else {
        // Killed after its last commit: complete, nothing undone, nothing reported.
        assert.deepEqual(reports, []);
      }
      // Applying the file again completes it, or adds nothing to the completed import.
      const again = await env.call("csv.preview_import", { sourcePath: target });
      assert.deepEqual(
        await env.call("csv.apply_import", { importId: again.importId }),
        expected === "before"
          ? { inserted: 18, updated: 13, unchanged: 0, skipped: 0 }
          : { inserted: 0, updated: 0, unchanged: 31, skipped: 0 },
      );
      assert.deepEqual(dump(env.db), completed);
      assertSound(assert, env.db);
      env.close();
    });
  }
});

test("a full disk mid-import changes nothing; a new preview then applies whole", async (t) => {
  const from = withFixture(t, {}, { posts: 30 });
  const target = path.join(from.dir, "zadodad.csv");
  await from.call("csv.export", { path: target, ...ALL });
  // Ten rows in, the archive may not grow by a page: SQLite answers
  // SQLITE_FULL, as it does when the disk is full.
  let full = false;
  const into = archiveWith(t, {
    paceMs: 0,
    hooks: {
      step: (name, n) => {
        if (name === "rows" && n >= 10 && !full) {
          full = true;
          into.db.pragma(`max_page_count = ${into.db.pragma("page_count", { simple: true })}`);
        }
      },
    },
  });
  into.call("archive.create_folder", { name: "mine", parentId: null });
  const cacheSize = into.db.pragma("cache_size", { simple: true });
  const preview = await into.call("csv.preview_import", { sourcePath: target });
  await rejects(
    assert,
    into.call("csv.apply_import", { importId: preview.importId }, { id: "apply-full" }),
    "archive.error.localDatabase",
  );
  assert.ok(full);
  assert.equal(into.events.at(-1).phase, "failed");
  assert.equal(into.events.at(-1).errorKey, "archive.error.localDatabase");
  assert.equal(into.db.prepare("SELECT count(*) FROM posts").pluck().get(), 0);
  assert.equal(into.db.prepare("SELECT count(*) FROM accounts").pluck().get(), 0);
  assert.deepEqual(into.db.prepare("SELECT name FROM folders").pluck().all(), ["mine"]);
  assert.equal(into.db.pragma("cache_size", { simple: true }), cacheSize);
  assert.equal(into.db.pragma("synchronous", { simple: true }), 2);
  assertSound(assert, into.db);

  into.db.pragma("max_page_count = 1073741823");
  const again = await into.call("csv.preview_import", { sourcePath: target });
  assert.deepEqual(await into.call("csv.apply_import", { importId: again.importId }), {
    inserted: 31,
    updated: 0,
    unchanged: 0,
    skipped: 0,
  });
  assertSound(assert, into.db);
});
