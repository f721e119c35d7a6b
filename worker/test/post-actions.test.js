"use strict";
// One archived post through its account at Threads: recording its insights,
// its video's current address, and deleting it.
const test = require("node:test");
const assert = require("node:assert/strict");
const { openTestArchive, accountInput, credentials, until } = require("./helpers/archive");
const { addAccount, addPost } = require("./helpers/posts");
const { startFakeProvider, defaultInsights } = require("./fake-provider");
const { createThreadsAdapter } = require("../src/providers/threads");

const TOKEN = "tok-POST-ACTIONS-SECRET-77c1";
const PERMISSIONS = ["threads_basic", "threads_manage_insights", "threads_delete"];
const METRIC_KEYS = ["views", "likes", "replies", "reposts", "quotes", "shares"];
const LABELS = {
  views: "Views",
  likes: "Likes",
  replies: "Replies",
  reposts: "Reposts",
  quotes: "Quotes",
  shares: "Shares",
};

const failsWith = (key) => (error) => error.key === key;

// An archive with one Threads account whose posts are the fake provider's own
// (the first `postCount`), each archived with one earlier observation.
async function setup(t, { postCount = 8 } = {}) {
  const insights = new Map();
  const fake = await startFakeProvider({
    token: TOKEN,
    postCount,
    insights: (id) => insights.get(id) ?? defaultInsights(id),
  });
  t.after(() => fake.close());
  t.after(() => assert.deepEqual(fake.refusedFields, []));
  let adapter = createThreadsAdapter({ baseUrl: fake.baseUrl });
  const env = openTestArchive(t, { adapterFor: () => adapter });
  const account = env.call("internal.account_register", { account: accountInput({ permissions: PERMISSIONS }) });
  const archived = new Map();
  for (const item of fake.posts) {
    const id = addPost(env, {
      accountId: account.id,
      providerPostId: item.id,
      mediaType: item.media_type,
      text: item.text ?? "",
      mediaUrl: item.media_url ?? null,
      thumbnailUrl: item.thumbnail_url ?? null,
      metrics: [{ views: 1, likes: 1 }],
    });
    archived.set(item.media_type, archived.get(item.media_type) ?? id);
  }
  const creds = (accountId = account.id, token = TOKEN) => credentials(accountId, token, PERMISSIONS);
  return {
    fake,
    env,
    account,
    insights,
    // The first archived post of a media type.
    postOf: (mediaType) => archived.get(mediaType),
    providerId: (postId) => env.db.prepare("SELECT provider_post_id AS p FROM posts WHERE id = ?").get(postId).p,
    refresh: (postId, extra = {}) =>
      env.call("archive.refresh_insights", { postId, _nativeProvider: creds(), ...extra }),
    video: (postId, extra = {}) => env.call("archive.video_source", { postId, _nativeProvider: creds(), ...extra }),
    remove: (postId, extra = {}) =>
      env.call("social.delete_post", { accountId: account.id, postId, _nativeProvider: creds(), ...extra }),
    creds,
    useTimeout(ms) {
      adapter = createThreadsAdapter({ baseUrl: fake.baseUrl, timeouts: { requestMs: ms } });
    },
  };
}

const expectedMetrics = (values) => METRIC_KEYS.map((key) => ({ key, label: LABELS[key], value: values[key] }));

test("recording insights stores a new observation that the detail, its history and metric filters see", async (t) => {
  const s = await setup(t);
  const postId = s.postOf("TEXT_POST");
  const providerId = s.providerId(postId);
  const first = await s.refresh(postId);
  assert.deepEqual(first, {
    postId,
    observedAt: "2026-01-01T00:00:00.000Z",
    metrics: expectedMetrics(defaultInsights(providerId)),
  });
  assert.equal(s.fake.hits.length, 1);
  assert.equal(s.fake.hits[0].method, "GET");
  assert.equal(s.fake.hits[0].path, `/${providerId}/insights`);
  assert.deepEqual(s.fake.hits[0].query, { metric: METRIC_KEYS.join(","), access_token: TOKEN });

  // The detail reports the same metrics, as its latest and as the newest of its history.
  let detail = s.env.call("archive.get_post", { postId });
  assert.equal(detail.observedAt, first.observedAt);
  assert.deepEqual(detail.metrics, first.metrics);
  assert.deepEqual(detail.insightHistory.at(-1), { observedAt: first.observedAt, metrics: first.metrics });
  assert.equal(detail.insightHistory.length, 2);

  // A later reading adds a snapshot; the one before stays in the history.
  s.env.clock.advance(3_600_000);
  s.insights.set(providerId, { views: 5000, likes: 4321, replies: 7, reposts: 0, quotes: 1, shares: 2 });
  const second = await s.refresh(postId);
  assert.equal(second.observedAt, "2026-01-01T01:00:00.000Z");
  detail = s.env.call("archive.get_post", { postId });
  assert.deepEqual(
    detail.insightHistory.map((snapshot) => snapshot.observedAt),
    ["2025-01-01T00:00:00.000Z", first.observedAt, second.observedAt],
  );
  assert.deepEqual(detail.metrics, second.metrics);
  assert.equal(detail.metrics.find((m) => m.key === "likes").value, 4321);

  // Metric filters read the newest observation.
  const likes = (value) =>
    s.env.call("archive.search", {
      filter: { kind: "rule", id: "r", field: "metric.likes", operator: "eq", value },
      sort: "newest",
      timezone: "UTC",
      page: 1,
      pageSize: 100,
    }).items;
  assert.deepEqual(
    likes(4321).map((item) => item.id),
    [postId],
  );

  // A reading in the same millisecond replaces that instant's snapshot rather than adding one.
  s.insights.set(providerId, { views: 5001, likes: 4322, replies: 7, reposts: 0, quotes: 1, shares: 2 });
  const again = await s.refresh(postId);
  assert.equal(again.observedAt, second.observedAt);
  detail = s.env.call("archive.get_post", { postId });
  assert.equal(detail.insightHistory.length, 3);
  assert.equal(detail.insightHistory.at(-1).metrics.find((m) => m.key === "likes").value, 4322);
  assert.deepEqual(likes(4321), []);
  assert.equal(
    s.env.db.prepare("SELECT source FROM insight_snapshots WHERE post_id = ? ORDER BY observed_at DESC").get(postId)
      .source,
    "refresh",
  );
});

test("a metric the provider does not report is recorded as unavailable", async (t) => {
  const s = await setup(t);
  // Reposts are someone else's posts: the provider answers an empty list.
  const postId = s.postOf("REPOST_FACADE");
  const reply = await s.refresh(postId);
  assert.deepEqual(
    reply.metrics.map((m) => [m.key, m.value]),
    METRIC_KEYS.map((key) => [key, null]),
  );
  assert.deepEqual(s.env.call("archive.get_post", { postId }).metrics, reply.metrics);
});

test("the video source is the media's current https address and poster", async (t) => {
  const s = await setup(t);
  const postId = s.postOf("VIDEO");
  const providerId = s.providerId(postId);
  assert.deepEqual(await s.video(postId), {
    url: `https://cdn.example.test/${providerId}.bin`,
    posterUrl: `https://cdn.example.test/${providerId}.jpg`,
  });
  assert.equal(s.fake.hits[0].path, `/${providerId}`);
  assert.deepEqual(s.fake.hits[0].query, { fields: "id,media_type,media_url,thumbnail_url", access_token: TOKEN });

  const answers = [
    ["no poster", { media_url: "https://cdn.example.test/v.mp4" }, { url: "https://cdn.example.test/v.mp4" }],
    [
      "a poster that is not https",
      { media_url: "https://cdn.example.test/v.mp4", thumbnail_url: "http://cdn.example.test/p.jpg" },
      { url: "https://cdn.example.test/v.mp4" },
    ],
    ["no address", { thumbnail_url: "https://cdn.example.test/p.jpg" }, "sync.error.providerResponse"],
    ["plain http", { media_url: "http://cdn.example.test/v.mp4" }, "sync.error.providerResponse"],
    ["a script address", { media_url: "javascript:alert(1)" }, "sync.error.providerResponse"],
    ["a file address", { media_url: "file:///etc/passwd" }, "sync.error.providerResponse"],
    ["credentials in it", { media_url: "https://user:pw@cdn.example.test/v.mp4" }, "sync.error.providerResponse"],
    ["not text", { media_url: 7 }, "sync.error.providerResponse"],
    ["another media object", { id: "123", media_url: "https://cdn.example.test/v.mp4" }, "sync.error.providerResponse"],
  ];
  for (const [name, body, expected] of answers) {
    s.fake.inject(
      { path: `/${providerId}` },
      { body: JSON.stringify({ id: providerId, media_type: "VIDEO", ...body }) },
    );
    const outcome = await s.video(postId).catch((error) => error.key);
    assert.deepEqual(outcome, expected, name);
  }
  // Nothing of it is stored.
  assert.equal(
    s.env.call("archive.get_post", { postId }).mediaPreviewUrl,
    `https://cdn.example.test/${providerId}.jpg`,
  );
});

test("deleting a post deletes it at Threads, then from the archive, its folder and its history", async (t) => {
  const s = await setup(t);
  const folder = s.env.call("archive.create_folder", { name: "Keep", parentId: null });
  const postId = s.postOf("IMAGE");
  const providerId = s.providerId(postId);
  s.env.db.prepare("UPDATE posts SET folder_id = ?, memo = 'my words' WHERE id = ?").run(folder.id, postId);
  const search = (filter = null) =>
    s.env.call("archive.search", { filter, sort: "newest", timezone: "UTC", page: 1, pageSize: 100 });
  const memo = { kind: "rule", id: "m", field: "memo", operator: "contains", value: "my words" };
  const before = search().total;
  assert.equal(search(memo).total, 1);

  assert.equal(await s.remove(postId), null);
  assert.deepEqual(s.fake.deleted, [providerId]);
  const hit = s.fake.hits.at(-1);
  assert.equal(hit.method, "DELETE");
  assert.equal(hit.path, `/${providerId}`);
  assert.deepEqual(hit.query, { access_token: TOKEN });

  assert.throws(() => s.env.call("archive.get_post", { postId }), failsWith("archive.error.notFound"));
  assert.equal(search().total, before - 1);
  assert.equal(search(memo).total, 0);
  assert.equal(
    search().items.some((item) => item.id === postId),
    false,
  );
  assert.equal(s.env.call("archive.list_folders").find((f) => f.id === folder.id).postCount, 0);
  // The empty folder can go now.
  s.env.call("archive.delete_folder", { folderId: folder.id });
  const left = (table) => s.env.db.prepare(`SELECT count(*) AS n FROM ${table} WHERE post_id = ?`).get(postId).n;
  assert.deepEqual(["insight_snapshots", "post_media", "post_list"].map(left), [0, 0, 0]);
  // Asking again finds nothing to delete and asks Threads nothing.
  const hits = s.fake.hits.length;
  await assert.rejects(async () => s.remove(postId), failsWith("archive.error.notFound"));
  assert.equal(s.fake.hits.length, hits);
});

test("a deletion Threads does not confirm keeps the post", async (t) => {
  const s = await setup(t);
  const postId = s.postOf("TEXT_POST");
  const providerId = s.providerId(postId);
  const cases = [
    ["refused as unknown", { graphCode: 100, subcode: 33 }, "sync.error.providerResponse"],
    ["success false", { body: JSON.stringify({ success: false }) }, "sync.error.providerResponse"],
    ["another id", { body: JSON.stringify({ success: true, deleted_id: "42" }) }, "sync.error.providerResponse"],
    ["not JSON", { malformed: true }, "sync.error.providerResponse"],
    ["daily limit", { graphCode: 4 }, "sync.error.rateLimited"],
    ["permission missing", { graphCode: 10 }, "account.error.permissionRequired"],
  ];
  for (const [name, action, key] of cases) {
    s.fake.inject({ path: `/${providerId}` }, action);
    await assert.rejects(async () => s.remove(postId), failsWith(key), name);
    assert.equal(s.env.call("archive.get_post", { postId }).id, postId, name);
  }
  assert.deepEqual(s.fake.deleted, []);
});

test("requests are checked against the archive before anything is sent", async (t) => {
  const s = await setup(t);
  const postId = s.postOf("VIDEO");
  const otherAccount = addAccount(s.env, { permissions: PERMISSIONS });
  const instagram = addAccount(s.env, { platform: "instagram", permissions: ["instagram_business_basic"] });
  const instagramPost = addPost(s.env, { accountId: instagram, mediaType: "VIDEO" });
  const otherPost = addPost(s.env, { accountId: otherAccount, mediaType: "VIDEO" });
  const operations = [
    ["refresh", (id, extra) => s.refresh(id, extra)],
    ["video", (id, extra) => s.video(id, extra)],
    ["delete", (id, extra) => s.remove(id, extra)],
  ];
  const cases = [
    ["unknown post", "no-such-post", {}, "archive.error.notFound"],
    ["malformed post id", "a/b", {}, "native.error.sidecarProtocol"],
    [
      "an Instagram post",
      instagramPost,
      { accountId: instagram, _nativeProvider: s.creds(instagram) },
      "sync.error.providerResponse",
    ],
    [
      "credentials of another account",
      postId,
      { _nativeProvider: s.creds(otherAccount) },
      "native.error.sidecarProtocol",
    ],
    ["another account's post", otherPost, {}, "native.error.sidecarProtocol"],
    [
      "credentials naming no account",
      postId,
      { _nativeProvider: { ...s.creds(), accountId: undefined } },
      "native.error.sidecarProtocol",
    ],
    ["no credentials", postId, { _nativeProvider: undefined }, "sync.error.accountReconnect"],
    ["an empty token", postId, { _nativeProvider: s.creds(s.account.id, "") }, "sync.error.accountReconnect"],
    [
      "credentials of another platform",
      postId,
      { _nativeProvider: { ...s.creds(), platform: "instagram" } },
      "native.error.sidecarProtocol",
    ],
  ];
  for (const [operation, run] of operations) {
    for (const [name, id, extra, key] of cases) {
      await assert.rejects(async () => run(id, extra), failsWith(key), `${operation}: ${name}`);
    }
  }
  // Deleting names the account too: it must be the post's.
  await assert.rejects(
    async () => s.remove(postId, { accountId: otherAccount, _nativeProvider: s.creds(otherAccount) }),
    failsWith("native.error.sidecarProtocol"),
  );
  await assert.rejects(async () => s.remove(postId, { accountId: 5 }), failsWith("native.error.sidecarProtocol"));
  assert.equal(s.fake.hits.length, 0);
});

test("provider failures keep the adapter's keys, and a missing permission asks for it", async (t) => {
  const s = await setup(t);
  const postId = s.postOf("VIDEO");
  const providerId = s.providerId(postId);
  const operations = [
    ["refresh", () => s.refresh(postId), `/${providerId}/insights`],
    ["video", () => s.video(postId), `/${providerId}`],
    ["delete", () => s.remove(postId), `/${providerId}`],
  ];
  const cases = [
    ["expired token", { graphCode: 190, subcode: 463 }, "sync.error.accountReconnect"],
    ["401", { status: 401 }, "sync.error.accountReconnect"],
    ["code 10", { graphCode: 10 }, "account.error.permissionRequired"],
    ["code 200", { graphCode: 200, status: 403 }, "account.error.permissionRequired"],
    ["rate limit", { status: 429 }, "sync.error.rateLimited"],
    ["503", { status: 503 }, "sync.error.providerResponse"],
    ["redirect", { redirect: "https://example.com/elsewhere" }, "sync.error.providerResponse"],
    ["reset", { reset: true }, "sync.error.network"],
  ];
  for (const [operation, run, path] of operations) {
    for (const [name, action, key] of cases) {
      s.fake.inject({ path }, action);
      const error = await Promise.resolve()
        .then(run)
        .catch((e) => e);
      assert.equal(error.key, key, `${operation}: ${name}`);
    }
  }
  s.useTimeout(50);
  s.fake.inject({ path: `/${providerId}` }, { hold: true });
  await assert.rejects(async () => s.video(postId), failsWith("sync.error.network"));
  // Nothing was recorded or removed on the way.
  const detail = s.env.call("archive.get_post", { postId });
  assert.equal(detail.insightHistory.length, 1);
  assert.deepEqual(s.fake.deleted, []);
});

test("a cancel aborts the provider call and leaves the archive as it was", async (t) => {
  const s = await setup(t);
  const postId = s.postOf("VIDEO");
  const providerId = s.providerId(postId);
  const operations = [
    ["archive.refresh_insights", { postId }, `/${providerId}/insights`],
    ["archive.video_source", { postId }, `/${providerId}`],
    ["social.delete_post", { postId, accountId: s.account.id }, `/${providerId}`],
  ];
  for (const [operation, payload, path] of operations) {
    s.fake.inject({ path }, { hold: true });
    const controller = new AbortController();
    const pending = s.env.archive.operations[operation](
      { ...payload, _nativeProvider: s.creds() },
      { signal: controller.signal },
    );
    await until(() => s.fake.heldCount() === 1);
    controller.abort();
    await assert.rejects(pending, { name: "AbortError" }, operation);
    // The fake sees the connection go.
    await until(() => s.fake.heldCount() === 0);
  }
  const detail = s.env.call("archive.get_post", { postId });
  assert.equal(detail.insightHistory.length, 1);
  assert.deepEqual(s.fake.deleted, []);
});
