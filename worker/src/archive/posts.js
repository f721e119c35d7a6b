"use strict";
// Writing imported posts and insight observations. Imports update a post in
// place, keyed by platform and provider post id; the user's own columns
// (folder, memo) are never written here.
const { newId } = require("../util");
const { createSearchBatch } = require("../db/search-batch");

const KINDS = new Set(["post", "continuation", "repost"]);
const MAX_TEXT_BYTES = 64 * 1024;
const MAX_FIELD_BYTES = 8192;
const MAX_CHILDREN = 100;

function text(value, max = MAX_FIELD_BYTES) {
  if (typeof value !== "string" || value.length === 0) return null;
  return Buffer.byteLength(value) <= max ? value : null;
}

function isoOrNull(value) {
  if (typeof value !== "string") return null;
  const ms = Date.parse(value);
  return Number.isFinite(ms) ? new Date(ms).toISOString() : null;
}

// A provider post as the adapters normalise it, reduced to what is stored.
// Answers null for an item that cannot be stored (no usable id).
function normalise(post) {
  if (post === null || typeof post !== "object") return null;
  const providerPostId = text(post.id, 256);
  if (!providerPostId) return null;
  let kind = KINDS.has(post.kind) ? post.kind : "post";
  const repostedId = text(post.repostedPostId, 256);
  if (kind === "post" && repostedId) kind = "repost";
  const ownText = typeof post.text === "string" ? post.text : "";
  const children = Array.isArray(post.children) ? post.children.slice(0, MAX_CHILDREN) : [];
  return {
    providerPostId,
    kind,
    mediaType: text(post.mediaType, 64),
    text: Buffer.byteLength(ownText) <= MAX_TEXT_BYTES ? ownText : ownText.slice(0, MAX_TEXT_BYTES / 4),
    permalink: text(post.permalink),
    shortcode: text(post.shortcode, 256),
    publishedAt: isoOrNull(post.publishedAt),
    authorUsername: text(post.username, 1024),
    mediaUrl: text(post.mediaUrl),
    thumbnailUrl: text(post.thumbnailUrl),
    isQuotePost: post.isQuotePost === true ? 1 : 0,
    quotedProviderPostId: text(post.quotedPostId, 256),
    parentProviderPostId: text(post.parentId, 256),
    rootProviderPostId: text(post.rootId, 256),
    repostedProviderPostId: repostedId,
    ...reposted(kind, post.reposted),
    altText: text(post.altText, MAX_TEXT_BYTES),
    linkUrl: text(post.linkUrl),
    children: children
      .filter((child) => child && typeof child === "object")
      .map((child) => ({
        providerMediaId: text(child.id, 256),
        mediaType: text(child.mediaType, 64),
        mediaUrl: text(child.mediaUrl),
        thumbnailUrl: text(child.thumbnailUrl),
        altText: text(child.altText, MAX_TEXT_BYTES),
      })),
  };
}

// What the import learned of the post a repost points at: { text, username, permalink,
// publishedAt } of the reposted post, or null when the provider would not show it. It counts as
// found when its author and time are known (its text may be empty: a picture alone).
function reposted(kind, found) {
  const none = {
    repostState: null,
    repostText: null,
    repostAuthorUsername: null,
    repostPermalink: null,
    repostPublishedAt: null,
  };
  if (kind !== "repost") return none;
  if (found === null || typeof found !== "object") return { ...none, repostState: "missing" };
  const author = text(found.username, 1024);
  const publishedAt = isoOrNull(found.publishedAt);
  const ownText = typeof found.text === "string" ? found.text : "";
  return {
    repostState: author && publishedAt ? "found" : "missing",
    repostText: Buffer.byteLength(ownText) <= MAX_TEXT_BYTES ? ownText : ownText.slice(0, MAX_TEXT_BYTES / 4),
    repostAuthorUsername: author,
    repostPermalink: text(found.permalink),
    repostPublishedAt: publishedAt,
  };
}

// Insight metrics as the adapters report them: non-negative integers or null.
function normaliseMetrics(metrics) {
  const values = [];
  if (metrics === null || typeof metrics !== "object") return values;
  for (const [key, value] of Object.entries(metrics)) {
    if (!/^[a-z][a-z0-9_]{0,63}$/.test(key)) continue;
    if (value === null || value === undefined) values.push([key, null]);
    else if (Number.isSafeInteger(value) && value >= 0) values.push([key, value]);
  }
  return values;
}

function createPosts(db) {
  const upsert = db.prepare(`
    INSERT INTO posts (id, account_id, platform, provider_post_id, kind, media_type, text, permalink,
      shortcode, published_at, author_username, media_url, thumbnail_url, is_quote_post,
      quoted_provider_post_id, parent_provider_post_id, root_provider_post_id,
      reposted_provider_post_id, repost_state, repost_text, repost_author_username, repost_permalink,
      repost_published_at, alt_text, link_attachment_url, origin, first_seen_at, last_seen_at,
      last_seen_job_id, created_at, updated_at)
    VALUES (@id, @accountId, @platform, @providerPostId, @kind, @mediaType, @text, @permalink,
      @shortcode, @publishedAt, @authorUsername, @mediaUrl, @thumbnailUrl, @isQuotePost,
      @quotedProviderPostId, @parentProviderPostId, @rootProviderPostId,
      @repostedProviderPostId, @repostState, @repostText, @repostAuthorUsername, @repostPermalink,
      @repostPublishedAt, @altText, @linkUrl, 'sync', @now, @now, @jobId, @now, @now)
    ON CONFLICT (platform, provider_post_id) DO UPDATE SET
      kind = excluded.kind,
      media_type = excluded.media_type,
      text = excluded.text,
      permalink = coalesce(excluded.permalink, posts.permalink),
      shortcode = coalesce(excluded.shortcode, posts.shortcode),
      published_at = coalesce(excluded.published_at, posts.published_at),
      author_username = coalesce(excluded.author_username, posts.author_username),
      media_url = excluded.media_url,
      thumbnail_url = excluded.thumbnail_url,
      is_quote_post = excluded.is_quote_post,
      quoted_provider_post_id = excluded.quoted_provider_post_id,
      parent_provider_post_id = coalesce(excluded.parent_provider_post_id, posts.parent_provider_post_id),
      root_provider_post_id = coalesce(excluded.root_provider_post_id, posts.root_provider_post_id),
      reposted_provider_post_id = excluded.reposted_provider_post_id,
      -- A reposted post found now replaces what was known; one that has gone since keeps what an
      -- earlier import found of it.
      repost_state = CASE WHEN excluded.kind <> 'repost' THEN NULL
        WHEN excluded.repost_state = 'found' THEN 'found' ELSE coalesce(posts.repost_state, 'missing') END,
      repost_text = CASE WHEN excluded.kind <> 'repost' THEN NULL
        WHEN excluded.repost_state = 'found' THEN excluded.repost_text ELSE posts.repost_text END,
      repost_author_username = CASE WHEN excluded.kind <> 'repost' THEN NULL
        WHEN excluded.repost_state = 'found' THEN excluded.repost_author_username ELSE posts.repost_author_username END,
      repost_permalink = CASE WHEN excluded.kind <> 'repost' THEN NULL
        WHEN excluded.repost_state = 'found' THEN excluded.repost_permalink ELSE posts.repost_permalink END,
      repost_published_at = CASE WHEN excluded.kind <> 'repost' THEN NULL
        WHEN excluded.repost_state = 'found' THEN excluded.repost_published_at ELSE posts.repost_published_at END,
      alt_text = excluded.alt_text,
      link_attachment_url = excluded.link_attachment_url,
      last_seen_at = excluded.last_seen_at,
      last_seen_job_id = excluded.last_seen_job_id,
      updated_at = excluded.updated_at
    -- A post this job has stored already (a listing started again, or a page that repeats a post)
    -- is skipped: it is neither written nor counted twice.
    WHERE excluded.last_seen_job_id IS NULL OR posts.last_seen_job_id IS NOT excluded.last_seen_job_id
    RETURNING id`);
  const clearMedia = db.prepare("DELETE FROM post_media WHERE post_id = ?");
  const insertMedia = db.prepare(`
    INSERT INTO post_media (post_id, position, provider_media_id, media_type, media_url, thumbnail_url, alt_text)
    VALUES (?, ?, ?, ?, ?, ?, ?)`);
  const insertSnapshot = db.prepare(
    "INSERT INTO insight_snapshots (post_id, observed_at, source, job_id) VALUES (?, ?, ?, ?)",
  );
  const exists = db.prepare("SELECT 1 FROM posts WHERE id = ?").pluck();
  const insertValue = db.prepare("INSERT INTO insight_values (snapshot_id, metric_key, value) VALUES (?, ?, ?)");
  const setLatest = db.prepare(`
    UPDATE posts SET latest_snapshot_id = ?, observed_at = ?
    WHERE id = ? AND (observed_at IS NULL OR observed_at <= ?)`);

  // Stores one page of provider posts; inside the caller's transaction.
  function ingestPage({ accountId, platform, jobId, now }, items) {
    let stored = 0;
    for (const item of items) {
      const post = normalise(item);
      if (!post) continue;
      const row = upsert.get({ ...post, id: newId(), accountId, platform, jobId, now });
      if (!row) continue;
      clearMedia.run(row.id);
      post.children.forEach((child, position) => {
        insertMedia.run(
          row.id,
          position,
          child.providerMediaId,
          child.mediaType,
          child.mediaUrl,
          child.thumbnailUrl,
          child.altText,
        );
      });
      stored += 1;
    }
    return stored;
  }
  const inBatch = createSearchBatch(db);

  return {
    // Stores one page of provider posts; runs inside the caller's transaction. Answers how many
    // items were stored; posts the same job stored before are skipped and not counted.
    // The page's new posts get their search rows in one go at its end.
    ingest(context, items) {
      return inBatch(() => ingestPage(context, items));
    },

    // Records one observation of a post's insights; inside the caller's transaction. Answers
    // the snapshot's id, or null when the post is gone (deleted while its insights were read).
    recordInsights({ postId, observedAt, source, jobId }, metrics) {
      if (!exists.get(postId)) return null;
      const snapshotId = Number(insertSnapshot.run(postId, observedAt, source, jobId).lastInsertRowid);
      for (const [key, value] of normaliseMetrics(metrics)) insertValue.run(snapshotId, key, value);
      setLatest.run(snapshotId, observedAt, postId, observedAt);
      return snapshotId;
    },
  };
}

module.exports = { createPosts, normalise, normaliseMetrics };
