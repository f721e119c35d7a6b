"use strict";
// The steps of one import run: read the profile, page through the account's
// posts (looking up what each repost points at) and continuations, then record
// insights. The job runner (runner.js)
// owns the queue, the job rows and the progress reports; these steps only
// call the provider adapter and hand each page to the runner's `write`, which
// commits it together with the job's new checkpoint.
//
// Which optional steps an account may run is the adapter's rule
// (`adapter.allows(permissions, step)` for the steps 'continuations' and
// 'insights'), so a provider brings its own permission names.
const { isObject, isoNow } = require("../util");

const KEY = Object.freeze({
  reconnect: "sync.error.accountReconnect",
  providerResponse: "sync.error.providerResponse",
  rateLimited: "sync.error.rateLimited",
  importLimit: "sync.error.importLimit",
  localDatabase: "sync.error.localDatabase",
  queueFull: "sync.error.queueFull",
});

const MAX_CURSOR_BYTES = 4096;
// How often one run starts a listing again after its cursor was refused, before it gives up.
const MAX_LISTING_RESTARTS = 2;
// The provider may answer empty pages that still point further (items it filters out). A listing
// that keeps doing so without end is over; this many in a row ends it.
const MAX_EMPTY_PAGES = 20;
// Look-ups of reposted posts in flight at once, within one page. Each listens on one abort signal
// of the page's; Node warns of a leak past ten listeners on a signal.
const REPOST_LOOKUPS_AT_ONCE = 8;

class JobFailure extends Error {
  constructor(key) {
    super(key);
    this.name = "JobFailure";
    this.key = key;
  }
}

class ImportSteps {
  // `jobs` is the runner's side: get(jobId) → row, save(row, changes) → row
  // (reported), write(fn) → fn's result, committed in one transaction.
  constructor({ db, accounts, posts, clock, adapterFor, jobs, retryDelaysMs, sleep, log }) {
    this.log = log;
    this.accounts = accounts;
    this.posts = posts;
    this.clock = clock;
    this.adapterFor = adapterFor;
    this.jobs = jobs;
    this.retryDelaysMs = retryDelaysMs;
    this.sleep = sleep;
    this.sql = {
      ownPost: db.prepare("SELECT 1 FROM posts WHERE account_id = ? AND platform = ? AND provider_post_id = ?"),
      seenByJob: db.prepare("SELECT 1 FROM posts WHERE platform = ? AND provider_post_id = ? AND last_seen_job_id = ?"),
      countForInsights: db.prepare("SELECT count(*) AS n FROM posts WHERE last_seen_job_id = ? AND kind <> 'repost'"),
      nextForInsights: db.prepare(`
        SELECT id, provider_post_id FROM posts
        WHERE last_seen_job_id = ? AND kind <> 'repost' AND id > ? ORDER BY id LIMIT 1`),
    };
  }

  // Calls the provider, retrying failures that are likely to pass (network,
  // server errors, the provider's temporary codes) a few times with growing
  // pauses. A rate limit is not retried: the job pauses and the user resumes it
  // later.
  async call(signal, fn) {
    for (let attempt = 0; ; attempt += 1) {
      try {
        const value = await fn();
        if (signal.aborted) throw signal.reason;
        return value;
      } catch (error) {
        if (signal.aborted) throw signal.reason;
        const retryable = error && error.retryable === true && error.key !== KEY.rateLimited;
        if (!retryable || attempt >= this.retryDelaysMs.length) throw error;
        await this.sleep(this.retryDelaysMs[attempt], signal);
      }
    }
  }

  // Runs `fn(value, signal)` for each value, at most `width` at once. The first failure stops
  // the rest (their requests are aborted) and is thrown once every started call has settled, so
  // nothing of this run is still asking the provider after it ended.
  async each(values, width, signal, fn) {
    if (values.length === 0) return;
    const stop = new AbortController();
    const follow = () => stop.abort(signal.reason);
    if (signal.aborted) follow();
    else signal.addEventListener("abort", follow, { once: true });
    let next = 0;
    let failure = null;
    const lane = async () => {
      while (next < values.length && !stop.signal.aborted) {
        const value = values[next];
        next += 1;
        try {
          await fn(value, stop.signal);
        } catch (error) {
          if (failure === null) failure = { error };
          stop.abort(error);
        }
      }
    };
    try {
      await Promise.all(Array.from({ length: Math.min(width, values.length) }, lane));
    } finally {
      signal.removeEventListener("abort", follow);
    }
    if (signal.aborted) throw signal.reason;
    if (failure !== null) throw failure.error;
  }

  async run(jobId, credentials, signal) {
    if (!credentials) throw new JobFailure(KEY.reconnect);
    const { jobs } = this;
    const token = credentials.accessToken;
    let job = jobs.get(jobId);
    const account = this.accounts.find(job.account_id);
    const adapter = this.adapterFor(account.platform);
    const context = { accountId: account.id, platform: account.platform, jobId };

    job = jobs.save(job, { phase: "connecting", started_at: job.started_at || isoNow(this.clock) });
    const profile = await this.call(signal, () => adapter.getProfile(token, { signal }));
    if (!isObject(profile) || String(profile.id) !== account.provider_account_id) {
      // The token belongs to another provider account than the one archived here.
      throw new JobFailure(KEY.reconnect);
    }
    this.accounts.updateProfile(account.id, profile);

    let checkpoint = JSON.parse(job.checkpoint);
    if (!checkpoint.stage) checkpoint = { stage: "posts", cursor: null };

    // Someone else's post that a repost points at, looked up once per run and reposted id. A post
    // this job stored already needs no second look. A page's look-ups go out a few at a time: one
    // after another, each waited a whole round trip to the provider, and a page of reposts took
    // longer than fetching and writing the page itself.
    const reposted = new Map();
    const withReposts = async (items) => {
      if (typeof adapter.getRepostedPost !== "function") return items;
      const wanted = items.map((item) => {
        const id = isObject(item) && item.kind !== "continuation" ? item.repostedPostId : null;
        if (typeof id !== "string" || id === "" || this.sql.seenByJob.get(account.platform, String(item.id), jobId)) {
          return null;
        }
        return id;
      });
      const missing = [...new Set(wanted.filter((id) => id !== null && !reposted.has(id)))];
      await this.each(missing, REPOST_LOOKUPS_AT_ONCE, signal, async (id, lookupSignal) => {
        const post = await this.call(lookupSignal, () => adapter.getRepostedPost(token, id, { signal: lookupSignal }));
        reposted.set(id, post);
      });
      return items.map((item, i) => (wanted[i] === null ? item : { ...item, reposted: reposted.get(wanted[i]) }));
    };

    const pages = async (stage, list, nextStage) => {
      job = jobs.save(job, { phase: "fetching_posts" });
      const followed = new Set();
      let restarts = 0;
      let empty = 0;
      for (;;) {
        const cursor = checkpoint.cursor || null;
        let page;
        try {
          page = await this.call(signal, () => list(token, { cursor, signal }));
        } catch (error) {
          // Cursors do not last (the provider says not to keep them): a refused one starts this
          // listing again from its first page. Posts the job stored already are skipped by their
          // provider id, so nothing is stored or counted twice.
          if (
            cursor !== null &&
            error &&
            error.cursorRefused === true &&
            restarts < MAX_LISTING_RESTARTS &&
            !signal.aborted
          ) {
            restarts += 1;
            this.log(`an import listing starts again from its first page: its cursor was refused (${stage})`);
            checkpoint = { stage, cursor: null };
            followed.clear();
            continue;
          }
          throw error;
        }
        const items = isObject(page) && Array.isArray(page.posts) ? page.posts : null;
        const next = isObject(page) ? page.nextCursor : undefined;
        const nextOk =
          next === null ||
          next === undefined ||
          (typeof next === "string" && next !== "" && Buffer.byteLength(next) <= MAX_CURSOR_BYTES);
        if (!items || !nextOk) throw new JobFailure(KEY.providerResponse);
        if (cursor !== null) followed.add(cursor);
        empty = items.length === 0 ? empty + 1 : 0;
        if (next && empty >= MAX_EMPTY_PAGES) this.log(`an import listing ends after ${empty} empty pages (${stage})`);
        // A cursor this listing has followed already would only go round again.
        const last = !next || followed.has(next) || empty >= MAX_EMPTY_PAGES;
        const complete = stage === "posts" ? await withReposts(items) : items;
        checkpoint = last ? { stage: nextStage, cursor: null } : { stage, cursor: next };
        job = jobs.write(() => {
          const now = isoNow(this.clock);
          const stored = this.posts.ingest({ ...context, now }, complete);
          const current = jobs.get(jobId);
          return jobs.save(current, {
            completed: current.completed + stored,
            posts_fetched: current.posts_fetched + stored,
            checkpoint: JSON.stringify(checkpoint),
          });
        });
        if (last) return;
      }
    };

    const allowed = (step) => typeof adapter.allows === "function" && adapter.allows(credentials.permissions, step);

    if (checkpoint.stage === "posts") {
      await pages("posts", (t, o) => adapter.listPosts(t, o), "continuations");
    }
    if (checkpoint.stage === "continuations") {
      if (allowed("continuations") && typeof adapter.listContinuations === "function") {
        // Only replies within the account's own threads are continuations.
        const isOwnPost = (rootId) => this.sql.ownPost.get(account.id, account.platform, String(rootId)) !== undefined;
        await pages("continuations", (t, o) => adapter.listContinuations(t, { ...o, isOwnPost }), "insights");
      } else {
        checkpoint = { stage: "insights", cursor: null };
      }
    }
    if (checkpoint.stage === "insights" && allowed("insights")) {
      await this.insights(jobId, signal, adapter, token, checkpoint);
    }
    job = jobs.get(jobId);
    jobs.write(() =>
      jobs.save(job, {
        phase: "completed",
        checkpoint: JSON.stringify({ stage: "done" }),
        finished_at: isoNow(this.clock),
      }),
    );
  }

  async insights(jobId, signal, adapter, token, checkpoint) {
    const { jobs } = this;
    if (checkpoint.afterPost === undefined) {
      // Entering the step: its total is the posts this job saw.
      const total = this.sql.countForInsights.get(jobId).n;
      checkpoint = { stage: "insights", afterPost: "" };
      jobs.write(() =>
        jobs.save(jobs.get(jobId), {
          phase: "fetching_insights",
          completed: 0,
          total,
          checkpoint: JSON.stringify(checkpoint),
        }),
      );
    } else {
      jobs.save(jobs.get(jobId), { phase: "fetching_insights" });
    }
    for (;;) {
      const post = this.sql.nextForInsights.get(jobId, checkpoint.afterPost);
      if (!post) return;
      const metrics = await this.call(signal, () => adapter.getPostInsights(token, post.provider_post_id, { signal }));
      checkpoint = { stage: "insights", afterPost: post.id };
      jobs.write(() => {
        this.posts.recordInsights({ postId: post.id, observedAt: isoNow(this.clock), source: "sync", jobId }, metrics);
        const current = jobs.get(jobId);
        return jobs.save(current, { completed: current.completed + 1, checkpoint: JSON.stringify(checkpoint) });
      });
    }
  }
}

module.exports = { ImportSteps, JobFailure, KEY, REPOST_LOOKUPS_AT_ONCE };
