"use strict";
// What the post detail asks of the provider for one archived Threads post:
// record its current insights, find where its video plays now, and delete it
// at Threads (and then from the archive). The core attaches the account's
// credentials as `_nativeProvider`.
const { OperationError, PROTOCOL, NOT_FOUND, isObject, isoNow, requireId, requireObject } = require("../util");
const { readCredentials } = require("../jobs/runner");
const { callProvider, KEYS } = require("./social");
const { metricList } = require("./search");

const MAX_ADDRESS_BYTES = 8192;

// An address the interface may hand to its video element: https only, no
// credentials in it, no blanks or control characters. Null otherwise.
function httpsAddress(value) {
  if (typeof value !== "string" || value === "" || Buffer.byteLength(value) > MAX_ADDRESS_BYTES) return null;
  if (/[\s\0-\x1f\x7f]/.test(value)) return null;
  let url;
  try {
    url = new URL(value);
  } catch {
    return null;
  }
  if (url.protocol !== "https:" || url.username || url.password || !url.hostname) return null;
  return value;
}

function createPostActions(db, { accounts, posts, adapterFor, clock, gate }) {
  const sql = {
    post: db.prepare("SELECT id, account_id, platform, provider_post_id FROM posts WHERE id = ?"),
    sameInstant: db.prepare("DELETE FROM insight_snapshots WHERE post_id = ? AND observed_at = ?"),
    values: db.prepare("SELECT metric_key, value FROM insight_values WHERE snapshot_id = ?"),
    // Media, insights and the search rows go with the post (ON DELETE CASCADE and the search triggers).
    remove: db.prepare("DELETE FROM posts WHERE id = ?"),
  };

  // The archived post, checked to be a Threads post of the account whose
  // credentials came with the request, and the token to use for it.
  function context(input, post) {
    if (post.platform !== "threads") throw new OperationError(KEYS.providerResponse);
    const provider = input._nativeProvider;
    if (isObject(provider)) {
      if (provider.accountId !== post.account_id) throw new OperationError(PROTOCOL);
      if (provider.platform !== undefined && provider.platform !== "threads") throw new OperationError(PROTOCOL);
    }
    const { accessToken: token } = readCredentials(input, post.account_id);
    accounts.find(post.account_id);
    return { token, adapter: adapterFor("threads") };
  }

  function findPost(postId) {
    const post = sql.post.get(postId);
    if (!post) throw new OperationError(NOT_FOUND);
    return post;
  }

  // Writes wait while a CSV import holds the archive in its one long
  // transaction (the write gate): the provider call ran outside the gate, so
  // one may have begun meanwhile. Checked again after each wait.
  async function writable() {
    while (gate.closed) await gate.idle();
  }

  return {
    // "archive.refresh_insights": one new observation, stored like the
    // import's, so the history, the latest metrics and metric filters see it.
    async refreshInsights(payload, signal) {
      const input = requireObject(payload);
      const post = findPost(requireId(input, "postId"));
      const { token, adapter } = context(input, post);
      const metrics = await callProvider(
        () => adapter.getPostInsights(token, post.provider_post_id, { signal }),
        signal,
      );
      if (signal.aborted) throw signal.reason;
      await writable();
      const observedAt = isoNow(clock);
      const values = db.transaction(() => {
        // One observation per instant: a second one read in the same millisecond replaces it,
        // as the interface merges its history.
        sql.sameInstant.run(post.id, observedAt);
        const snapshotId = posts.recordInsights(
          { postId: post.id, observedAt, source: "refresh", jobId: null },
          metrics,
        );
        return snapshotId === null ? null : sql.values.all(snapshotId);
      })();
      // Deleted while the provider answered.
      if (values === null) throw new OperationError(NOT_FOUND);
      return { postId: post.id, observedAt, metrics: metricList(values) };
    },

    // "archive.video_source": the media's current addresses (the archived ones
    // expire). Nothing is stored.
    async videoSource(payload, signal) {
      const input = requireObject(payload);
      const post = findPost(requireId(input, "postId"));
      const { token, adapter } = context(input, post);
      const media = await callProvider(() => adapter.getMediaSource(token, post.provider_post_id, { signal }), signal);
      const url = httpsAddress(media.mediaUrl);
      if (url === null) throw new OperationError(KEYS.providerResponse);
      const poster = httpsAddress(media.thumbnailUrl);
      return poster === null ? { url } : { url, posterUrl: poster };
    },

    // "social.delete_post": deleted at Threads first; only once Threads
    // confirms is the post removed from the archive (also when the request
    // was cancelled meanwhile: it is gone at Threads either way).
    async deletePost(payload, signal) {
      const input = requireObject(payload);
      const accountId = requireId(input, "accountId");
      const post = findPost(requireId(input, "postId"));
      if (post.account_id !== accountId) throw new OperationError(PROTOCOL);
      const { token, adapter } = context(input, post);
      await callProvider(() => adapter.deletePost(token, post.provider_post_id, { signal }), signal);
      await writable();
      db.transaction(() => sql.remove.run(post.id))();
      return null;
    },
  };
}

module.exports = { createPostActions, httpsAddress };
