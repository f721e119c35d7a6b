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
