"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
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
