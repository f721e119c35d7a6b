"use strict";
// Holds back every operation that writes while a CSV import applies its
// batches, or while the start undoes the applies a kill left unfinished (both
// yield between their transactions so that searches are still answered, and an
// undo works from a record of what the batches changed, which a write in
// between would make wrong). Reads go on and see the rows as they come and go.
const { OperationError } = require("../../util");

const READ_ONLY = new Set([
  "archive.search",
  "archive.get_post",
  "archive.get_insight_history",
  "archive.list_folders",
  "archive.list_accounts",
  "archive.sync_jobs",
  "bookmarks.search",
  "bookmarks.collections",
  "saved_views.list",
  "preferences.get",
  "social.search_keywords",
  "social.get_public_profile",
  "social.list_public_profile_posts",
  "archive.video_source",
  "internal.account_context",
  "internal.sync_context",
  "internal.account_tokens",
]);

function createWriteGate() {
  let held = null;
  // The key every operation fails with from now on, once the archive is unusable.
  let refusal = null;
  const refused = () => {
    if (refusal) throw new OperationError(refusal);
  };
  return {
    get closed() {
      return held !== null;
    },
    // Runs `work` (async) with the gate closed; at most one at a time.
    async hold(work) {
      while (held) await held;
      let open;
      held = new Promise((resolve) => {
        open = resolve;
      });
      try {
        return await work();
      } finally {
        held = null;
        open();
      }
    },
    // Resolves once no CSV import applies: a long writer of its own (a backup
    // apply) awaits it before each of its writes.
    async idle() {
      while (held) await held;
    },
    // From now on every operation, also one waiting for the gate, fails with `key`.
    refuseAll(key) {
      refusal = key;
    },
    // The operation table with every writing operation waiting for the gate.
    guard(operations) {
      const guarded = {};
      for (const [name, handler] of Object.entries(operations)) {
        guarded[name] = READ_ONLY.has(name)
          ? (payload, context) => {
              refused();
              return handler(payload, context);
            }
          : (payload, context) => {
              refused();
              if (!held) return handler(payload, context);
              const wait = async () => {
                while (held) await held;
                refused();
                // Cancelled while it waited: it never ran, so it does nothing now.
                if (context && context.signal && context.signal.aborted) {
                  throw new OperationError("native.error.sidecarCancelled");
                }
                return handler(payload, context);
              };
              return wait();
            };
      }
      return guarded;
    },
  };
}

module.exports = { createWriteGate, READ_ONLY };
