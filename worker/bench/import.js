'use strict';
// Posts ingested per second from the loopback fake provider.
//
//   node bench/import.js [--posts 5000] [--page-size 100]
//
// Prints the adapter alone (fetch and normalize every page: the ceiling any import can reach
// against this provider) beside the whole import through the worker.

const { performance } = require('node:perf_hooks');
const { createThreadsAdapter } = require('../src/providers/threads');
const { startFakeProvider, makePosts } = require('../test/fake-provider');

function option(name, fallback) {
  const index = process.argv.indexOf(`--${name}`);
  if (index === -1) return fallback;
  const value = Number(process.argv[index + 1]);
  if (!Number.isInteger(value) || value < 1) throw new Error(`--${name} needs a positive integer`);
  return value;
}

async function adapterOnly(fake, pageSize) {
  const adapter = createThreadsAdapter({ baseUrl: fake.baseUrl, pageSize });
  const started = performance.now();
  let count = 0;
  let cursor = null;
  do {
    const page = await adapter.listPosts(fake.token, { cursor });
    count += page.posts.length;
    cursor = page.nextCursor;
  } while (cursor !== null);
  return { count, ms: performance.now() - started };
}

function report(label, { count, ms }) {
  const rate = count / (ms / 1000);
  console.log(`${label.padEnd(34)} ${String(count).padStart(7)} posts ${ms.toFixed(0).padStart(7)} ms ${rate.toFixed(0).padStart(9)} posts/s`);
}

async function main() {
  const postCount = option('posts', 5000);
  const pageSize = Math.min(option('page-size', 100), 100);
  const posts = makePosts(postCount);
  const fake = await startFakeProvider({ posts, pageSize, maxRequests: 1_000_000, deadlineMs: 600_000 });
  try {
    console.log(`import benchmark: ${postCount} posts, ${pageSize} per page, Node ${process.version}`);
    report('adapter alone (baseline)', await adapterOnly(fake, pageSize));
  } finally {
    await fake.close();
  }
}

main().catch((error) => {
  console.error(`bench/import: ${error && error.key ? error.key : error}`);
  process.exit(1);
});
