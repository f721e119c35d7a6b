"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { openTestArchive } = require("./helpers/archive");
const { addAccount, addPost } = require("./helpers/posts");

const rule = (field, operator, value) => ({ kind: "rule", id: "r", field, operator, value });

function search(env, extra = {}) {
  return env.call("archive.search", {
    filter: null,
    sort: "newest",
    timezone: "UTC",
    page: 1,
    pageSize: 100,
    ...extra,
  });
}

// Every page of a query, one request each, as the interface pages through it.
function pages(env, extra, between = () => {}) {
  const out = [];
  for (let page = 1; ; page += 1) {
    const reply = search(env, { ...extra, page });
    out.push(reply);
    if (!reply.hasMore) return out;
    between(page);
  }
}

test("items carry the summary members; pages are ordered, tie-broken on id, and end empty", (t) => {
  const env = openTestArchive(t);
  const accountId = addAccount(env);
  const folder = env.call("archive.create_folder", { name: "Notes", parentId: null }).id;
  const child = env.call("archive.create_folder", { name: "日本", parentId: folder }).id;
  const root = addPost(env, {
    accountId,
    text: "first",
    providerPostId: "77",
    mediaType: "VIDEO",
    thumbnailUrl: "https://cdn.example/t.jpg",
    permalink: "https://www.threads.net/@u/post/77",
    folderId: child,
    publishedAt: "2024-01-02T00:00:00.000Z",
    metrics: [{ quotes: 1, views: 10, custom_metric: 4, likes: null }],
  });
  addPost(env, { accountId, kind: "continuation", rootId: "77", text: "more" });
  const repost = addPost(env, {
    accountId,
    kind: "repost",
    mediaType: "REPOST_FACADE",
    repostState: "found",
    repostText: "theirs",
    repostAuthor: "someone",
    publishedAt: "2024-01-03T00:00:00.000Z",
  });
  // Five posts at one instant: their order is their id order.
  const tied = Array.from({ length: 5 }, () => addPost(env, { accountId, publishedAt: "2024-01-01T00:00:00.000Z" }));
  const undated = addPost(env, { accountId, publishedAt: null });

  const reply = search(env);
  assert.equal(reply.total, 8);
  assert.equal(reply.hasMore, false);
  const newest = reply.items.map((i) => i.id);
  assert.deepEqual(newest, [repost, root, ...[...tied].sort(), undated]);
  const oldest = search(env, { sort: "oldest" }).items.map((i) => i.id);
  assert.deepEqual(oldest, [...newest].reverse());
  // A filter read in one pass sorts its matches the same way, page by page.
  const everything = rule("text", "isNotNull", null);
  for (const sort of ["newest", "oldest"]) {
    const paged = pages(env, { filter: everything, sort, pageSize: 3 }).flatMap((p) => p.items.map((i) => i.id));
    assert.deepEqual(paged, sort === "newest" ? newest : oldest, sort);
  }

  const item = reply.items[1];
  assert.deepEqual(Object.keys(item).sort(), [
    "accountId",
    "accountUsername",
    "continuationCount",
    "folderId",
    "folderPath",
    "id",
    "mediaPreviewUrl",
    "mediaType",
    "metrics",
    "observedAt",
    "permalink",
    "platform",
    "publishedAt",
    "repost",
    "text",
  ]);
  assert.equal(item.continuationCount, 1);
  assert.equal(item.folderPath, "Notes / 日本");
  assert.equal(item.mediaPreviewUrl, "https://cdn.example/t.jpg");
  assert.equal(item.observedAt, "2025-01-01T00:00:00.000Z");
  assert.deepEqual(item.metrics, [
    { key: "views", label: "Views", value: 10 },
    { key: "likes", label: "Likes", value: null },
    { key: "quotes", label: "Quotes", value: 1 },
    { key: "custom_metric", label: "Custom metric", value: 4 },
  ]);
  assert.deepEqual(reply.items[0].repost, { state: "found", text: "theirs", authorUsername: "someone" });
  assert.equal(reply.items[0].text, "");
  assert.equal(reply.items[0].continuationCount, null);

  // Small pages and a page past the end.
  const small = pages(env, { pageSize: 3 });
  assert.deepEqual(
    small.map((p) => p.items.length),
    [3, 3, 2],
  );
  assert.deepEqual(
    small.flatMap((p) => p.items.map((i) => i.id)),
    newest,
  );
  assert.ok(small.every((p) => p.total === 8));
  assert.deepEqual(search(env, { page: 4, pageSize: 3 }), { items: [], total: 8, hasMore: false });
});

test("paging while posts are added never skips a post that was there", (t) => {
  const env = openTestArchive(t);
  const accountId = addAccount(env);
  const at = (n) => new Date(Date.UTC(2024, 0, 1) + n * 60_000).toISOString();
  const before = env.db.transaction(() =>
    Array.from({ length: 250 }, (_, i) => addPost(env, { accountId, publishedAt: at(i % 200) })),
  )();
  let added = 0;
  // Between pages an import adds newer posts, older ones and ties with what was already shown.
  const seen = pages(env, { pageSize: 50 }, (page) => {
    for (const n of [500 + page, -page, 150, 100 - page]) {
      addPost(env, { accountId, publishedAt: at(n) });
      added += 1;
    }
  }).flatMap((p) => p.items.map((i) => i.id));
  const missing = before.filter((id) => !seen.includes(id));
  assert.deepEqual(missing, []);
  assert.equal(search(env).total, 250 + added);
});

test("a filter over many posts pages the same whichever way its page is read", (t) => {
  const env = openTestArchive(t);
  const accountId = addAccount(env);
  const words = ["coffee", "tea"];
  const expected = [];
  // One transaction: thousands of commits would each wait for the disk.
  env.db.transaction(() => {
    for (let i = 0; i < 3300; i += 1) {
      const text = `${words[i % 3 === 0 ? 1 : 0]} ${i}`;
      const publishedAt = new Date(Date.UTC(2024, 0, 1) + (i % 1650) * 3_600_000).toISOString();
      const id = addPost(env, { accountId, text, publishedAt, metrics: [{ likes: i }] });
      if (text.startsWith("coffee")) expected.push({ id, publishedAt });
    }
  })();
  expected.sort((a, b) =>
    a.publishedAt > b.publishedAt ? -1 : a.publishedAt < b.publishedAt ? 1 : a.id < b.id ? -1 : 1,
  );
  const filter = rule("text", "contains", "COFFEE");
  assert.ok(expected.length > 2000);
  for (const [page, pageSize] of [
    [1, 100],
    [7, 100],
    [18, 100],
  ]) {
    const reply = search(env, { filter, page, pageSize });
    assert.equal(reply.total, expected.length);
    const want = expected.slice((page - 1) * pageSize, page * pageSize).map((e) => e.id);
    assert.deepEqual(
      reply.items.map((i) => i.id),
      want,
      `page ${page}`,
    );
  }
  // Many matches of a set condition together with another condition.
  const both = { kind: "group", id: "g", combinator: "and", children: [filter, rule("metric.likes", "gte", 100)] };
  const reply = search(env, { filter: both, page: 2 });
  const want = expected.filter(
    (e) => Number(env.db.prepare("SELECT text FROM posts WHERE id = ?").pluck().get(e.id).split(" ")[1]) >= 100,
  );
  assert.equal(reply.total, want.length);
  assert.deepEqual(
    reply.items.map((i) => i.id),
    want.slice(100, 200).map((e) => e.id),
  );
});

test("the post detail has its insight history, continuations and repost; an unknown post is not found", (t) => {
  const env = openTestArchive(t);
  const accountId = addAccount(env);
  const id = addPost(env, {
    accountId,
    text: "thread start",
    providerPostId: "500",
    permalink: "https://www.threads.net/@u/post/500",
    metrics: [{ views: 1, likes: 0 }, { views: 5 }, { views: 9, likes: 2 }],
  });
  addPost(env, {
    accountId,
    kind: "continuation",
    rootId: "500",
    text: "second",
    publishedAt: "2024-01-01T00:02:00.000Z",
  });
  addPost(env, {
    accountId,
    kind: "continuation",
    rootId: "500",
    text: "first",
    publishedAt: "2024-01-01T00:01:00.000Z",
  });
  const detail = env.call("archive.get_post", { postId: id });
  assert.equal(detail.platform, "threads");
  assert.equal(detail.accountId, accountId);
  assert.equal(detail.text, "thread start");
  assert.deepEqual(
    detail.insightHistory.map((h) => [h.observedAt, h.metrics.map((m) => `${m.key}=${m.value}`)]),
    [
      ["2025-01-01T00:00:00.000Z", ["views=1", "likes=0"]],
      ["2025-01-02T00:00:00.000Z", ["views=5"]],
      ["2025-01-03T00:00:00.000Z", ["views=9", "likes=2"]],
    ],
  );
  assert.deepEqual(detail.metrics, detail.insightHistory[2].metrics);
  assert.deepEqual(env.call("archive.get_insight_history", { postId: id }), {
    postId: id,
    insightHistory: detail.insightHistory,
  });
  assert.deepEqual(
    detail.continuations.map((c) => c.text),
    ["first", "second"],
  );
  assert.deepEqual(Object.keys(detail.continuations[0]), ["providerPostId", "text", "publishedAt"]);
  assert.equal(detail.repost, null);
  assert.equal(detail.altText, null);
  assert.deepEqual(detail.media, []);
  env.db
    .prepare("UPDATE posts SET alt_text = 'a cat', link_attachment_url = 'https://example.org/a' WHERE id = ?")
    .run(id);
  env.db
    .prepare(
      "INSERT INTO post_media (post_id, position, media_type, media_url, alt_text) VALUES (?, 0, 'IMAGE', 'https://cdn.example/1.jpg', 'first')",
    )
    .run(id);
  const withMedia = env.call("archive.get_post", { postId: id });
  assert.equal(withMedia.altText, "a cat");
  assert.equal(withMedia.linkAttachmentUrl, "https://example.org/a");
  assert.deepEqual(withMedia.media, [
    { mediaType: "IMAGE", mediaUrl: "https://cdn.example/1.jpg", thumbnailUrl: null, altText: "first" },
  ]);

  const repost = addPost(env, {
    accountId,
    kind: "repost",
    repostState: "missing",
    publishedAt: "2024-02-01T00:00:00.000Z",
  });
  assert.deepEqual(env.call("archive.get_post", { postId: repost }).repost, {
    state: "missing",
    text: null,
    authorUsername: null,
    permalink: null,
    publishedAt: null,
  });
  assert.throws(() => env.call("archive.get_post", { postId: "no-such-post" }), { key: "archive.error.notFound" });
  assert.throws(() => env.call("archive.get_post", { postId: "../x" }), { key: "native.error.sidecarProtocol" });
});

// A count kept for a query must follow every change of the archive, whichever
// way the change came; the second page after a write always carries the new total.
test("a write between two pages gives the second page the archive's new count", async (t) => {
  const Database = require("better-sqlite3");
  const { registerFunctions } = require("../src/db/schema");
  const caption = rule("text", "like", "tea");
  // [the write, the filters whose count it changes, how]
  const writes = [
    [
      "a post written through the worker's connection",
      [null, caption],
      (env, accountId) => addPost(env, { accountId, text: "tea" }),
    ],
    [
      "a post removed through the worker's connection",
      [null, caption],
      (env) => env.db.prepare("DELETE FROM posts WHERE id = (SELECT min(id) FROM posts)").run(),
    ],
    [
      "a post's text changed so that it no longer matches",
      [caption],
      (env) => env.db.prepare("UPDATE posts SET text = 'coffee' WHERE id = (SELECT min(id) FROM posts)").run(),
    ],
    [
      "a post written by another connection",
      [null, caption],
      (env, accountId) => {
        const other = new Database(env.database);
        registerFunctions(other);
        try {
          other
            .prepare(
              `INSERT INTO posts (id, account_id, platform, provider_post_id, kind, text, published_at,
                first_seen_at, last_seen_at, created_at, updated_at)
              VALUES ('other-1', ?, 'threads', 'other-1', 'post', 'tea', '2024-02-01T00:00:00.000Z', ?, ?, ?, ?)`,
            )
            .run(accountId, ...Array(4).fill("2026-01-01T00:00:00.000Z"));
        } finally {
          other.close();
        }
      },
    ],
  ];
  for (const [label, filters, write] of writes) {
    for (const filter of filters) {
      await t.test(`${label}, ${filter ? "a caption word" : "no filter"}`, (t) => {
        const env = openTestArchive(t);
        const accountId = addAccount(env);
        for (let i = 0; i < 4; i += 1) addPost(env, { accountId, text: `tea ${i}` });
        const first = search(env, { filter, pageSize: 2 });
        assert.equal(first.total, 4);
        // Asked again unchanged: the same count.
        assert.equal(search(env, { filter, pageSize: 2 }).total, 4);
        write(env, accountId);
        const expected = env.db
          .prepare("SELECT count(*) FROM posts WHERE kind <> 'continuation' AND (? IS NULL OR text LIKE '%tea%')")
          .pluck()
          .get(filter === null ? null : 1);
        assert.notEqual(expected, 4);
        const second = search(env, { filter, pageSize: 2, page: 2 });
        assert.equal(second.total, expected);
        assert.equal(second.hasMore, expected > 4);
      });
    }
  }
});

test("a search inside a transaction that is then taken back keeps no count of it", (t) => {
  const env = openTestArchive(t);
  const accountId = addAccount(env);
  for (let i = 0; i < 3; i += 1) addPost(env, { accountId });
  assert.equal(search(env).total, 3);
  assert.throws(() =>
    env.db.transaction(() => {
      addPost(env, { accountId });
      assert.equal(search(env).total, 4);
      throw new Error("taken back");
    })(),
  );
  assert.equal(search(env).total, 3);
});
