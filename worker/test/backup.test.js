"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const crypto = require("node:crypto");
const Database = require("better-sqlite3");
const fc = require("fast-check");
const { repeatsKey } = require("../src/archive/transfer/backup/format");
const { openTestArchive, tempDir } = require("./helpers/archive");
const {
  buildFixture,
  dump,
  preferencesOf,
  assertSound,
  temporariesIn,
  archiveWith,
  assertContract,
  rejects,
  runChild,
} = require("./helpers/transfer");

function counts(add = {}, reuse = {}) {
  const groups = [
    "accountGroups",
    "folders",
    "posts",
    "insights",
    "savedViews",
    "bookmarkCollections",
    "publicBookmarks",
    "postContinuations",
  ];
  return Object.fromEntries(groups.map((g) => [g, { add: add[g] ?? 0, reuse: reuse[g] ?? 0 }]));
}

// The fixture of helpers/transfer: 2 groups, 3 folders, 13 posts (12 + a repost),
// 2 continuations (one nested, one whose root is gone), 1 collection, 2 bookmarks.
const FIXTURE_COUNTS = {
  accountGroups: 2,
  folders: 3,
  posts: 13,
  insights: 16,
  savedViews: 1,
  bookmarkCollections: 1,
  publicBookmarks: 2,
  postContinuations: 2,
};

test("a backup round-trips into an empty archive, and applying it again adds nothing", async (t) => {
  const from = archiveWith(t);
  const env = { db: from.db, archive: from.archive, call: (op, p) => from.call(op, p) };
  buildFixture(env);
  const target = path.join(from.dir, "zadodad.backup.json");
  const exported = await from.call("archive.export_backup", { path: target }, { id: "export-1" });
  assert.deepEqual(exported, { path: target, files: [{ path: target }], directory: from.dir });
  assert.deepEqual(temporariesIn(from.dir), []);
  assert.equal(JSON.parse(fs.readFileSync(target, "utf8")).version, 1, "the file is one JSON document");

  const into = archiveWith(t);
  const preview = await into.call("archive.preview_backup_import", { path: target }, { id: "preview-1" });
  assert.match(preview.checksum, /^[0-9a-f]{64}$/);
  assert.equal(preview.partCount, 1);
  assert.deepEqual(preview.counts, counts(FIXTURE_COUNTS));
  assert.equal(into.db.prepare("SELECT count(*) FROM posts").pluck().get(), 0, "a preview writes nothing");
  // Read 7 bytes at a time, every record spans reads and the read buffer grows: the same preview.
  const bytewise = archiveWith(t, { readBytes: 7 });
  assert.deepEqual(await bytewise.call("archive.preview_backup_import", { path: target }), preview);

  // The core may hand the checksum back in capitals.
  await into.call(
    "archive.apply_backup_import",
    { path: target, checksum: preview.checksum.toUpperCase() },
    { id: "apply-1" },
  );
  const restored = dump(into.db);
  const original = dump(from.db);
  assert.deepEqual(restored, original);
  // Preferences came along with the folder they point at, under the restored folder's id.
  const selection = JSON.parse(preferencesOf(into.db).find((p) => p.key === "archive.folderSelection").value);
  assert.equal(
    into.db.prepare("SELECT name FROM folders WHERE id = ?").pluck().get(selection.folderId),
    'Seoul, "2024"',
  );
  // Restored groups are offline: not listed, no token, no permissions.
  assert.deepEqual(into.call("archive.list_accounts"), []);
  const groups = into.db.prepare("SELECT * FROM accounts").all();
  assert.equal(groups.length, 2);
  for (const g of groups) {
    assert.equal(g.imported, 1);
    assert.notEqual(g.disconnected_at, null);
    assert.equal(g.permissions, "[]");
    assert.equal(g.token_expires_at, null);
  }
  assertSound(assert, into.db);

  const again = await into.call("archive.preview_backup_import", { path: target });
  assert.equal(again.checksum, preview.checksum);
  assert.deepEqual(again.counts, counts({}, FIXTURE_COUNTS));
  const result = await into.call("archive.apply_backup_import", { path: target, checksum: again.checksum });
  assert.deepEqual(result.counts, counts({}, FIXTURE_COUNTS));
  assert.deepEqual(dump(into.db), original);

  // A connection of the same provider account is its own account, never the imported group.
  const connected = into.call("internal.account_register", {
    account: {
      platform: "threads",
      providerAccountId: "7001",
      username: "ゆき_writer",
      displayName: null,
      avatarUrl: null,
      connectedAt: "2026-01-01T00:00:00.000Z",
      tokenExpiresAt: null,
      permissions: [],
      status: "connected",
    },
  });
  assert.ok(!groups.some((g) => g.id === connected.id));
  assert.deepEqual(
    into.call("archive.list_accounts").map((a) => a.id),
    [connected.id],
  );

  assertContract(assert, [...from.events, ...into.events]);
  const phases = (id) => into.events.filter((e) => e.id === id).map((e) => e.phase);
  assert.deepEqual(from.events.filter((e) => e.id === "export-1").at(-1).phase, "completed");
  assert.equal(phases("apply-1").at(-1), "completed");
  assert.ok(phases("apply-1").includes("applying"));
});

test("a backup only adds: existing posts, folders, views and preferences stay as they are", async (t) => {
  const from = archiveWith(t);
  buildFixture({ db: from.db, archive: from.archive, call: (op, p) => from.call(op, p) });
  const target = path.join(from.dir, "b.json");
  await from.call("archive.export_backup", { path: target });

  const into = archiveWith(t);
  const env = { db: into.db, archive: into.archive, call: (op, p) => into.call(op, p) };
  const { addAccount, addPost } = require("./helpers/posts");
  const account = addAccount(env, { username: "mine", providerAccountId: "7001" });
  addPost(env, { accountId: account, providerPostId: "p1000", text: "my own newer text", memo: "keep me" });
  into.call("archive.create_folder", { name: "旅行 TRAVEL", parentId: null });
  into.call("preferences.save", { selectedViewId: null, folderSelection: { kind: "unfiled" } });
  const preview = await into.call("archive.preview_backup_import", { path: target });
  assert.deepEqual(preview.counts.posts, { add: 12, reuse: 1 });
  assert.deepEqual(preview.counts.folders, { add: 2, reuse: 1 }, "folders match by case-folded path");
  await into.call("archive.apply_backup_import", { path: target, checksum: preview.checksum });
  const mine = into.db.prepare("SELECT * FROM posts WHERE provider_post_id = 'p1000'").get();
  assert.equal(mine.text, "my own newer text");
  assert.equal(mine.memo, "keep me");
  assert.equal(mine.account_id, account);
  assert.equal(
    JSON.parse(preferencesOf(into.db).find((p) => p.key === "archive.folderSelection").value).kind,
    "unfiled",
  );
  assert.equal(into.db.prepare("SELECT count(*) FROM folders").pluck().get(), 3);
  // The existing post got the backup's insight observations it did not have.
  assert.equal(into.db.prepare("SELECT count(*) FROM insight_snapshots WHERE post_id = ?").pluck().get(mine.id), 2);
  assertSound(assert, into.db);
});

test("a large backup goes into parts found again from any one of them", async (t) => {
  const from = archiveWith(t, { partBytes: 70_000, chunk: 7 });
  const env = { db: from.db, archive: from.archive, call: (op, p) => from.call(op, p) };
  buildFixture(env, { posts: 60 });
  const dir = from.dir;
  const target = path.join(dir, "zadodad.backup.json");
  // A stranger's file where the second part would go is left alone.
  const stranger = path.join(dir, "zadodad.backup.part2.json");
  fs.writeFileSync(stranger, "not ours");
  const exported = await from.call("archive.export_backup", { path: target }, { id: "parts" });
  assert.ok(exported.files.length >= 3, `${exported.files.length} parts`);
  assert.equal(fs.readFileSync(stranger, "utf8"), "not ours");
  assert.equal(exported.files[0].path, target);
  assert.ok(exported.files.some((f) => path.basename(f.path) === "zadodad.backup.part2 (2).json"));
  assert.deepEqual(temporariesIn(dir), []);
  assert.equal(from.events.filter((e) => e.id === "parts").at(-1).partsWritten, exported.files.length);

  const into = archiveWith(t);
  const last = exported.files.at(-1).path;
  const preview = await into.call("archive.preview_backup_import", { path: last });
  assert.equal(preview.partCount, exported.files.length);
  assert.equal(preview.counts.posts.add, 61);
  await into.call("archive.apply_backup_import", { path: exported.files[1].path, checksum: preview.checksum });
  assert.deepEqual(dump(into.db), dump(from.db));

  // Exporting again puts its parts beside the earlier ones under names of their own, replaces
  // the chosen file last and only then removes the earlier parts; the stranger's file stays.
  const second = await from.call("archive.export_backup", { path: target });
  assert.equal(second.files.length, exported.files.length);
  assert.equal(second.files[0].path, target);
  for (const f of second.files.slice(1)) assert.ok(!exported.files.some((e) => e.path === f.path), f.path);
  assert.deepEqual(
    fs
      .readdirSync(dir)
      .filter((name) => name.startsWith("zadodad.backup"))
      .sort(),
    [...second.files.map((f) => path.basename(f.path)), path.basename(stranger)].sort(),
  );
  assert.equal(fs.readFileSync(stranger, "utf8"), "not ours");
  const secondId = JSON.parse(fs.readFileSync(target, "utf8").split("\n")[0] + "]}").exportId;

  // A part of another export in the set, or a missing part, is refused with its own key.
  const kept = path.join(tempDir(t), "copy");
  fs.mkdirSync(kept);
  for (const f of second.files) fs.copyFileSync(f.path, path.join(kept, path.basename(f.path)));
  await from.call("archive.export_backup", { path: path.join(kept, "other.json") });
  const keptFiles = second.files.map((f) => path.join(kept, path.basename(f.path)));
  fs.copyFileSync(path.join(kept, "other.json"), keptFiles[1]);
  await rejects(
    assert,
    into.call("archive.preview_backup_import", { path: keptFiles[0] }),
    "archive.error.importPartsMixed",
  );
  fs.rmSync(keptFiles[1]);
  await rejects(
    assert,
    into.call("archive.preview_backup_import", { path: keptFiles[0] }),
    "archive.error.importPartsMissing",
  );
  assert.ok(secondId);
});

test("a backup export's progress counts every record of its total, and the total never changes", async (t) => {
  const from = archiveWith(t, { chunk: 3, partBytes: 20_000 });
  buildFixture({ db: from.db, archive: from.archive, call: (op, p) => from.call(op, p) });
  const exported = await from.call("archive.export_backup", { path: path.join(from.dir, "b.json") }, { id: "count" });
  const own = from.events.filter((e) => e.id === "count");
  const writing = own.filter((e) => e.phase === "writing");
  // 13 listed posts, 3 folders, 1 saved view, 1 collection, 2 bookmarks.
  const total = 20;
  for (const e of writing) {
    assert.equal(e.total, total);
    assert.ok(e.completed <= total, `${e.completed} of ${total}`);
  }
  assert.ok(writing.length > 3);
  assert.equal(writing.at(-1).completed, total);
  const done = own.at(-1);
  assert.deepEqual(
    [done.phase, done.completed, done.total, done.partsWritten],
    ["completed", total, total, exported.files.length],
  );
});

test("continuations without their thread go out once each, however the export reads them", async (t) => {
  const { addPost } = require("./helpers/posts");
  for (const options of [{ chunk: 3 }, { chunk: 3, orphanWindow: 4 }, { chunk: 200, orphanWindow: 1 }]) {
    await t.test(JSON.stringify(options), async () => {
      const from = archiveWith(t, options);
      const env = { db: from.db, archive: from.archive, call: (op, p) => from.call(op, p) };
      const { threads } = buildFixture(env, { posts: 6 });
      // Seven more, between posts, so that they lie in several windows of rows.
      for (let i = 0; i < 7; i += 1) {
        addPost(env, { accountId: threads, providerPostId: `lone${i}`, kind: "continuation", rootId: `gone${i}` });
        addPost(env, { accountId: threads, providerPostId: `more${i}`, text: `more ${i}` });
      }
      const target = path.join(from.dir, "zadodad.backup.json");
      await from.call("archive.export_backup", { path: target });
      const into = archiveWith(t);
      const preview = await into.call("archive.preview_backup_import", { path: target });
      assert.equal(preview.counts.postContinuations.add, 9);
      await into.call("archive.apply_backup_import", { path: target, checksum: preview.checksum });
      assert.deepEqual(dump(into.db), dump(from.db));
    });
  }
});

test("what apply refuses before it changes anything", async (t) => {
  const from = archiveWith(t);
  buildFixture({ db: from.db, archive: from.archive, call: (op, p) => from.call(op, p) });
  const target = path.join(from.dir, "b.json");
  await from.call("archive.export_backup", { path: target });
  const into = archiveWith(t);
  const preview = await into.call("archive.preview_backup_import", { path: target });

  // Changed after the preview: one byte of a text.
  const text = fs.readFileSync(target, "utf8");
  fs.writeFileSync(target, text.replace("memo ", "memO "));
  await rejects(
    assert,
    into.call("archive.apply_backup_import", { path: target, checksum: preview.checksum }, { id: "changed" }),
    "archive.error.importFailed",
  );
  assert.equal(into.db.prepare("SELECT count(*) FROM posts").pluck().get(), 0);
  assert.equal(into.events.at(-1).phase, "failed");
  // The changed file no longer matches its own checksum either.
  await rejects(assert, into.call("archive.preview_backup_import", { path: target }), "archive.error.importFailed");

  // Paths must be absolute; the checksum is 64 hexadecimal digits.
  for (const payload of [
    { path: "b.json", checksum: preview.checksum },
    { path: target, checksum: "xyz" },
    { path: target },
  ]) {
    await assert.rejects(
      async () => into.call("archive.apply_backup_import", payload),
      (e) => e.key === "native.error.sidecarProtocol",
    );
  }
  await rejects(
    assert,
    into.call("archive.preview_backup_import", { path: path.join(from.dir, "missing.json") }),
    "archive.error.importFailed",
  );
});

// Rewrites a one-part backup with its records changed, keeping its own checksum right,
// so that the record checks (not the checksum) must refuse it.
function rewrite(file, change) {
  const lines = fs.readFileSync(file, "utf8").split("\n");
  const header = lines[0];
  const records = lines.slice(1, lines.indexOf("],")).map((l) => JSON.parse(l.replace(/,$/, "")));
  const changed = change(records, JSON.parse(`${header}]}`)) ?? records;
  const headerOut = typeof changed.header === "string" ? changed.header : header;
  const list = changed.records ?? changed;
  const texts = list.map((r) => JSON.stringify(r));
  const hash = crypto.createHash("sha256");
  for (const t of texts) hash.update(`${t}\n`);
  const end = JSON.parse(`{${lines[lines.indexOf("],") + 1]}`).end;
  const out = `${headerOut}\n${texts.join(",\n")}\n],\n"end":${JSON.stringify({ ...end, records: texts.length, recordsSha256: hash.digest("hex") })}}\n`;
  fs.writeFileSync(file, out);
}

// An earlier export could write a folder selection whose folder is gone: the
// import leaves that selection out and says so in its preview.
test("a backup whose folder selection names no folder of the file is read without it, and the preview says so", async (t) => {
  const { addAccount, addPost } = require("./helpers/posts");
  const from = archiveWith(t);
  addPost(from, { accountId: addAccount(from, {}), text: "kept" });
  from.call("preferences.save", {
    selectedViewId: null,
    folderSelection: { kind: "folder", folderId: crypto.randomUUID(), includeSubfolders: true },
  });
  const target = path.join(from.dir, "b.json");
  await from.call("archive.export_backup", { path: target });
  const into = archiveWith(t);
  // Today's export leaves it out itself.
  const own = await into.call("archive.preview_backup_import", { path: target });
  assert.deepEqual(own.ignoredPreferences, []);
  // A file that holds it, as an earlier export wrote it, with its checksums made to match.
  const older = path.join(from.dir, "older.json");
  fs.copyFileSync(target, older);
  rewrite(older, (records) => [
    ...records.filter((r) => r.type !== "preferences" && r.type !== "post"),
    {
      type: "preferences",
      entries: {
        "archive.folderSelection": JSON.stringify({
          kind: "folder",
          folderId: crypto.randomUUID(),
          includeSubfolders: false,
        }),
        "archive.selectedViewId": JSON.stringify(null),
      },
    },
    ...records.filter((r) => r.type === "post"),
  ]);
  const preview = await into.call("archive.preview_backup_import", { path: older });
  assert.deepEqual(preview.ignoredPreferences, ["archive.folderSelection"]);
  assert.equal(preview.counts.posts.add, 1);
  await into.call("archive.apply_backup_import", { path: older, checksum: preview.checksum });
  assert.deepEqual(into.call("preferences.get"), { selectedViewId: null, folderSelection: { kind: "all" } });
  assert.equal(into.db.prepare("SELECT count(*) FROM posts").pluck().get(), 1);
});

test("malformed records, broken references and other versions are refused", async (t) => {
  const from = archiveWith(t);
  buildFixture({ db: from.db, archive: from.archive, call: (op, p) => from.call(op, p) });
  const original = path.join(from.dir, "b.json");
  await from.call("archive.export_backup", { path: original });
  const into = archiveWith(t);
  const firstPost = (records) => records.find((r) => r.type === "post");
  const cases = [
    [
      "a newer format version",
      (r, h) => ({
        records: r,
        header: JSON.stringify({ ...h, version: 2 })
          .replace(/]}$/, "")
          .replace(/"records":\[\]}$/, '"records":['),
      }),
    ],
    ["an unknown record type", (r) => [...r, { type: "token", value: "x" }]],
    ["a post kind outside the list", (r) => void (firstPost(r).kind = "story")],
    ["a date that is no date", (r) => void (firstPost(r).publishedAt = "yesterday")],
    ["a text over 64 KiB", (r) => void (firstPost(r).text = "x".repeat(70_000))],
    [
      "a negative metric",
      (r) =>
        void (firstPost(r).insights = [
          { observedAt: "2025-01-01T00:00:00.000Z", source: "sync", metrics: { views: -1 } },
        ]),
    ],
    ["a post of an account not in the backup", (r) => void (firstPost(r).accountId = "nobody")],
    ["a post in a folder not in the backup", (r) => void (firstPost(r).folderId = crypto.randomUUID())],
    [
      "a folder four levels deep",
      (r) => {
        const leaf = r.filter((x) => x.type === "folder").at(-1);
        r.splice(r.indexOf(leaf) + 1, 0, { type: "folder", id: crypto.randomUUID(), parentId: leaf.id, name: "deep" });
      },
    ],
    [
      "a folder whose parent comes later",
      (r) => {
        const folders = r.filter((x) => x.type === "folder");
        const i = r.indexOf(folders[0]);
        [r[i], r[i + 2]] = [r[i + 2], r[i]];
      },
    ],
    ["a bookmark in no known collection", (r) => void (r.find((x) => x.type === "bookmark").collectionId = "c-none")],
    [
      "a saved view with a broken filter",
      (r) => void (r.find((x) => x.type === "savedView").filter = '{"kind":"rule"}'),
    ],
    [
      "a post before its account group",
      (r) => {
        const p = firstPost(r);
        r.splice(r.indexOf(p), 1);
        r.unshift(p);
      },
    ],
    ["a post twice", (r) => [...r, firstPost(r)]],
  ];
  for (const [name, change] of cases) {
    const file = path.join(from.dir, `case.json`);
    fs.copyFileSync(original, file);
    rewrite(file, change);
    await assert.rejects(
      into.call("archive.preview_backup_import", { path: file }),
      (e) => e.key === "archive.error.importFailed",
      name,
    );
  }
  // The untouched file (rewritten the same way) still previews: the cases fail for their change alone.
  const file = path.join(from.dir, "same.json");
  fs.copyFileSync(original, file);
  rewrite(file, () => undefined);
  await into.call("archive.preview_backup_import", { path: file });
  assert.equal(into.db.prepare("SELECT count(*) FROM posts").pluck().get(), 0);
});

// Rewrites the lines of a one-part backup as text, keeping the records' checksum right.
function rewriteLines(file, change) {
  const lines = fs.readFileSync(file, "utf8").split("\n");
  const close = lines.indexOf("],");
  const records = lines.slice(1, close).map((l) => l.replace(/,$/, ""));
  const changed = change({ header: lines[0], records, trailer: lines[close + 1] });
  const texts = changed.records ?? records;
  const hash = crypto.createHash("sha256");
  for (const text of texts) hash.update(`${text}\n`);
  const end = JSON.parse(`{${lines[close + 1]}`).end;
  const trailer =
    changed.trailer ?? `"end":${JSON.stringify({ ...end, records: texts.length, recordsSha256: hash.digest("hex") })}}`;
  const trailerOut = changed.trailer ? trailer.replace("@sha", hash.digest("hex")) : trailer;
  fs.writeFileSync(file, `${changed.header ?? lines[0]}\n${texts.join(",\n")}\n],\n${trailerOut}\n`);
}

test("a key named twice in one object is refused at any depth, as a malformed record is", async (t) => {
  const from = archiveWith(t);
  buildFixture({ db: from.db, archive: from.archive, call: (op, p) => from.call(op, p) });
  const original = path.join(from.dir, "b.json");
  await from.call("archive.export_backup", { path: original });
  const into = archiveWith(t);
  const firstPost = (records) => records.findIndex((r) => r.startsWith('{"type":"post"'));
  const edit = (records, find, replace) => {
    const i = typeof find === "function" ? find(records) : records.findIndex((r) => r.includes(find));
    assert.ok(i >= 0);
    const out = [...records];
    const before = out[i];
    out[i] = before.replace(typeof find === "string" ? find : /^\{/, replace);
    assert.notEqual(out[i], before);
    return { records: out };
  };
  const cases = [
    // JSON.parse keeps the last: read as the post it also claims to be.
    ["a record's type twice", ({ records }) => edit(records, firstPost, '{"type":"folder",')],
    ["a key spelt once with an escape", ({ records }) => edit(records, firstPost, '{"\\u0074ype":"folder",')],
    [
      "a key twice in a nested object",
      ({ records }) => edit(records, '"post":{"id":"pub2",', '"post":{"id":"pub9","id":"pub2",'),
    ],
    [
      "an entry twice in the preferences",
      ({ records }) => edit(records, '"entries":{', '"entries":{"archive.selectedViewId":"\\"view-1\\"",'),
    ],
    ["the header's format twice", ({ header }) => ({ header: header.replace("{", '{"format":"other",') })],
    [
      "the trailer's part count twice",
      ({ trailer }) => ({
        trailer: trailer
          .replace('"end":{', '"end":{"partCount":2,')
          .replace(/"recordsSha256":"[0-9a-f]+"/, '"recordsSha256":"@sha"'),
      }),
    ],
  ];
  for (const [name, change] of cases) {
    const file = path.join(from.dir, "case.json");
    fs.copyFileSync(original, file);
    rewriteLines(file, change);
    await assert.rejects(
      into.call("archive.preview_backup_import", { path: file }),
      (e) => e.key === "archive.error.importFailed",
      name,
    );
  }
  // Rewritten unchanged, the file previews: the same key in sibling or nested objects is no repeat.
  const file = path.join(from.dir, "same.json");
  fs.copyFileSync(original, file);
  rewriteLines(file, () => ({}));
  await into.call("archive.preview_backup_import", { path: file });
});

test("the repeated-key check reads keys as JSON does, in one pass", () => {
  const cases = [
    ["{}", false],
    ['{"a":1,"b":2}', false],
    ['{"a":1,"a":1}', true],
    ['{"a":{"a":{"a":1}}}', false],
    ['{"a":{"b":1,"b":2}}', true],
    ['[{"a":1},{"a":1}]', false],
    ['[[{"x":[{"k":1,"k":2}]}]]', true],
    ['{"a":"a","b":"a"}', false],
    ['{"a\\"b":1,"a\\u0022b":2}', true],
    ['{"\\u00e9":1,"é":2}', true],
    ['{"a,":1,"a":2}', false],
    ['{"a":[1,{"b":2}],"b":3}', false],
    ['{"a":"{\\"a\\":1,\\"a\\":2}"}', false],
    ['{"a":"x\\\\","a":1}', true],
    ['{"__proto__":1,"__proto__":2}', true],
    ['"a"', false],
    ["[1,2,3]", false],
  ];
  for (const [text, repeats] of cases) {
    JSON.parse(text);
    assert.equal(repeatsKey(text), repeats, text);
  }
});

test("the repeated-key check finds a repeat exactly where an object holds one, however written", () => {
  // Objects as lists of entries, so that a key may come twice; keys drawn from a
  // few characters (some escaped when written) so that repeats are common.
  const key = fc.string({ unit: fc.constantFrom("a", "b", '"', "\\", "é", "\u0001"), maxLength: 2 });
  const { value } = fc.letrec((tie) => ({
    value: fc.oneof(
      { depthSize: "small" },
      fc.constantFrom(1, "s", null, true, '{"a":1}'),
      fc.array(tie("value"), { maxLength: 3 }),
      fc.array(fc.tuple(key, tie("value")), { maxLength: 4 }).map((entries) => ({ entries })),
    ),
  }));
  const escapeAll = (text) =>
    `"${[...text].map((c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`).join("")}"`;
  const write = (v, escaped) => {
    if (Array.isArray(v)) return `[${v.map((x) => write(x, escaped)).join(",")}]`;
    if (v && v.entries) {
      return `{${v.entries.map(([k, x], i) => `${escaped && i % 2 ? escapeAll(k) : JSON.stringify(k)}:${write(x, escaped)}`).join(",")}}`;
    }
    return JSON.stringify(v);
  };
  const repeats = (v) => {
    if (Array.isArray(v)) return v.some(repeats);
    if (v && v.entries) {
      const keys = v.entries.map(([k]) => k);
      return new Set(keys).size !== keys.length || v.entries.some(([, x]) => repeats(x));
    }
    return false;
  };
  fc.assert(
    fc.property(value, fc.boolean(), (v, escaped) => {
      const text = write(v, escaped);
      JSON.parse(text);
      assert.equal(repeatsKey(text), repeats(v));
    }),
    { numRuns: 500 },
  );
});

test("a cancelled or failing export leaves the earlier file and no temporary", async (t) => {
  let controller;
  let failWrites = false;
  const from = archiveWith(t, {
    chunk: 2,
    hooks: {
      step: (name, n) => {
        if (name === "chunk" && n >= 4 && controller) controller.abort();
      },
      write: (fd, data) => {
        if (failWrites) throw Object.assign(new Error("no space"), { code: "ENOSPC" });
        fs.writeSync(fd, data);
      },
    },
  });
  buildFixture({ db: from.db, archive: from.archive, call: (op, p) => from.call(op, p) });
  const target = path.join(from.dir, "b.json");
  fs.writeFileSync(target, "earlier");
  controller = new AbortController();
  await rejects(
    assert,
    from.archive.operations["archive.export_backup"]({ path: target }, { signal: controller.signal, id: "cancelled" }),
    "native.error.sidecarCancelled",
  );
  assert.equal(fs.readFileSync(target, "utf8"), "earlier");
  assert.deepEqual(temporariesIn(from.dir), []);
  assert.deepEqual(from.db.prepare("SELECT * FROM transfer_temporaries").all(), []);
  assert.equal(from.events.at(-1).phase, "failed");
  assert.equal(from.events.at(-1).errorKey, "native.error.sidecarCancelled");

  controller = null;
  failWrites = true;
  await rejects(
    assert,
    from.call("archive.export_backup", { path: target }, { id: "full" }),
    "archive.error.exportFailed",
  );
  assert.equal(fs.readFileSync(target, "utf8"), "earlier");
  assert.deepEqual(temporariesIn(from.dir), []);
  assert.equal(from.events.at(-1).errorKey, "archive.error.exportFailed");
  failWrites = false;
  await rejects(
    assert,
    from.call("archive.export_backup", { path: path.join(from.dir, "no", "such.json") }),
    "archive.error.exportFailed",
  );
  assertContract(assert, from.events);
});

test("an export answers other requests while it writes", async (t) => {
  const from = archiveWith(t, { chunk: 1 });
  buildFixture({ db: from.db, archive: from.archive, call: (op, p) => from.call(op, p) });
  const target = path.join(from.dir, "b.json");
  let answered = 0;
  let during = true;
  const running = from.call("archive.export_backup", { path: target }).then(() => {
    during = false;
  });
  // Writes made meanwhile are not in the export: it reads one snapshot.
  const { addPost } = require("./helpers/posts");
  const account = from.db.prepare("SELECT id FROM accounts LIMIT 1").pluck().get();
  while (during) {
    from.call("archive.search", { filter: null, sort: "newest", timezone: "UTC", page: 1, pageSize: 5 });
    if (answered === 0) addPost({ db: from.db, archive: from.archive }, { accountId: account, providerPostId: "late" });
    answered += 1;
    await new Promise((r) => setImmediate(r));
  }
  await running;
  assert.ok(answered > 3, `${answered} searches answered during the export`);
  assert.ok(!fs.readFileSync(target, "utf8").includes('"providerPostId":"late"'));
});

// ---------------------------------------------------------------------------
// Kills at chosen steps, in a child process.

function openAgain(t, database) {
  // The next start of the worker: it removes what the killed one left.
  const env = openTestArchive(t, { file: database });
  return env;
}

test("an export killed at any step leaves the earlier export whole or the new one complete", async (t) => {
  const options = { partBytes: 40_000, chunk: 5 };
  const from = archiveWith(t, options);
  buildFixture({ db: from.db, archive: from.archive, call: (op, p) => from.call(op, p) }, { posts: 40 });
  const dir = from.dir;
  const target = path.join(dir, "zadodad.backup.json");
  // An earlier export in parts, as it was before each kill.
  const earlier = (await from.call("archive.export_backup", { path: target })).files.map((f) => f.path);
  assert.ok(earlier.length >= 2);
  const earlierBytes = earlier.map((f) => fs.readFileSync(f));
  from.archive.close();
  from.db.close();
  const into = archiveWith(t);

  for (const [stopAt, stopCount] of [
    ["chunk", 2],
    ["written", 1],
    ["verified", 2],
    ["renamed", 1],
    ["renamed", 2],
  ]) {
    const run = await runChild(
      from.database,
      "archive.export_backup",
      { path: target },
      { ...options, stopAt, stopCount },
    );
    assert.equal(run.killed, true, stopAt);
    const env = openAgain(t, from.database);
    assert.deepEqual(temporariesIn(dir), [], `no temporary after a kill at ${stopAt}`);
    assert.deepEqual(env.db.prepare("SELECT * FROM transfer_temporaries").all(), []);
    assertSound(assert, env.db);
    env.close();
    // The chosen file is the earlier one, byte for byte, until the new export is complete.
    assert.deepEqual(fs.readFileSync(target), earlierBytes[0], stopAt);
    // And so is every earlier part, also between two renames: the earlier backup stays readable.
    earlier.forEach((f, i) => assert.deepEqual(fs.readFileSync(f), earlierBytes[i], `${stopAt} ${stopCount}`));
    for (const f of earlier) {
      const preview = await into.call("archive.preview_backup_import", { path: f });
      assert.equal(preview.partCount, earlier.length);
      assert.equal(preview.counts.posts.add, 41);
    }
  }
  const done = await runChild(from.database, "archive.export_backup", { path: target }, options);
  assert.equal(done.killed, false);
  const preview = await into.call("archive.preview_backup_import", { path: target });
  assert.equal(preview.counts.posts.add, 41);
  // Once the new backup is complete, the earlier parts (and those the kills left) are gone.
  const names = preview.files.map((f) => path.basename(f.path));
  assert.deepEqual(
    fs
      .readdirSync(dir)
      .filter((name) => name.startsWith("zadodad.backup"))
      .sort(),
    [...names].sort(),
  );
});

test("an apply killed at any step is undone at the next start and reported; killed after its last commit it stays whole", async (t) => {
  const from = archiveWith(t);
  buildFixture({ db: from.db, archive: from.archive, call: (op, p) => from.call(op, p) }, { posts: 30 });
  const target = path.join(from.dir, "b.json");
  await from.call("archive.export_backup", { path: target });
  const expected = dump(from.db);

  // An archive with something of its own, which every undo keeps as it was; one post of the
  // backup is there already and gains the backup's insight observations.
  const dir = tempDir(t);
  const base = path.join(dir, "base.sqlite3");
  let checksum;
  {
    const { addAccount, addPost } = require("./helpers/posts");
    const env = openAgain(t, base);
    const own = addAccount(env, { username: "mine", providerAccountId: "7001" });
    addPost(env, { accountId: own, providerPostId: "p1000", text: "my own", memo: "keep me" });
    env.call("archive.create_folder", { name: "Mine", parentId: null });
    env.call("saved_views.save", {
      name: "Mine",
      filter: null,
      timezone: "UTC",
      sort: "newest",
      mode: "list",
      columnState: [],
    });
    checksum = (await env.call("archive.preview_backup_import", { path: target })).checksum;
    env.close();
  }
  const snapshot = (db) => ({ dump: dump(db), preferences: preferencesOf(db) });
  let before;
  {
    const check = new Database(base, { readonly: true });
    before = snapshot(check);
    check.close();
  }
  let trial = 0;
  for (const [stopAt, stopCount, undone] of [
    ["units", 1, true],
    ["units", 3, true],
    ["units", 6, true],
    ["applied", 1, false],
  ]) {
    trial += 1;
    const database = path.join(dir, `trial-${trial}.sqlite3`);
    fs.copyFileSync(base, database);
    const run = await runChild(
      database,
      "archive.apply_backup_import",
      { path: target, checksum },
      { applyUnits: 4, stopAt, stopCount },
    );
    assert.equal(run.killed, true, `${stopAt} ${stopCount}`);
    {
      // The kill left the archive part-way: some of the backup is in it.
      const check = new Database(database, { readonly: true });
      assertSound(assert, check);
      assert.ok(check.prepare("SELECT count(*) FROM posts").pluck().get() > 1);
      check.close();
    }
    const env = openAgain(t, database);
    await env.recovered;
    assertSound(assert, env.db);
    const reports = env.events.filter((e) => e.kind === "backup-import");
    if (undone) {
      // The next start found it unfinished: the archive is as it was, and the restore is reported stopped.
      assert.deepEqual(snapshot(env.db), before, `${stopAt} ${stopCount}`);
      assert.equal(reports.length, 1);
      assert.equal(reports[0].phase, "failed");
      assert.equal(reports[0].errorKey, "archive.error.localDatabase");
      assert.match(reports[0].id, /^undone-/);
      assertContract(assert, reports);
    } else {
      // Killed after its last commit: complete, nothing undone, nothing reported.
      assert.deepEqual(reports, []);
      assert.equal(dump(env.db).posts.length, expected.posts.length);
    }
    assert.deepEqual(env.db.prepare("SELECT count(*) FROM backup_applies").pluck().get(), 0);
    assert.deepEqual(env.db.prepare("SELECT count(*) FROM backup_apply_changes").pluck().get(), 0);
    // Applying (again) completes it.
    await env.call("archive.apply_backup_import", { path: target, checksum });
    const after = dump(env.db);
    for (const post of expected.posts.filter((p) => p.key !== "threads:p1000")) {
      assert.deepEqual(
        after.posts.find((p) => p.key === post.key),
        post,
      );
    }
    env.close();
  }
});

test("a full disk mid-apply changes nothing; applying again completes it", async (t) => {
  const from = archiveWith(t);
  buildFixture({ db: from.db, archive: from.archive, call: (op, p) => from.call(op, p) }, { posts: 30 });
  const target = path.join(from.dir, "b.json");
  await from.call("archive.export_backup", { path: target });
  const expected = dump(from.db);

  // After the second batch the archive may not grow by a page: SQLite answers
  // SQLITE_FULL, as it does when the disk is full.
  let full = false;
  const into = archiveWith(t, {
    applyUnits: 4,
    hooks: {
      step: (name, n) => {
        if (name === "units" && n >= 8 && !full) {
          full = true;
          into.db.pragma(`max_page_count = ${into.db.pragma("page_count", { simple: true })}`);
        }
      },
    },
  });
  const before = dump(into.db);
  const { checksum } = await into.call("archive.preview_backup_import", { path: target });
  await rejects(
    assert,
    into.call("archive.apply_backup_import", { path: target, checksum }, { id: "apply-full" }),
    "archive.error.localDatabase",
  );
  assert.ok(full);
  assert.equal(into.events.at(-1).phase, "failed");
  assert.equal(into.events.at(-1).errorKey, "archive.error.localDatabase");
  assert.equal(into.db.pragma("synchronous", { simple: true }), 2, "FULL again after the apply");
  assertSound(assert, into.db);
  // The batches it had committed were undone at once, within the room it kept for that.
  assert.deepEqual(dump(into.db), before);
  assert.equal(into.db.prepare("SELECT count(*) FROM backup_applies").pluck().get(), 0);

  into.db.pragma("max_page_count = 1073741823");
  await into.call("archive.apply_backup_import", { path: target, checksum });
  assert.deepEqual(dump(into.db), expected);
  const again = await into.call("archive.preview_backup_import", { path: target });
  assert.equal(again.counts.posts.add, 0);
  assertSound(assert, into.db);
});

test("two applies at once run one after the other: one that is cancelled takes nothing from the other", async (t) => {
  const from = archiveWith(t);
  buildFixture({ db: from.db, archive: from.archive, call: (op, p) => from.call(op, p) }, { posts: 30 });
  const target = path.join(from.dir, "b.json");
  await from.call("archive.export_backup", { path: target });
  const expected = dump(from.db);
  const first = new AbortController();
  const into = archiveWith(t, {
    applyUnits: 4,
    hooks: {
      step: (name, n) => {
        // The first apply is cancelled once some of it is in.
        if (name === "units" && n >= 8) first.abort();
      },
    },
  });
  const { checksum } = await into.call("archive.preview_backup_import", { path: target });
  const cancelledOne = into.call("archive.apply_backup_import", { path: target, checksum }, { signal: first.signal });
  const other = into.call("archive.apply_backup_import", { path: target, checksum });
  await rejects(assert, cancelledOne, "native.error.sidecarCancelled");
  const result = await other;
  assert.equal(result.counts.posts.add, 31);
  assert.deepEqual(dump(into.db), expected);
  assertSound(assert, into.db);
});

test("a restore shows the backup's user names and adds no second row for the archive's own account", async (t) => {
  const { addAccount, addPost } = require("./helpers/posts");
  const home = archiveWith(t);
  const account = addAccount(home, { username: "ゆき_writer", providerAccountId: "7001" });
  const kept = addPost(home, { accountId: account, providerPostId: "kept", text: "kept" });
  const lost = addPost(home, { accountId: account, providerPostId: "lost", text: "deleted after the backup" });
  const target = path.join(home.dir, "b.json");
  await home.call("archive.export_backup", { path: target });
  home.db.prepare("DELETE FROM posts WHERE id = ?").run(lost);
  const accounts = () => home.db.prepare("SELECT id, imported FROM accounts ORDER BY rowid").all();
  const before = accounts();
  const search = (env) =>
    env.call("archive.search", { filter: null, sort: "newest", timezone: "UTC", page: 1, pageSize: 100 }).items;

  // Back into the archive it came from: the account is found again, the post comes back to it.
  const preview = await home.call("archive.preview_backup_import", { path: target });
  assert.deepEqual(preview.counts.accountGroups, { add: 0, reuse: 1 });
  await home.call("archive.apply_backup_import", { path: target, checksum: preview.checksum });
  assert.deepEqual(accounts(), before);
  const items = search(home);
  assert.deepEqual(items.map((i) => i.accountId).sort(), [account, account]);
  assert.ok(items.some((i) => i.id === kept));
  assert.deepEqual(
    items.map((i) => i.accountUsername),
    ["ゆき_writer", "ゆき_writer"],
  );

  for (const [name, prepare] of [
    ["an empty archive", () => {}],
    // The same provider account connected there under its own id: imported groups never merge with it.
    [
      "an archive with the same account connected",
      (env) => addAccount(env, { username: "ゆき_writer", providerAccountId: "7001" }),
    ],
  ]) {
    const into = archiveWith(t);
    const connected = prepare(into);
    const seen = await into.call("archive.preview_backup_import", { path: target });
    assert.deepEqual(seen.counts.accountGroups, { add: 1, reuse: 0 }, name);
    await into.call("archive.apply_backup_import", { path: target, checksum: seen.checksum });
    const group = into.db.prepare("SELECT id, username, imported FROM accounts WHERE imported = 1").get();
    assert.equal(group.username, "ゆき_writer", name);
    assert.notEqual(group.id, connected, name);
    // Offline: not among the listed accounts; its posts carry its user name.
    assert.ok(!into.call("archive.list_accounts").some((a) => a.id === group.id), name);
    for (const item of search(into)) {
      assert.equal(item.accountId, group.id, name);
      assert.equal(item.accountUsername, "ゆき_writer", name);
    }
    assert.equal(into.call("archive.get_post", { postId: search(into)[0].id }).accountUsername, "ゆき_writer");
    // A CSV row of the same provider account joins the restored group: no second group, never the connected account.
    const csv = path.join(tempDir(t), "rows.csv");
    fs.writeFileSync(
      csv,
      "platform,account_id,account_handle,post_id,text\nthreads,7001,ゆき_writer,csv-new,from a CSV\n",
    );
    const rows = await into.call("csv.preview_import", { sourcePath: csv });
    await into.call("csv.apply_import", { importId: rows.importId });
    assert.equal(into.db.prepare("SELECT count(*) FROM accounts WHERE imported = 1").pluck().get(), 1, name);
    const added = search(into).find((i) => i.text === "from a CSV");
    assert.equal(added.accountId, group.id, name);
    assert.equal(added.accountUsername, "ゆき_writer", name);
  }
});
