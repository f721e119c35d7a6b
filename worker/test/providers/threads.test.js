"use strict";

const nodeTest = require("node:test");
const assert = require("node:assert/strict");
const util = require("node:util");

const { createThreadsAdapter, ProviderError, permissionsAllow } = require("../../src/providers/threads");
const { startFakeProvider, makePosts, makeReplies, PAGING_SHAPES } = require("../fake-provider");

const TOKEN = "tok-SECRET-4242-never-shown";

async function listAll(list) {
  const posts = [];
  let cursor = null;
  let pages = 0;
  do {
    const page = await list(cursor);
    posts.push(...page.posts);
    cursor = page.nextCursor;
    pages += 1;
    assert.ok(pages < 1000, "listing never ended");
  } while (cursor !== null);
  return { posts, pages };
}

// Whatever an error turns into on its way to a log line or a reply frame.
function renderings(error) {
  return [
    String(error),
    error.message,
    error.stack ?? "",
    util.format("%O", error),
    JSON.stringify(error),
    JSON.stringify(error.detail ?? null),
  ];
}

function assertNoToken(error) {
  for (const text of renderings(error)) assert.ok(!text.includes(TOKEN), `token leaked into: ${text.slice(0, 200)}`);
}

// Every test that talks to the fake runs once per paging shape the service uses: with `next`
// links, and with the cursors alone.
function suite(paging) {
  const test = (name, fn) => nodeTest(`${name} [${paging} paging]`, fn);

  async function withFake(options, body) {
    const fake = await startFakeProvider({ token: TOKEN, paging, ...options });
    try {
      await body(fake, createThreadsAdapter({ baseUrl: fake.baseUrl, ...options.adapter }));
      assert.deepEqual(fake.refusedFields, [], "a request named a field its endpoint does not list");
    } finally {
      await fake.close();
    }
  }

  test("lists every post once, in provider order, page by page", async (t) => {
    const cases = [
      // A page with posts and a cursor is always followed, so the empty page after the last one
      // is asked for too: without `next` nothing else marks the end.
      { name: "several full pages and a short last page", postCount: 57, pageSize: 10, pages: 7 },
      { name: "exactly full pages", postCount: 40, pageSize: 10, pages: 5 },
      { name: "nine posts in three pages", postCount: 9, pageSize: 3, pages: 4 },
      { name: "a single page", postCount: 3, pageSize: 10, pages: 2 },
      { name: "an empty account", postCount: 0, pageSize: 10, pages: 1 },
    ];
    for (const c of cases) {
      await t.test(c.name, () =>
        withFake(
          { postCount: c.postCount, pageSize: c.pageSize, adapter: { pageSize: c.pageSize } },
          async (fake, adapter) => {
            const { posts, pages } = await listAll((cursor) => adapter.listPosts(TOKEN, { cursor }));
            assert.deepEqual(
              posts.map((p) => p.id),
              fake.posts.map((p) => p.id),
            );
            assert.equal(pages, c.pages);
            const listings = fake.hits.filter((h) => h.path === "/me/threads");
            assert.equal(listings.length, c.pages);
            assert.equal(listings[0].query.after, undefined);
            for (const hit of listings) {
              assert.equal(hit.query.limit, String(c.pageSize));
              assert.match(hit.query.fields, /(^|,)timestamp(,|$)/);
            }
          },
        ),
      );
    }
  });

  test("a checkpointed cursor resumes the listing where it stopped", () =>
    withFake({ postCount: 25, pageSize: 10, adapter: { pageSize: 10 } }, async (fake, adapter) => {
      const first = await adapter.listPosts(TOKEN);
      // A fresh adapter (a restarted worker) continues from the stored cursor alone.
      const again = createThreadsAdapter({ baseUrl: fake.baseUrl, pageSize: 10 });
      const rest = await listAll((cursor) => again.listPosts(TOKEN, { cursor: cursor ?? first.nextCursor }));
      assert.deepEqual(
        [...first.posts, ...rest.posts].map((p) => p.id),
        fake.posts.map((p) => p.id),
      );
    }));

  test("normalizes provider fields", () => {
    const raw = [
      {
        id: "101",
        media_product_type: "THREADS",
        media_type: "CAROUSEL_ALBUM",
        text: "two pictures",
        permalink: "https://www.threads.net/@me/post/A",
        shortcode: "A",
        username: "me",
        timestamp: "2024-03-10T22:15:07+0000",
        is_quote_post: true,
        quoted_post: { id: "555" },
        children: {
          data: [
            { id: "1011", media_type: "IMAGE", media_url: "https://cdn/1.jpg" },
            { id: "bad id" },
            { id: "1012", media_type: "VIDEO", thumbnail_url: "https://cdn/2.jpg" },
          ],
        },
      },
      { id: "102", media_type: "REPOST_FACADE", reposted_post: { id: "777" }, timestamp: "2024-03-10T20:00:00-0230" },
      {
        id: 103,
        media_type: "VIDEO",
        text: 42,
        media_url: "https://cdn/v.mp4",
        thumbnail_url: "https://cdn/v.jpg",
        timestamp: "yesterday",
        alt_text: "a cat",
        link_attachment_url: "https://example.org/",
      },
      { id: "../../me", media_type: "TEXT_POST", text: "id that could walk out of its URL path" },
      { media_type: "TEXT_POST", text: "no id at all" },
      "not an object",
    ];
    const common = {
      permalink: null,
      shortcode: null,
      username: null,
      mediaUrl: null,
      thumbnailUrl: null,
      altText: null,
      linkUrl: null,
      children: [],
      isQuotePost: false,
      quotedPostId: null,
      repostedPostId: null,
      parentId: null,
      rootId: null,
      text: null,
    };
    const expected = [
      {
        ...common,
        id: "101",
        kind: "post",
        mediaType: "CAROUSEL_ALBUM",
        text: "two pictures",
        permalink: "https://www.threads.net/@me/post/A",
        shortcode: "A",
        username: "me",
        publishedAt: "2024-03-10T22:15:07.000Z",
        isQuotePost: true,
        quotedPostId: "555",
        children: [
          { id: "1011", mediaType: "IMAGE", mediaUrl: "https://cdn/1.jpg", thumbnailUrl: null, altText: null },
          { id: "1012", mediaType: "VIDEO", mediaUrl: null, thumbnailUrl: "https://cdn/2.jpg", altText: null },
        ],
      },
      {
        ...common,
        id: "102",
        kind: "repost",
        mediaType: "REPOST_FACADE",
        repostedPostId: "777",
        publishedAt: "2024-03-10T22:30:00.000Z",
      },
      {
        ...common,
        id: "103",
        kind: "post",
        mediaType: "VIDEO",
        mediaUrl: "https://cdn/v.mp4",
        thumbnailUrl: "https://cdn/v.jpg",
        altText: "a cat",
        linkUrl: "https://example.org/",
        publishedAt: null,
      },
    ];
    const posts = raw.filter((item) => typeof item === "object");
    return withFake({ posts, pageSize: 10 }, async (fake, adapter) => {
      fake.inject({ path: "/me/threads" }, { status: 200, body: JSON.stringify({ data: raw }) });
      const page = await adapter.listPosts(TOKEN);
      assert.deepEqual(page.posts, expected);
      assert.equal(page.skipped, 3);
      assert.equal(page.nextCursor, null);
    });
  });

  test("continuations keep only replies in the user's own threads", () => {
    const posts = makePosts(6);
    const replies = makeReplies(posts, 9);
    replies.push({ id: "2999999", media_type: "TEXT_POST", text: "reply without a root", is_reply: true });
    const own = new Set(posts.map((p) => p.id));
    return withFake({ posts, replies, pageSize: 4, adapter: { pageSize: 4 } }, async (fake, adapter) => {
      const calls = [];
      const isOwnPost = async (id) => {
        calls.push(id);
        return own.has(id);
      };
      const { posts: continuations } = await listAll((cursor) =>
        adapter.listContinuations(TOKEN, { cursor, isOwnPost }),
      );
      const wanted = replies.filter((r) => r.root_post && own.has(r.root_post.id));
      assert.ok(wanted.length > 0 && wanted.length < replies.length);
      assert.deepEqual(
        continuations.map((p) => p.id),
        wanted.map((r) => r.id),
      );
      for (const post of continuations) {
        assert.equal(post.kind, "continuation");
        assert.ok(own.has(post.rootId));
        assert.equal(typeof post.parentId, "string");
      }
      assert.ok(fake.hits.every((h) => h.path === "/me/replies"));
      assert.match(fake.hits[0].query.fields, /root_post/);
      assert.ok(!calls.includes(undefined) && !calls.includes(null));
    });
  });

  test("reads per-post insights", async (t) => {
    await t.test("every metric the provider reports", () =>
      withFake(
        { postCount: 3, insights: () => ({ views: 1200, likes: 30, replies: 4, reposts: 2, quotes: 1, shares: 0 }) },
        async (fake, adapter) => {
          const metrics = await adapter.getPostInsights(TOKEN, fake.posts[0].id);
          assert.deepEqual(metrics, { views: 1200, likes: 30, replies: 4, reposts: 2, quotes: 1, shares: 0 });
          const hit = fake.hits.at(-1);
          assert.equal(hit.path, `/${fake.posts[0].id}/insights`);
          assert.deepEqual(hit.query.metric.split(",").sort(), [
            "likes",
            "quotes",
            "replies",
            "reposts",
            "shares",
            "views",
          ]);
        },
      ),
    );

    await t.test("missing or unusable values are null, not zero", () =>
      withFake({ postCount: 1 }, async (fake, adapter) => {
        const data = [
          { name: "views", total_value: { value: 9 } },
          { name: "likes", values: [{ value: -1 }] },
          { name: "replies", values: [] },
          { name: "reposts", values: [{ value: "3" }] },
          { name: "unknown", values: [{ value: 5 }] },
        ];
        fake.inject({ path: /\/insights$/ }, { status: 200, body: JSON.stringify({ data }) });
        assert.deepEqual(await adapter.getPostInsights(TOKEN, "1"), {
          views: 9,
          likes: null,
          replies: null,
          reposts: null,
          quotes: null,
          shares: null,
        });
        // Reposts of other people's posts answer an empty list.
        fake.inject({ path: /\/insights$/ }, { status: 200, body: '{"data":[]}' });
        assert.deepEqual(await adapter.getPostInsights(TOKEN, "1"), {
          views: null,
          likes: null,
          replies: null,
          reposts: null,
          quotes: null,
          shares: null,
        });
      }),
    );

    await t.test("a repost: the service answers an empty list, every metric is null", () =>
      withFake({ postCount: 14 }, async (fake, adapter) => {
        const repost = fake.posts.find((p) => p.media_type === "REPOST_FACADE");
        const metrics = await adapter.getPostInsights(TOKEN, repost.id);
        assert.ok(Object.values(metrics).every((v) => v === null));
      }),
    );

    await t.test("a post id that is not a plain id never reaches the network", () =>
      withFake({ postCount: 1 }, async (fake, adapter) => {
        for (const id of ["../me", "a/b", "", "1?x=2", "a b", null]) {
          await assert.rejects(adapter.getPostInsights(TOKEN, id), TypeError);
        }
        assert.equal(fake.hits.length, 0);
      }),
    );
  });

  test("reads the profile", () =>
    withFake({ userId: "31337", username: "keeper", displayName: "Keeper" }, async (fake, adapter) => {
      assert.deepEqual(await adapter.getProfile(TOKEN), {
        id: "31337",
        username: "keeper",
        displayName: "Keeper",
        avatarUrl: "https://cdn.example.test/31337.jpg",
        biography: "Keeps everything.",
      });
      fake.inject({ path: "/me" }, { status: 200, body: '{"username":"x"}' });
      await assert.rejects(adapter.getProfile(TOKEN), { key: "sync.error.providerResponse" });
    }));

  test("maps provider failures to message keys without the token", async (t) => {
    const rateLimited = "sync.error.rateLimited";
    const reconnect = "sync.error.accountReconnect";
    const network = "sync.error.network";
    const response = "sync.error.providerResponse";
    const cases = [
      { name: "HTTP 429", action: { status: 429 }, key: rateLimited, retryable: true },
      { name: "app call limit (code 4)", action: { status: 400, graphCode: 4 }, key: rateLimited, retryable: true },
      { name: "user call limit (code 17)", action: { status: 400, graphCode: 17 }, key: rateLimited, retryable: true },
      { name: "code 32", action: { status: 403, graphCode: 32 }, key: rateLimited, retryable: true },
      { name: "hourly limit (code 613)", action: { status: 400, graphCode: 613 }, key: rateLimited, retryable: true },
      { name: "application limit reached (code 341)", action: { graphCode: 341 }, key: rateLimited, retryable: true },
      { name: "unknown, possibly passing (code 1)", action: { graphCode: 1 }, key: response, retryable: true },
      { name: "service trouble (code 2)", action: { graphCode: 2 }, key: response, retryable: true },
      {
        name: "HTTP 429 with a throttle code",
        action: { status: 429, graphCode: 17 },
        key: rateLimited,
        retryable: true,
      },
      {
        name: "expired token (code 190)",
        action: { status: 400, graphCode: 190, subcode: 463 },
        key: reconnect,
        retryable: false,
      },
      { name: "session invalid (code 102)", action: { status: 400, graphCode: 102 }, key: reconnect, retryable: false },
      {
        name: "permission missing (code 10)",
        action: { status: 403, graphCode: 10 },
        key: reconnect,
        retryable: false,
      },
      { name: "bare HTTP 401", action: { status: 401 }, key: reconnect, retryable: false },
      {
        name: "error object inside a 200",
        action: { status: 200, body: '{"error":{"code":190,"message":"expired"}}' },
        key: reconnect,
        retryable: false,
      },
      { name: "HTTP 500", action: { status: 500 }, key: response, retryable: true },
      { name: "HTTP 503", action: { status: 503 }, key: response, retryable: true },
      {
        name: "invalid parameter (code 100)",
        action: { status: 400, graphCode: 100 },
        key: response,
        retryable: false,
      },
      { name: "HTTP 404 with no body", action: { status: 404 }, key: response, retryable: false },
      { name: "connection reset", action: { reset: true }, key: network, retryable: true },
      { name: "malformed JSON", action: { malformed: true }, key: response, retryable: false },
      { name: "JSON that is not an object", action: { status: 200, body: "[1,2]" }, key: response, retryable: false },
      {
        name: "listing without a data array",
        action: { status: 200, body: '{"data":{"id":"1"}}' },
        key: response,
        retryable: false,
      },
      { name: "empty 200 body", action: { status: 200, body: "" }, key: response, retryable: false },
      {
        name: "next page without a cursor",
        action: { status: 200, body: '{"data":[],"paging":{"next":"https://x/"}}' },
        key: response,
        retryable: false,
      },
      { name: "redirect (302)", action: { redirect: "REDIRECT" }, key: response, retryable: false, status: 302 },
      {
        name: "redirect (307)",
        action: { redirect: "REDIRECT", status: 307 },
        key: response,
        retryable: false,
        status: 307,
      },
      { name: "oversized body with a length", action: { oversized: 300_000 }, key: response, retryable: false },
      {
        name: "oversized streamed body",
        action: { oversized: 300_000, chunked: true },
        key: response,
        retryable: false,
      },
    ];
    await withFake({ postCount: 5, adapter: { maxResponseBytes: 256 * 1024 } }, async (fake, adapter) => {
      for (const c of cases) {
        await t.test(c.name, async () => {
          const action = { ...c.action };
          // A redirect back to the fake itself: following it would answer 200 with posts.
          if (action.redirect) action.redirect = `${fake.baseUrl}/me/threads?access_token=${TOKEN}&fields=id`;
          const before = fake.hits.length;
          fake.inject({ path: "/me/threads" }, action);
          const error = await adapter.listPosts(TOKEN).then(
            () => assert.fail("expected a failure"),
            (e) => e,
          );
          assert.ok(error instanceof ProviderError, `not a ProviderError: ${error}`);
          assert.equal(error.key, c.key);
          assert.equal(error.retryable, c.retryable);
          if (c.status) assert.equal(error.status, c.status);
          assertNoToken(error);
          assert.equal(fake.hits.length, before + 1, "exactly one request, nothing followed or retried");
        });
      }
    });
  });

  test("a token the provider does not accept asks for a reconnect", () =>
    withFake({}, async (fake, adapter) => {
      const error = await adapter.listPosts("some-other-token").catch((e) => e);
      assert.equal(error.key, "sync.error.accountReconnect");
      for (const token of ["", null, undefined, "has space", "x".repeat(9000), "line\nbreak"]) {
        await assert.rejects(adapter.listPosts(token), { key: "sync.error.accountReconnect" });
      }
      assert.equal(fake.hits.length, 1, "unusable tokens are never sent");
    }));

  test("an unreachable provider is a network failure", async () => {
    const fake = await startFakeProvider({ token: TOKEN });
    const baseUrl = fake.baseUrl;
    await fake.close();
    const adapter = createThreadsAdapter({ baseUrl });
    const error = await adapter.listPosts(TOKEN).catch((e) => e);
    assert.equal(error.key, "sync.error.network");
    assert.equal(error.retryable, true);
    assertNoToken(error);
  });

  test("a slow page times out as a network failure", () =>
    withFake({ postCount: 5, adapter: { timeouts: { requestMs: 50 } } }, async (fake, adapter) => {
      fake.inject({ path: "/me/threads" }, { hold: true });
      const error = await adapter.listPosts(TOKEN).catch((e) => e);
      assert.ok(error instanceof ProviderError);
      assert.equal(error.key, "sync.error.network");
      assert.equal(error.detail, "timeout");
      assertNoToken(error);
      // The next request is served normally (with a time-out a busy machine cannot reach). On a
      // loaded machine the time-out can cut the first request off before it reaches the fake,
      // which leaves the hold for this one: held requests are served until it settles.
      let settled = false;
      const pending = createThreadsAdapter({ baseUrl: fake.baseUrl })
        .listPosts(TOKEN)
        .finally(() => {
          settled = true;
        });
      while (!settled) {
        fake.releaseHeld();
        await new Promise((resolve) => setTimeout(resolve, 1));
      }
      assert.equal((await pending).posts.length, 5);
    }));

  test("a body that stops half-way times out as a network failure", () =>
    withFake({ postCount: 5, adapter: { timeouts: { requestMs: 50 } } }, async (fake, adapter) => {
      fake.inject({ path: "/me/threads" }, { stallBody: true });
      const error = await adapter.listPosts(TOKEN).catch((e) => e);
      assert.equal(error.key, "sync.error.network");
      assert.equal(error.detail, "timeout");
    }));

  test("a slow page within the time-out is served", () =>
    withFake({ postCount: 5, adapter: { timeouts: { requestMs: 60_000 } } }, async (fake, adapter) => {
      fake.inject({ path: "/me/threads" }, { hold: true });
      const pending = adapter.listPosts(TOKEN);
      while (fake.heldCount() === 0) await new Promise((resolve) => setImmediate(resolve));
      fake.releaseHeld();
      assert.equal((await pending).posts.length, 5);
    }));

  test("cancellation rejects with the abort reason, not a provider failure", async (t) => {
    await t.test("while the request waits for the provider", () =>
      withFake({ postCount: 5, adapter: { timeouts: { requestMs: 60_000 } } }, async (fake, adapter) => {
        fake.inject({ path: "/me/threads" }, { hold: true });
        const controller = new AbortController();
        const pending = adapter.listPosts(TOKEN, { signal: controller.signal });
        while (fake.heldCount() === 0) await new Promise((resolve) => setImmediate(resolve));
        controller.abort();
        const error = await pending.catch((e) => e);
        assert.equal(error.name, "AbortError");
        assert.ok(!(error instanceof ProviderError));
      }),
    );

    await t.test("with a caller-given reason", () =>
      withFake({ postCount: 5 }, async (fake, adapter) => {
        fake.inject({ path: /\/insights$/ }, { hold: true });
        const controller = new AbortController();
        const pending = adapter.getPostInsights(TOKEN, fake.posts[0].id, { signal: controller.signal });
        while (fake.heldCount() === 0) await new Promise((resolve) => setImmediate(resolve));
        const reason = new Error("paused by the user");
        controller.abort(reason);
        assert.equal(await pending.catch((e) => e), reason);
      }),
    );

    await t.test("already cancelled: nothing is sent", () =>
      withFake({ postCount: 5 }, async (fake, adapter) => {
        const controller = new AbortController();
        controller.abort();
        for (const call of [
          () => adapter.listPosts(TOKEN, { signal: controller.signal }),
          () => adapter.listContinuations(TOKEN, { signal: controller.signal }),
          () => adapter.getPostInsights(TOKEN, "1", { signal: controller.signal }),
          () => adapter.getProfile(TOKEN, { signal: controller.signal }),
        ]) {
          await assert.rejects(call(), { name: "AbortError" });
        }
        assert.equal(fake.hits.length, 0);
      }),
    );
  });

  test("the token travels only as the access_token parameter", () =>
    withFake({ postCount: 12, pageSize: 5, replyCount: 4, adapter: { pageSize: 5 } }, async (fake, adapter) => {
      const { posts } = await listAll((cursor) => adapter.listPosts(TOKEN, { cursor }));
      await listAll((cursor) => adapter.listContinuations(TOKEN, { cursor }));
      await adapter.getPostInsights(TOKEN, posts[0].id);
      await adapter.getProfile(TOKEN);
      assert.ok(fake.hits.length >= 6);
      for (const hit of fake.hits) {
        assert.equal(hit.query.access_token, TOKEN);
        const { access_token: _, ...otherParams } = hit.query;
        assert.ok(!JSON.stringify(otherParams).includes(TOKEN), "token in another parameter");
        assert.ok(!JSON.stringify(hit.headers).includes(TOKEN), "token in a header");
        assert.ok(!hit.path.includes(TOKEN), "token in the path");
      }
      // The provider's `next` links repeat the token; the cursors handed to the caller must not.
      const page = await adapter.listPosts(TOKEN);
      assert.ok(page.nextCursor && !page.nextCursor.includes(TOKEN));
      assert.ok(!JSON.stringify(posts).includes(TOKEN));
    }));

  test("paging follows the cursors and ends without looping", async (t) => {
    const page = (data, paging) => JSON.stringify({ data, paging });
    const cases = [
      {
        name: "posts and a cursor without next: go on",
        body: page([{ id: "1" }], { cursors: { before: "B", after: "A2" } }),
        used: "A1",
        next: "A2",
      },
      {
        name: "an empty page that still has next: go on",
        body: page([], { cursors: { before: "B", after: "A2" }, next: "https://x/" }),
        used: "A1",
        next: "A2",
      },
      {
        name: "an empty page without next: the end",
        body: page([], { cursors: { before: "B", after: "A2" } }),
        used: "A1",
        next: null,
      },
      { name: "an empty page without paging: the end", body: '{"data":[]}', used: "A1", next: null },
      {
        name: "posts without a cursor: the end",
        body: page([{ id: "1" }], { cursors: { before: "B" } }),
        used: null,
        next: null,
      },
      {
        name: "the cursor just used: the end, never a loop",
        body: page([{ id: "1" }], { cursors: { after: "SAME" }, next: "https://x/" }),
        used: "SAME",
        next: null,
      },
    ];
    await withFake({ postCount: 5 }, async (fake, adapter) => {
      for (const c of cases) {
        await t.test(c.name, async () => {
          fake.inject({ path: "/me/threads" }, { status: 200, body: c.body });
          const result = await adapter.listPosts(TOKEN, { cursor: c.used });
          assert.equal(result.nextCursor, c.next);
        });
      }
    });
  });

  test("a refused cursor is marked so that the caller can start the listing again", () =>
    withFake({ postCount: 12, pageSize: 5, adapter: { pageSize: 5 } }, async (fake, adapter) => {
      const first = await adapter.listPosts(TOKEN);
      fake.invalidateCursors();
      const error = await adapter.listPosts(TOKEN, { cursor: first.nextCursor }).catch((e) => e);
      assert.ok(error instanceof ProviderError);
      assert.deepEqual([error.key, error.cursorRefused, error.code], ["sync.error.providerResponse", true, 100]);
      // The same refusal without a cursor is some other fault of the request.
      fake.inject({ path: "/me/threads" }, { graphCode: 100 });
      const other = await adapter.listPosts(TOKEN).catch((e) => e);
      assert.equal(other.cursorRefused, false);
      // A fresh listing works with the new cursors.
      const { posts } = await listAll((cursor) => adapter.listPosts(TOKEN, { cursor }));
      assert.equal(posts.length, 12);
    }));

  test("each endpoint is asked only for the fields its reference lists", () =>
    withFake({ postCount: 14, pageSize: 5, replyCount: 6, adapter: { pageSize: 5 } }, async (fake, adapter) => {
      await listAll((cursor) => adapter.listPosts(TOKEN, { cursor }));
      await listAll((cursor) => adapter.listContinuations(TOKEN, { cursor }));
      await adapter.getProfile(TOKEN);
      await adapter.getPostInsights(TOKEN, fake.posts[0].id);
      await adapter.getRepostedPost(TOKEN, [...fake.otherPosts.keys()][0]);
      assert.deepEqual(fake.refusedFields, []);
      const replies = fake.hits.find((h) => h.path === "/me/replies");
      assert.doesNotMatch(replies.query.fields, /[{}]|alt_text|link_attachment_url|reposted_post/);
      // The fake refuses, as the service does, what an endpoint's reference does not list.
      for (const fields of ["id,alt_text", "id,children{id,alt_text}"]) {
        const url = new URL(`${fake.baseUrl}/me/replies`);
        url.searchParams.set("fields", fields);
        url.searchParams.set("access_token", TOKEN);
        const response = await fetch(url);
        assert.equal(response.status, 400);
        assert.equal((await response.json()).error.code, 100);
      }
      assert.equal(fake.refusedFields.length, 2);
      fake.refusedFields.length = 0;
    }));

  test("keeps alternative texts and attached links, of the post and of each carousel item", () =>
    withFake({ postCount: 14, pageSize: 20 }, async (fake, adapter) => {
      const { posts } = await adapter.listPosts(TOKEN);
      const byId = new Map(posts.map((p) => [p.id, p]));
      const withAlt = fake.posts.filter((p) => p.alt_text);
      const withLink = fake.posts.filter((p) => p.link_attachment_url);
      const carousels = fake.posts.filter((p) => p.children);
      assert.ok(withAlt.length > 0 && withLink.length > 0 && carousels.length > 0);
      for (const p of withAlt) assert.equal(byId.get(p.id).altText, p.alt_text);
      for (const p of withLink) assert.equal(byId.get(p.id).linkUrl, p.link_attachment_url);
      for (const p of carousels) {
        assert.deepEqual(
          byId.get(p.id).children.map((c) => c.altText),
          p.children.data.map((c) => c.alt_text),
        );
      }
    }));

  test("looks up a reposted post, and answers null for one that is gone or private", () =>
    withFake({ postCount: 14 }, async (fake, adapter) => {
      const [id, other] = [...fake.otherPosts.entries()][0];
      assert.deepEqual(await adapter.getRepostedPost(TOKEN, id), {
        id,
        text: other.text,
        username: other.username,
        permalink: other.permalink,
        publishedAt: new Date(Date.parse(other.timestamp.replace("+0000", "Z"))).toISOString(),
      });
      assert.deepEqual(fake.hits.at(-1).query.fields.split(","), ["id", "username", "text", "timestamp", "permalink"]);
      fake.otherPosts.delete(id);
      assert.equal(await adapter.getRepostedPost(TOKEN, id), null);
      for (const action of [{ graphCode: 10 }, { status: 404 }]) {
        fake.inject({ path: `/${id}` }, action);
        assert.equal(await adapter.getRepostedPost(TOKEN, id), null, JSON.stringify(action));
      }
      // A token, throttle or server trouble is not the post's: it still fails.
      for (const [action, key] of [
        [{ graphCode: 190 }, "sync.error.accountReconnect"],
        [{ graphCode: 341 }, "sync.error.rateLimited"],
        [{ graphCode: 100 }, "sync.error.providerResponse"],
        [{ status: 503 }, "sync.error.providerResponse"],
      ]) {
        fake.inject({ path: `/${id}` }, action);
        await assert.rejects(adapter.getRepostedPost(TOKEN, id), { key }, JSON.stringify(action));
      }
      await assert.rejects(adapter.getRepostedPost(TOKEN, "../me"), TypeError);
    }));
}

for (const paging of PAGING_SHAPES) suite(paging);

nodeTest("the adapter talks only to the real API or a loopback test server", () => {
  for (const baseUrl of [
    undefined,
    "https://graph.threads.net/v1.0",
    "https://graph.threads.net/v1.0/",
    "http://127.0.0.1:9/v1.0",
    "http://[::1]:9/v1.0",
    "http://localhost:9",
  ]) {
    assert.doesNotThrow(() => createThreadsAdapter({ baseUrl }), String(baseUrl));
  }
  for (const baseUrl of [
    "http://graph.threads.net/v1.0",
    "https://graph.threads.net.example.org/v1.0",
    "https://10.0.0.8/v1.0",
    "http://127.0.0.1:9/v1.0?x=1",
    "http://user:pw@127.0.0.1:9/",
    "file:///tmp/x",
    "not a url",
  ]) {
    assert.throws(() => createThreadsAdapter({ baseUrl }), TypeError, baseUrl);
  }
});

nodeTest("permissions decide the optional steps", () => {
  const cases = [
    { permissions: ["threads_basic"], continuations: false, insights: false },
    { permissions: ["threads_basic", "threads_read_replies"], continuations: true, insights: false },
    { permissions: ["threads_manage_insights", "threads_basic"], continuations: false, insights: true },
    { permissions: ["THREADS_READ_REPLIES", "threads_manage_insights "], continuations: false, insights: false },
    { permissions: null, continuations: false, insights: false },
  ];
  for (const c of cases) {
    assert.equal(permissionsAllow(c.permissions, "continuations"), c.continuations, JSON.stringify(c));
    assert.equal(permissionsAllow(c.permissions, "insights"), c.insights, JSON.stringify(c));
  }
});
