// An in-memory stand-in for the archive worker's eight bookmark operations,
// answering as the worker does (worker/src/archive/bookmarks.js): the same
// reply shapes and order (newest saved first, ties by id; collections by
// folded name), the same checks and the same failure keys.

const KEYS = {
  invalid: "archive.error.bookmarkInvalid",
  conflict: "archive.error.bookmarkConflict",
  notEmpty: "archive.error.bookmarkNotEmpty",
  tooLong: "archive.error.queryTooLong",
};
const PROTOCOL = "native.error.sidecarProtocol";
const ID = /^[A-Za-z0-9_-]{1,80}$/;
const POST_ID = /^[A-Za-z0-9_-]{1,128}$/;
const USERNAME = /^[A-Za-z0-9._]{1,64}$/;
const CONTROL = /\p{Cc}/u;
const MAX_NAME_CHARS = 80;
const MAX_QUERY_CHARS = 1000;
const MAX_LIMIT = 100;

const fold = (value) => value.toUpperCase().toLowerCase().normalize("NFC");
const length = (value) => [...value].length;
const isId = (value) => typeof value === "string" && ID.test(value);
const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
const byText = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

function readName(value) {
  if (typeof value !== "string") throw PROTOCOL;
  const name = value.trim();
  if (length(name) === 0 || length(name) > MAX_NAME_CHARS || CONTROL.test(name)) throw KEYS.invalid;
  return name;
}

function readCollectionId(payload) {
  if (!isObject(payload)) throw PROTOCOL;
  const value = payload.collectionId;
  if (value === null) return null;
  if (!isId(value)) throw PROTOCOL;
  return value;
}

function readInteger(value, min, max) {
  if (!Number.isSafeInteger(value) || value < min || value > max) throw PROTOCOL;
  return value;
}

// The worker's public-post check, reduced to what a bookmark keeps.
function readPublicPost(value) {
  if (!isObject(value)) return null;
  const { id, platform, profileId, text, publishedAt, permalink } = value;
  if (platform !== "threads" || typeof id !== "string" || !POST_ID.test(id)) return null;
  if (typeof profileId !== "string" || !profileId.startsWith("threads:")) return null;
  if (!USERNAME.test(profileId.slice("threads:".length))) return null;
  if (typeof text !== "string" || typeof publishedAt !== "string" || !Number.isFinite(Date.parse(publishedAt)))
    return null;
  const post = { id, platform, profileId, text, publishedAt };
  if (permalink !== undefined && permalink !== null) {
    try {
      const url = new URL(permalink);
      if (url.protocol !== "https:" || url.username !== "" || url.password !== "") return null;
    } catch {
      return null;
    }
    post.permalink = permalink;
  }
  return post;
}

/**
 * @param {{collections?: {name: string}[], bookmarks?: {post: object, collection?: string}[]}} [seed]
 *   collections by name, then bookmarks saved oldest first (`collection` names one of them).
 */
export function createFakeBookmarks(seed = {}) {
  let counter = 0;
  let clock = 0;
  const nextId = (prefix) => `${prefix}-${String((counter += 1)).padStart(4, "0")}`;
  const collections = new Map(); // id -> {id, name}
  const bookmarks = new Map(); // id -> {id, collectionId, post, savedAt}

  const requireCollection = (id) => {
    const found = collections.get(id);
    if (!found) throw KEYS.invalid;
    return found;
  };
  const requireBookmark = (id) => {
    const found = bookmarks.get(id);
    if (!found) throw KEYS.invalid;
    return found;
  };
  const item = (entry) => ({ id: entry.id, collectionId: entry.collectionId, post: structuredClone(entry.post) });
  const countIn = (id) => [...bookmarks.values()].filter((entry) => entry.collectionId === id).length;
  const holderOf = (name) => [...collections.values()].find((entry) => fold(entry.name) === fold(name));

  const operations = {
    "bookmarks.search": (payload) => {
      if (!isObject(payload) || !isObject(payload.selection)) throw PROTOCOL;
      const { selection } = payload;
      if (!["all", "uncollected", "collection"].includes(selection.kind)) throw PROTOCOL;
      if (selection.kind === "collection") {
        if (!isId(selection.collectionId)) throw PROTOCOL;
        requireCollection(selection.collectionId);
      }
      if (typeof payload.query !== "string") throw PROTOCOL;
      const query = payload.query.trim();
      if (length(query) > MAX_QUERY_CHARS) throw KEYS.tooLong;
      const offset = readInteger(payload.offset, 0, Number.MAX_SAFE_INTEGER);
      const limit = readInteger(payload.limit, 1, MAX_LIMIT);
      const needle = fold(query);
      const matches = [...bookmarks.values()]
        .filter((entry) =>
          selection.kind === "all"
            ? true
            : selection.kind === "uncollected"
              ? entry.collectionId === null
              : entry.collectionId === selection.collectionId,
        )
        .filter(
          (entry) =>
            needle === "" ||
            fold(entry.post.text).includes(needle) ||
            fold(entry.post.profileId.slice("threads:".length)).includes(needle),
        )
        .sort((a, b) => b.savedAt - a.savedAt || byText(a.id, b.id));
      return { items: matches.slice(offset, offset + limit).map(item), total: matches.length };
    },
    "bookmarks.collections": () =>
      [...collections.values()]
        .sort((a, b) => byText(fold(a.name), fold(b.name)) || byText(a.id, b.id))
        .map((entry) => ({ id: entry.id, name: entry.name, bookmarkCount: countIn(entry.id) })),
    "bookmarks.create_collection": (payload) => {
      if (!isObject(payload)) throw PROTOCOL;
      const name = readName(payload.name);
      if (holderOf(name)) throw KEYS.conflict;
      const id = nextId("col");
      collections.set(id, { id, name });
      return { id, name, bookmarkCount: 0 };
    },
    "bookmarks.rename_collection": (payload) => {
      const id = readCollectionId(payload);
      if (id === null) throw PROTOCOL;
      const name = readName(payload.name);
      const entry = requireCollection(id);
      const holder = holderOf(name);
      if (holder && holder.id !== id) throw KEYS.conflict;
      entry.name = name;
      return { id, name };
    },
    "bookmarks.delete_collection": (payload) => {
      const id = readCollectionId(payload);
      if (id === null) throw PROTOCOL;
      requireCollection(id);
      if (countIn(id) > 0) throw KEYS.notEmpty;
      collections.delete(id);
      return null;
    },
    "bookmarks.save": (payload) => {
      const collectionId = readCollectionId(payload);
      const post = readPublicPost(payload.post);
      if (!post) throw KEYS.invalid;
      if (collectionId !== null) requireCollection(collectionId);
      const existing = [...bookmarks.values()].find((entry) => entry.post.id === post.id);
      if (existing) {
        // A repeated save refreshes the post and keeps its place and collection unless one is named.
        existing.post = post;
        if (collectionId !== null) existing.collectionId = collectionId;
        return item(existing);
      }
      const entry = { id: nextId("bm"), collectionId, post, savedAt: (clock += 1) };
      bookmarks.set(entry.id, entry);
      return item(entry);
    },
    "bookmarks.move": (payload) => {
      if (!isObject(payload) || !isId(payload.bookmarkId)) throw PROTOCOL;
      const collectionId = readCollectionId(payload);
      const entry = requireBookmark(payload.bookmarkId);
      if (collectionId !== null) requireCollection(collectionId);
      entry.collectionId = collectionId;
      return null;
    },
    "bookmarks.remove": (payload) => {
      if (!isObject(payload) || !isId(payload.bookmarkId)) throw PROTOCOL;
      requireBookmark(payload.bookmarkId);
      bookmarks.delete(payload.bookmarkId);
      return null;
    },
  };

  for (const { name } of seed.collections ?? []) operations["bookmarks.create_collection"]({ name });
  for (const { post, collection } of seed.bookmarks ?? []) {
    const collectionId = collection ? holderOf(collection).id : null;
    operations["bookmarks.save"]({ post, collectionId });
  }

  return {
    operations,
    /** Every bookmark, newest saved first. */
    all: () => operations["bookmarks.search"]({ selection: { kind: "all" }, query: "", offset: 0, limit: MAX_LIMIT }),
    collectionNamed: (name) => holderOf(name) ?? null,
  };
}
