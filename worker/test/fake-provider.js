"use strict";

// A stand-in for the Threads API on 127.0.0.1, for the worker's tests and benchmarks. It answers
// in the shapes the API's documentation shows:
// - listings (`/me/threads`, `/me/replies`) page with `paging.cursors.before/after`; with
//   `paging: 'next'` (the default) a page that has more after it also carries `paging.next`, with
//   `paging: 'cursors'` no page ever does (as in the documentation's example for a user's threads):
//   the end is the empty page that follows the last one;
// - cursors are opaque; `invalidateCursors()` makes every cursor handed out so far stale, so the
//   next request that uses one is refused (code 100), as the documentation warns can happen;
// - single media objects (`/{id}`): the account's own posts and replies, and other people's posts
//   (`otherPosts`, a Map the test may change: a deleted entry is a post that is gone or private);
// - insights with `name`, `period`, `values`, `title`, `description` and `id`; an empty list for
//   a repost (REPOST_FACADE), whose post belongs to someone else;
// - errors as `{ error: { message, type, code, error_subcode, fbtrace_id } }`, with the codes the
//   documentation names (`inject(when, { graphCode })` picks the status and message of `GRAPH_ERRORS`);
// - with `strictFields` (the default), a request for a field (or a nested field list) that the
//   endpoint's reference does not list is refused with code 100, as the service does;
// - the keyword search (`/keyword_search`): other people's public posts (`publicPosts`) whose text
//   holds `q` without regard to case, at most `limit`, as `data` alone (no paging); a query holding
//   one of `sensitiveKeywords` gets an empty list, as the documentation says;
// - profile discovery: `/profile_lookup?username=` (the profiles of `publicProfiles`, by default
//   one per author of `publicPosts`) and `/profile_posts?username=`, paged like the listings;
// - `DELETE /{id}` of one of the user's own posts or replies answers `{ success, deleted_id }` and
//   removes it (`deleted` lists the ids); any other id is refused (code 100, subcode 33); other
//   methods than GET and DELETE are refused (code 100).
// It also misbehaves on request: 429, 5xx, dropped connections, broken JSON, redirects, oversized
// and held (slow) responses. It is bounded: it closes itself after `maxRequests` requests or
// once `deadlineMs` pass without a request, so a fake a test forgot cannot keep the suite alive,
// while one in use is never closed under a slow run (a loaded machine).
//
//   const fake = await startFakeProvider({ postCount: 120, pageSize: 25, paging: 'cursors' });
//   const adapter = createThreadsAdapter({ baseUrl: fake.baseUrl });
//   fake.inject({ path: '/me/threads', nth: 2 }, { graphCode: 341 });
//   ...
//   await fake.close();

const http = require("node:http");

const API_PREFIX = "/v1.0";
const DEFAULT_TOKEN = "fake-access-token-0123456789";
const MEDIA_TYPES = ["TEXT_POST", "IMAGE", "VIDEO", "CAROUSEL_ALBUM", "TEXT_POST", "REPOST_FACADE", "AUDIO"];
const PAGING_SHAPES = Object.freeze(["next", "cursors"]);

// The fields each endpoint's reference lists. `children` may be expanded (`children{...}`) only where
// `expand` says so, with the fields a media object has.
const MEDIA_OBJECT_FIELDS = [
  "id",
  "media_product_type",
  "media_type",
  "media_url",
  "permalink",
  "owner",
  "username",
  "text",
  "timestamp",
  "shortcode",
  "thumbnail_url",
  "children",
  "is_quote_post",
  "alt_text",
  "link_attachment_url",
  "has_replies",
  "is_reply",
  "is_reply_owned_by_me",
  "root_post",
  "replied_to",
  "hide_status",
  "reply_audience",
  "quoted_post",
  "reposted_post",
  "gif_url",
  "poll_attachment",
  "topic_tag",
  "is_spoiler_media",
  "text_entities",
  "text_attachment",
];
const ENDPOINT_FIELDS = {
  "/me": { fields: ["id", "username", "name", "threads_profile_picture_url", "threads_biography"] },
  "/me/threads": {
    fields: [
      "id",
      "media_product_type",
      "media_type",
      "media_url",
      "permalink",
      "owner",
      "username",
      "text",
      "timestamp",
      "shortcode",
      "thumbnail_url",
      "children",
      "is_quote_post",
      "alt_text",
      "link_attachment_url",
      "has_replies",
      "reply_audience",
      "quoted_post",
      "reposted_post",
    ],
    expand: { children: MEDIA_OBJECT_FIELDS },
  },
  "/me/replies": {
    fields: [
      "id",
      "text",
      "username",
      "permalink",
      "timestamp",
      "media_product_type",
      "media_type",
      "media_url",
      "shortcode",
      "thumbnail_url",
      "children",
      "is_quote_post",
      "quoted_post",
      "has_replies",
      "root_post",
      "replied_to",
      "is_reply",
      "is_reply_owned_by_me",
      "hide_status",
      "reply_audience",
      "gif_url",
      "poll_attachment",
      "topic_tag",
    ],
  },
  media: { fields: MEDIA_OBJECT_FIELDS, expand: { children: MEDIA_OBJECT_FIELDS } },
  // The search and a public profile's posts never return `owner`.
  "/keyword_search": { fields: MEDIA_OBJECT_FIELDS.filter((f) => f !== "owner") },
  "/profile_posts": { fields: MEDIA_OBJECT_FIELDS.filter((f) => f !== "owner") },
  "/profile_lookup": {
    fields: [
      "username",
      "name",
      "profile_picture_url",
      "biography",
      "is_verified",
      "follower_count",
      "likes_count",
      "quotes_count",
      "replies_count",
      "reposts_count",
      "views_count",
    ],
  },
};
const INSIGHT_METRICS = {
  views: ["Views", "The number of times your post was played or displayed."],
  likes: ["Likes", "The number of likes on your post."],
  replies: ["Replies", "The number of replies on your post."],
  reposts: ["Reposts", "The number of times your post was reposted."],
  quotes: ["Quotes", "The number of times your post was quoted."],
  shares: ["Shares", "The number of shares of your post."],
};

// Error codes the documentation names, with the status and type the service answers them with.
const GRAPH_ERRORS = {
  1: { status: 500, type: "OAuthException", message: "An unknown error occurred" },
  2: {
    status: 503,
    type: "OAuthException",
    message: "An unexpected error has occurred. Please retry your request later.",
  },
  4: { status: 403, type: "OAuthException", message: "Application request limit reached" },
  10: { status: 403, type: "OAuthException", message: "Application does not have permission for this action" },
  17: { status: 403, type: "OAuthException", message: "User request limit reached" },
  100: { status: 400, type: "THApiException", message: "Invalid parameter" },
  190: { status: 400, type: "OAuthException", message: "Error validating access token: Session has expired." },
  341: { status: 400, type: "OAuthException", message: "Application limit reached" },
};

// A deterministic archive of `count` posts, newest first, of every media type.
function makePosts(
  count,
  { userId = "9000", username = "archivist", firstId = 1_000_000, start = Date.UTC(2025, 5, 1) } = {},
) {
  const posts = [];
  for (let i = 0; i < count; i += 1) {
    const id = String(firstId + count - i);
    const mediaType = MEDIA_TYPES[i % MEDIA_TYPES.length];
    const post = {
      id,
      media_product_type: "THREADS",
      media_type: mediaType,
      permalink: `https://www.threads.net/@${username}/post/C${id}`,
      owner: { id: userId },
      username,
      timestamp: graphTime(start - i * 3_600_000),
      shortcode: `C${id}`,
      is_quote_post: false,
      has_replies: false,
    };
    if (mediaType !== "REPOST_FACADE") post.text = `post ${id} ✓ "quoted" text`;
    if (mediaType === "IMAGE" || mediaType === "VIDEO") {
      post.media_url = `https://cdn.example.test/${id}.bin`;
      post.alt_text = `what post ${id} shows`;
    }
    if (mediaType === "VIDEO") post.thumbnail_url = `https://cdn.example.test/${id}.jpg`;
    if (mediaType === "TEXT_POST" && i % 3 === 0) post.link_attachment_url = `https://example.org/read/${id}`;
    if (mediaType === "CAROUSEL_ALBUM") {
      post.children = {
        data: [1, 2].map((n) => ({
          id: `${id}0${n}`,
          media_type: "IMAGE",
          media_url: `https://cdn.example.test/${id}-${n}.jpg`,
          alt_text: `item ${n} of ${id}`,
        })),
      };
    }
    if (mediaType === "REPOST_FACADE") post.reposted_post = { id: String(5_000_000 + i) };
    if (i % 11 === 3) {
      post.is_quote_post = true;
      post.quoted_post = { id: String(6_000_000 + i) };
    }
    posts.push(post);
  }
  return posts;
}

// The posts of other people that `posts` repost, as a media object lookup answers them.
function makeOtherPosts(posts) {
  const others = new Map();
  for (const post of posts) {
    const id = post.reposted_post?.id;
    if (!id || others.has(id)) continue;
    const author = `author_${id.slice(-3)}`;
    others.set(id, {
      id,
      media_product_type: "THREADS",
      media_type: "TEXT_POST",
      permalink: `https://www.threads.net/@${author}/post/O${id}`,
      username: author,
      text: `someone else's post ${id}`,
      timestamp: graphTime(Date.UTC(2025, 4, 1) - Number(id.slice(-3)) * 60_000),
      shortcode: `O${id}`,
      is_quote_post: false,
    });
  }
  return others;
}

// Replies by the user: every other one continues one of the user's own posts, the rest answer
// someone else's thread.
function makeReplies(posts, count, { username = "archivist", firstId = 2_000_000 } = {}) {
  const replies = [];
  for (let i = 0; i < count; i += 1) {
    const own = i % 2 === 0 && posts.length > 0;
    const root = own ? posts[i % posts.length].id : String(7_000_000 + i);
    replies.push({
      id: String(firstId + count - i),
      media_product_type: "THREADS",
      media_type: "TEXT_POST",
      username,
      text: `reply ${i}`,
      timestamp: graphTime(Date.UTC(2025, 6, 1) - i * 60_000),
      shortcode: `R${i}`,
      permalink: `https://www.threads.net/@${username}/post/R${i}`,
      is_quote_post: false,
      has_replies: false,
      is_reply: true,
      root_post: { id: root },
      replied_to: { id: root },
    });
  }
  return replies;
}

// Public posts of other people, newest first, in several scripts; one has no permalink (the API
// leaves it out for media flagged for copyright).
function makePublicPosts({ start = Date.UTC(2025, 8, 1) } = {}) {
  const texts = [
    ["quiet_mornings", "A quiet morning with coffee"],
    ["quiet_mornings", "Morning light over the river"],
    ["seoul.walks", "조용한 아침 산책 (quiet morning walk)"],
    ["tokyo_notes", "静かな朝、コーヒーを一杯"],
    ["tokyo_notes", "COFFEE and a QUIET street"],
    ["river.diary", "Evening by the river"],
  ];
  return texts.map(([author, text], i) => {
    const id = String(8_000_000 + texts.length - i);
    const post = {
      id,
      media_product_type: "THREADS",
      media_type: "TEXT_POST",
      username: author,
      text,
      timestamp: graphTime(start - i * 3_600_000),
      shortcode: `P${id}`,
      is_quote_post: false,
      has_replies: false,
      is_reply: false,
    };
    if (i !== 4) post.permalink = `https://www.threads.net/@${author}/post/P${id}`;
    return post;
  });
}

function makePublicProfiles(publicPosts) {
  const profiles = new Map();
  for (const post of publicPosts) {
    if (typeof post.username !== "string" || profiles.has(post.username)) continue;
    profiles.set(post.username, {
      username: post.username,
      name: post.username.replace(/[._]/g, " "),
      profile_picture_url: `https://cdn.example.test/${post.username}.jpg`,
      biography: `Posts by ${post.username}.`,
      is_verified: false,
      follower_count: 1234,
    });
  }
  return profiles;
}

function defaultInsights(id) {
  const n = Number(String(id).slice(-4)) || 0;
  return { views: n * 10, likes: n % 97, replies: n % 13, reposts: n % 7, quotes: n % 5, shares: n % 3 };
}

function realTimer(fn, ms) {
  const timer = setTimeout(fn, ms);
  timer.unref();
  return () => clearTimeout(timer);
}

async function startFakeProvider(options = {}) {
  const token = options.token ?? DEFAULT_TOKEN;
  const userId = options.userId ?? "9000";
  const username = options.username ?? "archivist";
  const posts = options.posts ?? makePosts(options.postCount ?? 30, { userId, username });
  const replies = options.replies ?? makeReplies(posts, options.replyCount ?? 0, { username });
  const otherPosts = options.otherPosts ?? makeOtherPosts(posts);
  const pageSize = options.pageSize ?? 25;
  const paging = options.paging ?? "next";
  const strictFields = options.strictFields ?? true;
  const insightsFor = options.insights ?? defaultInsights;
  const publicPosts = options.publicPosts ?? makePublicPosts();
  const publicProfiles = options.publicProfiles ?? makePublicProfiles(publicPosts);
  const sensitiveKeywords = (options.sensitiveKeywords ?? []).map((k) => k.toLowerCase());
  const maxRequests = options.maxRequests ?? 10_000;
  const deadlineMs = options.deadlineMs ?? 60_000;
  // setTimer(fn, ms) → cancel: the fake's own tests pass a manual one.
  const setTimer = options.setTimer ?? realTimer;
  if (!PAGING_SHAPES.includes(paging)) throw new TypeError(`paging must be one of ${PAGING_SHAPES.join(", ")}`);

  const hits = [];
  const faults = [];
  const held = new Map();
  const sockets = new Set();
  const pathCounts = new Map();
  const refusedFields = [];
  const deleted = [];
  let cursorGeneration = 0;
  let closed = false;

  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const route = pathOf(url);
    const count = (pathCounts.get(route) ?? 0) + 1;
    pathCounts.set(route, count);
    hits.push({
      method: req.method,
      url: req.url,
      path: route,
      query: Object.fromEntries(url.searchParams),
      headers: { ...req.headers },
    });
    if (hits.length >= maxRequests) setImmediate(() => close());
    else armDeadline();

    const fault = takeFault(route, count, url);
    if (fault) return applyFault(fault, req, res, url);
    return serve(route, url, res, req.method);
  });
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });

  function takeFault(route, count, url) {
    const index = faults.findIndex((f) => matches(f.when, route, count, url));
    if (index === -1) return null;
    const fault = faults[index];
    fault.remaining -= 1;
    if (fault.remaining <= 0) faults.splice(index, 1);
    return fault.action;
  }

  function matches(when, route, count, url) {
    if (typeof when === "function") return when(route, count, Object.fromEntries(url.searchParams));
    if (when.path !== undefined) {
      if (when.path instanceof RegExp ? !when.path.test(route) : when.path !== route) return false;
    }
    return when.nth === undefined || when.nth === count;
  }

  function applyFault(action, req, res, url) {
    const run = () => {
      if (closed) return;
      if (action.reset) {
        req.socket.destroy();
        return;
      }
      if (action.stallBody) {
        // Headers and the start of a body, then nothing more until the fake closes.
        res.writeHead(200, { "content-type": "application/json; charset=UTF-8" });
        res.write('{"data": [');
        held.set(res, null);
        res.on("close", () => held.delete(res));
        return;
      }
      if (action.hold) {
        held.set(res, { url, method: req.method });
        res.on("close", () => held.delete(res));
        return;
      }
      if (action.redirect) {
        res.writeHead(action.status ?? 302, { location: action.redirect });
        res.end();
        return;
      }
      if (action.malformed) return sendRaw(res, action.status ?? 200, '{"data": [{"id": "1"');
      if (action.oversized) {
        const filler = "x".repeat(action.oversized);
        return sendRaw(res, 200, `{"data":[],"filler":"${filler}"}`, { chunked: action.chunked });
      }
      if (action.body !== undefined) {
        const body = typeof action.body === "function" ? action.body() : action.body;
        return sendRaw(res, action.status ?? 200, body);
      }
      if (action.graphCode !== undefined) return sendError(res, action.graphCode, action);
      if (action.status !== undefined)
        return sendRaw(res, action.status, action.status >= 500 ? "Service Unavailable" : "");
      if (action.delayMs !== undefined) return serve(pathOf(url), url, res, req.method);
      return sendRaw(res, 500, "");
    };
    if (action.delayMs) setTimeout(run, action.delayMs).unref();
    else run();
  }

  function pathOf(url) {
    const p = url.pathname.startsWith(API_PREFIX) ? url.pathname.slice(API_PREFIX.length) : url.pathname;
    return p.replace(new RegExp(`^/${userId}(?=/|$)`), "/me");
  }

  function serve(route, url, res, method) {
    if (url.searchParams.get("access_token") !== token) {
      return sendError(res, 190, { subcode: 463 });
    }
    if (method === "DELETE") return deleteMedia(res, route);
    if (method !== "GET")
      return sendError(res, 100, { message: `Unsupported ${String(method).toLowerCase()} request.` });
    if (route === "/me") {
      const profile = {
        id: userId,
        username,
        name: options.displayName ?? "The Archivist",
        threads_profile_picture_url: `https://cdn.example.test/${userId}.jpg`,
        threads_biography: "Keeps everything.",
      };
      return sendObject(res, url, ENDPOINT_FIELDS["/me"], profile);
    }
    if (route === "/me/threads") return sendPage(res, url, posts, route);
    if (route === "/me/replies") return sendPage(res, url, replies, route);
    if (route === "/keyword_search") return sendSearch(res, url);
    if (route === "/profile_lookup") {
      const profile = publicProfiles.get(url.searchParams.get("username") ?? "");
      if (!profile) return sendError(res, 100, { subcode: 33, message: "Object does not exist." });
      return sendObject(res, url, ENDPOINT_FIELDS[route], profile);
    }
    if (route === "/profile_posts") {
      const username = url.searchParams.get("username") ?? "";
      if (!publicProfiles.has(username)) return sendError(res, 100, { subcode: 33, message: "Object does not exist." });
      return sendPage(
        res,
        url,
        publicPosts.filter((p) => p.username === username),
        route,
      );
    }
    const insights = /^\/([A-Za-z0-9_-]+)\/insights$/.exec(route);
    if (insights) return sendInsights(res, url, insights[1]);
    const media = /^\/([A-Za-z0-9_-]+)$/.exec(route);
    if (media) {
      const id = media[1];
      const item = posts.find((p) => p.id === id) ?? replies.find((r) => r.id === id) ?? otherPosts.get(id);
      // Gone, private or never there: the service cannot tell the caller which.
      if (!item)
        return sendError(res, 100, {
          subcode: 33,
          message: `Object with ID '${id}' does not exist, cannot be loaded due to missing permissions, or does not support this operation.`,
        });
      return sendObject(res, url, ENDPOINT_FIELDS.media, item);
    }
    return sendError(res, 100, { message: "Unsupported get request." });
  }

  // DELETE /{media-id}: only the user's own posts and replies can be deleted; afterwards they are
  // gone from the listings, the media look-up and the insights. Anything else (someone else's
  // post, an id that was never there or is gone already) is refused as the Graph API refuses an
  // object it cannot act on.
  function deleteMedia(res, route) {
    const media = /^\/([A-Za-z0-9_-]+)$/.exec(route);
    const id = media ? media[1] : null;
    const list =
      id === null ? null : posts.some((p) => p.id === id) ? posts : replies.some((r) => r.id === id) ? replies : null;
    if (!list) {
      return sendError(res, 100, {
        subcode: 33,
        message: `Unsupported delete request. Object with ID '${id ?? ""}' does not exist, cannot be loaded due to missing permissions, or does not support this operation.`,
      });
    }
    list.splice(
      list.findIndex((item) => item.id === id),
      1,
    );
    deleted.push(id);
    return sendJson(res, 200, { success: true, deleted_id: id });
  }

  function sendSearch(res, url) {
    const fields = readFields(url.searchParams.get("fields"), ENDPOINT_FIELDS["/keyword_search"]);
    if (fields.refused) return refuse(res, fields.refused);
    const q = (url.searchParams.get("q") ?? "").toLowerCase();
    if (q.trim() === "") return sendError(res, 100, { message: "(#100) The parameter q is required" });
    if (sensitiveKeywords.some((k) => q.includes(k))) return sendJson(res, 200, { data: [] });
    const limit = Math.min(Math.max(Number(url.searchParams.get("limit")) || 25, 1), 100);
    const found = publicPosts.filter((p) => typeof p.text === "string" && p.text.toLowerCase().includes(q));
    return sendJson(res, 200, { data: found.slice(0, limit).map((item) => pick(item, fields.list)) });
  }

  function sendInsights(res, url, id) {
    const wanted = (url.searchParams.get("metric") ?? "").split(",").filter(Boolean);
    const unknown = wanted.find((name) => !INSIGHT_METRICS[name]);
    if (wanted.length === 0 || unknown) {
      return sendError(res, 100, {
        message: `(#100) metric[${unknown ?? ""}] must be one of the following values: ${Object.keys(INSIGHT_METRICS).join(", ")}`,
      });
    }
    const own = posts.find((p) => p.id === id) ?? replies.find((r) => r.id === id);
    // Reposts are other people's posts: the service answers an empty list for them.
    if (own && own.media_type === "REPOST_FACADE") return sendJson(res, 200, { data: [] });
    const values = deleted.includes(id) ? null : insightsFor(id);
    if (!values) return sendError(res, 100, { subcode: 33, message: "Object does not exist." });
    const data = wanted
      .filter((name) => values[name] !== undefined)
      .map((name) => ({
        name,
        period: "lifetime",
        values: [{ value: values[name] }],
        title: INSIGHT_METRICS[name][0],
        description: INSIGHT_METRICS[name][1],
        id: `${id}/insights/${name}/lifetime`,
      }));
    return sendJson(res, 200, { data });
  }

  function sendObject(res, url, endpoint, item) {
    const fields = readFields(url.searchParams.get("fields"), endpoint);
    if (fields.refused) return refuse(res, fields.refused);
    return sendJson(res, 200, pick(item, fields.list));
  }

  function sendPage(res, url, items, route) {
    const fields = readFields(url.searchParams.get("fields"), ENDPOINT_FIELDS[route]);
    if (fields.refused) return refuse(res, fields.refused);
    let offset = 0;
    const after = url.searchParams.get("after");
    if (after !== null) {
      offset = decodeCursor(after, cursorGeneration);
      if (offset === null || offset > items.length) {
        return sendError(res, 100, { message: "Invalid parameter" });
      }
    }
    const limit = Math.min(Number(url.searchParams.get("limit")) || pageSize, 100, pageSize);
    const slice = items.slice(offset, offset + limit);
    const body = { data: slice.map((item) => pick(item, fields.list)) };
    if (slice.length > 0) {
      const nextCursor = encodeCursor(offset + slice.length, cursorGeneration);
      body.paging = { cursors: { before: encodeCursor(offset, cursorGeneration), after: nextCursor } };
      if (paging === "next" && offset + slice.length < items.length) {
        // Like the real API, `next` is a whole URL that repeats the access token.
        const next = new URL(`${API_PREFIX}${route}`, baseUrl());
        for (const [k, v] of url.searchParams) next.searchParams.set(k, v);
        next.searchParams.set("after", nextCursor);
        body.paging.next = next.toString();
      }
    }
    return sendJson(res, 200, body);
  }

  function refuse(res, field) {
    refusedFields.push(field);
    return sendError(res, 100, {
      message: `(#100) Tried accessing nonexisting field (${field}) on node type (ThreadsMedia)`,
    });
  }

  // The requested fields (the API answers just `id` without `fields`); with `strictFields`, the
  // first one the endpoint does not list is named in `refused`.
  function readFields(list, endpoint) {
    const parsed = parseFields(list);
    if (strictFields && endpoint) {
      for (const { name, nested } of parsed) {
        if (!endpoint.fields.includes(name)) return { refused: name };
        if (nested) {
          const allowed = endpoint.expand?.[name];
          if (!allowed) return { refused: `${name}{...}` };
          const wrong = nested.find((sub) => !allowed.includes(sub));
          if (wrong) return { refused: `${name}{${wrong}}` };
        }
      }
    }
    return { list: parsed };
  }

  let cancelDeadline = () => {};
  function armDeadline() {
    if (closed) return;
    cancelDeadline();
    cancelDeadline = setTimer(() => close(), deadlineMs);
  }

  function baseUrl() {
    return `http://127.0.0.1:${server.address().port}`;
  }

  function close() {
    if (closed) return Promise.resolve();
    closed = true;
    cancelDeadline();
    for (const res of held.keys()) res.destroy();
    held.clear();
    return new Promise((resolve) => {
      server.close(() => resolve());
      for (const socket of sockets) socket.destroy();
    });
  }

  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", resolve);
  });
  armDeadline();

  return {
    baseUrl: `${baseUrl()}${API_PREFIX}`,
    token,
    userId,
    username,
    paging,
    posts,
    replies,
    otherPosts,
    publicPosts,
    publicProfiles,
    hits,
    // Fields a request asked for that its endpoint does not list (with `strictFields`).
    refusedFields,
    // Ids deleted through DELETE /{media-id}, in order.
    deleted,
    // Misbehave on the matching request(s): `when` is { path, nth } or (path, count, query) => bool;
    // `action` is one of { status }, { graphCode, subcode, status, message } (status and message
    // default to the code's in GRAPH_ERRORS), { reset: true }, { malformed: true },
    // { redirect: url }, { oversized: bytes, chunked }, { hold: true },
    // { stallBody: true } (headers, then a body that stops half-way),
    // { delayMs } (then serve normally), { status, body } (body: a text, or a function called for
    // each answer). `times` repeats it.
    inject(when, action, { times = 1 } = {}) {
      faults.push({ when, action, remaining: times });
    },
    // Every cursor handed out so far is refused from now on.
    invalidateCursors() {
      cursorGeneration += 1;
    },
    // Requests held by { hold: true } stay unanswered until released (or the fake closes).
    heldCount() {
      return held.size;
    },
    releaseHeld() {
      for (const [res, request] of held) {
        held.delete(res);
        if (request === null) res.destroy();
        else if (!res.destroyed) serve(pathOf(request.url), request.url, res, request.method);
      }
    },
    close,
  };
}

// `a,b{c,d},e` → [{ name: 'a' }, { name: 'b', nested: ['c', 'd'] }, { name: 'e' }].
function parseFields(list) {
  if (!list) return [{ name: "id" }];
  const out = [];
  let depth = 0;
  let name = "";
  let inner = "";
  const flush = () => {
    const trimmed = name.trim();
    if (trimmed) {
      const field = { name: trimmed };
      if (inner !== "")
        field.nested = inner
          .split(",")
          .map((f) => f.trim())
          .filter(Boolean);
      out.push(field);
    }
    name = "";
    inner = "";
  };
  for (const ch of list) {
    if (ch === "{") {
      depth += 1;
      if (depth === 1) continue;
    } else if (ch === "}") {
      depth -= 1;
      if (depth === 0) continue;
    } else if (ch === "," && depth === 0) {
      flush();
      continue;
    }
    if (depth === 0) name += ch;
    else inner += ch;
  }
  flush();
  return out;
}

// Only the requested fields come back; an expanded `children{...}` keeps only its listed fields.
function pick(item, fields) {
  const out = {};
  for (const { name, nested } of fields) {
    const value = item[name];
    if (value === undefined) continue;
    if (name === "children" && value && Array.isArray(value.data)) {
      const keep = nested ?? ["id"];
      out.children = {
        data: value.data.map((child) =>
          Object.fromEntries(keep.filter((k) => child[k] !== undefined).map((k) => [k, child[k]])),
        ),
      };
    } else {
      out[name] = value;
    }
  }
  return out;
}

function graphError(code, { subcode, message, type } = {}) {
  const known = GRAPH_ERRORS[code] ?? {};
  const error = {
    message: message ?? known.message ?? "An error occurred.",
    type: type ?? known.type ?? "THApiException",
    code,
    fbtrace_id: "AbCdEf123XyZ",
  };
  if (subcode !== undefined) error.error_subcode = subcode;
  return { error };
}

function sendError(res, code, options = {}) {
  const status = options.status ?? GRAPH_ERRORS[code]?.status ?? 400;
  sendJson(res, status, graphError(code, options));
}

function encodeCursor(offset, generation) {
  return Buffer.from(`g${generation}:offset:${offset}`).toString("base64url");
}

function decodeCursor(cursor, generation) {
  const match = /^g(\d+):offset:(\d+)$/.exec(Buffer.from(cursor, "base64url").toString("utf8"));
  if (!match || Number(match[1]) !== generation) return null;
  return Number(match[2]);
}

function graphTime(ms) {
  return new Date(ms).toISOString().replace(/\.\d{3}Z$/, "+0000");
}

function sendJson(res, status, body) {
  sendRaw(res, status, JSON.stringify(body));
}

function sendRaw(res, status, text, { chunked = false } = {}) {
  const bytes = Buffer.from(text, "utf8");
  const headers = { "content-type": "application/json; charset=UTF-8" };
  if (!chunked) headers["content-length"] = bytes.length;
  res.writeHead(status, headers);
  // Without a length the body goes out in chunks, as a streamed answer would.
  if (chunked) {
    for (let i = 0; i < bytes.length; i += 65536) res.write(bytes.subarray(i, i + 65536));
    res.end();
  } else {
    res.end(bytes);
  }
}

module.exports = {
  startFakeProvider,
  makePosts,
  makeReplies,
  makeOtherPosts,
  makePublicPosts,
  defaultInsights,
  DEFAULT_TOKEN,
  PAGING_SHAPES,
  GRAPH_ERRORS,
  ENDPOINT_FIELDS,
};
