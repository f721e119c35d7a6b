"use strict";
// Bookmarks: public posts of other people that the user saved from discovery,
// optionally sorted into named collections.
const { OperationError, PROTOCOL, isId, isObject, isoNow, newId, requireId, requireObject } = require("../util");
const { foldText, codePointLength } = require("../text");
const { readPublicPost } = require("../public-post");

const KEYS = {
  invalid: "archive.error.bookmarkInvalid",
  conflict: "archive.error.bookmarkConflict",
  notEmpty: "archive.error.bookmarkNotEmpty",
  tooLong: "archive.error.queryTooLong",
};

const MAX_NAME_CHARS = 80;
const MAX_QUERY_CHARS = 1000;
const MAX_LIMIT = 100;
const CONTROL = /\p{Cc}/u;

// A collection name as the user typed it: trimmed, 1 to 80 characters, no
// control characters. A name that is not text at all is the sender's fault.
function readName(value) {
  if (typeof value !== "string") throw new OperationError(PROTOCOL);
  const name = value.trim();
  const length = codePointLength(name);
  if (length === 0 || length > MAX_NAME_CHARS || CONTROL.test(name)) throw new OperationError(KEYS.invalid);
  return name;
}

function readCollectionId(payload) {
  const value = requireObject(payload).collectionId;
  if (value === null) return null;
  if (!isId(value)) throw new OperationError(PROTOCOL);
  return value;
}

function requireCollectionId(payload) {
  const value = readCollectionId(payload);
  if (value === null) throw new OperationError(PROTOCOL);
  return value;
}

function readInteger(value, min, max) {
  if (!Number.isSafeInteger(value) || value < min || value > max) throw new OperationError(PROTOCOL);
  return value;
}

// LIKE's own wildcards and its escape character are plain text in a search.
function likePattern(needle) {
  return `%${needle.replace(/[\\%_]/g, (c) => `\\${c}`)}%`;
}

function createBookmarks(db, { clock }) {
  const collectionById = db.prepare("SELECT id, name FROM bookmark_collections WHERE id = ?");
  const collectionByKey = db.prepare("SELECT id FROM bookmark_collections WHERE name_key = ?");
  const listCollections = db.prepare(`
    SELECT c.id, c.name, (SELECT count(*) FROM bookmarks b WHERE b.collection_id = c.id) AS bookmarkCount
    FROM bookmark_collections c ORDER BY c.name_key, c.id`);
  const insertCollection = db.prepare(`
    INSERT INTO bookmark_collections (id, name, name_key, created_at, updated_at) VALUES (?, ?, ?, ?, ?)`);
  const renameCollection = db.prepare(
    "UPDATE bookmark_collections SET name = ?, name_key = ?, updated_at = ? WHERE id = ?",
  );
  const deleteCollection = db.prepare("DELETE FROM bookmark_collections WHERE id = ?");
  const countInCollection = db.prepare("SELECT count(*) AS n FROM bookmarks WHERE collection_id = ?");

  const bookmarkById = db.prepare("SELECT id, collection_id, post FROM bookmarks WHERE id = ?");
  const bookmarkByPost = db.prepare("SELECT id FROM bookmarks WHERE platform = ? AND provider_post_id = ?");
  const insertBookmark = db.prepare(`
    INSERT INTO bookmarks (id, collection_id, platform, provider_post_id, author_username, text, permalink,
      published_at, post, saved_at, updated_at)
    VALUES (@id, @collectionId, @platform, @providerPostId, @username, @text, @permalink,
      @publishedAt, @post, @now, @now)`);
  // A repeated save refreshes what the post shows; the bookmark's id, its place
  // in the list (saved_at) and its collection stay, unless a collection is named.
  const refreshBookmark = db.prepare(`
    UPDATE bookmarks SET author_username = @username, text = @text, permalink = @permalink,
      published_at = @publishedAt, post = @post, updated_at = @now,
      collection_id = coalesce(@collectionId, collection_id)
    WHERE id = @id`);
  const moveBookmark = db.prepare("UPDATE bookmarks SET collection_id = ?, updated_at = ? WHERE id = ?");
  const deleteBookmark = db.prepare("DELETE FROM bookmarks WHERE id = ?");

  // Searches: one statement per selection kind, each with and without a text.
  const SELECTION_WHERE = {
    all: "1",
    uncollected: "b.collection_id IS NULL",
    collection: "b.collection_id = @collectionId",
  };
  const TEXT_WHERE =
    "(fold_text(b.text) LIKE @pattern ESCAPE '\\' OR fold_text(coalesce(b.author_username, '')) LIKE @pattern ESCAPE '\\')";
  const searches = {};
  for (const [kind, where] of Object.entries(SELECTION_WHERE)) {
    for (const withText of [false, true]) {
      const condition = withText ? `${where} AND ${TEXT_WHERE}` : where;
      searches[`${kind}:${withText}`] = {
        page: db.prepare(`
          SELECT b.id, b.collection_id, b.post FROM bookmarks b WHERE ${condition}
          ORDER BY b.saved_at DESC, b.id LIMIT @limit OFFSET @offset`),
        count: db.prepare(`SELECT count(*) AS n FROM bookmarks b WHERE ${condition}`),
      };
    }
  }

  function requireCollection(id) {
    const row = collectionById.get(id);
    if (!row) throw new OperationError(KEYS.invalid);
    return row;
  }

  function requireBookmark(id) {
    const row = bookmarkById.get(id);
    if (!row) throw new OperationError(KEYS.invalid);
    return row;
  }

  function item(row) {
    return { id: row.id, collectionId: row.collection_id, post: JSON.parse(row.post) };
  }

  function readSelection(value) {
    if (!isObject(value)) throw new OperationError(PROTOCOL);
    if (value.kind === "all" || value.kind === "uncollected") return { kind: value.kind, collectionId: null };
    if (value.kind !== "collection" || !isId(value.collectionId)) throw new OperationError(PROTOCOL);
    return { kind: "collection", collectionId: value.collectionId };
  }

  const runSearch = db.transaction((selection, needle, offset, limit) => {
    if (selection.kind === "collection") requireCollection(selection.collectionId);
    const statements = searches[`${selection.kind}:${needle !== ""}`];
    const params = { collectionId: selection.collectionId, pattern: likePattern(needle) };
    const rows = statements.page.all({ ...params, limit, offset });
    const total = statements.count.get(params).n;
    return { items: rows.map(item), total };
  });

  const save = db.transaction((post, collectionId) => {
    if (collectionId !== null) requireCollection(collectionId);
    const row = {
      collectionId,
      platform: post.platform,
      providerPostId: post.id,
      username: post.profileId.slice("threads:".length),
      text: post.text,
      permalink: post.permalink ?? null,
      publishedAt: new Date(Date.parse(post.publishedAt)).toISOString(),
      post: JSON.stringify(post),
      now: isoNow(clock),
    };
    const existing = bookmarkByPost.get(post.platform, post.id);
    const id = existing ? existing.id : newId();
    if (existing) refreshBookmark.run({ ...row, id });
    else insertBookmark.run({ ...row, id });
    return item(bookmarkById.get(id));
  });

  const createCollection = db.transaction((name) => {
    const key = foldText(name);
    if (collectionByKey.get(key)) throw new OperationError(KEYS.conflict);
    const id = newId();
    const now = isoNow(clock);
    insertCollection.run(id, name, key, now, now);
    return { id, name, bookmarkCount: 0 };
  });

  const rename = db.transaction((id, name) => {
    requireCollection(id);
    const key = foldText(name);
    const holder = collectionByKey.get(key);
    // Its own name in another case is a rename, not a conflict.
    if (holder && holder.id !== id) throw new OperationError(KEYS.conflict);
    renameCollection.run(name, key, isoNow(clock), id);
    return { id, name };
  });

  const remove = db.transaction((id) => {
    requireCollection(id);
    if (countInCollection.get(id).n > 0) throw new OperationError(KEYS.notEmpty);
    deleteCollection.run(id);
  });

  const move = db.transaction((bookmarkId, collectionId) => {
    requireBookmark(bookmarkId);
    if (collectionId !== null) requireCollection(collectionId);
    moveBookmark.run(collectionId, isoNow(clock), bookmarkId);
  });

  const removeBookmark = db.transaction((bookmarkId) => {
    requireBookmark(bookmarkId);
    deleteBookmark.run(bookmarkId);
  });

  return {
    // Newest saved first, ties by id; `items` and `total` from one read.
    search(payload) {
      const input = requireObject(payload);
      const selection = readSelection(input.selection);
      if (typeof input.query !== "string") throw new OperationError(PROTOCOL);
      const query = input.query.trim();
      if (codePointLength(query) > MAX_QUERY_CHARS) throw new OperationError(KEYS.tooLong);
      const offset = readInteger(input.offset, 0, Number.MAX_SAFE_INTEGER);
      const limit = readInteger(input.limit, 1, MAX_LIMIT);
      return runSearch(selection, foldText(query), offset, limit);
    },

    save(payload) {
      const input = requireObject(payload);
      const collectionId = readCollectionId(input);
      const post = readPublicPost(input.post);
      if (!post) throw new OperationError(KEYS.invalid);
      return save.immediate(post, collectionId);
    },

    move(payload) {
      move.immediate(requireId(payload, "bookmarkId"), readCollectionId(payload));
      return null;
    },

    remove(payload) {
      removeBookmark.immediate(requireId(payload, "bookmarkId"));
      return null;
    },

    collections() {
      return listCollections.all();
    },

    createCollection(payload) {
      return createCollection.immediate(readName(requireObject(payload).name));
    },

    renameCollection(payload) {
      const id = requireCollectionId(payload);
      return rename.immediate(id, readName(payload.name));
    },

    deleteCollection(payload) {
      remove.immediate(requireCollectionId(payload));
      return null;
    },
  };
}

module.exports = { createBookmarks, KEYS };
