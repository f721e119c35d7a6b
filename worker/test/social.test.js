"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { openTestArchive, tempDir, accountInput, credentials, until } = require("./helpers/archive");
const { startWorker } = require("./helpers/process");
const { startFakeProvider } = require("./fake-provider");
const { createThreadsAdapter } = require("../src/providers/threads");

const TOKEN = "tok-KEYWORD-SECRET-5d1e0b7a";
const PERMISSIONS = ["threads_basic", "threads_keyword_search", "threads_profile_discovery"];

// An archive with one Threads account whose adapter talks to a fake provider;
// `adapter.timeoutMs` swaps in an adapter with a short time-out.
async function setup(t, fakeOptions = {}) {
  const fake = await startFakeProvider({ token: TOKEN, ...fakeOptions });
  t.after(() => fake.close());
  let adapter = createThreadsAdapter({ baseUrl: fake.baseUrl });
  const env = openTestArchive(t, { adapterFor: () => adapter });
  const account = env.call("internal.account_register", { account: accountInput({ permissions: PERMISSIONS }) });
  const withCredentials = (payload, token = TOKEN) => ({
    platform: "threads",
    accountId: account.id,
    ...payload,
    _nativeProvider: credentials(account.id, token, PERMISSIONS),
  });
  const search = (query, limit = 50, extra = {}) =>
    env.call("social.search_keywords", withCredentials({ query, limit, ...extra }));
  return {
    fake,
    env,
    account,
    withCredentials,
    search,
    useTimeout(ms) {
      adapter = createThreadsAdapter({ baseUrl: fake.baseUrl, timeouts: { requestMs: ms } });
    },
  };
}

const failsWith = (key) => (error) => error.key === key;

test("the keyword search asks the documented endpoint once and maps its posts", async (t) => {
  const { fake, env, search } = await setup(t);
  const posts = await search("  Quiet  ", 50);
  assert.deepEqual(posts, [
    {
      id: "8000006",
      platform: "threads",
      profileId: "threads:quiet_mornings",
      text: "A quiet morning with coffee",
      publishedAt: "2025-09-01T00:00:00.000Z",
      permalink: "https://www.threads.net/@quiet_mornings/post/P8000006",
    },
    {
      id: "8000004",
      platform: "threads",
      profileId: "threads:seoul.walks",
      text: "조용한 아침 산책 (quiet morning walk)",
      publishedAt: "2025-08-31T22:00:00.000Z",
      permalink: "https://www.threads.net/@seoul.walks/post/P8000004",
    },
    {
      // The API leaves the permalink out; so does the record.
      id: "8000002",
      platform: "threads",
      profileId: "threads:tokyo_notes",
      text: "COFFEE and a QUIET street",
      publishedAt: "2025-08-31T20:00:00.000Z",
    },
  ]);
  assert.equal(fake.hits.length, 1);
  const hit = fake.hits[0];
  assert.equal(hit.method, "GET");
  assert.equal(hit.path, "/keyword_search");
  assert.deepEqual(hit.query, {
    q: "Quiet",
    search_type: "TOP",
    search_mode: "KEYWORD",
    fields: "id,username,text,timestamp,permalink",
    limit: "50",
    access_token: TOKEN,
  });
  // The token goes out as the query parameter and nowhere else.
  assert.equal(JSON.stringify(hit.headers).includes(TOKEN), false);
  assert.deepEqual(fake.refusedFields, []);
  // Nothing of a search is kept.
  assert.equal(env.db.prepare("SELECT count(*) AS n FROM posts").get().n, 0);
  assert.equal(env.call("bookmarks.search", { selection: { kind: "all" }, query: "", offset: 0, limit: 25 }).total, 0);
});

test("search results: first page only, at most `limit`, unusable items dropped, sensitive keywords empty", async (t) => {
  const { fake, search } = await setup(t, { sensitiveKeywords: ["forbidden"] });
  const item = (id, extra = {}) => ({
    id,
    username: `user${id}`,
    text: `text ${id}`,
    timestamp: "2023-10-17T05:42:03+0000",
    ...extra,
  });
  const data = [
    item("1"),
    item("2", { username: undefined }),
    item("3/x"),
    item("4", { text: undefined, timestamp: "2024-02-29T23:59:59-0130" }),
    item("5", { username: "bad name" }),
    item("6", { timestamp: "yesterday" }),
    item("7"),
    item("8"),
  ];
  fake.inject(
    { path: "/keyword_search" },
    { body: JSON.stringify({ data, paging: { cursors: { after: "MORE" }, next: "http://127.0.0.1:1/next" } }) },
  );
  const posts = await search("text", 3);
  assert.deepEqual(
    posts.map((p) => [p.id, p.profileId, p.text, p.publishedAt]),
    [
      ["1", "threads:user1", "text 1", "2023-10-17T05:42:03.000Z"],
      ["4", "threads:user4", "", "2024-03-01T01:29:59.000Z"],
      ["7", "threads:user7", "text 7", "2023-10-17T05:42:03.000Z"],
    ],
  );
  // The next page is never asked for.
  assert.equal(fake.hits.length, 1);
  assert.deepEqual(await search("a FORBIDDEN word"), []);
  assert.deepEqual(await search("no such words anywhere"), []);
});

test("search failures keep the adapter's keys; a missing permission asks for it", async (t) => {
  const { fake, search, useTimeout } = await setup(t);
  const cases = [
    ["429", { status: 429 }, "sync.error.rateLimited"],
    ["code 4", { graphCode: 4 }, "sync.error.rateLimited"],
    ["code 190", { graphCode: 190, subcode: 463 }, "sync.error.accountReconnect"],
    ["code 10", { graphCode: 10 }, "account.error.permissionRequired"],
    ["code 200", { graphCode: 200, status: 403 }, "account.error.permissionRequired"],
    ["code 299", { graphCode: 299, status: 403 }, "account.error.permissionRequired"],
    ["503", { status: 503 }, "sync.error.providerResponse"],
    ["redirect", { redirect: "https://example.com/elsewhere" }, "sync.error.providerResponse"],
    ["malformed JSON", { malformed: true }, "sync.error.providerResponse"],
    ["no data", { body: "{}" }, "sync.error.providerResponse"],
    ["reset", { reset: true }, "sync.error.network"],
  ];
  for (const [name, action, key] of cases) {
    fake.inject({ path: "/keyword_search" }, action);
    const error = await search("coffee").catch((e) => e);
    assert.equal(error.key, key, name);
    assert.equal(String(error.key).includes(TOKEN), false);
  }
  useTimeout(50);
  fake.inject({ path: "/keyword_search" }, { hold: true });
  const error = await search("coffee").catch((e) => e);
  assert.equal(error.key, "sync.error.network", "time-out");
});

test("a search payload is checked before anything is sent", async (t) => {
  const { fake, env, account, withCredentials, search } = await setup(t);
  const call = (payload) => env.call("social.search_keywords", payload);
  const cases = [
    ["blank query", () => search("   "), "native.error.sidecarProtocol"],
    ["query that is not text", () => search(7), "native.error.sidecarProtocol"],
    ["long query", () => search("q".repeat(501)), "archive.error.queryTooLong"],
    ["limit 0", () => search("coffee", 0), "native.error.sidecarProtocol"],
    ["limit 101", () => search("coffee", 101), "native.error.sidecarProtocol"],
    ["another platform", () => search("coffee", 10, { platform: "instagram" }), "native.error.sidecarProtocol"],
    [
      "credentials of another account",
      () => call({ ...withCredentials({ query: "coffee", limit: 5 }), accountId: "other-account" }),
      "native.error.sidecarProtocol",
    ],
    [
      "no credentials",
      () => call({ platform: "threads", accountId: account.id, query: "coffee", limit: 5 }),
      "sync.error.accountReconnect",
    ],
    ["no token", () => call(withCredentials({ query: "coffee", limit: 5 }, "")), "sync.error.accountReconnect"],
    [
      "an account the archive does not know",
      () =>
        call({
          platform: "threads",
          accountId: "unknown",
          query: "coffee",
          limit: 5,
          _nativeProvider: credentials("unknown", TOKEN),
        }),
      "archive.error.notFound",
    ],
  ];
  for (const [name, run, key] of cases) {
    await assert.rejects(async () => run(), failsWith(key), name);
  }
  assert.equal(fake.hits.length, 0);
  // A limit of 100 is allowed; 500 characters are.
  await search("c".repeat(500), 100);
  assert.equal(fake.hits[0].query.limit, "100");
});

test("public profiles are looked up by user name and their posts paged by cursor", async (t) => {
  const { fake, env, withCredentials } = await setup(t, { pageSize: 1 });
  const profile = await env.call("social.get_public_profile", withCredentials({ username: "@tokyo_notes" }));
  assert.deepEqual(profile, {
    profileId: "threads:tokyo_notes",
    username: "tokyo_notes",
    displayName: "tokyo notes",
    avatarUrl: "https://cdn.example.test/tokyo_notes.jpg",
    biography: "Posts by tokyo_notes.",
    isVerified: false,
    followerCount: 1234,
  });
  assert.equal(fake.hits[0].path, "/profile_lookup");
  assert.equal(fake.hits[0].query.username, "tokyo_notes");

  const texts = [];
  let cursor = null;
  for (let pages = 0; pages < 10; pages += 1) {
    const page = await env.call(
      "social.list_public_profile_posts",
      withCredentials({ profileId: profile.profileId, cursor, limit: 1 }),
    );
    texts.push(...page.items.map((p) => p.text));
    cursor = page.nextCursor;
    if (cursor === null) break;
  }
  assert.deepEqual(texts, ["静かな朝、コーヒーを一杯", "COFFEE and a QUIET street"]);
  assert.deepEqual(fake.refusedFields, []);

  const failures = [
    ["unknown profile", () => env.call("social.get_public_profile", withCredentials({ username: "nobody" }))],
    ["malformed name", () => env.call("social.get_public_profile", withCredentials({ username: "a/b" }))],
    [
      "profile id without prefix",
      () => env.call("social.list_public_profile_posts", withCredentials({ profileId: "x", cursor: null, limit: 5 })),
    ],
  ];
  const keys = await Promise.all(
    failures.map(([, run]) =>
      Promise.resolve()
        .then(run)
        .catch((e) => e.key),
    ),
  );
  assert.deepEqual(keys, [
    "sync.error.providerResponse",
    "native.error.sidecarProtocol",
    "native.error.sidecarProtocol",
  ]);
  fake.inject({ path: "/profile_lookup" }, { graphCode: 10 });
  await assert.rejects(
    async () => env.call("social.get_public_profile", withCredentials({ username: "tokyo_notes" })),
    failsWith("account.error.permissionRequired"),
  );
});

test("a cancel during a search answers at once and closes the provider connection", async (t) => {
  const fake = await startFakeProvider({ token: TOKEN });
  t.after(() => fake.close());
  const dir = tempDir(t);
  const worker = startWorker({
    database: path.join(dir, "vaultnest.sqlite3"),
    env: { ZADODAD_WORKER_TEST_THREADS_BASE_URL: fake.baseUrl },
  });
  t.after(() => worker.kill());
  const account = await worker.call("internal.account_register", {
    account: accountInput({ permissions: PERMISSIONS }),
  });
  const QUERY = "quiet morning secret phrase";
  fake.inject({ path: "/keyword_search" }, { hold: true });
  const id = "cancel-search-0001";
  const answer = worker.request(
    "social.search_keywords",
    {
      platform: "threads",
      accountId: account.id,
      query: QUERY,
      limit: 50,
      _nativeProvider: credentials(account.id, TOKEN, PERMISSIONS),
    },
    id,
  );
  await until(() => fake.heldCount() === 1);
  worker.send({ version: 1, type: "cancel", id });
  const frame = await answer;
  assert.equal(frame.ok, false);
  assert.equal(frame.error.key, "native.error.sidecarCancelled");
  // The worker aborted its HTTP call: the fake sees the connection go.
  await until(() => fake.heldCount() === 0);

  // A search that runs to its end finds the post; only one answer per request.
  const found = await worker.call("social.search_keywords", {
    platform: "threads",
    accountId: account.id,
    query: "river",
    limit: 50,
    _nativeProvider: credentials(account.id, TOKEN, PERMISSIONS),
  });
  assert.deepEqual(
    found.map((p) => p.id),
    ["8000005", "8000001"],
  );
  assert.equal(worker.frames.filter((f) => f.id === id).length, 1);
  assert.equal((await worker.close()).code, 0);
  for (const text of [worker.stderr, ...worker.lines.map(String)]) {
    assert.equal(text.includes(TOKEN), false, "token in the worker's output");
  }
  assert.equal(worker.stderr.includes(QUERY), false, "search text in a diagnostic");
  for (const name of fs.readdirSync(dir)) {
    const bytes = fs.readFileSync(path.join(dir, name));
    assert.equal(bytes.includes(Buffer.from(TOKEN)), false, `token in ${name}`);
    assert.equal(bytes.includes(Buffer.from(QUERY)), false, `search text in ${name}`);
  }
});
