"use strict";
// Import jobs: the queue, the job rows, the credentials of running jobs and
// the progress reports. The steps of a run (profile, posts, continuations,
// insights) are in import.js.
//
// A job moves queued → connecting → fetching_posts → fetching_insights →
// completed, or ends paused or failed. Every step that changes the archive
// commits the posts together with the job's new checkpoint in one short
// transaction, so a job stopped at any point (pause, crash, kill) goes on from
// the last committed page and never stores a post twice.
//
// The access token arrives with the start or resume request and lives only in
// this object's memory while the job runs; it is never written anywhere.
const { eventLine } = require("../protocol");
const { OperationError, NOT_FOUND, PROTOCOL, isObject, isoNow, newId, requireId } = require("../util");
const { ImportSteps, JobFailure, KEY } = require("./import");

const { ACTIVE_SYNC_PHASES: ACTIVE } = require("../contract");
const ACTIVE_SQL = ACTIVE.map((p) => `'${p}'`).join(", ");

const SYNC_KEY = /^sync\.error\.[A-Za-z]{1,60}$/;
const MAX_TOKEN_BYTES = 8192;

function defaultSleep(ms, signal) {
  return new Promise((resolve, reject) => {
    if (signal.aborted) {
      reject(signal.reason);
      return;
    }
    const timer = setTimeout(() => {
      signal.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    function onAbort() {
      clearTimeout(timer);
      reject(signal.reason);
    }
    signal.addEventListener("abort", onAbort, { once: true });
  });
}

function summary(row) {
  return {
    id: row.id,
    accountId: row.account_id,
    phase: row.phase,
    completed: row.completed,
    total: row.total,
    startedAt: row.started_at,
    updatedAt: row.updated_at,
    error: row.error_key,
  };
}

function progress(row) {
  return {
    kind: "sync",
    id: row.id,
    phase: row.phase,
    completed: row.completed,
    total: row.total,
    partsWritten: null,
    errorKey: row.error_key,
    accountId: row.account_id,
    sequence: row.sequence,
  };
}

// Graph code 17: this account's own request budget with the app, which the provider counts over a
// rolling day, is spent. The adapter reports it as a rate limit like any other; for an import it
// is the account's import limit, which the user is told apart from a passing throttle.
const ACCOUNT_LIMIT_CODE = 17;

// The failure key of anything a job step threw.
function failureKey(error) {
  if (error && error.key === KEY.rateLimited && error.code === ACCOUNT_LIMIT_CODE) return KEY.importLimit;
  if (error && typeof error.key === "string" && SYNC_KEY.test(error.key)) return error.key;
  if (error && typeof error.code === "string" && error.code.startsWith("SQLITE")) return KEY.localDatabase;
  return KEY.providerResponse;
}

// The credentials the core attached to a start or resume request.
function readCredentials(payload, accountId) {
  const provider = payload._nativeProvider;
  if (!isObject(provider)) throw new OperationError(KEY.reconnect);
  const token = provider.accessToken;
  if (typeof token !== "string" || token.trim() === "" || Buffer.byteLength(token) > MAX_TOKEN_BYTES) {
    throw new OperationError(KEY.reconnect);
  }
  if (provider.accountId !== undefined && provider.accountId !== accountId) throw new OperationError(PROTOCOL);
  const permissions = Array.isArray(provider.permissions)
    ? provider.permissions.filter((p) => typeof p === "string")
    : [];
  return {
    accessToken: token,
    platform: typeof provider.platform === "string" ? provider.platform : null,
    permissions,
  };
}

class JobRunner {
  constructor({
    db,
    accounts,
    posts,
    clock,
    emit,
    adapterFor,
    log,
    maxRunning = 2,
    maxQueued = 16,
    retryDelaysMs = [1000, 5000],
    sleep = defaultSleep,
  }) {
    this.db = db;
    this.accounts = accounts;
    this.clock = clock;
    this.emit = emit;
    this.log = log;
    this.maxRunning = maxRunning;
    this.maxQueued = maxQueued;
    this.queue = []; // job ids waiting for a free slot
    this.running = new Map(); // job id → { controller }
    this.credentials = new Map(); // job id → credentials, memory only
    this.idle = new Set(); // resolvers waiting for all jobs to stop
    this.deferred = []; // progress reports waiting for their transaction to commit

    this.sql = {
      get: db.prepare("SELECT * FROM sync_jobs WHERE id = ?"),
      activeOf: db.prepare(
        `SELECT * FROM sync_jobs WHERE account_id = ? AND phase IN (${ACTIVE_SQL}) ORDER BY created_at DESC, rowid DESC LIMIT 1`,
      ),
      allActiveOf: db.prepare(`SELECT id FROM sync_jobs WHERE account_id = ? AND phase IN (${ACTIVE_SQL})`),
      pausedOf: db.prepare(
        "SELECT * FROM sync_jobs WHERE account_id = ? AND phase = 'paused' ORDER BY updated_at DESC, rowid DESC LIMIT 1",
      ),
      // The newest job of every connected account, and every active job.
      list: db.prepare(`
        SELECT j.* FROM sync_jobs j JOIN accounts a ON a.id = j.account_id
        WHERE a.disconnected_at IS NULL AND (j.phase IN (${ACTIVE_SQL}) OR j.id = (
          SELECT j2.id FROM sync_jobs j2 WHERE j2.account_id = j.account_id
          ORDER BY j2.updated_at DESC, j2.rowid DESC LIMIT 1))
        ORDER BY j.created_at, j.rowid`),
      insert: db.prepare(`
        INSERT INTO sync_jobs (id, account_id, phase, completed, total, checkpoint, sequence,
          created_at, updated_at)
        VALUES (?, ?, 'queued', 0, NULL, '{}', 1, ?, ?)`),
      save: db.prepare(`
        UPDATE sync_jobs SET phase = @phase, completed = @completed, total = @total,
          posts_fetched = @posts_fetched, checkpoint = @checkpoint, error_key = @error_key,
          started_at = @started_at, finished_at = @finished_at, sequence = sequence + 1,
          updated_at = @updated_at
        WHERE id = @id RETURNING *`),
      recover: db.prepare(`
        UPDATE sync_jobs SET phase = 'paused', sequence = sequence + 1, updated_at = ?
        WHERE phase IN (${ACTIVE_SQL})`),
    };

    this.steps = new ImportSteps({
      db,
      accounts,
      posts,
      clock,
      adapterFor,
      retryDelaysMs,
      sleep,
      log: (text) => this.log(text),
      jobs: {
        get: (jobId) => this.sql.get.get(jobId),
        save: (row, changes) => this.save(row, changes),
        write: (fn) => this.write(fn),
      },
    });
  }

  // Jobs that were active when the process ended (a crash, a kill) cannot go on
  // by themselves: their token is gone. They wait, paused, for a resume.
  recoverInterrupted() {
    const { changes } = this.sql.recover.run(isoNow(this.clock));
    if (changes > 0) this.log(`paused ${changes} import job(s) left active by the previous run`);
  }

  list() {
    return this.sql.list.all().map(summary);
  }

  context(payload) {
    const row = this.find(requireId(payload, "jobId"));
    return { accountId: row.account_id };
  }

  start(payload) {
    const accountId = requireId(payload, "accountId");
    const credentials = readCredentials(payload, accountId);
    const account = this.usableAccount(accountId, credentials);

    const active = this.sql.activeOf.get(accountId);
    if (active) {
      // One job per account: a second start joins the running one.
      this.credentials.set(active.id, credentials);
      return summary(active);
    }
    const paused = this.sql.pausedOf.get(accountId);
    if (paused) return this.requeue(paused, credentials);

    this.ensureRoom();
    const id = newId();
    const now = isoNow(this.clock);
    const row = this.db
      .transaction(() => {
        this.sql.insert.run(id, account.id, now, now);
        return this.sql.get.get(id);
      })
      .immediate();
    this.report(row);
    this.credentials.set(id, credentials);
    this.queue.push(id);
    this.pump();
    return summary(row);
  }

  pause(payload) {
    const row = this.find(requireId(payload, "jobId"));
    if (!ACTIVE.includes(row.phase)) return summary(row);
    return summary(this.stop(row, { phase: "paused" }));
  }

  resume(payload) {
    const row = this.find(requireId(payload, "jobId"));
    const credentials = readCredentials(payload, row.account_id);
    this.usableAccount(row.account_id, credentials);
    if (ACTIVE.includes(row.phase)) {
      this.credentials.set(row.id, credentials);
      return summary(row);
    }
    if (row.phase === "completed") return summary(row);
    const active = this.sql.activeOf.get(row.account_id);
    if (active) {
      this.credentials.set(active.id, credentials);
      return summary(active);
    }
    return this.requeue(row, credentials);
  }

  // A disconnection ends the account's running job: it cannot go on without
  // the account's credentials.
  stopAccount(accountId) {
    for (const { id } of this.sql.allActiveOf.all(accountId)) {
      this.stop(this.sql.get.get(id), { phase: "failed", error_key: KEY.reconnect, finished_at: isoNow(this.clock) });
    }
  }

  // The process is ending: running and queued jobs are paused so that a later
  // resume continues them.
  shutdown() {
    for (const id of [...this.queue, ...this.running.keys()]) {
      const row = this.sql.get.get(id);
      if (row && ACTIVE.includes(row.phase)) this.stop(row, { phase: "paused" });
    }
  }

  // Resolves when no job runs (tests and benchmarks wait on it).
  whenIdle() {
    if (this.running.size === 0 && this.queue.length === 0) return Promise.resolve();
    return new Promise((resolve) => this.idle.add(resolve));
  }

  // --- internals ---

  find(jobId) {
    const row = this.sql.get.get(jobId);
    if (!row) throw new OperationError(NOT_FOUND);
    return row;
  }

  usableAccount(accountId, credentials) {
    const account = this.accounts.find(accountId);
    if (account.disconnected_at !== null) throw new OperationError(KEY.reconnect);
    if (credentials.platform !== null && credentials.platform !== account.platform) {
      throw new OperationError(KEY.providerResponse);
    }
    return account;
  }

  ensureRoom() {
    if (this.queue.length + this.running.size >= this.maxQueued) throw new OperationError(KEY.queueFull);
  }

  requeue(row, credentials) {
    this.ensureRoom();
    const queued = this.save(row, { phase: "queued", error_key: null, finished_at: null });
    this.credentials.set(row.id, credentials);
    if (!this.queue.includes(row.id)) this.queue.push(row.id);
    this.pump();
    return summary(queued);
  }

  stop(row, changes) {
    const stopped = this.save(row, changes);
    this.queue = this.queue.filter((id) => id !== row.id);
    this.credentials.delete(row.id);
    const run = this.running.get(row.id);
    if (run) run.controller.abort();
    this.settle();
    return stopped;
  }

  // Writes the job's changed fields, moves its sequence on and reports it.
  save(row, changes) {
    const next = { ...row, ...changes, updated_at: isoNow(this.clock) };
    const saved = this.sql.save.get(next);
    this.report(saved);
    return saved;
  }

  report(row) {
    // Inside a transaction the report waits for the commit, so that nothing
    // is reported that a failed commit took back.
    if (this.db.inTransaction) {
      this.deferred.push(row);
      return;
    }
    try {
      this.emit(eventLine("task-progress", progress(row)));
    } catch (error) {
      this.log(`a progress report could not be sent (${error.name})`);
    }
  }

  pump() {
    while (this.running.size < this.maxRunning && this.queue.length > 0) {
      const id = this.queue.shift();
      // A run that was stopped may still be unwinding (its page request has not
      // returned yet); it writes nothing more, so a resumed job starts beside it.
      const current = this.running.get(id);
      if (current && !current.controller.signal.aborted) continue;
      const run = { controller: new AbortController(), credentials: this.credentials.get(id) };
      this.running.set(id, run);
      this.execute(id, run).finally(() => {
        if (this.running.get(id) === run) this.running.delete(id);
        this.pump();
        this.settle();
      });
    }
  }

  settle() {
    if (this.running.size === 0 && this.queue.length === 0) {
      for (const resolve of this.idle) resolve();
      this.idle.clear();
    }
  }

  async execute(jobId, run) {
    const { signal } = run.controller;
    try {
      await this.steps.run(jobId, run.credentials, signal);
    } catch (error) {
      if (signal.aborted) return; // paused or stopped: already recorded
      const key = failureKey(error);
      // A rate limit or a spent import limit passes with time: the job stops where it stands,
      // paused with the reason, and a resume goes on from its last committed step.
      const pause = key === KEY.rateLimited || key === KEY.importLimit;
      // The adapter's detail is a short, token-free note ("status 503", "timeout").
      const detail = error && typeof error.detail === "string" ? ` (${error.detail})` : "";
      this.log(
        error && error.key
          ? `import job ${pause ? "paused" : "failed"}: ${key}${detail}`
          : `import job failed unexpectedly: ${error && error.name}`,
      );
      try {
        const row = this.sql.get.get(jobId);
        if (row && ACTIVE.includes(row.phase)) {
          this.save(
            row,
            pause
              ? { phase: "paused", error_key: key }
              : { phase: "failed", error_key: key, finished_at: isoNow(this.clock) },
          );
        }
      } catch (saveError) {
        this.log(`a failed import job could not be recorded (${saveError.name})`);
      }
    } finally {
      // The token goes with the run, also one a second start handed to it while
      // it ran; a run that replaced this one, or a queued resume, keeps its own.
      if (this.running.get(jobId) === run && !this.queue.includes(jobId)) {
        this.credentials.delete(jobId);
      }
    }
  }

  // One short write transaction; a database failure fails the job with its own key.
  write(fn) {
    let result;
    try {
      result = this.db.transaction(fn).immediate();
    } catch (error) {
      this.deferred = [];
      this.log(`an import step could not be saved (${error.code || error.name})`);
      throw new JobFailure(KEY.localDatabase);
    }
    const reports = this.deferred;
    this.deferred = [];
    for (const row of reports) this.report(row);
    return result;
  }
}

module.exports = { JobRunner, ACTIVE, summary, readCredentials, failureKey };
