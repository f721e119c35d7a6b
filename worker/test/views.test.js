"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { openTestArchive } = require("./helpers/archive");

// A saved view as the interface sends it: quick filters folded in, a dynamic
// value, CJK text and escapes, node ids of every kind, a column state.
function viewInput(overrides = {}) {
  return {
    name: "주간 リポート",
    filter: {
      kind: "group",
      id: "vaultnest-combined:0190f1a2-7c3b-7def-8abc-0123456789ab:vaultnest-quick-search",
      combinator: "and",
      children: [
        {
          kind: "group",
          id: "0190f1a2-7c3b-7def-8abc-0123456789ab",
          combinator: "or",
          children: [
            { kind: "rule", id: "rule-1", field: "metric.likes", operator: "between", value: [10, 2.5e3] },
            { kind: "rule", id: "rule-2", field: "memo", operator: "in", value: ['a"b\\c', null, "\u2028"] },
          ],
        },
        {
          kind: "rule",
          id: "vaultnest-accounts",
          field: "accountId",
          operator: "in",
          value: null,
          valueSource: { kind: "context", key: "selected-account-ids" },
        },
        {
          kind: "rule",
          id: "vaultnest-since",
          field: "publishedAt",
          operator: "gte",
          value: null,
          valueSource: { kind: "relative-date", preset: "last-7-days", boundary: "since" },
        },
        { kind: "rule", id: "vaultnest-quick-search", field: "text", operator: "like", value: "東京 ☕" },
      ],
    },
    timezone: "Asia/Seoul",
    sort: "oldest",
    mode: "calendar",
    columnState: [
      { id: "text", visible: true, order: 0, width: 560 },
      { id: "metric.likes", visible: false, order: 1, width: null },
    ],
    ...overrides,
  };
}

test("saved views come back exactly as saved, and update in place", (t) => {
  const env = openTestArchive(t);
  const input = viewInput();
  const saved = env.call("saved_views.save", input);
  const { id, ...rest } = saved;
  assert.match(id, /^[0-9a-f-]{36}$/);
  assert.equal(JSON.stringify(rest), JSON.stringify(input));
  const listed = env.call("saved_views.list");
  assert.equal(JSON.stringify(listed), JSON.stringify([saved]));

  // Through a new process too: the stored text is what was sent.
  env.close();
  const again = openTestArchive(t, { file: env.database });
  assert.equal(JSON.stringify(again.call("saved_views.list")), JSON.stringify([saved]));

  const renamed = again.call("saved_views.save", { ...input, id, name: "  Weekly  ", filter: null });
  assert.equal(renamed.id, id);
  assert.equal(renamed.name, "Weekly");
  assert.equal(renamed.filter, null);
  const second = again.call("saved_views.save", viewInput({ name: "another" }));
  assert.deepEqual(
    again.call("saved_views.list").map((v) => v.name),
    ["another", "Weekly"],
  );
  assert.equal(again.call("saved_views.delete", { viewId: second.id }), null);
  assert.equal(again.call("saved_views.delete", { viewId: second.id }), null);
  assert.deepEqual(
    again.call("saved_views.list").map((v) => v.id),
    [id],
  );
});

test("views outside the rules are refused as invalid", (t) => {
  const env = openTestArchive(t);
  const invalid = { key: "archive.error.savedViewInvalid" };
  const cases = [
    ["an empty name", { name: "  " }],
    ["a 201-character name", { name: "x".repeat(201) }],
    ["an unknown time zone", { timezone: "Mars/Base" }],
    ["an unknown sort", { sort: "popular" }],
    ["an unknown mode", { mode: "grid" }],
    ["a column entry with an extra key", { columnState: [{ id: "a", visible: true, order: 0, width: null, x: 1 }] }],
    ["a negative column width", { columnState: [{ id: "a", visible: true, order: 0, width: -1 }] }],
    [
      "a filter with an unknown field",
      { filter: { kind: "rule", id: "r", field: "nope", operator: "eq", value: "a" } },
    ],
    [
      "a dynamic value on another field",
      {
        filter: {
          kind: "rule",
          id: "r",
          field: "platform",
          operator: "in",
          value: null,
          valueSource: { kind: "context", key: "selected-account-ids" },
        },
      },
    ],
    ["no filter member", { filter: undefined }],
    ["an id that was never saved", { id: "0190f1a2-7c3b-7def-8abc-000000000000" }],
  ];
  for (const [label, overrides] of cases) {
    const payload = viewInput(overrides);
    if (overrides.filter === undefined && "filter" in overrides) delete payload.filter;
    assert.throws(() => env.call("saved_views.save", payload), invalid, label);
  }
  // All views together must fit one reply.
  const big = { kind: "group", id: "g", combinator: "or", children: [] };
  for (let i = 0; i < 30; i += 1)
    big.children.push({ kind: "rule", id: `r${i}`, field: "memo", operator: "eq", value: "가".repeat(680) });
  for (let i = 0; i < 14; i += 1) env.call("saved_views.save", viewInput({ name: `big ${i}`, filter: big }));
  assert.throws(() => env.call("saved_views.save", viewInput({ filter: big })), invalid);
  assert.throws(() => env.call("saved_views.delete", { viewId: "" }), { key: "native.error.sidecarProtocol" });
});

test("preferences start at the defaults and keep what was saved", (t) => {
  const env = openTestArchive(t);
  assert.deepEqual(env.call("preferences.get"), { selectedViewId: null, folderSelection: { kind: "all" } });
  const folderSelection = { kind: "folder", folderId: "0190F1A2-7C3B-7DEF-8ABC-0123456789AB", includeSubfolders: true };
  assert.equal(env.call("preferences.save", { selectedViewId: "view-1", folderSelection }), null);
  assert.deepEqual(env.call("preferences.get"), { selectedViewId: "view-1", folderSelection });
  env.call("preferences.save", { selectedViewId: null, folderSelection: { kind: "unfiled" } });
  assert.deepEqual(env.call("preferences.get"), { selectedViewId: null, folderSelection: { kind: "unfiled" } });

  const protocol = { key: "native.error.sidecarProtocol" };
  for (const payload of [
    { selectedViewId: null, folderSelection: { kind: "all", extra: 1 } },
    { selectedViewId: null, folderSelection: { kind: "folder", folderId: "not-a-uuid", includeSubfolders: false } },
    { selectedViewId: null, folderSelection: { kind: "folder", folderId: folderSelection.folderId } },
    { selectedViewId: "x".repeat(81), folderSelection: { kind: "all" } },
    { selectedViewId: null },
  ]) {
    assert.throws(() => env.call("preferences.save", payload), protocol, JSON.stringify(payload));
  }
  assert.deepEqual(env.call("preferences.get"), { selectedViewId: null, folderSelection: { kind: "unfiled" } });
});
