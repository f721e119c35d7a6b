"use strict";
// Posts ingested per second from the loopback fake provider, for each paging shape the service
// uses (pages with `next` links, and pages with the cursors alone).
//
//   node bench/import.js [--posts 5000] [--page-size 100] [--runs 3]
//
// The baseline is the adapter alone making the requests the import has to make: every page of the
// listing fetched and normalised, and each reposted post on it looked up, as many at once as the
// import asks (the ceiling any import can reach against this provider). Beside it, the whole
// import through the worker; medians of the runs. Target, for each paging shape: the worker's
// import of posts at least a quarter of the baseline's rate, that is writing the archive costs at
// most three times fetching what it stores over loopback (search rows written a row at a time
// again, about 0.9 s more at 5,000 posts, would take it to about a fifth). The process's exit status is 1 when a
// target is missed.
// The baseline once fetched the pages alone: one post in seven of the fake's reposts another's
// post, whose look-up is a request of its own (714 of them at 5,000 posts, about three times the
// pages' 51), and those requests, the fake provider answering them and the loopback HTTP between,
// counted as the import's writing. The adapter fetching the pages alone is still printed, with the
// import's rate against it.
// The import's writes alone are printed too: the same pages, fetched first, written as the job
// writes them (one transaction a page), beside the figure those writes had when the search
// tables were filled a row at a time by the triggers (WRITES_BEFORE, measured with this bench).

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { performance } = require("node:perf_hooks");
const { createThreadsAdapter } = require("../src/providers/threads");
const { openArchive } = require("../src/db/open");
const { createArchive } = require("../src/archive");
const { startFakeProvider, makePosts, PAGING_SHAPES } = require("../test/fake-provider");
const { createPosts } = require("../src/archive/posts");
const { REPOST_LOOKUPS_AT_ONCE } = require("../src/jobs/import");
const { option } = require("./option");
const { createReport } = require("./report");

// Posts per second of the writes alone at 5,000 posts, 100 a page, with the search tables filled
// by the triggers a row at a time: six runs (three of each paging shape), load average 17 to 18;
// their median is 4,070.
const WRITES_BEFORE = { posts: 5000, perSecond: [2594, 3660, 3957, 4185, 4462, 5110], median: 4070 };

// The pages of the listing as the adapter gives them, fetched before anything is timed.
async function fetchPages(fake, pageSize) {
  const adapter = createThreadsAdapter({ baseUrl: fake.baseUrl, pageSize });
  const pages = [];
  let cursor = null;
  do {
    const page = await adapter.listPosts(fake.token, { cursor });
    pages.push(page.posts);
    cursor = page.nextCursor;
  } while (cursor !== null);
  return pages;
}

// The import's writes alone: each page stored in a transaction of its own, as the job stores it.
function writesOnly(pages) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zadodad-bench-"));
  const db = openArchive(path.join(dir, "archive.sqlite3"));
  try {
    db.prepare(
      `INSERT INTO accounts (id, platform, provider_account_id, username, connected_at, status, created_at, updated_at)
       VALUES ('bench', 'threads', 'bench', 'bench', ?, 'connected', ?, ?)`,
    ).run(...Array(3).fill(new Date().toISOString()));
    const posts = createPosts(db);
    const context = { accountId: "bench", platform: "threads", jobId: "bench-job", now: new Date().toISOString() };
    const started = performance.now();
    let count = 0;
    for (const page of pages) count += db.transaction(() => posts.ingest(context, page)).immediate();
    return { count, ms: performance.now() - started };
  } finally {
    db.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The adapter alone: every page of the listing, and with `lookups` each reposted post on a page
// looked up once, REPOST_LOOKUPS_AT_ONCE at a time, as the import looks them up.
async function adapterOnly(fake, pageSize, { lookups }) {
  const adapter = createThreadsAdapter({ baseUrl: fake.baseUrl, pageSize });
  const started = performance.now();
  const seen = new Set();
  let count = 0;
  let cursor = null;
  do {
    const page = await adapter.listPosts(fake.token, { cursor });
    count += page.posts.length;
    cursor = page.nextCursor;
    if (!lookups) continue;
    const ids = [];
    for (const { repostedPostId: id } of page.posts) {
      if (!id || seen.has(id)) continue;
      seen.add(id);
      ids.push(id);
    }
    let next = 0;
    const lane = async () => {
      while (next < ids.length) {
        const id = ids[next];
        next += 1;
        await adapter.getRepostedPost(fake.token, id);
      }
    };
    await Promise.all(Array.from({ length: Math.min(REPOST_LOOKUPS_AT_ONCE, ids.length) }, lane));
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

// The median run of `runs` by time.
async function median(runs, measure) {
  const results = [];
  for (let i = 0; i < runs; i += 1) results.push(await measure());
  results.sort((a, b) => a.ms - b.ms);
  return results[Math.floor(results.length / 2)];
}

const rateOf = ({ count, ms }) => count / (ms / 1000);

function print(label, result) {
  const { count, ms } = result;
  console.log(
    `${label.padEnd(38)} ${String(count).padStart(7)} posts ${ms.toFixed(0).padStart(7)} ms ${rateOf(result).toFixed(0).padStart(9)} posts/s`,
  );
}

async function main() {
  const postCount = option("posts", 5000);
  const pageSize = Math.min(option("page-size", 100), 100);
  const runs = option("runs", 3);
  const posts = makePosts(postCount);
  const report = createReport("import (Threads)", {
    runs: `${postCount} posts, ${pageSize} per page, median of ${runs} runs each, Node ${process.version}`,
    baseline:
      "the adapter alone making the import's requests: every page fetched and normalised, each reposted post looked up",
  });
  for (const paging of PAGING_SHAPES) {
    const fake = await startFakeProvider({ posts, pageSize, paging, maxRequests: 1_000_000, deadlineMs: 600_000 });
    try {
      console.log(`paging with ${paging === "next" ? "`next` links" : "cursors alone"}:`);
      const listing = await median(runs, () => adapterOnly(fake, pageSize, { lookups: false }));
      print("  adapter, the pages alone", listing);
      const adapter = await median(runs, () => adapterOnly(fake, pageSize, { lookups: true }));
      print("  adapter, pages and reposts (baseline)", adapter);
      const worker = await median(runs, () => throughWorker(fake, pageSize, ["threads_basic"]));
      print("  worker import, posts only", worker);
      console.log(
        `  worker import against the pages alone: ${(rateOf(worker) / rateOf(listing)).toFixed(2)}x;` +
          ` the ${fake.otherPosts.size} repost look-ups took the adapter ${(adapter.ms - listing.ms).toFixed(0)} ms`,
      );
      const shape = paging === "next" ? "`next` links" : "cursors alone";
      report.target(
        `worker import >= 0.25x the adapter's pages and reposts (${shape})`,
        rateOf(worker) >= 0.25 * rateOf(adapter),
        `${rateOf(worker).toFixed(0)} against ${rateOf(adapter).toFixed(0)} posts/s (${(rateOf(worker) / rateOf(adapter)).toFixed(2)}x)`,
      );
      const writes = writesOnly(await fetchPages(fake, pageSize));
      print("  the import's writes alone", writes);
      if (postCount === WRITES_BEFORE.posts && pageSize === 100) {
        console.log(
          `  the same writes before, search rows a row at a time: median ${WRITES_BEFORE.median} posts/s` +
            ` (${WRITES_BEFORE.perSecond.join(", ")}); now ${(writes.count / (writes.ms / 1000)).toFixed(0)} posts/s`,
        );
      }
      if (postCount <= 2000) {
        print(
          "  worker import, posts and insights",
          await median(runs, () => throughWorker(fake, pageSize, ["threads_basic", "threads_manage_insights"])),
        );
      } else {
        console.log("  worker import with insights: skipped above 2000 posts (one request per post)");
      }
    } finally {
      await fake.close();
    }
  }
  report.finish();
}

main().catch((error) => {
  console.error(`bench/import: ${error && error.key ? error.key : error}`);
  process.exit(1);
});
