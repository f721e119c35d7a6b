"use strict";
const nodeTest = require("node:test");
const assert = require("node:assert/strict");
const { startFakeProvider, PAGING_SHAPES } = require("./fake-provider");
const { openTestArchive, accountInput, credentials, until } = require("./helpers/archive");
const { createThreadsAdapter } = require("../src/providers/threads");
const { assertSearchInStep } = require("./helpers/search-rows");

async function baseSetup(t, fakeOptions = {}, archiveOptions = {}) {
  const fake = await startFakeProvider({ postCount: 30, pageSize: 10, replyCount: 6, ...fakeOptions });
  t.after(() => fake.close());
  // No request of ours may name a field its endpoint does not list.
  t.after(() => assert.deepEqual(fake.refusedFields, []));
  const env = openTestArchive(t, { baseUrl: fake.baseUrl, ...archiveOptions });
  const account = env.call("internal.account_register", { account: accountInput() });
  const start = (token = fake.token, permissions) =>
    env.call("archive.start_sync", {
      accountId: account.id,
      _nativeProvider: credentials(account.id, token, permissions),
    });
  const resume = (jobId, token = fake.token) =>
    env.call("archive.resume_sync", { jobId, _nativeProvider: credentials(account.id, token) });
  const count = (sql, ...args) => env.db.prepare(sql).get(...args).n;
  return { fake, ...env, account, start, resume, count };
}

const PHASES = ["queued", "connecting", "fetching_posts", "fetching_insights", "completed", "paused", "failed"];
const KEYS = ["kind", "id", "phase", "completed", "total", "partsWritten", "errorKey", "accountId", "sequence"];
const u64 = (v) => Number.isSafeInteger(v) && v >= 0;

// The rules the core applies before an import report reaches the interface.
function assertWithinContract(e) {
  assert.deepEqual(
    Object.keys(e).filter((k) => !KEYS.includes(k)),
    [],
  );
  assert.equal(e.kind, "sync");
  assert.ok(PHASES.includes(e.phase), e.phase);
  assert.match(e.id, /^[A-Za-z0-9_-]{1,80}$/);
  assert.match(e.accountId, /^[A-Za-z0-9_-]{1,80}$/);
  assert.ok(e.errorKey === null || /^[A-Za-z0-9._]{1,160}$/.test(e.errorKey), String(e.errorKey));
  assert.ok(u64(e.completed) && u64(e.sequence));
  assert.ok(e.total === null || u64(e.total));
  assert.equal(e.partsWritten, null);
}

function syncEvents(events, jobId) {
  const mine = events.filter((e) => e.kind === "sync" && e.id === jobId);
  mine.forEach(assertWithinContract);
  return mine;
}

// Phases in report order with repeats folded.
function phaseRuns(events) {
  const runs = [];
  for (const e of events) if (runs[runs.length - 1] !== e.phase) runs.push(e.phase);
  return runs;
}

// Everything the fake holds is in the archive once, and the latest job's counts are right: every
// own post and continuation once, each reposted post that still exists found, one insight
// observation per post of the job (reposts have none).
function assertImported(s) {
  const own = s.fake.posts.length;
  const ownIds = new Set(s.fake.posts.map((p) => p.id));
  const continuations = s.fake.replies.filter((r) => ownIds.has(r.root_post?.id)).length;
  const reposts = s.fake.posts.filter((p) => p.reposted_post).length;
  assert.equal(s.count("SELECT count(*) AS n FROM posts WHERE kind <> 'continuation'"), own);
  assert.equal(s.count("SELECT count(*) AS n FROM posts WHERE kind = 'continuation'"), continuations);
  assert.equal(s.count("SELECT count(DISTINCT provider_post_id) AS n FROM posts"), own + continuations);
  const found = s.fake.posts.filter((p) => p.reposted_post && s.fake.otherPosts.has(p.reposted_post.id)).length;
  assert.equal(s.count("SELECT count(*) AS n FROM posts WHERE kind = 'repost' AND repost_state = 'found'"), found);
  const [job] = s.call("archive.sync_jobs");
  const insightPosts = own + continuations - reposts;
  assert.deepEqual([job.phase, job.completed, job.total], ["completed", insightPosts, insightPosts]);
  assert.equal(s.count("SELECT count(*) AS n FROM insight_snapshots WHERE job_id = ?", job.id), insightPosts);
  assert.equal(
    s.count("SELECT count(DISTINCT post_id) AS n FROM insight_snapshots WHERE job_id = ?", job.id),
    insightPosts,
  );
}

function assertSequencesGrow(events) {
  for (let i = 1; i < events.length; i += 1) {
    assert.ok(
      events[i].sequence > events[i - 1].sequence,
      `sequence ${events[i].sequence} after ${events[i - 1].sequence}`,
    );
  }
}

// Every import test runs once per paging shape the service uses: with `next` links, and with the
// cursors alone.
function suite(paging) {
  const test = (name, fn) => nodeTest(`${name} [${paging} paging]`, fn);
  const setup = (t, fakeOptions = {}, archiveOptions = {}) => baseSetup(t, { paging, ...fakeOptions }, archiveOptions);

  test("a full import stores posts, continuations and insights, reporting each phase in order", async (t) => {
    const s = await setup(t);
    const job = s.start();
    assert.equal(job.phase, "queued");
    assert.deepEqual(Object.keys(job), [
      "id",
      "accountId",
      "phase",
      "completed",
      "total",
      "startedAt",
      "updatedAt",
      "error",
    ]);
    assert.equal(job.accountId, s.account.id);
    await s.archive.jobs.whenIdle();

    const events = syncEvents(s.events, job.id);
    assert.deepEqual(phaseRuns(events), ["queued", "connecting", "fetching_posts", "fetching_insights", "completed"]);
    assertSequencesGrow(events);
    for (const e of events) {
      assert.deepEqual(Object.keys(e), [
        "kind",
        "id",
        "phase",
        "completed",
        "total",
        "partsWritten",
        "errorKey",
        "accountId",
        "sequence",
      ]);
      assert.equal(e.accountId, s.account.id);
    }

    const own = s.fake.posts.length;
    const continuations = s.fake.replies.filter((r) => s.fake.posts.some((p) => p.id === r.root_post.id)).length;
    assert.equal(s.count("SELECT count(*) AS n FROM posts"), own + continuations);
    assert.equal(
      s.count("SELECT count(*) AS n FROM posts WHERE kind = 'continuation' AND root_provider_post_id IS NOT NULL"),
      continuations,
    );
    assert.equal(s.count("SELECT count(*) AS n FROM post_media"), s.fake.posts.filter((p) => p.children).length * 2);

    const insightPosts = s.count("SELECT count(*) AS n FROM posts WHERE kind <> 'repost'");
    assert.equal(s.count("SELECT count(*) AS n FROM insight_snapshots"), insightPosts);
    assert.equal(
      s.count("SELECT count(*) AS n FROM posts WHERE kind <> 'repost' AND latest_snapshot_id IS NOT NULL"),
      insightPosts,
    );

    const [done] = s.call("archive.sync_jobs");
    assert.equal(done.phase, "completed");
    assert.equal(done.total, insightPosts);
    assert.equal(done.completed, insightPosts);
    assert.equal(done.error, null);
    assert.deepEqual(s.call("internal.sync_context", { jobId: job.id }), { accountId: s.account.id });
  });

  test("a 9-post import in 3 pages stores every post and its continuations", async (t) => {
    const s = await setup(t, { postCount: 9, pageSize: 3, replyCount: 8 });
    s.start();
    await s.archive.jobs.whenIdle();
    assertImported(s);
    const listings = s.fake.hits.filter((h) => h.path === "/me/threads");
    // Three pages of posts and the empty page that ends the listing.
    assert.equal(listings.length, 4);
    assert.equal(s.count("SELECT count(*) AS n FROM posts WHERE kind <> 'continuation'"), 9);
  });

  test("a cursor refused on resume starts that listing again: nothing twice, the counts right", async (t) => {
    const cases = [
      { name: "in the posts", path: "/me/threads", options: {} },
      { name: "in the continuations", path: "/me/replies", options: { replyCount: 26 } },
    ];
    for (const c of cases) {
      await t.test(c.name, async (t2) => {
        const s = await setup(t2, c.options);
        s.fake.inject({ path: c.path, nth: 2 }, { hold: true });
        const job = s.start();
        await until(() => s.fake.heldCount() === 1);
        s.call("archive.pause_sync", { jobId: job.id });
        s.fake.releaseHeld();
        await s.archive.jobs.whenIdle();
        // Time passes; the provider no longer knows the cursor the job kept.
        s.fake.invalidateCursors();
        const before = s.fake.hits.length;
        s.resume(job.id);
        await s.archive.jobs.whenIdle();

        assertImported(s);
        const listings = s.fake.hits.slice(before).filter((h) => h.path === c.path);
        assert.notEqual(listings[0].query.after, undefined, "the resume tried its cursor first");
        assert.equal(listings[1].query.after, undefined, "then started the listing again");
        const fetched = s.db.prepare("SELECT posts_fetched AS n FROM sync_jobs WHERE id = ?").get(job.id).n;
        assert.equal(fetched, s.count("SELECT count(*) AS n FROM posts"));
        const lastFetching = syncEvents(s.events, job.id)
          .filter((e) => e.phase === "fetching_posts")
          .at(-1);
        assert.equal(lastFetching.completed, fetched);
        assert.ok(s.logs.some((line) => line.includes("cursor was refused")));
      });
    }
  });

  test("a listing whose cursor keeps being refused fails the job instead of going round", async (t) => {
    const s = await setup(t);
    // Every cursor is refused, at once.
    s.fake.inject(
      (path, n, query) => path === "/me/threads" && query.after !== undefined,
      { graphCode: 100 },
      { times: 100 },
    );
    s.start();
    await s.archive.jobs.whenIdle();
    const [row] = s.call("archive.sync_jobs");
    assert.deepEqual([row.phase, row.error], ["failed", "sync.error.providerResponse"]);
    // The first page and its refused follower, started again twice: six requests in all.
    assert.equal(s.fake.hits.filter((h) => h.path === "/me/threads").length, 6);
    assert.equal(s.count("SELECT count(*) AS n FROM posts"), 10);
  });

  test("a listing of empty pages that keep pointing further ends instead of running on", async (t) => {
    const s = await setup(t);
    let n = 0;
    // From the second page on, every page is empty but names a new cursor and a next page.
    s.fake.inject(
      (path, count) => path === "/me/threads" && count >= 2,
      {
        status: 200,
        body: () => {
          n += 1;
          return JSON.stringify({ data: [], paging: { cursors: { after: `C${n}` }, next: "https://x/" } });
        },
      },
      { times: 1000 },
    );
    s.start(s.fake.token, ["threads_basic"]);
    await s.archive.jobs.whenIdle();
    assert.equal(s.call("archive.sync_jobs")[0].phase, "completed");
    assert.equal(s.fake.hits.filter((h) => h.path === "/me/threads").length, 21);
    assert.ok(s.logs.some((line) => line.includes("empty pages")));
  });

  test("alternative texts and attached links are stored with the post and its carousel items", async (t) => {
    const s = await setup(t);
    s.start();
    await s.archive.jobs.whenIdle();
    const row = (id) =>
      s.db.prepare("SELECT id, alt_text, link_attachment_url FROM posts WHERE provider_post_id = ?").get(id);
    const withAlt = s.fake.posts.filter((p) => p.alt_text);
    const withLink = s.fake.posts.filter((p) => p.link_attachment_url);
    const carousels = s.fake.posts.filter((p) => p.children);
    assert.ok(withAlt.length > 0 && withLink.length > 0 && carousels.length > 0);
    for (const p of withAlt) assert.equal(row(p.id).alt_text, p.alt_text);
    for (const p of withLink) assert.equal(row(p.id).link_attachment_url, p.link_attachment_url);
    for (const p of carousels) {
      const media = s.db
        .prepare("SELECT alt_text FROM post_media WHERE post_id = ? ORDER BY position")
        .all(row(p.id).id);
      assert.deepEqual(
        media.map((m) => m.alt_text),
        p.children.data.map((c) => c.alt_text),
      );
    }
    const plain = s.fake.posts.find((p) => !p.alt_text && !p.link_attachment_url);
    assert.deepEqual({ ...row(plain.id), id: null }, { id: null, alt_text: null, link_attachment_url: null });

    // Read back as the post detail shows them.
    const detail = (p) => s.call("archive.get_post", { postId: row(p.id).id });
    for (const p of [...withAlt, ...withLink]) {
      const d = detail(p);
      assert.deepEqual([d.altText, d.linkAttachmentUrl], [p.alt_text ?? null, p.link_attachment_url ?? null]);
    }
    for (const p of carousels) {
      assert.deepEqual(
        detail(p).media.map((m) => [m.mediaUrl, m.altText]),
        p.children.data.map((c) => [c.media_url, c.alt_text]),
      );
    }
  });

  test("a repost carries what the reposted post shows; one that has gone stays missing", async (t) => {
    const s = await setup(t);
    const reposts = s.fake.posts.filter((p) => p.reposted_post);
    assert.ok(reposts.length >= 3);
    // Two reposts of the same post: it is looked up once.
    reposts[1].reposted_post = { id: reposts[0].reposted_post.id };
    const gone = reposts[2].reposted_post.id;
    const kept = s.fake.otherPosts.get(gone);
    s.fake.otherPosts.delete(gone);
    s.start();
    await s.archive.jobs.whenIdle();
    assert.equal(s.call("archive.sync_jobs")[0].phase, "completed");

    const repost = (p) =>
      s.db
        .prepare(
          `SELECT repost_state AS state, repost_text AS text, repost_author_username AS author,
      repost_permalink AS permalink, repost_published_at AS publishedAt FROM posts WHERE provider_post_id = ?`,
        )
        .get(p.id);
    for (const p of reposts) {
      const other = s.fake.otherPosts.get(p.reposted_post.id);
      if (!other) {
        assert.deepEqual(
          { ...repost(p) },
          { state: "missing", text: null, author: null, permalink: null, publishedAt: null },
        );
        continue;
      }
      assert.deepEqual(
        { ...repost(p) },
        {
          state: "found",
          text: other.text,
          author: other.username,
          permalink: other.permalink,
          publishedAt: new Date(Date.parse(other.timestamp.replace("+0000", "Z"))).toISOString(),
        },
      );
    }
    assert.equal(s.fake.hits.filter((h) => h.path === `/${reposts[0].reposted_post.id}`).length, 1);
    // The post detail shows the repost as stored.
    for (const p of reposts) {
      const { id } = s.db.prepare("SELECT id FROM posts WHERE provider_post_id = ?").get(p.id);
      const stored = repost(p);
      assert.deepEqual(s.call("archive.get_post", { postId: id }).repost, {
        state: stored.state,
        text: stored.text,
        authorUsername: stored.author,
        permalink: stored.permalink,
        publishedAt: stored.publishedAt,
      });
    }

    // A later import keeps what an earlier one found when the post has gone since, and finds
    // the one that is back.
    s.fake.otherPosts.set(gone, kept);
    const first = reposts[0].reposted_post.id;
    const firstPost = s.fake.otherPosts.get(first);
    s.fake.otherPosts.delete(first);
    s.clock.advance(60_000);
    s.start();
    await s.archive.jobs.whenIdle();
    assert.equal(repost(reposts[0]).state, "found");
    assert.equal(repost(reposts[0]).text, firstPost.text);
    assert.equal(repost(reposts[2]).state, "found");
  });

  test("a page's reposted posts are looked up several at once; a failure or a pause leaves none asked", async (t) => {
    // Two pages of 70 posts, each with reposts of ten different posts.
    const cases = [
      { name: "all answered", fault: null, phase: "completed" },
      { name: "one refused", fault: { graphCode: 190 }, phase: "failed", key: "sync.error.accountReconnect" },
      { name: "one throttled", fault: { graphCode: 341 }, phase: "paused", key: "sync.error.rateLimited" },
      { name: "paused while they are out", fault: null, pause: true, phase: "paused", key: null },
    ];
    for (const c of cases) {
      await t.test(c.name, async (t2) => {
        const fake = await startFakeProvider({ paging, postCount: 140, pageSize: 70 });
        t2.after(() => fake.close());
        const isLookup = (path) => /^\/5\d+$/.test(path);
        const threads = createThreadsAdapter({ baseUrl: fake.baseUrl, pageSize: 70 });
        const lookups = { out: 0, most: 0 };
        const adapter = {
          ...threads,
          async getRepostedPost(...args) {
            lookups.out += 1;
            lookups.most = Math.max(lookups.most, lookups.out);
            try {
              return await threads.getRepostedPost(...args);
            } finally {
              lookups.out -= 1;
            }
          },
        };
        const s = openTestArchive(t2, { adapterFor: () => adapter });
        const account = s.call("internal.account_register", { account: accountInput() });
        // The first look-up of the first page is answered with the fault; the others wait.
        if (c.fault) {
          fake.inject((path, n) => isLookup(path) && n === 1, c.fault);
          fake.inject((path) => isLookup(path), { hold: true }, { times: 7 });
        }
        if (c.pause) fake.inject((path) => isLookup(path), { hold: true }, { times: 8 });
        const job = s.call("archive.start_sync", {
          accountId: account.id,
          _nativeProvider: credentials(account.id, fake.token, ["threads_basic"]),
        });
        if (c.pause) {
          await until(() => fake.heldCount() === 8);
          s.call("archive.pause_sync", { jobId: job.id });
        }
        await s.archive.jobs.whenIdle();
        const [row] = s.call("archive.sync_jobs");
        if (c.key !== undefined) assert.deepEqual([row.phase, row.error], [c.phase, c.key]);
        else assert.equal(row.phase, c.phase);
        // At most eight at once, and none still out once the job has stopped: the rest were called off.
        assert.equal(lookups.most, 8);
        assert.equal(lookups.out, 0);
        await until(() => fake.heldCount() === 0);
        const stored = (sql) => s.db.prepare(sql).get().n;
        const reposts = fake.posts.filter((p) => p.reposted_post).length;
        assert.equal(reposts, 20);
        if (c.phase !== "completed") {
          // Nothing of the first page was stored; a resume goes on from there.
          assert.equal(stored("SELECT count(*) AS n FROM posts"), 0);
          if (c.phase === "failed") return;
          s.call("archive.resume_sync", {
            jobId: job.id,
            _nativeProvider: credentials(account.id, fake.token, ["threads_basic"]),
          });
          await s.archive.jobs.whenIdle();
          assert.equal(s.call("archive.sync_jobs")[0].phase, "completed");
          assert.equal(lookups.out, 0);
        }
        assert.equal(stored("SELECT count(*) AS n FROM posts"), 140);
        assert.equal(stored("SELECT count(*) AS n FROM posts WHERE kind = 'repost' AND repost_state = 'found'"), 20);
        assert.equal(lookups.most, 8);
      });
    }
  });

  test("without the optional permissions the import skips continuations and insights", async (t) => {
    const s = await setup(t);
    const job = s.start(s.fake.token, ["threads_basic"]);
    await s.archive.jobs.whenIdle();
    assert.deepEqual(phaseRuns(syncEvents(s.events, job.id)), ["queued", "connecting", "fetching_posts", "completed"]);
    assert.equal(s.count("SELECT count(*) AS n FROM posts"), s.fake.posts.length);
    assert.equal(s.fake.hits.filter((h) => h.path === "/me/replies" || h.path.endsWith("/insights")).length, 0);
  });

  test("the adapter decides which optional steps a permission list allows", async (t) => {
    // An adapter with permission names of its own: the runner names none itself.
    const fake = await startFakeProvider({ paging, postCount: 12, pageSize: 10, replyCount: 4 });
    t.after(() => fake.close());
    const threads = createThreadsAdapter({ baseUrl: fake.baseUrl });
    const adapter = { ...threads, allows: (permissions, step) => permissions.includes(`custom_${step}`) };
    const s = openTestArchive(t, { adapterFor: () => adapter });
    const account = s.call("internal.account_register", { account: accountInput() });
    const start = (permissions) =>
      s.call("archive.start_sync", {
        accountId: account.id,
        _nativeProvider: credentials(account.id, fake.token, permissions),
      });

    const first = start(["threads_read_replies", "threads_manage_insights", "custom_insights"]);
    await s.archive.jobs.whenIdle();
    const phases = (id) => phaseRuns(s.events.filter((e) => e.id === id));
    assert.deepEqual(phases(first.id), ["queued", "connecting", "fetching_posts", "fetching_insights", "completed"]);
    assert.equal(fake.hits.filter((h) => h.path === "/me/replies").length, 0);

    const second = start(["custom_continuations"]);
    await s.archive.jobs.whenIdle();
    assert.deepEqual(phases(second.id), ["queued", "connecting", "fetching_posts", "completed"]);
    assert.ok(fake.hits.some((h) => h.path === "/me/replies"));
  });

  test("a re-import updates posts in place and keeps the user's folder and memo", async (t) => {
    const s = await setup(t);
    s.start();
    await s.archive.jobs.whenIdle();
    const target = s.fake.posts[0];
    s.db
      .prepare(
        "INSERT INTO folders (id, parent_id, name, name_key, created_at, updated_at) VALUES ('f0000000-0000-4000-8000-000000000000', NULL, 'Keep', 'keep', 'x', 'x')",
      )
      .run();
    s.db
      .prepare(
        "UPDATE posts SET folder_id = 'f0000000-0000-4000-8000-000000000000', memo = 'my note' WHERE provider_post_id = ?",
      )
      .run(target.id);
    const before = s.db.prepare("SELECT id, first_seen_at FROM posts WHERE provider_post_id = ?").get(target.id);
    const postsBefore = s.count("SELECT count(*) AS n FROM posts");

    target.text = "edited at the provider";
    s.clock.advance(60_000);
    const second = s.start();
    await s.archive.jobs.whenIdle();

    assert.equal(s.call("archive.sync_jobs").find((j) => j.id === second.id).phase, "completed");
    assert.equal(s.count("SELECT count(*) AS n FROM posts"), postsBefore);
    const after = s.db.prepare("SELECT * FROM posts WHERE provider_post_id = ?").get(target.id);
    assert.equal(after.id, before.id);
    assert.equal(after.first_seen_at, before.first_seen_at);
    assert.equal(after.text, "edited at the provider");
    assert.equal(after.memo, "my note");
    assert.equal(after.folder_id, "f0000000-0000-4000-8000-000000000000");
    // Insights are observations over time: the second import adds a snapshot.
    assert.equal(s.count("SELECT count(*) AS n FROM insight_snapshots WHERE post_id = ?", before.id), 2);
    assert.equal(s.count("SELECT count(*) AS n FROM post_media"), s.fake.posts.filter((p) => p.children).length * 2);
  });

  // What a provider may change of a post it lists again under the same id: its time and its media
  // type (the platform is part of the post's key, and a re-import never moves a post to another
  // account). The archive's list and search rows follow, as a fresh import of the new state would
  // make them.
  const CHANGED_AT_PROVIDER = [
    {
      name: "published time",
      index: 0,
      change: (p) => (p.timestamp = "2024-03-04T05:06:07+0000"),
      list: { published_at: "2024-03-04T05:06:07.000Z", media_kind: "text" },
    },
    {
      name: "media type",
      index: 1,
      change: (p) => (p.media_type = "VIDEO"),
      list: { media_kind: "video" },
    },
    {
      name: "published time, media type and text",
      index: 2,
      change: (p) => {
        p.timestamp = "2023-12-31T23:59:59+0000";
        p.media_type = "IMAGE";
        p.text = "Edited Ünïcode text";
      },
      list: { published_at: "2023-12-31T23:59:59.000Z", media_kind: "image" },
    },
  ];

  test("a re-import of posts whose time or media type changed updates them and their search rows", async (t) => {
    const s = await setup(t);
    s.start();
    await s.archive.jobs.whenIdle();
    for (const c of CHANGED_AT_PROVIDER) c.change(s.fake.posts[c.index]);
    s.clock.advance(60_000);
    const second = s.start();
    await s.archive.jobs.whenIdle();

    const job = s.call("archive.sync_jobs").find((j) => j.id === second.id);
    assert.equal(job.phase, "completed", s.logs.join("\n"));
    assertImported(s);
    const listRow = s.db.prepare(
      "SELECT l.* FROM post_list l JOIN posts p ON p.id = l.post_id WHERE p.provider_post_id = ?",
    );
    for (const c of CHANGED_AT_PROVIDER) {
      const row = listRow.get(s.fake.posts[c.index].id);
      assert.deepEqual(row, { ...row, ...c.list }, c.name);
    }
    assertSearchInStep(assert, s.db);
  });

  test("a job paused in the middle of a page resumes from its checkpoint without duplicates", async (t) => {
    const s = await setup(t);
    s.fake.inject({ path: "/me/threads", nth: 2 }, { hold: true });
    const job = s.start();
    await until(() => s.fake.heldCount() === 1);

    const paused = s.call("archive.pause_sync", { jobId: job.id });
    assert.equal(paused.phase, "paused");
    assert.equal(paused.completed, 10);
    s.fake.releaseHeld();
    await s.archive.jobs.whenIdle();
    // The held page arrived after the pause: nothing of it was stored.
    assert.equal(s.count("SELECT count(*) AS n FROM posts"), 10);
    assert.equal(s.call("archive.sync_jobs")[0].phase, "paused");
    // Pausing again changes nothing.
    assert.equal(s.call("archive.pause_sync", { jobId: job.id }).phase, "paused");

    const resumed = s.resume(job.id);
    assert.equal(resumed.id, job.id);
    assert.equal(resumed.phase, "queued");
    await s.archive.jobs.whenIdle();

    const listings = s.fake.hits.filter((h) => h.path === "/me/threads");
    // The second page was asked again with the same cursor, the first never again (the fifth
    // request is the empty page after the last).
    assert.equal(listings.length, 5);
    assert.equal(listings[2].query.after, listings[1].query.after);
    assert.equal(s.count("SELECT count(*) AS n FROM posts WHERE kind <> 'continuation'"), s.fake.posts.length);
    assert.equal(
      s.count("SELECT count(DISTINCT provider_post_id) AS n FROM posts"),
      s.count("SELECT count(*) AS n FROM posts"),
    );
    const events = syncEvents(s.events, job.id);
    assertSequencesGrow(events);
    assert.deepEqual(phaseRuns(events), [
      "queued",
      "connecting",
      "fetching_posts",
      "paused",
      "queued",
      "connecting",
      "fetching_posts",
      "fetching_insights",
      "completed",
    ]);
    const fetched = events.filter((e) => e.phase === "fetching_posts").at(-1);
    assert.equal(fetched.completed, s.count("SELECT count(*) AS n FROM posts"));
  });

  test("a job resumed at once after a pause, while its page is still in flight, runs to the end", async (t) => {
    const s = await setup(t);
    s.fake.inject({ path: "/me/threads", nth: 2 }, { hold: true });
    const job = s.start();
    await until(() => s.fake.heldCount() === 1);
    s.call("archive.pause_sync", { jobId: job.id });
    assert.equal(s.resume(job.id).phase, "queued");
    s.fake.releaseHeld();
    await s.archive.jobs.whenIdle();
    const [row] = s.call("archive.sync_jobs");
    assert.deepEqual([row.id, row.phase], [job.id, "completed"]);
    assert.equal(s.count("SELECT count(*) AS n FROM posts WHERE kind <> 'continuation'"), s.fake.posts.length);
  });

  test("a job paused while recording insights goes on with the next post", async (t) => {
    const s = await setup(t, { replyCount: 0 });
    let insightCalls = 0;
    s.fake.inject((path) => path.endsWith("/insights") && ++insightCalls === 5, { hold: true });
    const job = s.start();
    await until(() => s.fake.heldCount() === 1);
    const paused = s.call("archive.pause_sync", { jobId: job.id });
    assert.equal(paused.completed, 4);
    s.fake.releaseHeld();
    await s.archive.jobs.whenIdle();

    s.resume(job.id);
    await s.archive.jobs.whenIdle();
    const snapshots = s.count("SELECT count(*) AS n FROM insight_snapshots");
    const posts = s.count("SELECT count(*) AS n FROM posts WHERE kind <> 'repost'");
    assert.equal(snapshots, posts);
    assert.equal(s.count("SELECT count(DISTINCT post_id) AS n FROM insight_snapshots"), posts);
    const done = s.call("archive.sync_jobs")[0];
    assert.deepEqual([done.phase, done.completed, done.total], ["completed", posts, posts]);
    // No post listing was asked twice: the resume started at the insights.
    assert.equal(s.fake.hits.filter((h) => h.path === "/me/threads").length, 4);
  });

  test("provider failures stop the job with their key: a throttle pauses it, anything else fails it", async (t) => {
    const cases = [
      { name: "HTTP 429", fault: { status: 429 }, times: 1, phase: "paused", key: "sync.error.rateLimited" },
      {
        name: "application throttle (code 4)",
        fault: { graphCode: 4 },
        times: 1,
        phase: "paused",
        key: "sync.error.rateLimited",
      },
      {
        name: "the account's request budget spent (code 17)",
        fault: { graphCode: 17 },
        times: 1,
        phase: "paused",
        key: "sync.error.importLimit",
      },
      {
        name: "application limit reached (code 341)",
        fault: { graphCode: 341 },
        times: 1,
        phase: "paused",
        key: "sync.error.rateLimited",
      },
      {
        name: "expired token (code 190)",
        fault: { graphCode: 190, subcode: 463 },
        times: 1,
        phase: "failed",
        key: "sync.error.accountReconnect",
      },
      {
        name: "permission withdrawn (code 10)",
        fault: { graphCode: 10 },
        times: 1,
        phase: "failed",
        key: "sync.error.accountReconnect",
      },
      {
        name: "broken JSON",
        fault: { malformed: true },
        times: 1,
        phase: "failed",
        key: "sync.error.providerResponse",
      },
      {
        name: "server errors past the retries",
        fault: { status: 503 },
        times: 10,
        phase: "failed",
        key: "sync.error.providerResponse",
      },
      {
        name: "code 1 past the retries",
        fault: { graphCode: 1 },
        times: 10,
        phase: "failed",
        key: "sync.error.providerResponse",
      },
      {
        name: "code 2 past the retries",
        fault: { graphCode: 2 },
        times: 10,
        phase: "failed",
        key: "sync.error.providerResponse",
      },
      {
        name: "resets past the retries",
        fault: { reset: true },
        times: 10,
        phase: "failed",
        key: "sync.error.network",
      },
    ];
    for (const c of cases) {
      await t.test(c.name, async (t2) => {
        const s = await setup(t2);
        s.fake.inject((path, n) => path === "/me/threads" && n >= 2, c.fault, { times: c.times });
        const job = s.start();
        await s.archive.jobs.whenIdle();
        const [row] = s.call("archive.sync_jobs");
        assert.deepEqual([row.phase, row.error], [c.phase, c.key]);
        const last = syncEvents(s.events, job.id).at(-1);
        assert.deepEqual([last.phase, last.errorKey], [c.phase, c.key]);
        // The first page stays archived.
        assert.equal(s.count("SELECT count(*) AS n FROM posts"), 10);
        assert.equal(s.archive.jobs.credentials.size, 0);
      });
    }
  });

  test("a throttle pauses the job where it stands and a later resume completes it", async (t) => {
    for (const [where, fault, graphCode, key] of [
      ["a post page", (path, n) => path === "/me/threads" && n === 2, 341, "sync.error.rateLimited"],
      ["the replies", (path) => path === "/me/replies", 341, "sync.error.rateLimited"],
      ["an insight", (path) => path.endsWith("/insights"), 341, "sync.error.rateLimited"],
      ["a reposted post", (path) => /^\/5\d+$/.test(path), 341, "sync.error.rateLimited"],
      ["an insight, the account's budget spent", (path) => path.endsWith("/insights"), 17, "sync.error.importLimit"],
    ]) {
      await t.test(where, async (t2) => {
        const s = await setup(t2);
        s.fake.inject(fault, { graphCode });
        const job = s.start();
        await s.archive.jobs.whenIdle();
        const paused = s.call("archive.sync_jobs")[0];
        assert.deepEqual([paused.phase, paused.error], ["paused", key]);
        const checkpoint = JSON.parse(
          s.db.prepare("SELECT checkpoint FROM sync_jobs WHERE id = ?").get(job.id).checkpoint,
        );
        const before = s.fake.hits.length;
        const resumed = s.resume(job.id);
        assert.deepEqual([resumed.phase, resumed.error], ["queued", null]);
        await s.archive.jobs.whenIdle();
        const done = s.call("archive.sync_jobs")[0];
        assert.deepEqual([done.id, done.phase, done.error], [job.id, "completed", null]);
        assertImported(s);
        // The resume went on from the last committed step.
        const listings = s.fake.hits.slice(before).filter((h) => h.path === "/me/threads");
        if (!checkpoint.stage || checkpoint.stage === "posts")
          assert.equal(listings[0].query.after, checkpoint.cursor ?? undefined);
        else assert.equal(listings.length, 0);
      });
    }
  });

  test("the provider's passing codes 1 and 2 are retried and the import completes", async (t) => {
    for (const code of [1, 2]) {
      await t.test(`code ${code}`, async (t2) => {
        const s = await setup(t2);
        s.fake.inject({ path: "/me/threads", nth: 2 }, { graphCode: code });
        s.fake.inject({ path: "/me/replies", nth: 1 }, { graphCode: code });
        s.start();
        await s.archive.jobs.whenIdle();
        assert.deepEqual([s.call("archive.sync_jobs")[0].phase], ["completed"]);
        assertImported(s);
      });
    }
  });

  test("a server error that passes is retried and the import completes", async (t) => {
    const s = await setup(t);
    s.fake.inject({ path: "/me/threads", nth: 2 }, { status: 502 });
    s.fake.inject({ path: "/me/threads", nth: 3 }, { reset: true });
    s.start();
    await s.archive.jobs.whenIdle();
    assert.equal(s.call("archive.sync_jobs")[0].phase, "completed");
    assert.equal(s.count("SELECT count(*) AS n FROM posts WHERE kind <> 'continuation'"), s.fake.posts.length);
  });

  test("a token of another provider account fails the job before anything is fetched", async (t) => {
    const s = await setup(t, { userId: "4242" });
    s.start();
    await s.archive.jobs.whenIdle();
    const [row] = s.call("archive.sync_jobs");
    assert.deepEqual([row.phase, row.error], ["failed", "sync.error.accountReconnect"]);
    assert.equal(s.count("SELECT count(*) AS n FROM posts"), 0);
  });

  test("one job per account: a second start joins the running job, a start after a pause resumes it", async (t) => {
    const s = await setup(t);
    s.fake.inject({ path: "/me/threads", nth: 1 }, { hold: true });
    const first = s.start();
    const second = s.start();
    assert.equal(second.id, first.id);
    await until(() => s.fake.heldCount() === 1);
    s.call("archive.pause_sync", { jobId: first.id });
    s.fake.releaseHeld();
    await s.archive.jobs.whenIdle();
    const third = s.start();
    assert.equal(third.id, first.id);
    await s.archive.jobs.whenIdle();
    const jobs = s.call("archive.sync_jobs");
    assert.deepEqual(
      jobs.map((j) => [j.id, j.phase]),
      [[first.id, "completed"]],
    );
  });

  test("start and resume refuse what they cannot run", async (t) => {
    const s = await setup(t);
    const cases = [
      [{ accountId: s.account.id }, "sync.error.accountReconnect"],
      [
        { accountId: s.account.id, _nativeProvider: { ...credentials(s.account.id, "") } },
        "sync.error.accountReconnect",
      ],
      [
        { accountId: s.account.id, _nativeProvider: { ...credentials(s.account.id, "x"), platform: "instagram" } },
        "sync.error.providerResponse",
      ],
      [{ accountId: s.account.id, _nativeProvider: credentials("someone-else", "x") }, "native.error.sidecarProtocol"],
      [{ accountId: "missing", _nativeProvider: credentials("missing", "x") }, "archive.error.notFound"],
      [{ accountId: "bad id!", _nativeProvider: credentials("bad id!", "x") }, "native.error.sidecarProtocol"],
    ];
    for (const [payload, key] of cases) {
      assert.throws(
        () => s.call("archive.start_sync", payload),
        (e) => e.key === key,
        key,
      );
    }
    assert.throws(
      () => s.resume("missing"),
      (e) => e.key === "archive.error.notFound",
    );
    assert.throws(
      () => s.call("archive.pause_sync", { jobId: "missing" }),
      (e) => e.key === "archive.error.notFound",
    );
    s.call("archive.disconnect_account", { accountId: s.account.id });
    assert.throws(
      () => s.start(),
      (e) => e.key === "sync.error.accountReconnect",
    );
    assert.deepEqual(s.call("archive.sync_jobs"), []);
  });

  test("too many queued imports are refused", async (t) => {
    const s = await setup(t, {}, { jobOptions: { maxRunning: 1, maxQueued: 2 } });
    s.fake.inject(() => true, { hold: true }, { times: 100 });
    const accounts = ["9001", "9002", "9003"].map((id) =>
      s.call("internal.account_register", { account: accountInput({ providerAccountId: id }) }),
    );
    const start = (a) =>
      s.call("archive.start_sync", { accountId: a.id, _nativeProvider: credentials(a.id, s.fake.token) });
    start(accounts[0]);
    start(accounts[1]);
    assert.throws(
      () => start(accounts[2]),
      (e) => e.key === "sync.error.queueFull",
    );
    assert.deepEqual(
      s
        .call("archive.sync_jobs")
        .map((j) => j.phase)
        .sort(),
      ["connecting", "queued"],
    );
  });

  test("disconnecting an account stops its running job and keeps what was archived", async (t) => {
    const s = await setup(t);
    s.fake.inject({ path: "/me/threads", nth: 2 }, { hold: true });
    const job = s.start();
    await until(() => s.fake.heldCount() === 1);
    s.call("archive.disconnect_account", { accountId: s.account.id });
    s.fake.releaseHeld();
    await s.archive.jobs.whenIdle();
    const row = s.db.prepare("SELECT phase, error_key FROM sync_jobs WHERE id = ?").get(job.id);
    assert.deepEqual({ ...row }, { phase: "failed", error_key: "sync.error.accountReconnect" });
    assert.equal(s.count("SELECT count(*) AS n FROM posts"), 10);
    assert.deepEqual(s.call("archive.sync_jobs"), []);
  });

  test("jobs left active by an earlier run are paused at start and resume from their checkpoint", async (t) => {
    const s = await setup(t);
    s.fake.inject({ path: "/me/threads", nth: 3 }, { hold: true });
    const job = s.start();
    await until(() => s.fake.heldCount() === 1);
    s.call("archive.pause_sync", { jobId: job.id });
    s.fake.releaseHeld();
    await s.archive.jobs.whenIdle();
    // The state a process killed in the middle of the third page leaves behind.
    s.db.prepare("UPDATE sync_jobs SET phase = 'fetching_posts' WHERE id = ?").run(job.id);

    const next = openTestArchive(t, { file: s.database, baseUrl: s.fake.baseUrl });
    const [row] = next.call("archive.sync_jobs");
    assert.deepEqual([row.id, row.phase], [job.id, "paused"]);
    next.call("archive.resume_sync", { jobId: job.id, _nativeProvider: credentials(s.account.id, s.fake.token) });
    await next.archive.jobs.whenIdle();
    assert.equal(next.call("archive.sync_jobs")[0].phase, "completed");
    const listings = s.fake.hits.filter((h) => h.path === "/me/threads");
    assert.equal(listings.length, 5);
    assert.equal(listings[3].query.after, listings[2].query.after);
    assert.equal(
      next.db.prepare("SELECT count(*) AS n FROM posts WHERE kind <> 'continuation'").get().n,
      s.fake.posts.length,
    );
  });

  test("no access token stays in memory once a job has ended, also one a second start brought", async (t) => {
    const cases = [
      ["completed", () => {}],
      ["failed", (s) => s.fake.inject({ path: "/me/threads", nth: 2 }, { graphCode: 190 })],
      ["paused", (s) => s.fake.inject({ path: "/me/threads", nth: 2 }, { status: 429 })],
    ];
    for (const [phase, arrange] of cases) {
      await t.test(phase, async (t2) => {
        const s = await setup(t2);
        arrange(s);
        s.fake.inject({ path: "/me/threads", nth: 1 }, { hold: true });
        const job = s.start();
        await until(() => s.fake.heldCount() === 1);
        assert.equal(s.start(`${s.fake.token}`).id, job.id);
        s.fake.releaseHeld();
        await s.archive.jobs.whenIdle();
        assert.equal(s.call("archive.sync_jobs")[0].phase, phase);
        assert.equal(s.archive.jobs.credentials.size, 0);
      });
    }
  });
}

for (const paging of PAGING_SHAPES) suite(paging);
