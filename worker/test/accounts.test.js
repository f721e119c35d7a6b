"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { openTestArchive, accountInput } = require("./helpers/archive");

const ID = /^[A-Za-z0-9_-]{1,80}$/;

function rejectsWith(fn, key) {
  assert.throws(fn, (error) => error.key === key, `expected ${key}`);
}

test("registration gives an account summary, and a reconnection keeps its id", (t) => {
  const { call, db } = openTestArchive(t);
  const first = call("internal.account_register", { account: accountInput() });
  assert.match(first.id, ID);
  assert.deepEqual(Object.keys(first), [
    "id",
    "platform",
    "username",
    "displayName",
    "avatarUrl",
    "connectedAt",
    "permissions",
    "status",
  ]);
  assert.equal(first.status, "connected");

  // Some archived data of the account that a reconnection must not disturb.
  db.prepare(
    `INSERT INTO posts (id, account_id, platform, provider_post_id, kind, first_seen_at,
    last_seen_at, created_at, updated_at, memo) VALUES ('p1', ?, 'threads', '1', 'post', 'x', 'x', 'x', 'x', 'mine')`,
  ).run(first.id);

  const again = call("internal.account_register", {
    account: accountInput({
      username: "renamed",
      permissions: ["threads_manage_insights"],
      status: "limited",
      avatarUrl: "https://cdn.example.test/a.jpg",
    }),
  });
  assert.equal(again.id, first.id);
  assert.equal(again.username, "renamed");
  assert.deepEqual(again.permissions, ["threads_manage_insights"]);
  assert.equal(again.status, "limited");
  assert.equal(again.avatarUrl, "https://cdn.example.test/a.jpg");
  assert.equal(call("archive.list_accounts").length, 1);

  // Another provider account, or the same id on another platform, is another account.
  const other = call("internal.account_register", { account: accountInput({ providerAccountId: "9001" }) });
  const insta = call("internal.account_register", { account: accountInput({ platform: "instagram" }) });
  assert.equal(new Set([first.id, other.id, insta.id]).size, 3);
  assert.deepEqual(
    call("archive.list_accounts").map((a) => a.id),
    [first.id, other.id, insta.id],
  );
  assert.equal(db.prepare("SELECT memo FROM posts WHERE id = 'p1'").get().memo, "mine");
});

test("a disconnected account leaves the lists, keeps its posts, and comes back with its id", (t) => {
  const { call, db } = openTestArchive(t);
  const account = call("internal.account_register", { account: accountInput() });
  db.prepare(
    `INSERT INTO posts (id, account_id, platform, provider_post_id, kind, first_seen_at,
    last_seen_at, created_at, updated_at) VALUES ('p1', ?, 'threads', '1', 'post', 'x', 'x', 'x', 'x')`,
  ).run(account.id);

  assert.equal(call("archive.disconnect_account", { accountId: account.id }), null);
  assert.deepEqual(call("archive.list_accounts"), []);
  assert.deepEqual(call("internal.account_tokens"), []);
  assert.equal(db.prepare("SELECT count(*) AS n FROM posts").get().n, 1);
  // The context still answers so that a disconnection can be repeated.
  assert.equal(call("internal.account_context", { accountId: account.id }).providerAccountId, "9000");
  assert.equal(call("archive.disconnect_account", { accountId: account.id }), null);

  const back = call("internal.account_register", { account: accountInput() });
  assert.equal(back.id, account.id);
  assert.deepEqual(
    call("archive.list_accounts").map((a) => a.id),
    [account.id],
  );
});

test("the internal account operations read and update the account", (t) => {
  const { call } = openTestArchive(t);
  const { id } = call("internal.account_register", { account: accountInput() });

  const context = call("internal.account_context", { accountId: id });
  assert.equal(context.platform, "threads");
  assert.equal(context.providerAccountId, "9000");
  assert.equal(context.status, "connected");
  assert.deepEqual(context.permissions, accountInput().permissions);
  assert.equal(context.tokenExpiresAt, "2026-03-01T00:00:00Z");

  assert.equal(call("internal.account_status", { accountId: id, status: "needs_reconnect" }), null);
  assert.equal(
    call("internal.account_token_expiry", { accountId: id, tokenExpiresAt: "2026-04-01T00:00:00.000Z" }),
    null,
  );
  assert.equal(call("internal.account_context", { accountId: id }).status, "needs_reconnect");
  assert.deepEqual(call("internal.account_tokens"), [
    { accountId: id, platform: "threads", providerAccountId: "9000", tokenExpiresAt: "2026-04-01T00:00:00.000Z" },
  ]);
  assert.equal(call("archive.list_accounts")[0].status, "needs_reconnect");
});

test("malformed payloads and unknown accounts are refused with their keys", (t) => {
  const { call } = openTestArchive(t);
  const cases = [
    ["internal.account_register", null, "native.error.sidecarProtocol"],
    ["internal.account_register", { account: accountInput({ platform: "Threads" }) }, "native.error.sidecarProtocol"],
    ["internal.account_register", { account: accountInput({ status: "expired" }) }, "native.error.sidecarProtocol"],
    ["internal.account_register", { account: accountInput({ username: "" }) }, "native.error.sidecarProtocol"],
    // Names are bounded in bytes, stricter than the broker's handoff.
    [
      "internal.account_register",
      { account: accountInput({ username: "é".repeat(512) + "x" }) },
      "native.error.sidecarProtocol",
    ],
    [
      "internal.account_register",
      { account: accountInput({ displayName: "d".repeat(1025) }) },
      "native.error.sidecarProtocol",
    ],
    [
      "internal.account_register",
      { account: accountInput({ permissions: "threads_basic" }) },
      "native.error.sidecarProtocol",
    ],
    [
      "internal.account_register",
      { account: accountInput({ providerAccountId: 9000 }) },
      "native.error.sidecarProtocol",
    ],
    ["internal.account_context", { accountId: "a".repeat(81) }, "native.error.sidecarProtocol"],
    ["internal.account_context", { accountId: "has.dot" }, "native.error.sidecarProtocol"],
    ["internal.account_context", { accountId: "missing" }, "archive.error.notFound"],
    ["internal.account_status", { accountId: "missing", status: "connected" }, "archive.error.notFound"],
    ["internal.account_status", { accountId: "missing", status: "gone" }, "native.error.sidecarProtocol"],
    ["internal.account_token_expiry", { accountId: "missing", tokenExpiresAt: "x" }, "archive.error.notFound"],
    ["archive.disconnect_account", { accountId: "missing" }, "archive.error.notFound"],
    ["internal.sync_context", { jobId: "missing" }, "archive.error.notFound"],
  ];
  for (const [operation, payload, key] of cases) {
    rejectsWith(() => call(operation, payload), key);
  }
  assert.deepEqual(call("archive.list_accounts"), []);
  const longest = call("internal.account_register", {
    account: accountInput({ username: "é".repeat(512), displayName: "d".repeat(1024) }),
  });
  assert.equal(longest.username, "é".repeat(512));
});
