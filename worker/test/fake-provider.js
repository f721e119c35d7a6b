"use strict";

// A stand-in for the Threads API on 127.0.0.1, for the worker's tests and benchmarks.
// It serves paged posts, the user's replies, per-post insights and the profile, checks the
// access token, and misbehaves on request: rate limits, server errors, dropped connections,
// broken JSON, expired tokens, redirects, oversized and held (slow) responses.
// It is bounded: it closes itself after `maxRequests` requests or `deadlineMs`.
//
//   const fake = await startFakeProvider({ postCount: 120, pageSize: 25 });
//   const adapter = createThreadsAdapter({ baseUrl: fake.baseUrl });
//   fake.inject({ path: '/me/threads', nth: 2 }, { status: 429, graphCode: 4 });
//   ...
//   await fake.close();

const http = require("node:http");

const API_PREFIX = "/v1.0";
const DEFAULT_TOKEN = "fake-access-token-0123456789";
const MEDIA_TYPES = ["TEXT_POST", "IMAGE", "VIDEO", "CAROUSEL_ALBUM", "TEXT_POST", "REPOST_FACADE", "AUDIO"];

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
    };
    if (mediaType !== "REPOST_FACADE") post.text = `post ${id} ✓ "quoted" text`;
    if (mediaType === "IMAGE" || mediaType === "VIDEO") post.media_url = `https://cdn.example.test/${id}.bin`;
    if (mediaType === "VIDEO") post.thumbnail_url = `https://cdn.example.test/${id}.jpg`;
    if (mediaType === "CAROUSEL_ALBUM") {
      post.children = {
        data: [1, 2].map((n) => ({
          id: `${id}0${n}`,
          media_type: "IMAGE",
          media_url: `https://cdn.example.test/${id}-${n}.jpg`,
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
      is_reply: true,
      root_post: { id: root },
      replied_to: { id: root },
    });
  }
  return replies;
}

function defaultInsights(id) {
  const n = Number(String(id).slice(-4)) || 0;
  return { views: n * 10, likes: n % 97, replies: n % 13, reposts: n % 7, quotes: n % 5, shares: n % 3 };
}

async function startFakeProvider(options = {}) {
  const token = options.token ?? DEFAULT_TOKEN;
  const userId = options.userId ?? "9000";
  const username = options.username ?? "archivist";
  const posts = options.posts ?? makePosts(options.postCount ?? 30, { userId, username });
  const replies = options.replies ?? makeReplies(posts, options.replyCount ?? 0, { username });
  const pageSize = options.pageSize ?? 25;
  const insightsFor = options.insights ?? defaultInsights;
  const maxRequests = options.maxRequests ?? 10_000;
  const deadlineMs = options.deadlineMs ?? 60_000;

  const hits = [];
  const faults = [];
  const held = new Map();
  const sockets = new Set();
  const pathCounts = new Map();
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

    const fault = takeFault(route, count);
    if (fault) return applyFault(fault, req, res, url);
    return serve(route, url, res);
  });
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });

  function takeFault(route, count) {
    const index = faults.findIndex((f) => matches(f.when, route, count));
    if (index === -1) return null;
    const fault = faults[index];
    fault.remaining -= 1;
    if (fault.remaining <= 0) faults.splice(index, 1);
    return fault.action;
  }

  function matches(when, route, count) {
    if (typeof when === "function") return when(route, count);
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
        held.set(res, url);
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
      if (action.body !== undefined) return sendRaw(res, action.status ?? 200, action.body);
      if (action.graphCode !== undefined) {
        return sendJson(res, action.status ?? 400, graphError(action.graphCode, action.subcode));
      }
      if (action.status !== undefined)
        return sendRaw(res, action.status, action.status >= 500 ? "Service Unavailable" : "");
      if (action.delayMs !== undefined) return serve(pathOf(url), url, res);
      return sendRaw(res, 500, "");
    };
    if (action.delayMs) setTimeout(run, action.delayMs).unref();
    else run();
  }

  function pathOf(url) {
    const p = url.pathname.startsWith(API_PREFIX) ? url.pathname.slice(API_PREFIX.length) : url.pathname;
    return p.replace(new RegExp(`^/${userId}(?=/|$)`), "/me");
  }

  function serve(route, url, res) {
    if (url.searchParams.get("access_token") !== token) {
      return sendJson(res, 400, graphError(190, 463, "Error validating access token: Session has expired."));
    }
    if (route === "/me") {
      return sendJson(
        res,
        200,
        pick(
          {
            id: userId,
            username,
            name: options.displayName ?? "The Archivist",
            threads_profile_picture_url: `https://cdn.example.test/${userId}.jpg`,
            threads_biography: "Keeps everything.",
          },
          url,
        ),
      );
    }
    if (route === "/me/threads") return sendPage(res, url, posts, route);
    if (route === "/me/replies") return sendPage(res, url, replies, route);
    const insights = /^\/([A-Za-z0-9_-]+)\/insights$/.exec(route);
    if (insights) {
      const values = insightsFor(insights[1]);
      if (!values) return sendJson(res, 400, graphError(100, 33, "Object does not exist."));
      const wanted = (url.searchParams.get("metric") ?? "").split(",").filter(Boolean);
      const data = wanted
        .filter((name) => values[name] !== undefined)
        .map((name) => ({
          name,
          period: "lifetime",
          values: [{ value: values[name] }],
          title: name,
          id: `${insights[1]}/insights/${name}/lifetime`,
        }));
      return sendJson(res, 200, { data });
    }
    return sendJson(res, 400, graphError(100, undefined, "Unsupported get request."));
  }

  function sendPage(res, url, items, route) {
    let offset = 0;
    const after = url.searchParams.get("after");
    if (after !== null) {
      offset = decodeCursor(after);
      if (offset === null || offset > items.length) {
        return sendJson(res, 400, graphError(100, undefined, "Invalid cursor."));
      }
    }
    const limit = Math.min(Number(url.searchParams.get("limit")) || pageSize, 100, pageSize);
    const slice = items.slice(offset, offset + limit);
    const body = { data: slice.map((item) => pick(item, url)) };
    if (slice.length > 0) {
      body.paging = { cursors: { before: encodeCursor(offset), after: encodeCursor(offset + slice.length) } };
      if (offset + slice.length < items.length) {
        // Like the real API, `next` is a whole URL that repeats the access token.
        const next = new URL(`${API_PREFIX}${route}`, baseUrl());
        for (const [k, v] of url.searchParams) next.searchParams.set(k, v);
        next.searchParams.set("after", encodeCursor(offset + slice.length));
        body.paging.next = next.toString();
      }
    }
    return sendJson(res, 200, body);
  }

  function baseUrl() {
    return `http://127.0.0.1:${server.address().port}`;
  }

  // Only the requested top-level fields come back (the API answers just `id` without `fields`).
  function pick(item, url) {
    const fields = topLevelFields(url.searchParams.get("fields"));
    const out = {};
    for (const name of fields) if (item[name] !== undefined) out[name] = item[name];
    return out;
  }

  function close() {
    if (closed) return Promise.resolve();
    closed = true;
    clearTimeout(deadline);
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
  const deadline = setTimeout(() => close(), deadlineMs);
  deadline.unref();

  return {
    baseUrl: `${baseUrl()}${API_PREFIX}`,
    token,
    userId,
    username,
    posts,
    replies,
    hits,
    // Misbehave on the matching request(s): `when` is { path, nth } or (path, count) => bool;
    // `action` is one of { status }, { status, graphCode, subcode }, { reset: true },
    // { malformed: true }, { redirect: url }, { oversized: bytes, chunked }, { hold: true },
    // { stallBody: true } (headers, then a body that stops half-way),
    // { delayMs } (then serve normally), { status, body }. `times` repeats it.
    inject(when, action, { times = 1 } = {}) {
      faults.push({ when, action, remaining: times });
    },
    // Requests held by { hold: true } stay unanswered until released (or the fake closes).
    heldCount() {
      return held.size;
    },
    releaseHeld() {
      for (const [res, url] of held) {
        held.delete(res);
        if (url === null) res.destroy();
        else if (!res.destroyed) serve(pathOf(url), url, res);
      }
    },
    close,
  };
}

function topLevelFields(list) {
  if (!list) return ["id"];
  const out = [];
  let depth = 0;
  let current = "";
  for (const ch of list) {
    if (ch === "{") depth += 1;
    else if (ch === "}") depth -= 1;
    else if (ch === "," && depth === 0) {
      out.push(current);
      current = "";
      continue;
    }
    if (depth === 0 && ch !== "}") current += ch;
  }
  out.push(current);
  return out.map((f) => f.trim()).filter(Boolean);
}

function graphError(code, subcode, message = "An error occurred.") {
  const error = { message, type: code === 190 ? "OAuthException" : "THApiException", code, fbtrace_id: "AbCdEf123" };
  if (subcode !== undefined) error.error_subcode = subcode;
  return { error };
}

function encodeCursor(offset) {
  return Buffer.from(`offset:${offset}`).toString("base64url");
}

function decodeCursor(cursor) {
  const match = /^offset:(\d+)$/.exec(Buffer.from(cursor, "base64url").toString("utf8"));
  return match ? Number(match[1]) : null;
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

module.exports = { startFakeProvider, makePosts, makeReplies, defaultInsights, DEFAULT_TOKEN };
