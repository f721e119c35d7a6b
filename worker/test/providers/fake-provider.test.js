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
