"use strict";
// The archive's operations: one table from operation name to handler. A
// handler takes the payload and a context ({ signal }) and returns the result
// or a promise of it; failures are OperationErrors carrying a message key.
const { createAccounts } = require("./accounts");
const { createPosts } = require("./posts");
const { createSearch } = require("./search");
const { createFolders } = require("./folders");
const { createViews } = require("./views");
const { createBulk } = require("./bulk");
const { createBookmarks } = require("./bookmarks");
const { createSocial } = require("./social");
const { createPostActions } = require("./post-actions");
const { JobRunner } = require("../jobs/runner");
const { createTemporaries } = require("./transfer/files");
const { createBackup } = require("./transfer/backup");
const { createCsv } = require("./transfer/csv");
const { createWriteGate } = require("./transfer/gate");
const { createWalCheckpoints } = require("../db/wal-checkpoints");
const { createStatistics } = require("../db/statistics");
const { requireId } = require("../util");
const { KEYS } = require("../protocol");

// Whether an event line reports the end of a long task.
function endsTask(line) {
  try {
    const { payload } = JSON.parse(line);
    return payload !== null && typeof payload === "object" && payload.phase === "completed";
  } catch {
    return false;
  }
}

function createArchive(
  db,
  {
    clock,
    emit: emitLine,
    adapterFor,
    log,
    jobOptions = {},
    transferOptions = {},
    statisticsOptions = {},
    walCheckpointScript = null,
    walCheckpointOptions = {},
  },
) {
  const statistics = createStatistics(db, { log, ...statisticsOptions });
  // Every long task that writes (imports, applies, bulk updates) reports its end through here.
  const emit = (line) => {
    emitLine(line);
    if (endsTask(line)) statistics.afterTask();
  };
  const accounts = createAccounts(db, { clock });
  const posts = createPosts(db);
  const search = createSearch(db);
  const folders = createFolders(db, { clock });
  const views = createViews(db, { clock });
  const bulk = createBulk(db, { clock, emit, log, search });
  const bookmarks = createBookmarks(db, { clock });
  const social = createSocial({ accounts, adapterFor });
  const temporaries = createTemporaries(db, { clock, log });
  const gate = createWriteGate();
  const walCheckpoints = createWalCheckpoints(db, { script: walCheckpointScript, log, ...walCheckpointOptions });
  const transfer = { clock, emit, log, temporaries, posts, gate, walCheckpoints, options: transferOptions };
  const backup = createBackup(db, transfer);
  const csv = createCsv(db, transfer);
  const postActions = createPostActions(db, { accounts, posts, adapterFor, clock, gate });
  const jobs = new JobRunner({ db, accounts, posts, clock, emit, adapterFor, log, ...jobOptions });
  // A CSV import writes in batches that its undo relies on: no import job may write meanwhile.
  csv.jobsActive = () => jobs.running.size > 0 || jobs.queue.length > 0;

  const operations = {
    "archive.search": (payload) => search.search(payload),
    "archive.get_post": (payload) => search.getPost(payload),
    "archive.get_insight_history": (payload) => search.getInsightHistory(payload),
    // One post through its account at the provider.
    "archive.refresh_insights": (payload, { signal }) => postActions.refreshInsights(payload, signal),
    "archive.video_source": (payload, { signal }) => postActions.videoSource(payload, signal),
    "archive.list_folders": () => folders.list(),
    "archive.create_folder": (payload) => folders.create(payload),
    "archive.rename_folder": (payload) => folders.rename(payload),
    "archive.move_folder": (payload) => folders.move(payload),
    "archive.delete_folder": (payload) => folders.remove(payload),
    "archive.preview_bulk_update": (payload) => bulk.preview(payload),
    "archive.apply_bulk_update": (payload) => bulk.apply(payload),
    // Files the user chose; long, so they yield between chunks and report progress.
    "archive.export_backup": (payload, context) => backup.exportBackup(payload, context),
    "archive.preview_backup_import": (payload, context) => backup.previewBackup(payload, context),
    "archive.apply_backup_import": (payload, context) => backup.applyBackup(payload, context),
    "csv.export": (payload, context) => csv.exportCsv(payload, context),
    "csv.preview_import": (payload, context) => csv.previewImport(payload, context),
    "csv.apply_import": (payload, context) => csv.applyImport(payload, context),

    "bookmarks.search": (payload) => bookmarks.search(payload),
    "bookmarks.save": (payload) => bookmarks.save(payload),
    "bookmarks.move": (payload) => bookmarks.move(payload),
    "bookmarks.remove": (payload) => bookmarks.remove(payload),
    "bookmarks.collections": () => bookmarks.collections(),
    "bookmarks.create_collection": (payload) => bookmarks.createCollection(payload),
    "bookmarks.rename_collection": (payload) => bookmarks.renameCollection(payload),
    "bookmarks.delete_collection": (payload) => bookmarks.deleteCollection(payload),

    // Read-only calls to the provider on the user's behalf; nothing is stored.
    "social.search_keywords": (payload, { signal }) => social.searchKeywords(payload, signal),
    "social.get_public_profile": (payload, { signal }) => social.getPublicProfile(payload, signal),
    "social.list_public_profile_posts": (payload, { signal }) => social.listPublicProfilePosts(payload, signal),
    // Deletes one of the account's own posts at the provider, then from the archive.
    "social.delete_post": (payload, { signal }) => postActions.deletePost(payload, signal),

    "saved_views.list": () => views.list(),
    "saved_views.save": (payload) => views.save(payload),
    "saved_views.delete": (payload) => views.remove(payload),
    "preferences.get": () => views.preferences(),
    "preferences.save": (payload) => views.savePreferences(payload),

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
    operations: gate.guard(operations),
    accounts,
    posts,
    search,
    folders,
    views,
    bulk,
    bookmarks,
    social,
    postActions,
    jobs,
    backup,
    csv,
    statistics,
    // Answers a promise that settles once the applies a kill left unfinished are undone.
    start() {
      jobs.recoverInterrupted();
      temporaries.sweep();
      if (!csv.recoveryPending() && !backup.recoveryPending()) return Promise.resolve();
      // A CSV import or a backup apply a kill left unfinished is undone in
      // short transactions: reads are answered between them, every writing
      // operation waits until the undo ends. A CSV import that ran while a
      // backup apply waited for it is the newer of the two, so it goes first.
      // An undo that fails leaves the archive part-way, as a kill would: every
      // request is then refused, as when the archive cannot be opened, and the
      // next start undoes the rest.
      return gate.hold(async () => {
        try {
          await csv.recover();
          await backup.recover();
        } catch (error) {
          log(`an unfinished apply could not be undone: ${(error && error.code) || (error && error.name)}`);
          gate.refuseAll(KEYS.localDatabase);
        }
      });
    },
    close() {
      jobs.shutdown();
      statistics.optimize();
    },
  };
}

module.exports = { createArchive };
