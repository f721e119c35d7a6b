"use strict";
// "archive.search" and "archive.get_post": the listed posts (own posts and
// reposts; continuations appear inside their thread's detail), filtered,
// sorted and paged, each page and its total from one read transaction.
const { OperationError, PROTOCOL, NOT_FOUND, requireObject, requireId } = require("../util");
const { readFilter, compileFilter, indexedPart, KEYS: FILTER_KEYS } = require("./filter");
const { folderTree } = require("./folders");

const MAX_PAGE_SIZE = 100;
const MAX_PAGE = 1_000_000;
const STATEMENT_CACHE = 64;
// Counts kept for the queries last asked while the archive is unchanged.
const COUNT_CACHE = 32;
// Above this many matches a page may come from walking the publication index.
const SORT_LIMIT = 2000;
// Text searches test each row's own text instead of querying the text index
// when the rows left by the listing indexes' conditions are at most this many
// and testing them costs less than the index's matches would. The costs are
// relative to one match read from the text index (measured on the seeded
// benchmark archive): reading a row's text, and searching it for one needle.
const ROW_TEST_LIMIT = 20_000;
const ROW_COST = 1.7;
const NEEDLE_COST = 0.45;
// Matches read from a text index to estimate how many it holds in all.
const TEXT_SAMPLE = 1000;
// Bounds that keep one detail reply well inside the protocol's line limit.
const MAX_HISTORY = 1000;
const MAX_CONTINUATIONS = 250;

// Known metrics first, in the order the interface charts them; others by key.
const METRIC_ORDER = ["views", "likes", "replies", "reposts", "quotes", "shares"];
const METRIC_LABELS = Object.freeze({
  views: "Views",
  likes: "Likes",
  replies: "Replies",
  reposts: "Reposts",
  quotes: "Quotes",
  shares: "Shares",
  comments: "Comments",
  saves: "Saves",
  reach: "Reach",
  impressions: "Impressions",
});

// Newest: latest first, ties by id ascending; oldest is the exact reverse.
// Posts without a publication date count as older than every dated one.
const ORDER = Object.freeze({
  newest: "l.published_at DESC, l.post_id ASC",
  oldest: "l.published_at ASC, l.post_id DESC",
});

// [post id, published at] rows in "newest" order, as ORDER[newest] sorts them:
// later first, undated last, ties by id (ids and times are ASCII, so string
// order is SQLite's byte order).
function newestFirst(a, b) {
  if (a[1] !== b[1]) {
    if (a[1] === null) return 1;
    if (b[1] === null) return -1;
    return a[1] > b[1] ? -1 : 1;
  }
  return a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0;
}

function metricLabel(key) {
  if (METRIC_LABELS[key]) return METRIC_LABELS[key];
  const words = key.replace(/_/g, " ").trim();
  return words ? words[0].toUpperCase() + words.slice(1) : key;
}

const METRIC_RANK = new Map(METRIC_ORDER.map((key, i) => [key, i]));
const metricRank = (key) => METRIC_RANK.get(key) ?? METRIC_ORDER.length;

// A post's metrics from [key, value] pairs, known ones first.
function orderedMetrics(pairs) {
  return pairs
    .sort((a, b) => metricRank(a[0]) - metricRank(b[0]) || (a[0] < b[0] ? -1 : 1))
    .map(([key, value]) => ({ key, label: metricLabel(key), value }));
}

// The same from rows { metric_key, value }.
function metricList(rows) {
  return orderedMetrics(rows.map((row) => [row.metric_key, row.value]));
}

const knownZones = new Set();

function validTimeZone(value) {
  if (typeof value !== "string" || value.length === 0 || value.length > 64) return false;
  if (knownZones.has(value)) return true;
  try {
    new Intl.DateTimeFormat("en-US", { timeZone: value });
  } catch {
    return false;
  }
  if (knownZones.size < 1000) knownZones.add(value);
  return true;
}

function readTimeZone(value) {
  if (!validTimeZone(value)) throw new OperationError(FILTER_KEYS.invalid);
  return value;
}

function readPaging(payload) {
  const { page, pageSize } = payload;
  if (!Number.isInteger(page) || page < 1 || page > MAX_PAGE) throw new OperationError(PROTOCOL);
  if (!Number.isInteger(pageSize) || pageSize < 1 || pageSize > MAX_PAGE_SIZE) throw new OperationError(PROTOCOL);
  return { page, pageSize };
}

function createSearch(db) {
  // Filters compile to a few shapes that repeat: their statements are kept.
  const statements = new Map();
  function prepared(text) {
    let statement = statements.get(text);
    if (!statement) {
      statement = db.prepare(text);
      if (statements.size >= STATEMENT_CACHE) statements.delete(statements.keys().next().value);
      statements.set(text, statement);
    }
    return statement;
  }

  // Counting a large match again for each page cost as much as the page: a
  // count is kept per query until the archive changes. Any change shows in
  // one of two numbers: the rows this connection has written (every write of
  // the worker, triggers and undo included, goes through it; a rollback never
  // lowers it) and the commits of other connections.
  const counts = new Map();
  let countsVersion = null;
  // `keep` is false inside a transaction of the caller's, whose writes may
  // still be taken back: nothing is kept or read there.
  function keptCount(statement, params, keep) {
    if (!keep) return statement.pluck().get(...params);
    const [changes, version] = sql.archiveVersion.get();
    const current = `${changes}:${version}`;
    if (current !== countsVersion) {
      counts.clear();
      countsVersion = current;
    }
    const key = `${statement.source}\n${JSON.stringify(params)}`;
    let total = counts.get(key);
    if (total === undefined) {
      total = statement.pluck().get(...params);
      if (counts.size >= COUNT_CACHE) counts.delete(counts.keys().next().value);
    } else {
      counts.delete(key);
    }
    counts.set(key, total);
    return total;
  }

  const sql = {
    archiveVersion: db.prepare("SELECT total_changes(), (SELECT data_version FROM pragma_data_version())").raw(),
    // At least the number of listed posts, read at once: enough to choose how to page.
    listedBound: db.prepare("SELECT ifnull(max(seq), 0) FROM post_list").pluck(),
    folders: db.prepare("SELECT id, parent_id, name FROM folders"),
    post: db.prepare("SELECT * FROM posts WHERE id = ?"),
    // The parts of a page's items, each read for all of its posts at once.
    rows: db.prepare(`
      SELECT l.seq AS list_seq, p.id, p.account_id, p.platform, p.kind, p.provider_post_id, p.text,
        p.published_at, p.observed_at, p.media_type, p.media_url, p.thumbnail_url, p.permalink, p.folder_id,
        p.repost_state, p.repost_text, p.repost_author_username, a.username AS account_username
      FROM post_list l JOIN posts p ON p.id = l.post_id JOIN accounts a ON a.id = p.account_id
      WHERE l.post_id IN (SELECT value FROM json_each(?))`),
    // Each post's metrics as one JSON text of [key, value] pairs: half the cost of a row per metric.
    metrics: db
      .prepare(
        `SELECT seq, json_group_array(json_array(metric_key, value)) FROM post_metrics
        WHERE seq IN (SELECT value FROM json_each(?)) GROUP BY seq`,
      )
      .raw(),
    firstMedia: db.prepare(`
      SELECT post_id, media_type, media_url, thumbnail_url FROM post_media
      WHERE position = 0 AND post_id IN (SELECT value FROM json_each(?))`),
    continuationCounts: db.prepare(`
      SELECT platform, root_provider_post_id AS root, count(*) AS n FROM posts
      WHERE kind = 'continuation' AND platform IN ('threads', 'instagram')
        AND root_provider_post_id IN (SELECT value FROM json_each(?))
      GROUP BY platform, root_provider_post_id`),
    continuations: db.prepare(`
      SELECT provider_post_id, text, published_at FROM posts
      WHERE platform = ? AND root_provider_post_id = ? AND kind = 'continuation'
      ORDER BY published_at IS NULL, published_at, id LIMIT ${MAX_CONTINUATIONS}`),
    snapshots: db.prepare(`
      SELECT id, observed_at FROM insight_snapshots WHERE post_id = ?
      ORDER BY observed_at DESC, id DESC LIMIT ${MAX_HISTORY}`),
    snapshotValues: db.prepare("SELECT metric_key, value FROM insight_values WHERE snapshot_id = ?"),
    media: db.prepare("SELECT * FROM post_media WHERE post_id = ? ORDER BY position"),
  };

  // Folders are few; the filter compiler and the items read them from here.
  const folderIndex = () => {
    let tree = null;
    return () => {
      if (!tree) tree = folderTree(sql.folders.all());
      return tree;
    };
  };

  function previewUrl(row, first) {
    if (row.thumbnail_url) return row.thumbnail_url;
    const type = String(row.media_type || "").toUpperCase();
    if (row.media_url && type === "IMAGE") return row.media_url;
    if (type === "CAROUSEL_ALBUM" && first) {
      if (first.thumbnail_url) return first.thumbnail_url;
      if (first.media_url && String(first.media_type || "").toUpperCase() === "IMAGE") return first.media_url;
    }
    return null;
  }

  // Post summaries of the given ids, in their order (ids that are gone are left
  // out).
  function summaries(ids, folders) {
    const list = JSON.stringify(ids);
    const rows = new Map(sql.rows.all(list).map((row) => [row.id, row]));
    const found = ids.filter((id) => rows.has(id)).map((id) => rows.get(id));
    const metrics = new Map(sql.metrics.all(JSON.stringify(found.map((row) => row.list_seq))));
    const media = new Map(sql.firstMedia.all(list).map((row) => [row.post_id, row]));
    const roots = found.filter((row) => row.kind === "post").map((row) => row.provider_post_id);
    const counts = new Map(
      sql.continuationCounts.all(JSON.stringify(roots)).map((row) => [`${row.platform}\n${row.root}`, row.n]),
    );
    return found.map((row) => {
      const folder = row.folder_id ? folders().byId.get(row.folder_id) : null;
      return {
        id: row.id,
        accountId: row.account_id,
        // The account's user name also where the interface does not list the
        // account (an imported group, a disconnected account).
        accountUsername: row.account_username,
        platform: row.platform,
        text: row.text ?? "",
        publishedAt: row.published_at,
        observedAt: row.observed_at,
        mediaType: row.media_type,
        mediaPreviewUrl: previewUrl(row, media.get(row.id)),
        permalink: row.permalink,
        continuationCount: row.kind === "post" ? (counts.get(`${row.platform}\n${row.provider_post_id}`) ?? 0) : null,
        folderId: row.folder_id,
        folderPath: folder ? folder.path : null,
        metrics: orderedMetrics(JSON.parse(metrics.get(row.list_seq) ?? "[]")),
        repost:
          row.kind === "repost"
            ? {
                state: row.repost_state ?? "missing",
                text: row.repost_text,
                authorUsername: row.repost_author_username,
              }
            : null,
      };
    });
  }

  // Matching post ids of a filter (bulk previews use it). Runs inside the caller's transaction.
  function matchingIds(filter, { excluded = [], limit }) {
    const where = compileFilter(filter, folderIndex());
    const statement = prepared(`
      SELECT l.post_id FROM post_list l
      WHERE l.listed = 1 AND ${where.sql} AND l.post_id NOT IN (SELECT value FROM json_each(?))
      LIMIT ?`);
    return statement.pluck().all(...where.params, JSON.stringify(excluded), limit);
  }

  // Whether a filter's text searches should test rows (see ROW_TEST_LIMIT).
  // `where` is the filter compiled with sets. The index's matches are
  // estimated from the first TEXT_SAMPLE of them, which come in key order;
  // the rows are counted only as far as would still make row tests pay.
  function rowTestsPay(filter, folders, where) {
    if (where.textQueries.length === 0) return false;
    const last = sql.listedBound.get();
    const part = indexedPart(filter);
    if (part === null && last > ROW_TEST_LIMIT) return false;
    let matches = 0;
    for (const { index, query } of where.textQueries) {
      const [count, reached] = prepared(
        `SELECT count(*), max(rowid) FROM (SELECT rowid FROM ${index} WHERE ${index} MATCH ? LIMIT ${TEXT_SAMPLE})`,
      )
        .raw()
        .get(query);
      matches += count < TEXT_SAMPLE ? count : (count * last) / reached;
    }
    // Row tests pay when rows × cost < matches, that is when rows < limit.
    const limit = Math.min(ROW_TEST_LIMIT + 1, Math.ceil(matches / (ROW_COST + NEEDLE_COST * where.needles)));
    if (limit <= 1) return false;
    const indexed = compileFilter(part, folders);
    const rows = prepared(
      `SELECT count(*) FROM (SELECT 1 FROM post_list l WHERE l.listed = 1 AND ${indexed.sql} LIMIT ?)`,
    )
      .pluck()
      .get(...indexed.params, limit);
    return rows < limit;
  }

  function search(payload) {
    requireObject(payload);
    const filter = readFilter(payload.filter);
    const order = ORDER[payload.sort];
    if (!order) throw new OperationError(PROTOCOL);
    readTimeZone(payload.timezone);
    const { page, pageSize } = readPaging(payload);
    const offset = (page - 1) * pageSize;
    const keep = !db.inTransaction;

    return db.transaction(() => {
      const folders = folderIndex();
      let where = compileFilter(filter, folders);
      const rowTests = rowTestsPay(filter, folders, where);
      if (rowTests) where = compileFilter(filter, folders, { rowTests });
      const done = (ids, total) => {
        const items = summaries(ids, folders);
        return { items, total, hasMore: offset + items.length < total };
      };
      // A filter without a cheap count is read once when it matches few posts:
      // its matches are counted and sorted here instead of running it twice.
      if (filter !== null && !where.count) {
        const few = prepared(
          `SELECT l.post_id, l.published_at FROM post_list l WHERE l.listed = 1 AND ${where.sql} LIMIT ?`,
        )
          .raw()
          .all(...where.params, SORT_LIMIT + 1);
        if (few.length <= SORT_LIMIT) {
          few.sort(payload.sort === "newest" ? newestFirst : (a, b) => newestFirst(b, a));
          return done(
            few.slice(offset, offset + pageSize).map((row) => row[0]),
            few.length,
          );
        }
      }
      const total = where.count
        ? keptCount(prepared(where.count.sql), where.count.params, keep)
        : keptCount(
            prepared(`SELECT count(*) FROM post_list l WHERE l.listed = 1 AND ${where.sql}`),
            where.params,
            keep,
          );
      if (offset >= total) return { items: [], total, hasMore: false };
      // Few matches: pick them and sort them. Many: walk the publication index
      // and test each post, which reaches the page after about
      // (offset + pageSize) × listed / total steps.
      let page = where;
      if (filter !== null && total > SORT_LIMIT) {
        const listed = sql.listedBound.get();
        if (((offset + pageSize) * listed) / total < total)
          page = compileFilter(filter, folders, { probe: true, rowTests });
      }
      const ids = prepared(
        `SELECT l.post_id FROM post_list l WHERE l.listed = 1 AND ${page.sql} ORDER BY ${order} LIMIT ? OFFSET ?`,
      )
        .pluck()
        .all(...page.params, pageSize, offset);
      return done(ids, total);
    })();
  }

  // Recorded observations, oldest first (the newest MAX_HISTORY of them).
  function history(postId) {
    return sql.snapshots
      .all(postId)
      .reverse()
      .map((s) => ({ observedAt: s.observed_at, metrics: metricList(sql.snapshotValues.all(s.id)) }));
  }

  // "archive.get_insight_history": no caller fixes it; it answers the detail's history alone.
  function getInsightHistory(payload) {
    const postId = requireId(payload, "postId");
    return db.transaction(() => {
      if (!sql.post.get(postId)) throw new OperationError(NOT_FOUND);
      return { postId, insightHistory: history(postId) };
    })();
  }

  function getPost(payload) {
    const postId = requireId(payload, "postId");
    return db.transaction(() => {
      const row = sql.post.get(postId);
      if (!row) throw new OperationError(NOT_FOUND);
      const [item] = summaries([postId], folderIndex());
      const continuations =
        row.kind === "post"
          ? sql.continuations.all(row.platform, row.provider_post_id).map((c) => ({
              providerPostId: c.provider_post_id,
              text: c.text ?? "",
              publishedAt: c.published_at,
            }))
          : [];
      return {
        ...item,
        kind: row.kind,
        providerPostId: row.provider_post_id,
        memo: row.memo,
        // What the provider says the media shows, the attached link, and each media item.
        altText: row.alt_text ?? null,
        linkAttachmentUrl: row.link_attachment_url ?? null,
        media: sql.media.all(postId).map((m) => ({
          mediaType: m.media_type,
          mediaUrl: m.media_url,
          thumbnailUrl: m.thumbnail_url,
          altText: m.alt_text ?? null,
        })),
        insightHistory: history(postId),
        continuations,
        repost:
          row.kind === "repost"
            ? {
                state: row.repost_state ?? "missing",
                text: row.repost_text,
                authorUsername: row.repost_author_username,
                permalink: row.repost_permalink,
                publishedAt: row.repost_published_at,
              }
            : null,
      };
    })();
  }

  return { search, getPost, getInsightHistory, matchingIds, folderIndex };
}

module.exports = { createSearch, validTimeZone, readTimeZone, metricLabel, metricList, ORDER };
