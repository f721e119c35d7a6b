"use strict";
// The files an export writes beside the chosen one: their names, what may
// already lie under those names, and what earlier exports to that name leave.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const net = require("node:net");
const path = require("node:path");
const { execFileSync, spawnSync } = require("node:child_process");
const fc = require("fast-check");
const { derivedStem, MAX_NAME_BYTES } = require("../src/archive/transfer/files");
const { openTestArchive } = require("./helpers/archive");
const { addAccount, addPost } = require("./helpers/posts");
const { buildFixture, temporariesIn, archiveWith, rejects, runChild } = require("./helpers/transfer");

const ALL = { filter: null, timezone: "UTC", sort: "newest", grouping: "all" };
const graphemes = new Intl.Segmenter(undefined, { granularity: "grapheme" });

function bytes(text) {
  return Buffer.byteLength(text);
}

// The names in a folder that start with `prefix`, sorted.
function namesIn(dir, prefix = "") {
  return fs
    .readdirSync(dir)
    .filter((name) => name.startsWith(prefix))
    .sort();
}

function basenames(result) {
  return result.files.map((f) => path.basename(f.path));
}

// Where the text's user-perceived characters begin and end.
function boundaries(text) {
  const out = new Set([text.length]);
  for (const { index } of graphemes.segment(text)) out.add(index);
  return out;
}

test("a shortened stem leaves room for any part and numbering, ends between two characters and keeps stems apart", () => {
  const ext = fc.constantFrom("", ".csv", ".json", `.${"e".repeat(60)}`);
  const lone = fc.integer({ min: 0xd800, max: 0xdfff }).map((c) => String.fromCharCode(c));
  const text = fc.oneof(
    fc.string({ unit: "grapheme", maxLength: 150, size: "medium" }),
    fc.string({ unit: "grapheme-composite", maxLength: 100, size: "medium" }),
    fc.string({ unit: fc.oneof(fc.constant("\u{20000}"), fc.constant("e\u0301"), lone), maxLength: 120 }),
  );
  fc.assert(
    fc.property(text, text, text, ext, (shared, a, b, extension) => {
      for (const stem of [shared + a, shared + b]) {
        const fitted = derivedStem(stem, extension);
        assert.ok(bytes(`${fitted}.part99999 (9999)${extension}`) <= MAX_NAME_BYTES, fitted);
        assert.ok(fitted.isWellFormed() || !stem.isWellFormed());
        if (fitted === stem) continue;
        const [, kept] = /^([^]*)~[0-9a-f]{8}$/.exec(fitted);
        assert.ok(kept.length > 0 && stem.startsWith(kept));
        // A cut within a character happens only where that one character is too long to keep.
        if (!boundaries(stem).has(kept.length)) {
          assert.ok([...graphemes.segment(stem)][0].segment.length > kept.length);
        }
      }
      // Apart unless they are one name on disk (a lone surrogate is written as U+FFFD).
      const [one, other] = [shared + a, shared + b];
      if (one.toWellFormed() !== other.toWellFormed()) {
        assert.notEqual(derivedStem(one, extension), derivedStem(other, extension));
      }
    }),
  );
  // Short stems are kept as they are.
  assert.equal(derivedStem("zadodad.backup", ".json"), "zadodad.backup");
  assert.equal(derivedStem("posts-ゆき_writer", ".csv"), "posts-ゆき_writer");
});

test("a per-account CSV export shortens long handles into names that fit, stay apart and fit the numbering of the next export", async (t) => {
  const env = archiveWith(t, { csvPartRows: 2 });
  const call = (op, p) => env.call(op, p);
  // 79 shared four-byte letters and one more: 320 bytes of handle each.
  const shared = "𠀀".repeat(79);
  const handles = [`${shared}𠀁`, `${shared}𠀂`, "short"];
  for (const [i, username] of handles.entries()) {
    const accountId = addAccount({ call }, { username, providerAccountId: String(7100 + i) });
    for (let n = 0; n < 3; n += 1) addPost({ db: env.db, archive: env.archive }, { accountId, text: `${i}/${n}` });
  }
  const target = path.join(env.dir, "posts.csv");
  const into = archiveWith(t);
  let earlier = [];
  for (const round of [1, 2]) {
    const exported = await env.call("csv.export", { path: target, ...ALL, grouping: "account" });
    const names = basenames(exported);
    assert.equal(exported.rows, 9);
    // Two parts for each account: distinct names, each within a file name's bytes and whole characters.
    assert.equal(new Set(names).size, 6, names.join("\n"));
    for (const name of names) {
      assert.ok(bytes(name) <= MAX_NAME_BYTES, `${bytes(name)} bytes`);
      assert.ok(name.isWellFormed());
      assert.ok(name.startsWith("posts-"));
    }
    const long = names.filter((name) => name.startsWith(`posts-${shared.slice(0, 20)}`));
    assert.equal(long.length, 4);
    assert.ok(names.includes(round === 1 ? "posts-short.csv" : "posts-short (2).csv"), names.join("\n"));
    assert.ok(names.includes(round === 1 ? "posts-short.part2.csv" : "posts-short.part2 (2).csv"));
    // Over the first export the second one's names are numbered, and the first's are gone once it is complete.
    if (round === 2) for (const name of names) assert.ok(!earlier.includes(name), name);
    assert.deepEqual(namesIn(env.dir, "posts"), [...names].sort());
    assert.deepEqual(temporariesIn(env.dir), []);
    const preview = await into.call("csv.preview_import", { sourcePath: exported.files.at(-1).path });
    assert.equal(preview.validRows, 9);
    assert.deepEqual(
      preview.files.map((f) => f.fileName),
      names,
    );
    earlier = names;
  }
});

test("backup parts named from a long chosen name are shortened between two characters and found again", async (t) => {
  const env = archiveWith(t, { partBytes: 30_000, chunk: 4 });
  buildFixture({ db: env.db, archive: env.archive, call: (op, p) => env.call(op, p) }, { posts: 30 });
  // 249 bytes of name: a four-byte letter, then thumbs with a skin tone (two code points, eight
  // bytes, one character), so that a cut between code points would end in a bare thumb.
  const stem = `𠀀${"👍🏽".repeat(30)}`;
  const target = path.join(env.dir, `${stem}.json`);
  const into = archiveWith(t);
  let earlier = [];
  for (const round of [1, 2]) {
    const exported = await env.call("archive.export_backup", { path: target });
    const names = basenames(exported);
    assert.ok(names.length >= 3, `${names.length} parts`);
    assert.equal(names[0], `${stem}.json`);
    for (const [i, name] of names.slice(1).entries()) {
      assert.ok(bytes(name) <= MAX_NAME_BYTES, `${bytes(name)} bytes`);
      const numbering = round === 1 ? "" : " \\(2\\)";
      assert.match(name, new RegExp(`^𠀀(?:👍🏽)+~[0-9a-f]{8}\\.part${i + 2}${numbering}\\.json$`, "u"));
    }
    if (round === 2) for (const name of names.slice(1)) assert.ok(!earlier.includes(name), name);
    assert.deepEqual(namesIn(env.dir, "𠀀"), [...names].sort());
    assert.deepEqual(temporariesIn(env.dir), []);
    const preview = await into.call("archive.preview_backup_import", { path: exported.files[1].path });
    assert.equal(preview.partCount, names.length);
    assert.equal(preview.counts.posts.add, 31);
    earlier = names;
  }
});

// ---------------------------------------------------------------------------
// What lies under a name the export would take.

const KINDS = [
  [
    "a FIFO",
    (file) => {
      execFileSync("mkfifo", [file]);
    },
    (stat) => stat.isFIFO(),
  ],
  [
    "a socket",
    async (file, t) => {
      const server = net.createServer();
      await new Promise((resolve) => server.listen(file, resolve));
      t.after(() => server.close());
    },
    (stat) => stat.isSocket(),
  ],
  [
    "a folder",
    (file) => {
      fs.mkdirSync(file);
    },
    (stat) => stat.isDirectory(),
  ],
  [
    // A second null device of its own, in the test's folder.
    "a character device",
    (file) => {
      if (process.getuid() !== 0) return "needs root";
      const made = spawnSync("mknod", [file, "c", "1", "3"], { stdio: "ignore" });
      return made.status === 0 ? null : "mknod refused";
    },
    (stat) => stat.isCharacterDevice(),
  ],
];

const PLACES = [
  ["the chosen backup", "archive.export_backup", {}, "b.json"],
  ["a backup's second part", "archive.export_backup", {}, "b.part2.json"],
  ["the chosen CSV file", "csv.export", ALL, "b.csv"],
  ["an account's CSV file", "csv.export", { ...ALL, grouping: "account" }, "b-snow.pics.csv"],
];

test("an export refuses a chosen or derived name that holds a FIFO, a socket, a folder or a device, and writes nothing", async (t) => {
  const env = archiveWith(t, { partBytes: 30_000 });
  buildFixture({ db: env.db, archive: env.archive, call: (op, p) => env.call(op, p) }, { posts: 30 });
  let n = 0;
  for (const [kind, make, still] of KINDS) {
    for (const [place, operation, request, name] of PLACES) {
      await t.test(`${kind} at ${place}`, async (t2) => {
        n += 1;
        const dir = path.join(env.dir, `case-${n}`);
        fs.mkdirSync(dir);
        const file = path.join(dir, name);
        const skip = await make(file, t2);
        if (skip) return t2.skip(skip);
        const chosen = path.join(dir, operation === "csv.export" ? "b.csv" : "b.json");
        const id = `special-${n}`;
        await rejects(
          assert,
          env.archive.operations[operation]({ ...request, path: chosen }, { signal: new AbortController().signal, id }),
          "archive.error.exportFailed",
        );
        assert.ok(still(fs.lstatSync(file)), "left as it was");
        assert.deepEqual(fs.readdirSync(dir), [name]);
        assert.deepEqual(env.db.prepare("SELECT * FROM transfer_temporaries").all(), []);
        const last = env.events.filter((e) => e.id === id).at(-1);
        assert.deepEqual([last.phase, last.errorKey], ["failed", "archive.error.exportFailed"]);
        return undefined;
      });
    }
  }
});

test("a FIFO that takes the chosen name while the export writes is refused before the rename", async (t) => {
  let fifo = null;
  const env = archiveWith(t, {
    hooks: {
      step: (name) => {
        if (name === "written" && fifo) execFileSync("mkfifo", [fifo]);
      },
    },
  });
  buildFixture({ db: env.db, archive: env.archive, call: (op, p) => env.call(op, p) });
  for (const [operation, name, request] of [
    ["archive.export_backup", "b.json", {}],
    ["csv.export", "b.csv", ALL],
  ]) {
    fifo = path.join(env.dir, name);
    await rejects(assert, env.call(operation, { ...request, path: fifo }), "archive.error.exportFailed");
    assert.ok(fs.lstatSync(fifo).isFIFO(), operation);
    assert.deepEqual(temporariesIn(env.dir), []);
  }
});

test("a symbolic link at the chosen name is replaced, never followed; one at a derived name is stepped over", async (t) => {
  const env = archiveWith(t, { partBytes: 30_000 });
  buildFixture({ db: env.db, archive: env.archive, call: (op, p) => env.call(op, p) }, { posts: 30 });
  const elsewhere = path.join(env.dir, "elsewhere.txt");
  fs.writeFileSync(elsewhere, "someone's");
  const chosen = path.join(env.dir, "b.json");
  const part2 = path.join(env.dir, "b.part2.json");
  fs.symlinkSync(elsewhere, chosen);
  fs.symlinkSync(elsewhere, part2);
  const exported = await env.call("archive.export_backup", { path: chosen });
  assert.equal(fs.readFileSync(elsewhere, "utf8"), "someone's");
  assert.ok(fs.lstatSync(chosen).isFile());
  assert.ok(fs.lstatSync(part2).isSymbolicLink());
  assert.equal(basenames(exported)[1], "b.part2 (2).json");
});

// ---------------------------------------------------------------------------
// Earlier exports to the same chosen name.

test("a single-part backup over a killed multi-part one removes the killed export's finished part", async (t) => {
  const options = { partBytes: 40_000, chunk: 5 };
  const from = archiveWith(t, options);
  buildFixture({ db: from.db, archive: from.archive, call: (op, p) => from.call(op, p) }, { posts: 40 });
  const dir = from.dir;
  const target = path.join(dir, "zadodad.backup.json");
  const first = basenames(await from.call("archive.export_backup", { path: target }));
  assert.ok(first.length >= 3);
  // A backup the user chose under a numbered-looking name, and a stranger's file under a part's name: both stay.
  const own = basenames(await from.call("archive.export_backup", { path: path.join(dir, "zadodad.backup (2).json") }));
  fs.writeFileSync(path.join(dir, "zadodad.backup.part3 (2).json"), "not ours");
  const keep = [...own, "zadodad.backup.part3 (2).json"];
  from.archive.close();
  from.db.close();

  // Killed after its first part took its own name, before the chosen file's rename.
  const run = await runChild(
    from.database,
    "archive.export_backup",
    { path: target },
    {
      ...options,
      stopAt: "renamed",
      stopCount: 1,
    },
  );
  assert.equal(run.killed, true);
  assert.ok(fs.existsSync(path.join(dir, "zadodad.backup.part2 (2).json")));

  const again = openTestArchive(t, { file: from.database });
  const last = await again.call("archive.export_backup", { path: target });
  assert.deepEqual(basenames(last), ["zadodad.backup.json"]);
  assert.deepEqual(namesIn(dir, "zadodad"), ["zadodad.backup.json", ...keep].sort());
  assert.equal(fs.readFileSync(path.join(dir, "zadodad.backup.part3 (2).json"), "utf8"), "not ours");
});

test("a third per-account CSV export to one name leaves only its own set, not the second's numbered one", async (t) => {
  const env = archiveWith(t, { csvPartRows: 4 });
  buildFixture({ db: env.db, archive: env.archive, call: (op, p) => env.call(op, p) }, { posts: 12 });
  const dir = env.dir;
  const target = path.join(dir, "posts.csv");
  // A CSV export of ours the user chose under a name of this pattern, and a stranger's file: both stay.
  const own = basenames(await env.call("csv.export", { path: path.join(dir, "posts-elsewhere.csv"), ...ALL }));
  fs.writeFileSync(path.join(dir, "posts-snow.pics (3).csv"), "not ours");
  const keep = [...own, "posts-snow.pics (3).csv"];
  const sets = [];
  for (let i = 0; i < 3; i += 1) {
    sets.push(basenames(await env.call("csv.export", { path: target, ...ALL, grouping: "account" })));
    assert.deepEqual(namesIn(dir, "posts"), [...sets.at(-1), ...keep].sort(), `export ${i + 1}`);
  }
  assert.ok(sets[1].every((name) => / \(2\)\.csv$/.test(name)));
  assert.deepEqual(sets[2], sets[0]);
});

// The files under a folder, its sub-folders' as "sub/name", sorted.
function filesUnder(dir) {
  return fs
    .readdirSync(dir, { recursive: true })
    .filter((name) => fs.lstatSync(path.join(dir, name)).isFile())
    .sort();
}

const BY_ACCOUNT = { ...ALL, grouping: "account" };

function move(dir, from, to) {
  fs.renameSync(path.join(dir, from), path.join(dir, to));
  return [to];
}

function copy(dir, from, to) {
  fs.mkdirSync(path.dirname(path.join(dir, to)), { recursive: true });
  fs.copyFileSync(path.join(dir, from), path.join(dir, to));
  return [to];
}

// [what the user kept, the archive ("single": no parts, "parts": backups in parts), the export, its request, the chosen
// name, what the user does after the first export (answers the names of the files kept)]
const KEPT = [
  [
    "a renamed single-file CSV export",
    "single",
    "csv.export",
    ALL,
    "posts.csv",
    (dir) => move(dir, "posts.csv", "posts-march.csv"),
  ],
  ["a renamed CSV export", "whole", "csv.export", ALL, "posts.csv", (dir) => move(dir, "posts.csv", "posts-march.csv")],
  [
    "a dated copy of a CSV export",
    "whole",
    "csv.export",
    ALL,
    "posts.csv",
    (dir) => copy(dir, "posts.csv", "posts-2026-01-01.csv"),
  ],
  [
    "a hard link to a CSV export under another name",
    "whole",
    "csv.export",
    ALL,
    "posts.csv",
    (dir) => {
      fs.linkSync(path.join(dir, "posts.csv"), path.join(dir, "posts-linked.csv"));
      return ["posts-linked.csv"];
    },
  ],
  [
    "a renamed part of a CSV export, under a numbered part's name",
    "whole",
    "csv.export",
    ALL,
    "posts.csv",
    (dir) => move(dir, "posts.part2.csv", "posts.part2 (4).csv"),
  ],
  [
    "a renamed per-account file",
    "whole",
    "csv.export",
    BY_ACCOUNT,
    "posts.csv",
    (dir) => move(dir, "posts-snow.pics.csv", "posts-snow.pics-march.csv"),
  ],
  [
    "a per-account part copied under another account's name",
    "whole",
    "csv.export",
    BY_ACCOUNT,
    "posts.csv",
    (dir) => copy(dir, "posts-ゆき_writer.part2.csv", "posts-old.part2.csv"),
  ],
  [
    "a dated copy of a single-file backup",
    "whole",
    "archive.export_backup",
    {},
    "zadodad.backup.json",
    (dir) => copy(dir, "zadodad.backup.json", "zadodad.backup-2026-01-01.json"),
  ],
  [
    "a renamed part of a multi-file backup",
    "parts",
    "archive.export_backup",
    {},
    "zadodad.backup.json",
    (dir) => move(dir, "zadodad.backup.part2.json", "zadodad.backup.part2 (5).json"),
  ],
  [
    "a part of a multi-file backup renamed with a date",
    "parts",
    "archive.export_backup",
    {},
    "zadodad.backup.json",
    (dir) => move(dir, "zadodad.backup.part3.json", "zadodad.backup-2026-01-01.part3.json"),
  ],
  [
    "a backup's first part copied over its second",
    "parts",
    "archive.export_backup",
    {},
    "zadodad.backup.json",
    (dir) => copy(dir, "zadodad.backup.json", "zadodad.backup.part2.json"),
  ],
  [
    "a copy of a multi-file backup in a sub-folder",
    "parts",
    "archive.export_backup",
    {},
    "zadodad.backup.json",
    (dir, names) => names.flatMap((name) => copy(dir, name, path.join("old", name))),
  ],
  [
    "a hard link to a backup's part in a sub-folder",
    "parts",
    "archive.export_backup",
    {},
    "zadodad.backup.json",
    (dir) => {
      fs.mkdirSync(path.join(dir, "keep"));
      fs.linkSync(path.join(dir, "zadodad.backup.part2.json"), path.join(dir, "keep", "zadodad.backup.part2.json"));
      return [path.join("keep", "zadodad.backup.part2.json")];
    },
  ],
  [
    "a copy of a per-account set in a sub-folder",
    "whole",
    "csv.export",
    BY_ACCOUNT,
    "posts.csv",
    (dir, names) => names.flatMap((name) => copy(dir, name, path.join("2026-01", name))),
  ],
];

test("a file the user renamed, copied or linked from an earlier export stays through the next exports", async (t) => {
  const archives = {
    single: archiveWith(t),
    whole: archiveWith(t, { csvPartRows: 4 }),
    parts: archiveWith(t, { partBytes: 30_000, csvPartRows: 4 }),
  };
  for (const env of Object.values(archives)) {
    buildFixture({ db: env.db, archive: env.archive, call: (op, p) => env.call(op, p) }, { posts: 30 });
  }
  let n = 0;
  for (const [what, archive, operation, request, chosen, keep] of KEPT) {
    await t.test(what, async () => {
      const env = archives[archive];
      n += 1;
      const dir = path.join(env.dir, `kept-${n}`);
      fs.mkdirSync(dir);
      const exportTo = async () => basenames(await env.call(operation, { ...request, path: path.join(dir, chosen) }));
      const first = await exportTo();
      if (archive === "single") assert.equal(first.length, 1);
      else assert.ok(first.length >= (archive === "parts" || request === ALL ? 3 : 1), `${first.length} files`);
      const kept = keep(dir, first);
      const bytes = kept.map((name) => fs.readFileSync(path.join(dir, name)));
      for (const round of [2, 3]) {
        const names = await exportTo();
        // The earlier exports' files still at the names they were given are gone; what the user kept is not.
        assert.deepEqual(filesUnder(dir), [...names, ...kept].sort(), `after export ${round}`);
        kept.forEach((name, i) => assert.deepEqual(fs.readFileSync(path.join(dir, name)), bytes[i], name));
      }
    });
  }
});

test("an export to a name an earlier per-account set gave one of its files replaces that file alone", async (t) => {
  const env = archiveWith(t, { csvPartRows: 4 });
  buildFixture({ db: env.db, archive: env.archive, call: (op, p) => env.call(op, p) }, { posts: 12 });
  const set = basenames(await env.call("csv.export", { path: path.join(env.dir, "posts.csv"), ...BY_ACCOUNT }));
  assert.ok(set.includes("posts-snow.pics.csv") && set.length >= 3, set.join("\n"));
  // The save dialog asked about this name only: the set's other files were exported to another one.
  const alone = basenames(await env.call("csv.export", { path: path.join(env.dir, "posts-snow.pics.csv"), ...ALL }));
  assert.deepEqual(
    filesUnder(env.dir).filter((name) => name.startsWith("posts")),
    [...new Set([...set, ...alone])].sort(),
  );
});
