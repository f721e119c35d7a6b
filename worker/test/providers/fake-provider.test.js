"use strict";

// The fake must stop by itself, so a test that forgets it cannot hang the suite.
const test = require("node:test");
const assert = require("node:assert/strict");

const { createThreadsAdapter } = require("../../src/providers/threads");
const { startFakeProvider } = require("../fake-provider");

test("the fake provider closes itself after its request budget", async () => {
  const fake = await startFakeProvider({ maxRequests: 2 });
  try {
    const adapter = createThreadsAdapter({ baseUrl: fake.baseUrl });
    await adapter.getProfile(fake.token);
    await adapter.getProfile(fake.token);
    await assert.rejects(adapter.getProfile(fake.token), { key: "sync.error.network" });
  } finally {
    await fake.close();
  }
});

test("the fake closes itself once its deadline passes without a request, however long it is in use", async () => {
  // Manual time: advance(ms) fires the timers due by then.
  let now = 0;
  const live = new Set();
  const setTimer = (fn, ms) => {
    const timer = { fn, due: now + ms };
    live.add(timer);
    return () => live.delete(timer);
  };
  const advance = (ms) => {
    now += ms;
    for (const timer of [...live]) {
      if (timer.due <= now) {
        live.delete(timer);
        timer.fn();
      }
    }
  };
  const fake = await startFakeProvider({ deadlineMs: 1000, setTimer });
  try {
    const adapter = createThreadsAdapter({ baseUrl: fake.baseUrl });
    // A slow run: three deadlines in all, never one without a request.
    for (let i = 0; i < 5; i += 1) {
      advance(600);
      assert.equal((await adapter.getProfile(fake.token)).id, fake.userId);
    }
    advance(999);
    assert.equal((await adapter.getProfile(fake.token)).id, fake.userId);
    advance(1000);
    await assert.rejects(adapter.getProfile(fake.token), { key: "sync.error.network" });
  } finally {
    await fake.close();
  }
});

test("closing the fake ends requests it was holding", async () => {
  const fake = await startFakeProvider({});
  const adapter = createThreadsAdapter({ baseUrl: fake.baseUrl, timeouts: { requestMs: 60_000 } });
  fake.inject({ path: "/me" }, { hold: true });
  const pending = adapter.getProfile(fake.token);
  while (fake.heldCount() === 0) await new Promise((resolve) => setImmediate(resolve));
  await fake.close();
  await assert.rejects(pending, { key: "sync.error.network" });
});

test("the fake's keyword search answers as the documentation describes", async () => {
  const fake = await startFakeProvider({ sensitiveKeywords: ["Hidden"] });
  try {
    const get = async (query) => {
      const url = new URL(`${fake.baseUrl}/keyword_search`);
      for (const [k, v] of Object.entries({ access_token: fake.token, ...query })) url.searchParams.set(k, v);
      const response = await fetch(url);
      return { status: response.status, body: await response.json() };
    };
    const found = await get({ q: "MORNING", fields: "id,username", limit: "2" });
    assert.deepEqual(found, {
      status: 200,
      body: {
        data: [
          { id: "8000006", username: "quiet_mornings" },
          { id: "8000005", username: "quiet_mornings" },
        ],
      },
    });
    assert.deepEqual((await get({ q: "a hidden thing", fields: "id" })).body, { data: [] });
    // `owner` is not a field of the search.
    const refused = await get({ q: "morning", fields: "id,owner" });
    assert.equal(refused.body.error.code, 100);
    assert.deepEqual(fake.refusedFields, ["owner"]);
  } finally {
    await fake.close();
  }
});

test("the fake deletes only the user's own posts, as the documentation describes", async () => {
  const fake = await startFakeProvider({ postCount: 8 });
  try {
    const call = async (method, path, query = {}) => {
      const url = new URL(`${fake.baseUrl}${path}`);
      for (const [k, v] of Object.entries({ access_token: fake.token, ...query })) url.searchParams.set(k, v);
      const response = await fetch(url, { method });
      return { status: response.status, body: await response.json() };
    };
    const own = fake.posts[0].id;
    const reposted = fake.otherPosts.keys().next().value;
    assert.deepEqual(await call("DELETE", `/${own}`), { status: 200, body: { success: true, deleted_id: own } });
    assert.deepEqual(fake.deleted, [own]);
    // Gone from the look-up, the insights and the listing; a second delete is refused.
    const refused = [
      await call("GET", `/${own}`, { fields: "id" }),
      await call("GET", `/${own}/insights`, { metric: "views" }),
      await call("DELETE", `/${own}`),
      // Someone else's post, and a request that is no delete of a media object.
      await call("DELETE", `/${reposted}`),
      await call("DELETE", "/me/threads"),
      await call("POST", `/${fake.posts[1].id}`),
    ];
    assert.deepEqual(
      refused.map((r) => [r.status, r.body.error.code, r.body.error.error_subcode]),
      [
        [400, 100, 33],
        [400, 100, 33],
        [400, 100, 33],
        [400, 100, 33],
        [400, 100, 33],
        [400, 100, undefined],
      ],
    );
    const listing = await call("GET", "/me/threads", { fields: "id", limit: "100" });
    assert.equal(
      listing.body.data.some((p) => p.id === own),
      false,
    );
    assert.deepEqual(fake.deleted, [own]);
  } finally {
    await fake.close();
  }
});
