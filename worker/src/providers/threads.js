"use strict";

// The one place in the worker that talks to the Threads API. Callers get normalized posts and
// message keys; they never see provider URLs, provider error texts or the access token.

const { POST_ID, PROFILE_PREFIX, isUsername } = require("../public-post");
// The Graph API host, shared with the core's token refresh.
const { threadsGraphApi } = require("../../../data/provider-hosts.json");

const DEFAULT_BASE_URL = `${threadsGraphApi}/v1.0`;
const DEFAULT_REQUEST_MS = 30_000;
const DEFAULT_MAX_RESPONSE_BYTES = 8 * 1024 * 1024;
const DEFAULT_PAGE_SIZE = 50;
const MAX_PAGE_SIZE = 100;
const MAX_TOKEN_LENGTH = 8192;
const MAX_CURSOR_LENGTH = 4096;

const KEYS = Object.freeze({
  rateLimited: "sync.error.rateLimited",
  network: "sync.error.network",
  providerResponse: "sync.error.providerResponse",
  accountReconnect: "sync.error.accountReconnect",
});

const PERMISSIONS = Object.freeze({
  continuations: "threads_read_replies",
  insights: "threads_manage_insights",
});

const INSIGHT_METRICS = Object.freeze(["views", "likes", "replies", "reposts", "quotes", "shares"]);

// Graph error codes: throttling (the job waits and is resumed later), passing trouble at the
// provider (worth another try), and a token or permission the user has to renew by reconnecting.
const RATE_LIMIT_CODES = new Set([4, 17, 32, 341, 613]);
const TRANSIENT_CODES = new Set([1, 2]);
const RECONNECT_CODES = new Set([10, 102, 190]);
// Invalid parameter: on a request that carries a cursor, the cursor is what the service refused.
const INVALID_PARAMETER = 100;
// Looking up someone else's post: it is gone, private, or its author keeps it from us.
const NOT_AVAILABLE_SUBCODE = 33;

// One field list per endpoint, each as that endpoint's reference lists its fields; the service
// refuses a request that names a field the endpoint does not have.
// GET /{user-id}/threads. `children` is expanded with fields a media object has, so that each
// carousel item keeps its own alternative text.
const POST_FIELDS = [
  "id",
  "media_product_type",
  "media_type",
  "media_url",
  "permalink",
  "username",
  "text",
  "timestamp",
  "shortcode",
  "thumbnail_url",
  "children{id,media_type,media_url,thumbnail_url,alt_text}",
  "is_quote_post",
  "quoted_post",
  "reposted_post",
  "alt_text",
  "link_attachment_url",
].join(",");
// GET /{user-id}/replies: no alternative text, link or repost, and `children` is not expanded.
const REPLY_FIELDS = [
  "id",
  "media_product_type",
  "media_type",
  "media_url",
  "permalink",
  "username",
  "text",
  "timestamp",
  "shortcode",
  "thumbnail_url",
  "children",
  "is_quote_post",
  "quoted_post",
  "root_post",
  "replied_to",
  "is_reply",
].join(",");
// GET /{media-id} of a post someone else wrote and the user reposted: what a reader sees of it.
const REPOSTED_FIELDS = "id,username,text,timestamp,permalink";
// GET /{media-id} of one of the user's own posts: where its media can be fetched now (the
// addresses the listing gave expire).
const MEDIA_SOURCE_FIELDS = "id,media_type,media_url,thumbnail_url";
// GET /me
const PROFILE_FIELDS = "id,username,name,threads_profile_picture_url,threads_biography";

// GET /keyword_search and GET /profile_posts: what a public post shows (the media fields
// without `owner`, which these endpoints never return).
const PUBLIC_POST_FIELDS = "id,username,text,timestamp,permalink";
// GET /profile_lookup
const PUBLIC_PROFILE_FIELDS = "username,name,profile_picture_url,biography,is_verified,follower_count";

// Provider ids end up in URL paths: only plain id characters are accepted.
const ID_PATTERN = POST_ID;

class ProviderError extends Error {
  // `detail` is a short diagnostic for standard error ("status 503", "graph code 190",
  // "timeout"); it never holds a URL, the token or the provider's own message text.
  constructor(key, { status = null, retryable = false, detail = null, code = null, subcode = null } = {}) {
    super(key);
    this.name = "ProviderError";
    this.key = key;
    this.status = status;
    this.retryable = retryable;
    this.detail = detail;
    // The Graph error code and subcode of the body, when there was one.
    this.code = code;
    this.subcode = subcode;
    // Set on a listing whose cursor the service refused: the caller starts that listing again.
    this.cursorRefused = false;
  }
}

function permissionsAllow(permissions, step) {
  const needed = PERMISSIONS[step];
  if (!needed) throw new TypeError(`unknown provider step: ${String(step)}`);
  return Array.isArray(permissions) && permissions.includes(needed);
}

function createThreadsAdapter(options = {}) {
  const baseUrl = checkBaseUrl(options.baseUrl);
  const doFetch = options.fetch ?? globalThis.fetch;
  const requestMs = positiveNumber(options.timeouts?.requestMs, DEFAULT_REQUEST_MS);
  const maxResponseBytes = positiveNumber(options.maxResponseBytes, DEFAULT_MAX_RESPONSE_BYTES);
  const defaultPageSize = clampPageSize(options.pageSize ?? DEFAULT_PAGE_SIZE);
  if (typeof doFetch !== "function") throw new TypeError("a fetch implementation is required");

  function get(path, params, token, signal) {
    return send("GET", path, params, token, signal);
  }

  async function send(method, path, params, token, signal) {
    checkToken(token);
    throwIfAborted(signal);
    const url = new URL(baseUrl + path);
    for (const [name, value] of Object.entries(params)) url.searchParams.set(name, value);
    // The API takes the user token as a query parameter; the URL is therefore never logged,
    // kept or put into an error.
    url.searchParams.set("access_token", token);

    const timeout = new AbortController();
    const combined = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      timeout.abort();
      combined.abort();
    }, requestMs);
    const onCallerAbort = () => combined.abort();
    signal?.addEventListener("abort", onCallerAbort, { once: true });

    const failed = (error) => {
      if (signal?.aborted) return signal.reason ?? abortError();
      if (timedOut) return new ProviderError(KEYS.network, { retryable: true, detail: "timeout" });
      if (error instanceof ProviderError) return error;
      return new ProviderError(KEYS.network, { retryable: true, detail: networkDetail(error) });
    };

    try {
      let response;
      try {
        response = await doFetch(url, {
          method,
          redirect: "manual",
          signal: combined.signal,
          headers: { accept: "application/json" },
        });
      } catch (error) {
        throw failed(error);
      }
      const status = response.status;
      if (response.type === "opaqueredirect" || (status >= 300 && status < 400)) {
        await discard(response);
        throw new ProviderError(KEYS.providerResponse, { status, detail: `redirect ${status}` });
      }
      let text;
      try {
        text = await readBounded(response, maxResponseBytes);
      } catch (error) {
        throw failed(error);
      }
      const body = parseJson(text);
      const graphError = body && typeof body === "object" ? body.error : undefined;
      if (status < 200 || status >= 300 || graphError !== undefined) {
        throw mapFailure(status, graphError);
      }
      if (body === undefined || body === null || typeof body !== "object" || Array.isArray(body)) {
        throw new ProviderError(KEYS.providerResponse, { status, detail: "body is not a JSON object" });
      }
      return body;
    } finally {
      clearTimeout(timer);
      signal?.removeEventListener("abort", onCallerAbort);
    }
  }

  // One page of a cursor-paged listing: the body, whose `data` is an array. A refused cursor
  // is marked on the error, so that the caller can start the listing again.
  async function getPage(path, params, cursor, token, signal) {
    if (cursor !== null && cursor !== undefined) {
      if (typeof cursor !== "string" || cursor.length === 0 || cursor.length > MAX_CURSOR_LENGTH) {
        throw new TypeError("cursor must be a non-empty string");
      }
      params = { ...params, after: cursor };
    }
    let body;
    try {
      body = await get(path, params, token, signal);
    } catch (error) {
      if (params.after !== undefined && refusesParameter(error)) error.cursorRefused = true;
      throw error;
    }
    if (!Array.isArray(body.data)) {
      throw new ProviderError(KEYS.providerResponse, { status: 200, detail: "listing without data" });
    }
    return body;
  }

  async function listPage(path, fields, kind, token, { cursor = null, signal, pageSize } = {}) {
    const params = { fields, limit: String(clampPageSize(pageSize ?? defaultPageSize)) };
    const body = await getPage(path, params, cursor, token, signal);
    const posts = [];
    let skipped = 0;
    for (const item of body.data) {
      const post = normalizePost(item, kind);
      if (post) posts.push(post);
      else skipped += 1;
    }
    const nextCursor = readNextCursor(body.paging, body.data.length, cursor);
    return { posts, nextCursor, skipped };
  }

  function publicPosts(items, max) {
    const posts = [];
    for (const item of items) {
      if (posts.length >= max) break;
      const post = normalizePublicPost(item);
      if (post) posts.push(post);
    }
    return posts;
  }

  return {
    // Whether an account's permission names allow an optional import step
    // ('continuations', 'insights'); the job runner asks, so it names none itself.
    allows: permissionsAllow,

    async getProfile(token, { signal } = {}) {
      const body = await get("/me", { fields: PROFILE_FIELDS }, token, signal);
      const id = readId(body.id);
      if (!id) throw new ProviderError(KEYS.providerResponse, { status: 200, detail: "profile without id" });
      return {
        id,
        username: text(body.username),
        displayName: text(body.name),
        avatarUrl: text(body.threads_profile_picture_url),
        biography: text(body.threads_biography),
      };
    },

    listPosts(token, options = {}) {
      return listPage("/me/threads", POST_FIELDS, "post", token, options);
    },

    // The user's own replies. Only those that continue one of the user's own threads are
    // wanted; `isOwnPost(rootId)` (may return a promise) decides, and without it every reply
    // that names its root is returned.
    async listContinuations(token, options = {}) {
      const page = await listPage("/me/replies", REPLY_FIELDS, "continuation", token, options);
      const isOwnPost = options.isOwnPost;
      const posts = [];
      let skipped = page.skipped;
      for (const post of page.posts) {
        if (!post.rootId || !post.parentId) {
          skipped += 1;
        } else if (!isOwnPost || (await isOwnPost(post.rootId))) {
          posts.push(post);
        }
      }
      return { posts, nextCursor: page.nextCursor, skipped };
    },

    async getPostInsights(token, postId, { signal } = {}) {
      checkPostId(postId);
      const body = await get(
        `/${encodeURIComponent(postId)}/insights`,
        { metric: INSIGHT_METRICS.join(",") },
        token,
        signal,
      );
      if (!Array.isArray(body.data)) {
        throw new ProviderError(KEYS.providerResponse, { status: 200, detail: "insights without data" });
      }
      const metrics = Object.fromEntries(INSIGHT_METRICS.map((name) => [name, null]));
      for (const entry of body.data) {
        if (!entry || typeof entry !== "object" || !INSIGHT_METRICS.includes(entry.name)) continue;
        metrics[entry.name] = readMetricValue(entry);
      }
      return metrics;
    },

    // Where one of the user's own posts' media can be fetched now: { id, mediaType, mediaUrl,
    // thumbnailUrl } (the addresses as the service gives them, or null).
    async getMediaSource(token, postId, { signal } = {}) {
      checkPostId(postId);
      const body = await get(`/${encodeURIComponent(postId)}`, { fields: MEDIA_SOURCE_FIELDS }, token, signal);
      if (readId(body.id) !== postId) {
        throw new ProviderError(KEYS.providerResponse, { status: 200, detail: "media object of another id" });
      }
      return {
        id: postId,
        mediaType: text(body.media_type),
        mediaUrl: text(body.media_url),
        thumbnailUrl: text(body.thumbnail_url),
      };
    },

    // Deletes one of the user's own posts at the service (needs `threads_delete`). Resolves only
    // when the service says it did; a deletion it does not confirm is a provider-response error.
    async deletePost(token, postId, { signal } = {}) {
      checkPostId(postId);
      const body = await send("DELETE", `/${encodeURIComponent(postId)}`, {}, token, signal);
      const deleted = body.deleted_id === undefined ? postId : readId(body.deleted_id);
      if (body.success !== true || deleted !== postId) {
        throw new ProviderError(KEYS.providerResponse, { status: 200, detail: "deletion not confirmed" });
      }
    },

    // Public posts matching a keyword, most popular first: only the first page is read, and
    // at most `limit` of its posts are returned. A keyword the service deems sensitive gives
    // an empty list. Needs `threads_keyword_search` for public posts; without it the service
    // searches only the user's own posts.
    async searchKeywords(token, query, { limit = DEFAULT_PAGE_SIZE, signal } = {}) {
      if (typeof query !== "string" || query.trim() === "") throw new TypeError("query must be a non-empty text");
      const size = clampPageSize(limit);
      const body = await get(
        "/keyword_search",
        { q: query, search_type: "TOP", search_mode: "KEYWORD", fields: PUBLIC_POST_FIELDS, limit: String(size) },
        token,
        signal,
      );
      if (!Array.isArray(body.data)) {
        throw new ProviderError(KEYS.providerResponse, { status: 200, detail: "search without data" });
      }
      return publicPosts(body.data, size);
    },

    // One public profile by its user name (needs `threads_profile_discovery`).
    async getPublicProfile(token, username, { signal } = {}) {
      if (!isUsername(username)) throw new TypeError("username must be a Threads user name");
      const body = await get("/profile_lookup", { username, fields: PUBLIC_PROFILE_FIELDS }, token, signal);
      const name = isUsername(body.username) ? body.username : null;
      if (!name) throw new ProviderError(KEYS.providerResponse, { status: 200, detail: "profile without username" });
      const followers = body.follower_count;
      return {
        profileId: PROFILE_PREFIX + name,
        username: name,
        displayName: text(body.name),
        avatarUrl: text(body.profile_picture_url),
        biography: text(body.biography),
        isVerified: body.is_verified === true,
        followerCount: Number.isSafeInteger(followers) && followers >= 0 ? followers : null,
      };
    },

    // One page of a public profile's posts, newest first: { posts, nextCursor }, paged like
    // the user's own listing.
    async listPublicProfilePosts(token, username, { cursor = null, limit = DEFAULT_PAGE_SIZE, signal } = {}) {
      if (!isUsername(username)) throw new TypeError("username must be a Threads user name");
      const size = clampPageSize(limit);
      const params = { username, fields: PUBLIC_POST_FIELDS, limit: String(size) };
      const body = await getPage("/profile_posts", params, cursor, token, signal);
      return { posts: publicPosts(body.data, size), nextCursor: readNextCursor(body.paging, body.data.length, cursor) };
    },

    // Someone else's post that the user reposted: { id, text, username, permalink, publishedAt },
    // or null when the service will not show it (deleted, private, or its author's choice).
    async getRepostedPost(token, postId, { signal } = {}) {
      checkPostId(postId);
      let body;
      try {
        body = await get(`/${encodeURIComponent(postId)}`, { fields: REPOSTED_FIELDS }, token, signal);
      } catch (error) {
        if (error instanceof ProviderError && notAvailable(error)) return null;
        throw error;
      }
      const id = readId(body.id);
      if (id === null) {
        throw new ProviderError(KEYS.providerResponse, { status: 200, detail: "media object without id" });
      }
      return {
        id,
        text: text(body.text),
        username: text(body.username),
        permalink: text(body.permalink),
        publishedAt: isoTime(body.timestamp),
      };
    },
  };
}

function refusesParameter(error) {
  if (!(error instanceof ProviderError) || error.key !== KEYS.providerResponse) return false;
  return error.code === INVALID_PARAMETER || (error.code === null && error.status === 400);
}

function notAvailable(error) {
  if (error.code === INVALID_PARAMETER) return error.subcode === NOT_AVAILABLE_SUBCODE;
  if (error.code === 10 || (error.code >= 200 && error.code <= 299)) return true;
  return error.code === null && error.status === 404;
}

function mapFailure(status, graphError) {
  const body = graphError && typeof graphError === "object" ? graphError : {};
  const number = Number(body.code);
  const code = Number.isSafeInteger(number) ? number : null;
  const sub = Number(body.error_subcode);
  const subcode = Number.isSafeInteger(sub) ? sub : null;
  if (code !== null) {
    const detail = subcode === null ? `graph code ${code}` : `graph code ${code}/${subcode}`;
    const known = { status, detail, code, subcode };
    if (RATE_LIMIT_CODES.has(code)) return new ProviderError(KEYS.rateLimited, { ...known, retryable: true });
    if (TRANSIENT_CODES.has(code)) return new ProviderError(KEYS.providerResponse, { ...known, retryable: true });
    if (RECONNECT_CODES.has(code) || (code >= 200 && code <= 299)) {
      return new ProviderError(KEYS.accountReconnect, known);
    }
  }
  if (status === 429)
    return new ProviderError(KEYS.rateLimited, { status, retryable: true, detail: "status 429", code, subcode });
  if (status === 401) return new ProviderError(KEYS.accountReconnect, { status, detail: "status 401", code, subcode });
  const detail = code !== null ? `status ${status}, graph code ${code}` : `status ${status}`;
  return new ProviderError(KEYS.providerResponse, { status, retryable: status >= 500, detail, code, subcode });
}

async function readBounded(response, limit) {
  const declared = Number(response.headers.get("content-length"));
  if (Number.isFinite(declared) && declared > limit) {
    await discard(response);
    throw new ProviderError(KEYS.providerResponse, { status: response.status, detail: "body too large" });
  }
  if (!response.body) return "";
  const reader = response.body.getReader();
  const chunks = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > limit) {
      await reader.cancel().catch(() => {});
      throw new ProviderError(KEYS.providerResponse, { status: response.status, detail: "body too large" });
    }
    chunks.push(value);
  }
  return Buffer.concat(chunks, size).toString("utf8");
}

async function discard(response) {
  try {
    await response.body?.cancel();
  } catch {
    // Nothing more to read from a response we are refusing anyway.
  }
}

function parseJson(text) {
  if (text.length === 0) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// Where the listing goes on, or null at its end. The service does not always send `next` while
// more pages follow (the documentation's own example for a user's threads has only the cursors),
// and it may send an empty page that still has a `next`. So a page with posts and an `after`
// cursor is always followed; the listing ends on an empty page without `next`, a page without
// `after`, or an `after` equal to the cursor just used (following that would loop).
function readNextCursor(paging, count, usedCursor) {
  const fields = paging && typeof paging === "object" ? paging : {};
  const hasNext = typeof fields.next === "string" && fields.next.length > 0;
  const after = fields.cursors && typeof fields.cursors === "object" ? fields.cursors.after : undefined;
  if (after === undefined || after === null || after === "") {
    // `next` links repeat the access token and are never followed; without a cursor the rest of
    // the listing cannot be reached, which is a fault, not an end.
    if (hasNext) throw new ProviderError(KEYS.providerResponse, { status: 200, detail: "next page without cursor" });
    return null;
  }
  if (count === 0 && !hasNext) return null;
  if (typeof after !== "string" || after.length > MAX_CURSOR_LENGTH) {
    throw new ProviderError(KEYS.providerResponse, { status: 200, detail: "unusable cursor" });
  }
  return after === usedCursor ? null : after;
}

function normalizePost(item, kind) {
  if (!item || typeof item !== "object") return null;
  const id = readId(item.id);
  if (!id) return null;
  const mediaType = text(item.media_type);
  const isReply = kind === "continuation";
  return {
    id,
    kind: isReply ? "continuation" : mediaType === "REPOST_FACADE" ? "repost" : "post",
    mediaType,
    text: text(item.text),
    permalink: text(item.permalink),
    shortcode: text(item.shortcode),
    publishedAt: isoTime(item.timestamp),
    username: text(item.username),
    mediaUrl: text(item.media_url),
    thumbnailUrl: text(item.thumbnail_url),
    altText: text(item.alt_text),
    linkUrl: text(item.link_attachment_url),
    children: readChildren(item.children),
    isQuotePost: item.is_quote_post === true,
    quotedPostId: readRef(item.quoted_post),
    repostedPostId: readRef(item.reposted_post),
    parentId: isReply ? readRef(item.replied_to) : null,
    rootId: isReply ? readRef(item.root_post) : null,
  };
}

// A public post of someone else; null for an item without a plain id, a user name or a
// readable time, which could be neither shown nor kept.
function normalizePublicPost(item) {
  if (!item || typeof item !== "object") return null;
  const id = readId(item.id);
  const publishedAt = isoTime(item.timestamp);
  if (!id || !isUsername(item.username) || !publishedAt) return null;
  const post = {
    id,
    platform: "threads",
    profileId: PROFILE_PREFIX + item.username,
    text: text(item.text) ?? "",
    publishedAt,
  };
  const permalink = text(item.permalink);
  if (permalink) post.permalink = permalink;
  return post;
}

function readChildren(children) {
  const list = Array.isArray(children) ? children : Array.isArray(children?.data) ? children.data : [];
  const out = [];
  for (const child of list) {
    const id = readRef(child);
    if (!id) continue;
    const fields = child && typeof child === "object" ? child : {};
    out.push({
      id,
      mediaType: text(fields.media_type),
      mediaUrl: text(fields.media_url),
      thumbnailUrl: text(fields.thumbnail_url),
      altText: text(fields.alt_text),
    });
  }
  return out;
}

// References come either as a bare id or as an object with an `id`.
function readRef(value) {
  if (value && typeof value === "object") return readId(value.id);
  return readId(value);
}

function readId(value) {
  if (typeof value === "number" && Number.isSafeInteger(value) && value >= 0) value = String(value);
  return typeof value === "string" && ID_PATTERN.test(value) ? value : null;
}

function readMetricValue(entry) {
  let value;
  if (entry.total_value && typeof entry.total_value === "object") value = entry.total_value.value;
  else if (Array.isArray(entry.values) && entry.values.length > 0) value = entry.values[0]?.value;
  return Number.isSafeInteger(value) && value >= 0 ? value : null;
}

function text(value) {
  return typeof value === "string" ? value : null;
}

// The API writes offsets without a colon ("+0000"); stored times are UTC with milliseconds.
function isoTime(value) {
  if (typeof value !== "string") return null;
  const match = /^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d+)?)(Z|[+-]\d{2}:?\d{2})$/.exec(value);
  if (!match) return null;
  const zone = match[2] === "Z" ? "Z" : `${match[2].slice(0, 3)}:${match[2].slice(-2)}`;
  const time = Date.parse(match[1] + zone);
  return Number.isFinite(time) ? new Date(time).toISOString() : null;
}

function checkPostId(postId) {
  if (typeof postId !== "string" || !ID_PATTERN.test(postId)) {
    throw new TypeError("postId must be a provider media id");
  }
}

function checkToken(token) {
  // A missing or malformed token can only be mended by connecting the account again.
  if (
    typeof token !== "string" ||
    token.length === 0 ||
    token.length > MAX_TOKEN_LENGTH ||
    /[\s\0-\x1f\x7f]/.test(token)
  ) {
    throw new ProviderError(KEYS.accountReconnect, { detail: "unusable access token" });
  }
}

function throwIfAborted(signal) {
  if (signal?.aborted) throw signal.reason ?? abortError();
}

function abortError() {
  return new DOMException("The operation was aborted.", "AbortError");
}

function networkDetail(error) {
  const code = error?.cause?.code ?? error?.code;
  return typeof code === "string" && /^[A-Z0-9_]{1,40}$/.test(code) ? code : "fetch failed";
}

function clampPageSize(value) {
  const n = Number(value);
  if (!Number.isInteger(n) || n < 1) return DEFAULT_PAGE_SIZE;
  return Math.min(n, MAX_PAGE_SIZE);
}

function positiveNumber(value, fallback) {
  return Number.isFinite(value) && value > 0 ? value : fallback;
}

// Only the worker's own tests point the adapter elsewhere, and only at this machine: a token
// must never be sent to another host because a setting or an argument said so.
function checkBaseUrl(value) {
  if (value === undefined || value === null) return DEFAULT_BASE_URL;
  let url;
  try {
    url = new URL(String(value));
  } catch {
    throw new TypeError("baseUrl is not a URL");
  }
  const loopback = url.hostname === "127.0.0.1" || url.hostname === "[::1]" || url.hostname === "localhost";
  const trimmed = url.href.replace(/\/+$/, "");
  if (trimmed === DEFAULT_BASE_URL) return trimmed;
  if (
    !loopback ||
    (url.protocol !== "http:" && url.protocol !== "https:") ||
    url.search ||
    url.hash ||
    url.username ||
    url.password
  ) {
    throw new TypeError("baseUrl may only name a loopback test server");
  }
  return trimmed;
}

module.exports = {
  createThreadsAdapter,
  ProviderError,
  permissionsAllow,
  KEYS,
  PERMISSIONS,
  INSIGHT_METRICS,
  DEFAULT_BASE_URL,
};
