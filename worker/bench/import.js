"use strict";
// Posts ingested per second from the loopback fake provider, for each paging shape the service
// uses (pages with `next` links, and pages with the cursors alone).
//
//   node bench/import.js [--posts 5000] [--page-size 100]
//
// Prints the adapter alone (fetch and normalize every page: the ceiling any import can reach
// against this provider) beside the whole import through the worker, which also looks up each
// reposted post.

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { performance } = require("node:perf_hooks");
const { createThreadsAdapter } = require("../src/providers/threads");
const { openArchive } = require("../src/db/open");
const { createArchive } = require("../src/archive");
const { startFakeProvider, makePosts, PAGING_SHAPES } = require("../test/fake-provider");
const { option } = require("./option");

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

// The whole import as the worker runs it: the job runner with its checkpoints,
// one transaction per page, into a fresh archive file.
async function throughWorker(fake, pageSize, permissions) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zadodad-bench-"));
  const db = openArchive(path.join(dir, "archive.sqlite3"));
  try {
    const adapter = createThreadsAdapter({ baseUrl: fake.baseUrl, pageSize });
    const archive = createArchive(db, {
      clock: { now: () => Date.now() },
      emit: () => {},
      adapterFor: () => adapter,
      log: (text) => console.error(text),
    });
    archive.start();
    const account = archive.operations["internal.account_register"]({
      account: {
        platform: "threads",
        providerAccountId: fake.userId,
        username: fake.username,
        displayName: null,
        avatarUrl: null,
        connectedAt: new Date().toISOString(),
        tokenExpiresAt: null,
        permissions,
        status: "connected",
      },
    });
    const started = performance.now();
    const job = archive.operations["archive.start_sync"]({
      accountId: account.id,
      _nativeProvider: {
        platform: "threads",
        accountId: account.id,
        providerAccountId: fake.userId,
        accessToken: fake.token,
        permissions,
      },
    });
    await archive.jobs.whenIdle();
    const ms = performance.now() - started;
    const done = archive.operations["archive.sync_jobs"]().find((j) => j.id === job.id);
    if (done.phase !== "completed") throw new Error(`the import ended ${done.phase} (${done.error})`);
    const count = db.prepare("SELECT count(*) AS n FROM posts").get().n;
    archive.close();
    return { count, ms };
  } finally {
    db.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function report(label, { count, ms }) {
  const rate = count / (ms / 1000);
  console.log(
    `${label.padEnd(38)} ${String(count).padStart(7)} posts ${ms.toFixed(0).padStart(7)} ms ${rate.toFixed(0).padStart(9)} posts/s`,
  );
}

async function main() {
  const postCount = option("posts", 5000);
  const pageSize = Math.min(option("page-size", 100), 100);
  const posts = makePosts(postCount);
  console.log(`import benchmark: ${postCount} posts, ${pageSize} per page, Node ${process.version}`);
  for (const paging of PAGING_SHAPES) {
    const fake = await startFakeProvider({ posts, pageSize, paging, maxRequests: 1_000_000, deadlineMs: 600_000 });
    try {
      console.log(`paging with ${paging === "next" ? "`next` links" : "cursors alone"}:`);
      report("  adapter alone (baseline)", await adapterOnly(fake, pageSize));
      report("  worker import, posts only", await throughWorker(fake, pageSize, ["threads_basic"]));
      if (postCount <= 2000) {
        report(
          "  worker import, posts and insights",
          await throughWorker(fake, pageSize, ["threads_basic", "threads_manage_insights"]),
        );
      } else {
        console.log("  worker import with insights: skipped above 2000 posts (one request per post)");
      }
    } finally {
      await fake.close();
    }
  }
}

main().catch((error) => {
  console.error(`bench/import: ${error && error.key ? error.key : error}`);
  process.exit(1);
});
