"use strict";
// The provider adapter for each platform an import can run against.
const { createThreadsAdapter } = require("../providers/threads");

// The worker's own tests point the adapter at a fake provider on this machine.
// Only loopback addresses are accepted, so no setting can send an access token
// to another host; the core never sets this variable (it clears the environment).
const TEST_BASE_URL = "ZADODAD_WORKER_TEST_THREADS_BASE_URL";

function testBaseUrl(env = process.env) {
  const value = env[TEST_BASE_URL];
  if (!value) return undefined;
  let url;
  try {
    url = new URL(value);
  } catch {
    return undefined;
  }
  const loopback = url.hostname === "127.0.0.1" || url.hostname === "localhost" || url.hostname === "[::1]";
  return loopback && (url.protocol === "http:" || url.protocol === "https:") ? value.replace(/\/+$/, "") : undefined;
}

let threads = null;

function adapterFor(platform) {
  if (platform !== "threads") {
    const error = new Error("no adapter for this platform");
    error.key = "sync.error.providerResponse";
    throw error;
  }
  if (!threads) threads = createThreadsAdapter({ baseUrl: testBaseUrl() });
  return threads;
}

module.exports = { adapterFor, testBaseUrl, TEST_BASE_URL };
