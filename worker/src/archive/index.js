"use strict";
// The archive's operations: one table from operation name to handler. A
// handler takes the payload and a context ({ signal }) and returns the result
// or a promise of it; failures are OperationErrors carrying a message key.
const { createAccounts } = require("./accounts");
const { createPosts } = require("./posts");
const { JobRunner } = require("../jobs/runner");
const { requireId } = require("../util");

function createArchive(db, { clock, emit, adapterFor, log, jobOptions = {} }) {
  const accounts = createAccounts(db, { clock });
  const posts = createPosts(db);
  const jobs = new JobRunner({ db, accounts, posts, clock, emit, adapterFor, log, ...jobOptions });

  const operations = {
    "archive.list_accounts": () => accounts.list(),
    "archive.disconnect_account": (payload) => {
      const accountId = requireId(payload, "accountId");
      accounts.find(accountId);
      jobs.stopAccount(accountId);
      accounts.disconnect(accountId);
      return null;
    },
    "archive.sync_jobs": () => jobs.list(),
    "archive.start_sync": (payload) => jobs.start(payload),
    "archive.pause_sync": (payload) => jobs.pause(payload),
    "archive.resume_sync": (payload) => jobs.resume(payload),

    "internal.account_register": (payload) => accounts.register(payload),
    "internal.account_context": (payload) => accounts.context(payload),
    "internal.sync_context": (payload) => jobs.context(payload),
    "internal.account_status": (payload) => accounts.setStatus(payload),
    "internal.account_token_expiry": (payload) => accounts.setTokenExpiry(payload),
    "internal.account_tokens": () => accounts.tokens(),
  };

  return {
    operations,
    accounts,
    posts,
    jobs,
    start() {
      jobs.recoverInterrupted();
    },
    close() {
      jobs.shutdown();
    },
  };
}

module.exports = { createArchive };
