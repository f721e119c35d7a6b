"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const path = require("node:path");
const { openTestArchive } = require("./helpers/archive");
const { addAccount, addPost } = require("./helpers/posts");

const KEYS = {
  invalid: "archive.error.folderInvalid",
  notFound: "archive.error.folderNotFound",
  notEmpty: "archive.error.folderNotEmpty",
  cycle: "archive.error.folderCycle",
  conflict: "archive.error.folderConflict",
};

function setup(t) {
  const env = openTestArchive(t);
  const create = (name, parentId = null) => env.call("archive.create_folder", { name, parentId });
  const list = () => env.call("archive.list_folders");
  const byName = (name) => list().find((f) => f.name === name);
  return { env, create, list, byName };
}

test("folders list as a tree with counts and the path that search items show", (t) => {
  const { env, create, list } = setup(t);
  const b = create("  Beta  ");
  assert.deepEqual(Object.keys(b), ["id", "name", "parentId"]);
  assert.equal(b.name, "Beta");
  assert.match(b.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  const a = create("alpha");
  const a1 = create("서울", a.id);
  const a11 = create("Shibuya", a1.id);
  const accountId = addAccount(env);
  const post = addPost(env, { accountId, folderId: a11.id });
  addPost(env, { accountId, folderId: a11.id });

  assert.deepEqual(
    list().map((f) => [f.name, f.parentId, f.postCount, f.childCount, f.path]),
    [
      ["alpha", null, 0, 1, "alpha"],
      ["서울", a.id, 0, 1, "alpha / 서울"],
      ["Shibuya", a1.id, 2, 0, "alpha / 서울 / Shibuya"],
      ["Beta", null, 0, 0, "Beta"],
    ],
  );
  const item = env.call("archive.search", {
    filter: null,
    sort: "newest",
    timezone: "UTC",
    page: 1,
    pageSize: 100,
  }).items[0];
  assert.equal(item.folderPath, list()[2].path);
  assert.equal(env.call("archive.get_post", { postId: post }).folderPath, "alpha / 서울 / Shibuya");
});

test("names, depth, cycles, conflicts and emptiness are checked with their keys", (t) => {
  const { env, create, byName } = setup(t);
  const top = create("Top");
  const mid = create("Mid", top.id);
  const low = create("Low", mid.id);
  const other = create("Other");
  const leaf = create("Leaf", other.id);
  const missing = "00000000-0000-4000-8000-000000000000";

  const cases = [
    ["an empty name", () => create("   "), KEYS.invalid],
    ["an 81-character name", () => create("x".repeat(81)), KEYS.invalid],
    ["a control character", () => create("a\u0000b"), KEYS.invalid],
    ["a C1 control character", () => create("a\u0085b"), KEYS.invalid],
    ["the last C1 control character", () => create("a\u009f"), KEYS.invalid],
    ["a right-to-left override", () => create("gpj.\u202eexe"), KEYS.invalid],
    ["a left-to-right embedding", () => create("\u202ax"), KEYS.invalid],
    ["a directional isolate", () => create("x\u2067y\u2069"), KEYS.invalid],
    [
      "renaming to a name with a bidirectional override",
      () => env.call("archive.rename_folder", { folderId: other.id, name: "Other\u202e" }),
      KEYS.invalid,
    ],
    ["a fourth level", () => create("Deeper", low.id), KEYS.invalid],
    ["a missing parent", () => create("Orphan", missing), KEYS.notFound],
    ["a parent that is no UUID", () => create("Orphan", "not-a-uuid"), KEYS.notFound],
    ["a sibling name in other case", () => create("top"), KEYS.conflict],
    ["a folded sibling name", () => create("STRASSE", top.id) && create("straße", top.id), KEYS.conflict],
    [
      "renaming onto a sibling",
      () => env.call("archive.rename_folder", { folderId: other.id, name: "TOP" }),
      KEYS.conflict,
    ],
    [
      "renaming a missing folder",
      () => env.call("archive.rename_folder", { folderId: missing, name: "x" }),
      KEYS.notFound,
    ],
    ["moving into itself", () => env.call("archive.move_folder", { folderId: top.id, parentId: top.id }), KEYS.cycle],
    [
      "moving under a descendant",
      () => env.call("archive.move_folder", { folderId: top.id, parentId: low.id }),
      KEYS.cycle,
    ],
    // Top has a height of 3: under any folder it would reach a fourth level.
    [
      "moving a deep tree down",
      () => env.call("archive.move_folder", { folderId: top.id, parentId: other.id }),
      KEYS.invalid,
    ],
    [
      "moving under a third level",
      () => env.call("archive.move_folder", { folderId: leaf.id, parentId: low.id }),
      KEYS.invalid,
    ],
    ["deleting a folder with subfolders", () => env.call("archive.delete_folder", { folderId: mid.id }), KEYS.notEmpty],
    ["deleting a missing folder", () => env.call("archive.delete_folder", { folderId: missing }), KEYS.notFound],
  ];
  for (const [label, action, key] of cases) assert.throws(action, { key }, label);
  assert.throws(() => env.call("archive.create_folder", { name: 5, parentId: null }), {
    key: "native.error.sidecarProtocol",
  });

  // Allowed: a new case of its own name, a leaf under a second level, back to the top.
  assert.deepEqual(env.call("archive.rename_folder", { folderId: top.id, name: "TOP" }), { name: "TOP" });
  env.call("archive.move_folder", { folderId: leaf.id, parentId: mid.id });
  assert.equal(byName("Leaf").path, "TOP / Mid / Leaf");
  env.call("archive.move_folder", { folderId: leaf.id, parentId: null });
  assert.equal(byName("Leaf").parentId, null);
  // A name taken at the new level blocks a move.
  create("Low");
  assert.throws(() => env.call("archive.move_folder", { folderId: low.id, parentId: null }), { key: KEYS.conflict });

  // A folder with a post cannot go; once empty it can.
  const accountId = addAccount(env);
  const post = addPost(env, { accountId, folderId: low.id });
  assert.throws(() => env.call("archive.delete_folder", { folderId: low.id }), { key: KEYS.notEmpty });
  env.db.prepare("UPDATE posts SET folder_id = NULL WHERE id = ?").run(post);
  assert.equal(env.call("archive.delete_folder", { folderId: low.id }), null);
  assert.equal(byName("Mid").childCount, 0);
});

// Each folder as the names from the top: unlike the display path, it tells a
// name holding " / " from two folders.
function chains(env) {
  const folders = env.call("archive.list_folders");
  const byId = new Map(folders.map((f) => [f.id, f]));
  const namesOf = (f) => (f.parentId ? [...namesOf(byId.get(f.parentId)), f.name] : [f.name]);
  return folders.map((f) => JSON.stringify(namesOf(f))).sort();
}

test("a name the rule refuses, left by an earlier version, shows and exports as it is; imports mend it and find it", async (t) => {
  const { archiveWith } = require("./helpers/transfer");
  const from = archiveWith(t);
  // As an earlier version's create stored them.
  const insert = from.db.prepare(
    "INSERT INTO folders (id, parent_id, name, name_key, created_at, updated_at) VALUES (?, ?, ?, ?, '', '')",
  );
  const [old, inner] = [crypto.randomUUID(), crypto.randomUUID()];
  insert.run(old, null, "Old\u202e", "old\u202e");
  insert.run(inner, old, "a\u0085b", "a\u0085b");
  const slashed = from.call("archive.create_folder", { name: "x / y", parentId: null });
  const accountId = addAccount(from);
  for (const folderId of [old, inner, slashed.id]) addPost(from, { accountId, folderId });
  const stored = [["Old\u202e"], ["Old\u202e", "a\u0085b"], ["x / y"]].map((c) => JSON.stringify(c)).sort();
  const mended = [["Old\ufffd"], ["Old\ufffd", "a\ufffdb"], ["x / y"]].map((c) => JSON.stringify(c)).sort();
  assert.deepEqual(chains(from), stored);
  assert.equal(from.call("archive.list_folders").find((f) => f.id === inner).path, "Old\u202e / a\u0085b");

  const csv = await from.call("csv.export", {
    path: path.join(from.dir, "posts.csv"),
    filter: null,
    timezone: "UTC",
    sort: "newest",
    grouping: "all",
  });
  const backup = await from.call("archive.export_backup", { path: path.join(from.dir, "backup.json") });
  const importCsv = async (env) => {
    const preview = await env.call("csv.preview_import", { sourcePath: csv.path });
    return { preview, applied: await env.call("csv.apply_import", { importId: preview.importId }) };
  };
  const importBackup = async (env) => {
    const preview = await env.call("archive.preview_backup_import", { path: backup.path });
    await env.call("archive.apply_backup_import", { path: backup.path, checksum: preview.checksum });
    return preview;
  };

  // Into the archive that holds them: the same folders, nothing made or moved.
  const again = await importCsv(from);
  assert.deepEqual([again.preview.issues, again.applied.updated, again.applied.unchanged], [[], 0, 3]);
  assert.deepEqual((await importBackup(from)).counts.folders, { add: 0, reuse: 3 });
  assert.deepEqual(chains(from), stored);

  // Into empty archives: the names mended, the tree kept, the posts in it.
  for (const [label, load] of [
    ["CSV", importCsv],
    ["backup", importBackup],
  ]) {
    const into = archiveWith(t);
    await load(into);
    assert.deepEqual(chains(into), mended, label);
    assert.equal(into.db.prepare("SELECT count(*) FROM posts WHERE folder_id IS NOT NULL").pluck().get(), 3, label);
  }

  // A rename keeps to the rule: only an allowed name replaces it.
  assert.throws(() => from.call("archive.rename_folder", { folderId: old, name: "Old\u202e" }), { key: KEYS.invalid });
  assert.deepEqual(from.call("archive.rename_folder", { folderId: old, name: "Old" }), { name: "Old" });
});
