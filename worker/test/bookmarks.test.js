"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { openTestArchive } = require("./helpers/archive");

const KEYS = {
  invalid: "archive.error.bookmarkInvalid",
  conflict: "archive.error.bookmarkConflict",
  notEmpty: "archive.error.bookmarkNotEmpty",
  protocol: "native.error.sidecarProtocol",
  tooLong: "archive.error.queryTooLong",
};

function publicPost(n, overrides = {}) {
  return {
    id: String(8_100_000 + n),
    platform: "threads",
    profileId: `threads:author${n}`,
    text: `saved post ${n}`,
    publishedAt: "2025-09-01T10:00:00.000Z",
    permalink: `https://www.threads.net/@author${n}/post/S${n}`,
    ...overrides,
  };
}

function setup(t) {
  const env = openTestArchive(t);
  const save = (post, collectionId = null) => env.call("bookmarks.save", { post, collectionId });
  const search = (selection, query = "", offset = 0, limit = 25) =>
    env.call("bookmarks.search", { selection, query, offset, limit });
  const collections = () => env.call("bookmarks.collections");
  const create = (name) => env.call("bookmarks.create_collection", { name });
  const fails = (key, run) => assert.throws(run, (error) => error.key === key, key);
  return { env, save, search, collections, create, fails };
}

test("collection and bookmark operations refuse what they cannot do, each with its key", (t) => {
  const { env, save, search, collections, create, fails } = setup(t);
  const travel = create("  Travel  ");
  assert.equal(travel.name, "Travel");
  const food = create("Food");
  const kept = save(publicPost(1), food.id);
  const name81 = "x".repeat(81);

  const cases = [
    ["blank name", KEYS.invalid, () => create("   ")],
    ["81 characters", KEYS.invalid, () => create(name81)],
    ["control character", KEYS.invalid, () => create("a\u0007b")],
    ["line break inside", KEYS.invalid, () => create("a\nb")],
    ["name that is not text", KEYS.protocol, () => create(42)],
    ["same name in another case", KEYS.conflict, () => create("TRAVEL")],
    ["rename onto another's name", KEYS.conflict, () => rename(food.id, "travel")],
    ["rename to blank", KEYS.invalid, () => rename(food.id, " ")],
    ["rename an unknown collection", KEYS.invalid, () => rename("missing", "Elsewhere")],
    ["delete a collection with posts", KEYS.notEmpty, () => del(food.id)],
    ["delete an unknown collection", KEYS.invalid, () => del("missing")],
    ["malformed collection id", KEYS.protocol, () => del("../etc")],
    ["move an unknown bookmark", KEYS.invalid, () => move("missing", null)],
    ["move into an unknown collection", KEYS.invalid, () => move(kept.id, "missing")],
    ["remove an unknown bookmark", KEYS.invalid, () => env.call("bookmarks.remove", { bookmarkId: "missing" })],
    ["search an unknown collection", KEYS.invalid, () => search({ kind: "collection", collectionId: "missing" })],
    ["selection without a kind", KEYS.protocol, () => search({})],
    ["selection of another kind", KEYS.protocol, () => search({ kind: "folder", collectionId: food.id })],
    ["collection selection without an id", KEYS.protocol, () => search({ kind: "collection" })],
    ["selection that is not an object", KEYS.protocol, () => search("all")],
    ["query that is not text", KEYS.protocol, () => env.call("bookmarks.search", { ...page(), query: null })],
    ["negative offset", KEYS.protocol, () => search({ kind: "all" }, "", -1)],
    ["limit 0", KEYS.protocol, () => search({ kind: "all" }, "", 0, 0)],
    ["limit 101", KEYS.protocol, () => search({ kind: "all" }, "", 0, 101)],
    ["fractional offset", KEYS.protocol, () => search({ kind: "all" }, "", 0.5)],
    ["very long query", KEYS.tooLong, () => search({ kind: "all" }, "q".repeat(1001))],
    ["save into an unknown collection", KEYS.invalid, () => save(publicPost(2), "missing")],
    ["payload that is null", KEYS.protocol, () => env.call("bookmarks.save", null)],
  ];
  function rename(collectionId, name) {
    return env.call("bookmarks.rename_collection", { collectionId, name });
  }
  function del(collectionId) {
    return env.call("bookmarks.delete_collection", { collectionId });
  }
  function move(bookmarkId, collectionId) {
    return env.call("bookmarks.move", { bookmarkId, collectionId });
  }
  function page() {
    return { selection: { kind: "all" }, query: "", offset: 0, limit: 25 };
  }
  for (const [name, key, run] of cases) {
    assert.throws(run, (error) => error.key === key, `${name}: ${key}`);
  }
  fails(KEYS.invalid, () => save(publicPost(3), "missing"));

  // Nothing above changed anything.
  assert.deepEqual(
    collections().map((c) => [c.name, c.bookmarkCount]),
    [
      ["Food", 1],
      ["Travel", 0],
    ],
  );

  // Renaming to its own name in another case is allowed; 80 characters are.
  rename(travel.id, "TRAVEL");
  create("y".repeat(80));
  // Emptied, a collection can be deleted; its bookmark stays, uncollected.
  move(kept.id, null);
  del(food.id);
  assert.deepEqual(
    collections().map((c) => [c.name, c.bookmarkCount]),
    [
      ["TRAVEL", 0],
      ["y".repeat(80), 0],
    ],
  );
  assert.deepEqual(
    search({ kind: "uncollected" }).items.map((b) => [b.id, b.collectionId]),
    [[kept.id, null]],
  );
  env.call("bookmarks.remove", { bookmarkId: kept.id });
  assert.equal(search({ kind: "all" }).total, 0);
});

test("collections list by name without regard to case, with their counts", (t) => {
  const { save, collections, create } = setup(t);
  const b = create("beta");
  create("Alpha");
  const c = create("Ça va");
  create("gamma");
  save(publicPost(1), b.id);
  save(publicPost(2), b.id);
  save(publicPost(3), c.id);
  assert.deepEqual(
    collections().map((x) => [x.name, x.bookmarkCount]),
    [
      ["Alpha", 0],
      ["beta", 2],
      ["gamma", 0],
      ["Ça va", 1],
    ],
  );
  assert.deepEqual(Object.keys(collections()[0]), ["id", "name", "bookmarkCount"]);
});

test("bookmarks.save checks the public post record it keeps", (t) => {
  const { save, search, fails } = setup(t);
  const bad = [
    ["another platform", { platform: "instagram" }],
    ["id with a slash", { id: "12/34" }],
    ["empty id", { id: "" }],
    ["profile without prefix", { profileId: "author_1" }],
    ["profile with a blank", { profileId: "threads:two words" }],
    ["profile of another platform", { profileId: "instagram:author" }],
    ["text that is not text", { text: null }],
    ["text too long", { text: "x".repeat(70_000) }],
    ["time without zone", { publishedAt: "2025-09-01T10:00:00" }],
    ["time that is no date", { publishedAt: "2025-13-45T10:00:00Z" }],
    ["graph time", { publishedAt: "2023-10-17T05:42:03+0000" }],
    ["day that does not exist", { publishedAt: "2025-02-30T10:00:00Z" }],
    ["hour 24", { publishedAt: "2025-02-10T24:00:00Z" }],
    ["lower-case separator", { publishedAt: "2025-02-10t10:00:00z" }],
    ["http permalink", { permalink: "http://www.threads.net/@a/post/x" }],
    ["permalink that is no address", { permalink: "not an address" }],
    ["permalink too long", { permalink: `https://www.threads.net/${"p".repeat(3000)}` }],
  ];
  for (const [name, change] of bad) {
    assert.throws(
      () => save(publicPost(1, change)),
      (error) => error.key === KEYS.invalid,
      name,
    );
  }
  fails(KEYS.invalid, () => save("post"));

  // Unknown members are not kept; a missing permalink stays missing; an offset time is read.
  const saved = save({ ...publicPost(5, { publishedAt: "2025-09-01T19:00:00+09:00" }), extra: "x", permalink: null });
  assert.deepEqual(saved.post, {
    id: "8100005",
    platform: "threads",
    profileId: "threads:author5",
    text: "saved post 5",
    publishedAt: "2025-09-01T19:00:00+09:00",
  });
  assert.deepEqual(search({ kind: "all" }).items, [saved]);
});

test("a repeated save refreshes the post and keeps the bookmark's id and collection", (t) => {
  const { env, save, search, create } = setup(t);
  const shelf = create("Shelf");
  const first = save(publicPost(1));
  save(publicPost(2));
  env.clock.advance(1000);
  env.call("bookmarks.move", { bookmarkId: first.id, collectionId: shelf.id });
  env.clock.advance(1000);
  const again = save(publicPost(1, { text: "edited text" }));
  assert.equal(again.id, first.id);
  assert.equal(again.collectionId, shelf.id);
  assert.equal(again.post.text, "edited text");
  const all = search({ kind: "all" });
  assert.equal(all.total, 2);
  assert.deepEqual(
    search({ kind: "collection", collectionId: shelf.id }).items.map((b) => [b.id, b.post.text]),
    [[first.id, "edited text"]],
  );
});

test("paging over 60 bookmarks: newest saved first, stable total, empty past the end", (t) => {
  const { env, save, search } = setup(t);
  const ids = [];
  for (let n = 0; n < 60; n += 1) {
    // Pairs saved in the same millisecond are ordered by id.
    if (n % 2 === 0) env.clock.advance(1000);
    ids.push(save(publicPost(n)).id);
  }
  const expected = [];
  for (let n = 58; n >= 0; n -= 2) expected.push(...[ids[n], ids[n + 1]].sort());
  const seen = [];
  for (const offset of [0, 25, 50]) {
    const page = search({ kind: "all" }, "", offset, 25);
    assert.equal(page.total, 60);
    seen.push(...page.items.map((b) => b.id));
  }
  assert.deepEqual(seen, expected);
  assert.deepEqual(search({ kind: "all" }, "", 75, 25), { items: [], total: 60 });
  assert.equal(search({ kind: "all" }, "", 50, 25).items.length, 10);
});

test("the search text is a literal substring of the text or the author, in any case", (t) => {
  const { save, search, create } = setup(t);
  const box = create("Box");
  const posts = {
    upper: save(publicPost(1, { text: "QUIET Morning" })),
    author: save(publicPost(2, { profileId: "threads:Morning.Person", text: "coffee" })),
    percent: save(publicPost(3, { text: "100% sure" })),
    underscore: save(publicPost(4, { text: "snake_case here" })),
    korean: save(publicPost(5, { text: "조용한 아침 산책" }), box.id),
    japanese: save(publicPost(6, { text: "静かな朝、コーヒー" })),
    accent: save(publicPost(7, { text: "Café ÉTÉ" })),
    backslash: save(publicPost(8, { text: "a\\b" })),
  };
  const find = (query, selection = { kind: "all" }) =>
    search(selection, query, 0, 100)
      .items.map((b) => Object.keys(posts).find((k) => posts[k].id === b.id))
      .sort();
  assert.deepEqual(find("morning"), ["author", "upper"]);
  assert.deepEqual(find("  quiet morning  "), ["upper"]);
  assert.deepEqual(find("%"), ["percent"]);
  assert.deepEqual(find("0%"), ["percent"]);
  assert.deepEqual(find("_"), ["underscore"]);
  assert.deepEqual(find("e_c"), ["underscore"]);
  assert.deepEqual(find("아침"), ["korean"]);
  assert.deepEqual(find("아침", { kind: "uncollected" }), []);
  assert.deepEqual(find("아침", { kind: "collection", collectionId: box.id }), ["korean"]);
  assert.deepEqual(find("朝"), ["japanese"]);
  assert.deepEqual(find("été"), ["accent"]);
  assert.deepEqual(find("\\"), ["backslash"]);
  assert.deepEqual(find("   ").length, 8);
  assert.equal(search({ kind: "all" }, "nothing like this").total, 0);
});
