"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { openTestArchive } = require("./helpers/archive");
const { addAccount, addPost, startOfDay } = require("./helpers/posts");
const { eachCompiledWay } = require("./helpers/filter");

const rule = (field, operator, value, extra = {}) => ({ kind: "rule", id: "r", field, operator, value, ...extra });
const group = (combinator, children, id = "g") => ({ kind: "group", id, combinator, children });

function search(env, filter, extra = {}) {
  return env.call("archive.search", { filter, sort: "newest", timezone: "UTC", page: 1, pageSize: 100, ...extra });
}

// Six posts whose fields cover nulls, empty texts, case and CJK text; E is a
// continuation, which searches never list.
function fixture(t) {
  const env = openTestArchive(t);
  const threads = addAccount(env);
  const instagram = addAccount(env, { platform: "instagram" });
  const trips = env.call("archive.create_folder", { name: "Trips", parentId: null }).id;
  const tokyo = env.call("archive.create_folder", { name: "Tokyo", parentId: trips }).id;
  const work = env.call("archive.create_folder", { name: "Work", parentId: null }).id;
  const ids = {};
  ids.A = addPost(env, {
    accountId: threads,
    text: "Morning COFFEE at 東京タワー",
    memo: "Remember ME",
    folderId: tokyo,
    publishedAt: "2024-03-10T05:00:00.000Z",
    mediaType: "IMAGE",
    providerPostId: "1001",
    metrics: [
      { likes: 3, views: 50 },
      { likes: 10, views: 100 },
    ],
  });
  ids.B = addPost(env, {
    accountId: threads,
    text: "straße café 100% sure_thing",
    memo: "",
    folderId: trips,
    publishedAt: "2024-03-10T15:00:00.000Z",
    mediaType: "TEXT_POST",
    metrics: [{ likes: null, views: 5 }],
  });
  ids.C = addPost(env, {
    accountId: instagram,
    text: "서울 여행 기록",
    publishedAt: "2024-03-11T00:00:00.000Z",
    mediaType: "VIDEO",
    metrics: [{ likes: 0 }],
  });
  ids.D = addPost(env, {
    accountId: instagram,
    kind: "repost",
    text: "",
    folderId: work,
    publishedAt: null,
    mediaType: "REPOST_FACADE",
    repostState: "found",
    repostText: "someone else said coffee",
  });
  ids.E = addPost(env, { accountId: threads, kind: "continuation", text: "coffee continued", rootId: "1001" });
  ids.F = addPost(env, {
    accountId: threads,
    text: "STRASSE",
    memo: "me too",
    publishedAt: "2024-03-12T00:00:00.000Z",
    mediaType: "CAROUSEL_ALBUM",
    metrics: [{ likes: 500 }],
  });
  return { env, ids, threads, instagram, trips, tokyo, work };
}

test("every field and operator matches by the documented rules, nulls and empty texts included", (t) => {
  const f = fixture(t);
  const all = ["A", "B", "C", "D", "F"];
  const cases = [
    // text: substring matches fold case and Unicode, LIKE wildcards are literal, CJK of any length.
    ["text", "contains", "coffee", ["A"]],
    ["text", "like", "Straße", ["B", "F"]],
    ["text", "contains", "strasse", ["B", "F"]],
    ["text", "like", "%", ["B"]],
    ["text", "like", "_", ["B"]],
    ["text", "like", "CAFÉ", ["B"]],
    ["text", "like", "여행", ["C"]],
    ["text", "like", "행", ["C"]],
    ["text", "like", "서울 여", ["C"]],
    ["text", "contains", "タワー", ["A"]],
    ["text", "contains", "タ", ["A"]],
    ["text", "like", "", all],
    ["text", "eq", "STRASSE", ["F"]],
    ["text", "eq", "strasse", []],
    ["text", "ne", "STRASSE", ["A", "B", "C", "D"]],
    ["text", "in", ["STRASSE", ""], ["D", "F"]],
    ["text", "nin", ["STRASSE", ""], ["A", "B", "C"]],
    ["text", "isEmpty", null, ["D"]],
    ["text", "isNotEmpty", null, ["A", "B", "C", "F"]],
    ["text", "isNull", null, []],
    ["text", "isNotNull", null, all],
    // memo: null and "" are both empty; ne and nin match nulls; a null in "in" matches nulls.
    ["memo", "isEmpty", null, ["B", "C", "D"]],
    ["memo", "isNotEmpty", null, ["A", "F"]],
    ["memo", "isNull", null, ["C", "D"]],
    ["memo", "isNotNull", null, ["A", "B", "F"]],
    ["memo", "contains", "ME", ["A", "F"]],
    ["memo", "eq", null, ["C", "D"]],
    ["memo", "ne", null, ["A", "B", "F"]],
    ["memo", "ne", "me too", ["A", "B", "C", "D"]],
    ["memo", "in", ["me too", null], ["C", "D", "F"]],
    ["memo", "nin", ["me too", null], ["A", "B"]],
    ["memo", "nin", ["me too"], ["A", "B", "C", "D"]],
    // options
    ["platform", "eq", "instagram", ["C", "D"]],
    ["platform", "like", "INSTA", ["C", "D"]],
    ["platform", "eq", "INSTAGRAM", []],
    ["mediaType", "eq", "text", ["B"]],
    ["mediaType", "eq", "image", ["A"]],
    ["mediaType", "in", ["video", "carousel"], ["C", "F"]],
    ["mediaType", "eq", "repost", ["D"]],
    ["mediaType", "ne", "text", ["A", "C", "D", "F"]],
    ["folderId", "eq", null, ["C", "F"]],
    ["folderId", "isEmpty", null, ["C", "F"]],
    ["folderName", "eq", "Tokyo", ["A"]],
    ["folderName", "contains", "TR", ["B"]],
    ["folderName", "ne", "Tokyo", ["B", "C", "D", "F"]],
    ["folderName", "isNull", null, ["C", "F"]],
    ["folderPath", "eq", "Trips / Tokyo", ["A"]],
    ["folderPath", "contains", "trips", ["A", "B"]],
    ["folderPath", "nin", ["Work"], ["A", "B", "C", "F"]],
    // dates: instants, half-open with gte/lt, between inclusive, sub-millisecond bounds, epoch numbers
    ["publishedAt", "gte", "2024-03-10T15:00:00.000Z", ["B", "C", "F"]],
    ["publishedAt", "gt", "2024-03-10T15:00:00.000Z", ["C", "F"]],
    ["publishedAt", "lt", "2024-03-11T00:00:00.000Z", ["A", "B"]],
    ["publishedAt", "lte", "2024-03-11T00:00:00.000Z", ["A", "B", "C"]],
    ["publishedAt", "between", ["2024-03-10T15:00:00.000Z", "2024-03-11T00:00:00.000Z"], ["B", "C"]],
    ["publishedAt", "eq", "2024-03-11T00:00:00Z", ["C"]],
    ["publishedAt", "eq", "2024-03-11T00:00:00.000000001Z", []],
    ["publishedAt", "gt", "2024-03-10T14:59:59.9999Z", ["B", "C", "F"]],
    ["publishedAt", "lt", "2024-03-11T00:00:00.0000001Z", ["A", "B", "C"]],
    ["publishedAt", "ne", "2024-03-11T00:00:00.000Z", ["A", "B", "D", "F"]],
    ["publishedAt", "isNull", null, ["D"]],
    ["publishedAt", "gte", Date.parse("2024-03-10T15:00:00.000Z"), ["B", "C", "F"]],
    ["publishedAt", "in", ["2024-03-11T00:00:00.000Z", null], ["C", "D"]],
    ["publishedAt", "lt", "0000-01-01T00:00:00.000Z", []],
    ["publishedAt", "gt", 8.64e15, []],
    // metrics: the newest observation; a missing metric and an unreported one are both null
    ["metric.likes", "gt", 5, ["A", "F"]],
    ["metric.likes", "eq", 0, ["C"]],
    ["metric.likes", "eq", 3, []],
    ["metric.likes", "isNull", null, ["B", "D"]],
    ["metric.likes", "isNotNull", null, ["A", "C", "F"]],
    ["metric.likes", "ne", 10, ["B", "C", "D", "F"]],
    ["metric.likes", "between", [0, 10], ["A", "C"]],
    ["metric.likes", "in", [0, null], ["B", "C", "D"]],
    ["metric.likes", "nin", [0, 10], ["B", "D", "F"]],
    ["metric.views", "gte", 5, ["A", "B"]],
    ["metric.shares", "isNull", null, all],
  ];
  const name = (id) => Object.keys(f.ids).find((k) => f.ids[k] === id);
  for (const [field, operator, value, expected] of cases) {
    // Alone, and inside an OR group (where conditions are compiled as tests of each row).
    const alone = rule(field, operator, value);
    const nested = group("or", [alone, rule("text", "eq", "never written")]);
    for (const filter of [alone, nested]) {
      const result = search(f.env, filter);
      const got = result.items.map((item) => name(item.id)).sort();
      assert.deepEqual(got, [...expected].sort(), `${field} ${operator} ${JSON.stringify(value)}`);
      assert.equal(result.total, expected.length);
      for (const { options, ids } of eachCompiledWay(f.env, filter)) {
        const label = `${field} ${operator} ${JSON.stringify(value)} ${JSON.stringify(options)}`;
        assert.deepEqual(ids.map(name).sort(), [...expected].sort(), label);
      }
    }
  }

  // Option fields, folder ids and account ids by value.
  assert.deepEqual(search(f.env, rule("accountId", "in", [f.instagram])).total, 2);
  assert.deepEqual(
    search(f.env, rule("folderId", "eq", f.tokyo)).items.map((i) => name(i.id)),
    ["A"],
  );
  const subtree = search(f.env, rule("folderSubtreeId", "eq", f.trips.toUpperCase()));
  assert.deepEqual(subtree.items.map((i) => name(i.id)).sort(), ["A", "B"]);
  assert.equal(search(f.env, rule("folderSubtreeId", "eq", "00000000-0000-4000-8000-000000000000")).total, 0);

  // Groups combine.
  const combined = group("or", [
    group("and", [rule("text", "contains", "strasse"), rule("memo", "isNotEmpty", null)]),
    rule("metric.likes", "eq", 0),
  ]);
  assert.deepEqual(
    search(f.env, combined)
      .items.map((i) => name(i.id))
      .sort(),
    ["C", "F"],
  );
  const anyOf = (...rules) =>
    search(f.env, group("or", rules))
      .items.map((i) => name(i.id))
      .sort();
  assert.deepEqual(anyOf(rule("memo", "contains", "REMEMBER"), rule("memo", "like", "too")), ["A", "F"]);
  assert.deepEqual(
    anyOf(
      rule("text", "like", "strasse"),
      rule("memo", "contains", "me"),
      rule("text", "like", "여행"),
      rule("memo", "like", "x"),
    ),
    ["A", "B", "C", "F"],
  );
  assert.deepEqual(anyOf(rule("metric.likes", "gt", 100), rule("metric.views", "lt", 10)), ["B", "F"]);
  assert.deepEqual(anyOf(rule("metric.likes", "eq", 0), rule("metric.shares", "isNotNull", null)), ["C"]);
  assert.deepEqual(anyOf(rule("metric.likes", "isNull", null), rule("metric.views", "gte", 100)), ["A", "B", "D"]);
  assert.deepEqual(
    anyOf(rule("metric.likes", "between", [1, 10]), rule("metric.views", "in", [5, 7]), rule("metric.likes", "lt", 0)),
    ["A", "B"],
  );
  assert.deepEqual(anyOf(rule("folderName", "ne", "Tokyo"), rule("folderName", "ne", "Trips")), [
    "A",
    "B",
    "C",
    "D",
    "F",
  ]);
});

test("search text is taken literally, whatever the index query language would make of it", (t) => {
  const env = openTestArchive(t);
  const accountId = addAccount(env);
  const quoted = addPost(env, { accountId, text: 'She said "hi" AND bye* NEAR(x) -y ^z' });
  const plain = addPost(env, { accountId, text: "hi and bye near x y z" });
  const found = (value) => search(env, rule("text", "contains", value)).items.map((i) => i.id);
  for (const value of ['"hi"', '" AND', "bye*", "NEAR(x)", "-y ^z", '"', '"h', "*", "("]) {
    assert.deepEqual(found(value), [quoted], value);
  }
  assert.deepEqual(found("hi and bye").sort(), [plain]);
  assert.deepEqual(found("x y").sort(), [plain]);
  assert.deepEqual(found("hi").sort(), [quoted, plain].sort());

  // Several searches in one OR group: the union, long and short words alike.
  const korean = addPost(env, { accountId, text: "서울 여행" });
  const any = (...values) =>
    search(
      env,
      group(
        "or",
        values.map((v) => rule("text", "like", v)),
      ),
    )
      .items.map((i) => i.id)
      .sort();
  assert.deepEqual(any('" AND', "여행"), [quoted, korean].sort());
  assert.deepEqual(any("bye*", "near x", "서", "z"), [quoted, plain, korean].sort());
  assert.deepEqual(any("OR", '"hi" OR "x"'), []);
  assert.deepEqual(any("no such words", "없음"), []);
});

test("merged OR'ed searches and AND'ed folder rules match the rules checked post by post", (t) => {
  const f = fixture(t);
  const { foldText } = require("../src/text");
  const listed = ["A", "B", "C", "D", "F"];
  const folderOf = { A: f.tokyo, B: f.trips, D: f.work };
  const folders = {
    [f.trips]: { name: "Trips", path: "Trips", tree: [f.trips, f.tokyo] },
    [f.tokyo]: { name: "Tokyo", path: "Trips / Tokyo", tree: [f.tokyo] },
    [f.work]: { name: "Work", path: "Work", tree: [f.work] },
  };
  const posts = {
    A: { text: "Morning COFFEE at 東京タワー", memo: "Remember ME" },
    B: { text: "straße café 100% sure_thing", memo: "" },
    C: { text: "서울 여행 기록", memo: null },
    D: { text: "", memo: null },
    F: { text: "STRASSE", memo: "me too" },
  };
  // The straightforward reading of each rule.
  const value = (name, field) => {
    const folder = folders[folderOf[name]];
    if (field === "folderName") return folder ? folder.name : null;
    if (field === "folderPath") return folder ? folder.path : null;
    return posts[name][field];
  };
  const passes = (name, node) => {
    if (node.kind === "group") {
      const each = node.children.map((child) => passes(name, child));
      return node.combinator === "and" ? each.every(Boolean) : each.some(Boolean);
    }
    if (node.field === "folderSubtreeId") return folders[node.value].tree.includes(folderOf[name]);
    const x = value(name, node.field);
    switch (node.operator) {
      case "contains":
        return x !== null && foldText(x).includes(foldText(node.value));
      case "eq":
        return x === node.value;
      case "ne":
        return x === null || x !== node.value;
      case "nin":
        return !node.value.includes(x);
      case "isNull":
        return x === null;
      case "isNotNull":
        return x !== null;
      case "isEmpty":
        return x === null || x === "";
      case "isNotEmpty":
        return x !== null && x !== "";
      default:
        throw new Error(node.operator);
    }
  };
  const anyText = (...values) => values.map((v) => rule("text", "contains", v));
  const filters = [
    // Needles holding other needles, duplicates, long and short words, both fields.
    group("or", anyText("coffee", "coffee at", "morning coffee", "coffee")),
    group("or", anyText("서울 여", "서울", "ß", "strasse 1")),
    group("or", anyText("strasse 1", "strasse 2", "xyz")),
    group("or", [...anyText("remember", "me too"), rule("memo", "contains", "me")]),
    group("or", [rule("memo", "contains", "remember me"), rule("memo", "contains", "remember"), ...anyText("여행")]),
    group("or", [...anyText("at 東京", "東京"), rule("folderName", "eq", "Work")]),
    // Folder rules joined by AND, with and without posts in no folder passing.
    group("and", [rule("folderName", "ne", "Tokyo"), rule("folderName", "ne", "Work")]),
    group("and", [rule("folderName", "ne", "Tokyo"), rule("folderPath", "isNotNull", null)]),
    group("and", [rule("folderSubtreeId", "eq", f.trips), rule("folderName", "ne", "Tokyo")]),
    group("and", [rule("folderName", "contains", "O"), rule("folderPath", "contains", "trips")]),
    group("and", [rule("folderName", "isNull", null), rule("folderPath", "ne", "Work")]),
    group("and", [rule("folderName", "eq", "Work"), rule("folderName", "eq", "Trips")]),
    // Exact exclusions joined by AND, and emptiness, beside other conditions.
    group("and", [rule("text", "ne", "STRASSE"), rule("text", "nin", ["", "strasse"]), rule("memo", "ne", "me too")]),
    group("and", [rule("memo", "ne", ""), rule("memo", "nin", ["Remember ME", "x"]), rule("text", "ne", "x")]),
    group("or", [rule("memo", "isNotEmpty", null), ...anyText("서울")]),
    // Searches that a sibling "isNotEmpty" or "isNotNull" of their field already lets through.
    group("or", [rule("memo", "isNotEmpty", null), rule("memo", "contains", "too"), ...anyText("서울")]),
    group("or", [
      rule("memo", "contains", "remember"),
      rule("memo", "contains", "zzz"),
      rule("memo", "isNotNull", null),
    ]),
    group("or", [rule("memo", "contains", ""), rule("memo", "contains", "me"), rule("memo", "isNotEmpty", null)]),
    group("or", [...anyText("coffee", "서울"), rule("text", "isNotEmpty", null), rule("memo", "contains", "too")]),
    group("or", [rule("memo", "isEmpty", null), rule("memo", "contains", "too")]),
    group("and", [
      rule("folderName", "ne", "Work"),
      ...anyText("s"),
      rule("folderPath", "ne", "Trips"),
      group("or", anyText("strasse", "strasse 1", "서울")),
    ]),
  ];
  const name = (id) => Object.keys(f.ids).find((k) => f.ids[k] === id);
  for (const filter of filters) {
    const expected = listed.filter((n) => passes(n, filter));
    const result = search(f.env, filter);
    assert.deepEqual(result.items.map((i) => name(i.id)).sort(), expected, JSON.stringify(filter));
    assert.equal(result.total, expected.length);
    for (const { options, ids } of eachCompiledWay(f.env, filter)) {
      assert.deepEqual(ids.map(name).sort(), expected, `${JSON.stringify(filter)} ${JSON.stringify(options)}`);
    }
  }
});

test("text searches among the few posts other conditions leave test those posts' own texts, same results", (t) => {
  const env = openTestArchive(t);
  const busy = addAccount(env);
  const quiet = addAccount(env);
  for (let i = 0; i < 40; i += 1) addPost(env, { accountId: busy, text: `Coffee number ${i}` });
  const day = (d) => `2024-02-0${d}T00:00:00.000Z`;
  const ids = [
    addPost(env, { accountId: quiet, text: "coffee at noon", publishedAt: day(1) }),
    addPost(env, { accountId: quiet, text: "tea", memo: "Coffee next time", publishedAt: day(2) }),
    addPost(env, { accountId: quiet, text: "COFFEE again", publishedAt: day(3) }),
    addPost(env, { accountId: quiet, text: "café", publishedAt: day(4) }),
    addPost(env, { accountId: quiet, text: "more coffee", memo: "", publishedAt: day(5) }),
  ];
  const written = [];
  const prepare = env.db.prepare.bind(env.db);
  env.db.prepare = (text) => {
    written.push(text);
    return prepare(text);
  };
  const filter = group("and", [
    rule("accountId", "eq", quiet),
    group("or", [
      rule("text", "contains", "coffee"),
      rule("text", "contains", "ee a"),
      rule("memo", "contains", "COFFEE"),
    ]),
  ]);
  const pages = [1, 2].map((page) => search(env, filter, { sort: "oldest", page, pageSize: 3 }));
  assert.ok(
    written.some((text) => text.includes("instr(t.text_key")),
    "the rows' own texts were searched",
  );
  assert.deepEqual(
    pages.map((p) => [p.total, p.hasMore, p.items.map((item) => ids.indexOf(item.id))]),
    [
      [4, true, [0, 1, 2]],
      [4, false, [4]],
    ],
  );
});

test("a changed text, memo or folder is found by its new value at once", (t) => {
  const f = fixture(t);
  f.env.db.prepare("UPDATE posts SET text = 'tea time', memo = 'LATER' WHERE id = ?").run(f.ids.A);
  assert.equal(search(f.env, rule("text", "contains", "coffee")).total, 0);
  assert.equal(search(f.env, rule("text", "like", "TEA TI")).total, 1);
  assert.equal(search(f.env, rule("text", "like", "ea")).total, 1);
  assert.equal(search(f.env, rule("memo", "contains", "later")).total, 1);
  f.env.db.prepare("UPDATE posts SET folder_id = NULL WHERE id = ?").run(f.ids.A);
  assert.equal(search(f.env, rule("folderSubtreeId", "eq", f.trips)).total, 1);
});

test("a calendar day is half-open across daylight-saving changes in a named zone", (t) => {
  const env = openTestArchive(t);
  const accountId = addAccount(env);
  const zone = "America/New_York";
  // Instants around the spring change (a 23-hour day) and the autumn one (25 hours).
  const at = {
    springBefore: "2026-03-08T04:59:59.999Z", // 23:59:59.999 on the 7th
    springStart: "2026-03-08T05:00:00.000Z", // 00:00 EST
    springSkipped: "2026-03-08T06:59:00.000Z", // 01:59 EST, just before the clock jumps
    springAfterJump: "2026-03-08T07:00:00.000Z", // 03:00 EDT
    springLast: "2026-03-09T03:59:59.999Z", // 23:59:59.999 EDT
    springNext: "2026-03-09T04:00:00.000Z", // 00:00 on the 9th
    autumnFirst: "2026-11-01T05:30:00.000Z", // 01:30 EDT
    autumnSecond: "2026-11-01T06:30:00.000Z", // 01:30 EST, the repeated hour
    autumnLast: "2026-11-02T04:59:59.999Z", // 23:59:59.999 EST
    autumnNext: "2026-11-02T05:00:00.000Z",
  };
  const ids = Object.fromEntries(Object.entries(at).map(([k, v]) => [addPost(env, { accountId, publishedAt: v }), k]));
  const day = (date, next) =>
    group("and", [
      rule("publishedAt", "gte", startOfDay(date, zone)),
      rule("publishedAt", "lt", startOfDay(next, zone)),
    ]);
  const names = (filter) => search(env, filter, { timezone: zone, sort: "oldest" }).items.map((item) => ids[item.id]);

  assert.deepEqual(names(day("2026-03-08", "2026-03-09")), [
    "springStart",
    "springSkipped",
    "springAfterJump",
    "springLast",
  ]);
  assert.deepEqual(names(day("2026-11-01", "2026-11-02")), ["autumnFirst", "autumnSecond", "autumnLast"]);
  // "between" includes both ends: the same day as its first and last millisecond.
  const last = new Date(Date.parse(startOfDay("2026-03-09", zone)) - 1).toISOString();
  assert.deepEqual(names(rule("publishedAt", "between", [startOfDay("2026-03-08", zone), last])), [
    "springStart",
    "springSkipped",
    "springAfterJump",
    "springLast",
  ]);
});

test("filters outside the rules are refused with their keys", (t) => {
  const f = fixture(t);
  const invalid = "archive.error.invalidFilter";
  const tooLong = "archive.error.queryTooLong";
  const deep = (levels) => {
    let node = rule("text", "contains", "coffee");
    for (let i = 0; i < levels; i += 1) node = group("and", [node], `g${i}`);
    return node;
  };
  const rules = (n) =>
    group(
      "and",
      Array.from({ length: n }, (_, i) => rule("text", "contains", `w${i}`)),
    );
  const cases = [
    ["a text", "not a filter", invalid],
    ["an unknown field", rule("caption", "contains", "a"), invalid],
    ["a metric name with capitals", rule("metric.Views", "gt", 1), invalid],
    ["an operator the field does not have", rule("text", "gt", "a"), invalid],
    ["an extra key", { ...rule("text", "contains", "a"), start: 1 }, invalid],
    ["a group negation", { ...group("and", [rule("text", "contains", "a")]), not: true }, invalid],
    ["an empty group", group("and", []), invalid],
    ["an unknown combinator", group("xor", [rule("text", "contains", "a")]), invalid],
    ["an empty id", { ...rule("text", "contains", "a"), id: "" }, invalid],
    ["a number for a text", rule("text", "eq", 5), invalid],
    ["a text for a number", rule("metric.likes", "eq", "5"), invalid],
    ["null for like", rule("text", "like", null), invalid],
    ["a control character", rule("text", "contains", "a\u0007b"), invalid],
    ["an empty list", rule("text", "in", []), invalid],
    ["a reversed range", rule("metric.likes", "between", [5, 1]), invalid],
    [
      "a reversed date range",
      rule("publishedAt", "between", ["2024-02-01T00:00:00Z", "2024-01-01T00:00:00Z"]),
      invalid,
    ],
    ["a date that does not exist", rule("publishedAt", "eq", "2024-02-30T00:00:00Z"), invalid],
    ["a date without zone", rule("publishedAt", "eq", "2024-02-01T00:00:00"), invalid],
    ["a folder subtree that is not a UUID", rule("folderSubtreeId", "eq", "trips"), invalid],
    ["a value with isNull", rule("text", "isNull", "x"), invalid],
    [
      "a dynamic value",
      rule("accountId", "in", null, { valueSource: { kind: "context", key: "selected-account-ids" } }),
      "archive.error.unsupportedFilter",
    ],
    ["101 rules", rules(101), tooLong],
    ["a rule nine levels down", deep(9), tooLong],
    [
      "101 children",
      group(
        "or",
        Array.from({ length: 101 }, () => rule("text", "eq", "a")),
      ),
      tooLong,
    ],
    [
      "101 list values",
      rule(
        "text",
        "in",
        Array.from({ length: 101 }, (_, i) => `v${i}`),
      ),
      tooLong,
    ],
    ["a 2,049-character value", rule("text", "eq", "x".repeat(2049)), tooLong],
    [
      "over 65,536 bytes",
      group(
        "or",
        Array.from({ length: 40 }, () => rule("memo", "eq", "가".repeat(600))),
      ),
      tooLong,
    ],
  ];
  for (const [label, filter, key] of cases) {
    assert.throws(() => search(f.env, filter), { key }, label);
  }
  // The limits themselves are allowed.
  assert.equal(search(f.env, rules(100)).total, 0);
  assert.equal(search(f.env, deep(8)).total, 1);
  assert.equal(search(f.env, rule("text", "eq", "가".repeat(2048))).total, 0);

  // Request members.
  assert.throws(() => search(f.env, null, { timezone: "Mars/Olympus" }), { key: invalid });
  for (const extra of [{ page: 0 }, { page: 1.5 }, { pageSize: 101 }, { pageSize: 0 }, { sort: "random" }]) {
    assert.throws(() => search(f.env, null, extra), { key: "native.error.sidecarProtocol" }, JSON.stringify(extra));
  }
});

test("the calendar may wrap a filter at the limits in its range group, and nothing else may", (t) => {
  const f = fixture(t);
  const uuid = (n) => `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`;
  // The effective filter at every limit: 100 rules, a rule 8 levels down, near 65,536 bytes.
  let deepest = rule("text", "contains", "coffee");
  for (let i = 0; i < 7; i += 1) deepest = group("and", [deepest], `d${i}`);
  const padding = Array.from({ length: 99 }, (_, i) => rule("memo", "ne", `${"x".repeat(500)}${i}`));
  // Its id is as long as a combined id of the builder filter, the quick filters and a folder gets.
  const effectiveId = `vaultnest-combined:${"e".repeat(220)}`;
  const effective = group("and", [deepest, ...padding], effectiveId);
  // Fill it up to 65,500 bytes.
  let short = 65_500 - Buffer.byteLength(JSON.stringify(effective));
  for (const padded of padding) {
    const add = Math.min(short, 1000);
    padded.value += "y".repeat(add);
    short -= add;
  }
  assert.equal(Buffer.byteLength(JSON.stringify(effective)), 65_500);
  assert.equal(search(f.env, effective).total, 1);

  const range = {
    kind: "group",
    id: uuid(1),
    combinator: "and",
    children: [
      { kind: "rule", id: uuid(2), field: "publishedAt", operator: "gte", value: "2024-03-10T00:00:00.000Z" },
      { kind: "rule", id: uuid(3), field: "publishedAt", operator: "lt", value: "2024-03-11T00:00:00.000Z" },
    ],
  };
  const wrapped = {
    kind: "group",
    id: uuid(4),
    combinator: "and",
    children: [effective, range],
  };
  assert.ok(Buffer.byteLength(JSON.stringify(wrapped)) > 65_536);
  const result = search(f.env, wrapped);
  assert.deepEqual(
    result.items.map((i) => i.id),
    [f.ids.A],
  );

  // The same depth, rule count or size without the calendar's exact wrapping is too long.
  const notCalendar = { ...wrapped, id: "some-other-group" };
  assert.throws(() => search(f.env, notCalendar), { key: "archive.error.queryTooLong" });
  // Joined ids would pass the id limit here, so only a fresh UUID v4 marks the wrapping.
  const joined = { ...wrapped, id: `vaultnest-combined:${effectiveId}:${uuid(1)}` };
  assert.ok(joined.id.length > 256);
  assert.throws(() => search(f.env, joined), { key: "archive.error.queryTooLong" });
  assert.throws(() => search(f.env, { ...wrapped, id: "00000000-0000-7000-8000-000000000004" }), {
    key: "archive.error.queryTooLong",
  });
  const loneRange = { ...range, id: "not-a-uuid" };
  assert.throws(() => search(f.env, { ...wrapped, children: [effective, loneRange] }), {
    key: "archive.error.queryTooLong",
  });
});

// data/media-types.json is the one list of media types: a post stored with any
// provider name of a type (in any case) is found by that type's filter value.
test("every media type of data/'s list is found by its filter value", (t) => {
  const { mediaTypes } = require("../../data/media-types.json");
  const env = openTestArchive(t);
  const accountId = addAccount(env);
  const stored = [];
  for (const { value, providerTypes } of mediaTypes) {
    for (const providerType of providerTypes) {
      for (const spelled of [providerType, providerType.toLowerCase()]) {
        stored.push({ value, id: addPost(env, { accountId, text: `${value} ${spelled}`, mediaType: spelled }) });
      }
    }
  }
  for (const { value } of mediaTypes) {
    const found = search(env, rule("mediaType", "eq", value)).items.map((item) => item.id);
    const expected = stored.filter((post) => post.value === value).map((post) => post.id);
    assert.deepEqual(found.sort(), expected.sort(), value);
  }
});
