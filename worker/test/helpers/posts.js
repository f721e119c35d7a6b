"use strict";
// Posts written straight into a test archive (the schema's triggers keep the
// search tables), for tests that need exact values rather than an import.
const crypto = require("node:crypto");
const { accountInput } = require("./archive");

let counter = 0;

function addAccount(env, overrides = {}) {
  counter += 1;
  return env.call("internal.account_register", {
    account: accountInput({ providerAccountId: String(50_000 + counter), username: `user${counter}`, ...overrides }),
  }).id;
}

// `metrics`: one object per insight observation, oldest first; null values
// are "not reported".
function addPost(env, fields) {
  counter += 1;
  const id = fields.id ?? crypto.randomUUID();
  const account = env.db.prepare("SELECT platform FROM accounts WHERE id = ?").get(fields.accountId);
  const row = {
    id,
    accountId: fields.accountId,
    platform: account.platform,
    providerPostId: fields.providerPostId ?? String(900_000 + counter),
    kind: fields.kind ?? "post",
    mediaType: fields.mediaType ?? "TEXT_POST",
    text: fields.text ?? "",
    permalink: fields.permalink ?? null,
    publishedAt: fields.publishedAt === undefined ? "2024-01-01T00:00:00.000Z" : fields.publishedAt,
    mediaUrl: fields.mediaUrl ?? null,
    thumbnailUrl: fields.thumbnailUrl ?? null,
    rootId: fields.rootId ?? null,
    repostState: fields.repostState ?? null,
    repostText: fields.repostText ?? null,
    repostAuthor: fields.repostAuthor ?? null,
    folderId: fields.folderId ?? null,
    memo: fields.memo === undefined ? null : fields.memo,
    now: "2026-01-01T00:00:00.000Z",
  };
  env.db
    .prepare(
      `INSERT INTO posts (id, account_id, platform, provider_post_id, kind, media_type, text, permalink,
        published_at, media_url, thumbnail_url, root_provider_post_id, repost_state, repost_text,
        repost_author_username, folder_id, memo, first_seen_at, last_seen_at, created_at, updated_at)
      VALUES (@id, @accountId, @platform, @providerPostId, @kind, @mediaType, @text, @permalink,
        @publishedAt, @mediaUrl, @thumbnailUrl, @rootId, @repostState, @repostText, @repostAuthor,
        @folderId, @memo, @now, @now, @now, @now)`,
    )
    .run(row);
  (fields.metrics ?? []).forEach((metrics, i) => {
    env.db.transaction(() => {
      env.archive.posts.recordInsights(
        { postId: id, observedAt: new Date(Date.UTC(2025, 0, 1 + i)).toISOString(), source: "sync", jobId: null },
        metrics,
      );
    })();
  });
  return id;
}

// The start of a calendar day in a time zone: the instant whose wall-clock
// time there is that day's 00:00.
function startOfDay(date, timeZone) {
  const [y, m, d] = date.split("-").map(Number);
  const format = new Intl.DateTimeFormat("en-US", {
    timeZone,
    hourCycle: "h23",
    year: "numeric",
    month: "numeric",
    day: "numeric",
    hour: "numeric",
    minute: "numeric",
    second: "numeric",
  });
  const offsetAt = (ms) => {
    const parts = format.formatToParts(new Date(ms));
    const get = (type) => Number(parts.find((p) => p.type === type).value);
    return Date.UTC(get("year"), get("month") - 1, get("day"), get("hour"), get("minute"), get("second")) - ms;
  };
  const wall = Date.UTC(y, m - 1, d);
  const guess = wall - offsetAt(wall);
  return new Date(wall - offsetAt(guess)).toISOString();
}

module.exports = { addAccount, addPost, startOfDay };
