"use strict";
// A small archive with everything a backup carries, in texts that break naive
// file formats (CJK, emoji, commas, quotes, line breaks, formula-like starts),
// and a dump of an archive by its natural keys, so that two archives can be
// compared whatever ids they gave their rows.
const fs = require("node:fs");
const path = require("node:path");
const { addAccount, addPost } = require("./posts");
const { spawn } = require("node:child_process");
const { TEMPORARY } = require("../../src/archive/transfer/files");
const { openArchive } = require("../../src/db/open");
const { createArchive } = require("../../src/archive");
const { TASK_PHASES } = require("../../src/contract");
const { tempDir } = require("./archive");

const TRICKY = [
  '東京タワー 🗼, "quoted" and\nsecond line',
  '여행 가자 😀😀, comma, "q"\r\nCRLF line',
  "=SUM(A1:A2) looks like a formula",
  "-minus, +plus, @at and 'quote",
  "\ttab first",
  "'=already guarded?",
  "",
];

function buildFixture(env, { posts = 12 } = {}) {
  const threads = addAccount(env, { username: "ゆき_writer", providerAccountId: "7001" });
  const instagram = addAccount(env, { platform: "instagram", username: "snow.pics", providerAccountId: "8001" });
  const top = env.call("archive.create_folder", { name: "旅行 Travel", parentId: null });
  const mid = env.call("archive.create_folder", { name: 'Seoul, "2024"', parentId: top.id });
  const leaf = env.call("archive.create_folder", { name: "😀 day 1", parentId: mid.id });
  const folders = [null, top.id, mid.id, leaf.id];
  const ids = [];
  for (let i = 0; i < posts; i += 1) {
    const account = i % 3 === 2 ? instagram : threads;
    ids.push(
      addPost(env, {
        accountId: account,
        providerPostId: `p${1000 + i}`,
        text: `${TRICKY[i % TRICKY.length]} #${i}`,
        memo: i % 2 === 0 ? `memo ${TRICKY[(i + 1) % TRICKY.length]}` : null,
        folderId: folders[i % folders.length],
        publishedAt: i === 5 ? null : new Date(Date.UTC(2024, 0, 1 + i, 3, 4, 5)).toISOString(),
        permalink: `https://www.threads.net/@x/post/p${i}`,
        mediaType: i % 4 === 1 ? "CAROUSEL_ALBUM" : "TEXT_POST",
        metrics:
          i % 3 === 1
            ? []
            : [
                { views: 10 + i, likes: i },
                { views: 20 + i, likes: null, quotes: 1 },
              ],
      }),
    );
  }
  // A carousel's items, a continuation of the first post, a repost.
  env.db
    .prepare(
      `INSERT INTO post_media (post_id, position, provider_media_id, media_type, media_url, alt_text)
       VALUES (?, 0, 'm1', 'IMAGE', 'https://cdn.example/1.jpg', '写真, "alt"'), (?, 1, 'm2', 'VIDEO', NULL, NULL)`,
    )
    .run(ids[1], ids[1]);
  addPost(env, { accountId: threads, providerPostId: "c1", kind: "continuation", rootId: "p1000", text: "続き, 2/2" });
  addPost(env, {
    accountId: threads,
    providerPostId: "c-orphan",
    kind: "continuation",
    rootId: "gone",
    text: "lost root",
  });
  addPost(env, {
    accountId: threads,
    providerPostId: "r1",
    kind: "repost",
    mediaType: "REPOST_FACADE",
    repostState: "found",
    repostText: "someone's, post",
    repostAuthor: "other",
  });
  env.call("saved_views.save", {
    name: 'My view, "best"',
    filter: { kind: "rule", id: "r-1", field: "text", operator: "contains", value: "東京" },
    timezone: "Asia/Seoul",
    sort: "oldest",
    mode: "list",
    columnState: [{ id: "text", visible: true, order: 0, width: 1.5 }],
  });
  env.call("preferences.save", {
    selectedViewId: "view-1",
    folderSelection: { kind: "folder", folderId: mid.id, includeSubfolders: true },
  });
  const collection = env.call("bookmarks.create_collection", { name: "読む, later" });
  env.call("bookmarks.save", {
    post: {
      id: "pub1",
      platform: "threads",
      profileId: "threads:someone",
      text: 'public, "post"\n🎉',
      publishedAt: "2025-01-02T03:04:05.000Z",
      permalink: "https://www.threads.net/@someone/post/pub1",
    },
    collectionId: collection.id,
  });
  env.call("bookmarks.save", {
    post: {
      id: "pub2",
      platform: "threads",
      profileId: "threads:other",
      text: "",
      publishedAt: "2025-01-03T00:00:00Z",
    },
    collectionId: null,
  });
  return { threads, instagram, folders, ids };
}

// The archive's content by natural keys (no row ids, no bookkeeping times).
function dump(db) {
  const folderRows = db.prepare("SELECT id, parent_id, name FROM folders").all();
  const byId = new Map(folderRows.map((f) => [f.id, f]));
  const pathOf = (id) => {
    const out = [];
    for (let f = byId.get(id); f; f = byId.get(f.parent_id)) out.unshift(f.name);
    return out.join(" / ");
  };
  const posts = db
    .prepare(
      `SELECT p.*, a.platform AS account_platform, a.provider_account_id, a.username FROM posts p
       JOIN accounts a ON a.id = p.account_id ORDER BY p.platform, p.provider_post_id`,
    )
    .all()
    .map((p) => ({
      key: `${p.platform}:${p.provider_post_id}`,
      account: `${p.account_platform}:${p.provider_account_id}:${p.username}`,
      kind: p.kind,
      text: p.text,
      memo: p.memo,
      folder: p.folder_id ? pathOf(p.folder_id) : null,
      publishedAt: p.published_at,
      permalink: p.permalink,
      mediaType: p.media_type,
      root: p.root_provider_post_id,
      repost: [p.repost_state, p.repost_text, p.repost_author_username],
      observedAt: p.observed_at,
      media: db
        .prepare(
          "SELECT position, provider_media_id, media_type, media_url, alt_text FROM post_media WHERE post_id = ? ORDER BY position",
        )
        .all(p.id),
      insights: db
        .prepare(
          `SELECT s.observed_at, s.source, json_group_object(v.metric_key, v.value) AS metrics
           FROM insight_snapshots s LEFT JOIN insight_values v ON v.snapshot_id = s.id
           WHERE s.post_id = ? GROUP BY s.id ORDER BY s.observed_at`,
        )
        .all(p.id),
      metrics: db
        .prepare(
          "SELECT m.metric_key, m.value FROM post_metrics m JOIN post_list l ON l.seq = m.seq WHERE l.post_id = ? ORDER BY m.metric_key",
        )
        .all(p.id),
    }));
  return {
    folders: folderRows.map((f) => pathOf(f.id)).sort(),
    posts,
    views: db.prepare("SELECT id, name, filter, timezone, sort, mode, column_state FROM saved_views ORDER BY id").all(),
    collections: db.prepare("SELECT name FROM bookmark_collections ORDER BY name").pluck().all(),
    bookmarks: db
      .prepare(
        `SELECT b.platform, b.provider_post_id, b.text, b.post, b.saved_at, c.name AS collection
         FROM bookmarks b LEFT JOIN bookmark_collections c ON c.id = b.collection_id ORDER BY b.provider_post_id`,
      )
      .all(),
  };
}

function preferencesOf(db) {
  return db.prepare("SELECT key, value FROM preferences ORDER BY key").all();
}

function assertSound(assert, db) {
  assert.equal(db.pragma("integrity_check", { simple: true }), "ok");
  assert.deepEqual(db.pragma("foreign_key_check"), []);
}

function temporariesIn(dir) {
  return fs.readdirSync(dir).filter((name) => TEMPORARY.test(name) || name.endsWith(".tmp"));
}

function filesIn(dir) {
  return fs
    .readdirSync(dir)
    .filter((name) => !name.startsWith("archive"))
    .sort()
    .map((name) => path.join(dir, name));
}

function archiveWith(t, transferOptions = {}, name = "archive.sqlite3", archiveOptions = {}) {
  const dir = tempDir(t);
  const db = openArchive(path.join(dir, name));
  const events = [];
  const archive = createArchive(db, {
    clock: { now: () => Date.UTC(2026, 0, 1) },
    emit: (line) => events.push(JSON.parse(line).payload),
    adapterFor: () => null,
    log: () => {},
    transferOptions,
    ...archiveOptions,
  });
  archive.start();
  t.after(() => {
    archive.close();
    db.close();
  });
  const call = (operation, payload, context = {}) =>
    archive.operations[operation](payload, { signal: new AbortController().signal, ...context });
  return { db, archive, events, call, dir, database: db.name };
}

async function rejects(assert, promise, key) {
  await assert.rejects(promise, (error) => error.key === key);
}

// The bridge's contract for progress reports (kind, phase, ids, numbers, nine keys).
function assertContract(assert, events) {
  const ID = /^[A-Za-z0-9_-]{1,80}$/;
  const KEY = /^[A-Za-z0-9._]{1,160}$/;
  const last = new Map();
  for (const e of events) {
    assert.deepEqual(Object.keys(e), [
      "kind",
      "id",
      "phase",
      "completed",
      "total",
      "partsWritten",
      "errorKey",
      "accountId",
      "sequence",
    ]);
    assert.ok(TASK_PHASES[e.kind].includes(e.phase), `${e.kind} ${e.phase}`);
    assert.match(e.id, ID);
    assert.equal(e.accountId, null);
    for (const n of [e.completed, e.total, e.partsWritten, e.sequence]) {
      if (n !== null) assert.ok(Number.isSafeInteger(n) && n >= 0);
    }
    if (e.errorKey !== null) assert.match(e.errorKey, KEY);
    const key = `${e.kind}/${e.id}`;
    assert.ok(e.sequence > (last.get(key) ?? 0), "sequence grows");
    last.set(key, e.sequence);
  }
}

const CHILD = path.join(__dirname, "transfer-child.js");

function runChild(database, operation, payload, options) {
  const child = spawn(
    process.execPath,
    [CHILD, database, operation, JSON.stringify(payload), JSON.stringify(options)],
    {
      stdio: ["ignore", "pipe", "pipe"],
    },
  );
  let out = "";
  let err = "";
  child.stderr.on("data", (c) => (err += c));
  return new Promise((resolve, reject) => {
    child.stdout.on("data", (chunk) => {
      out += chunk;
      if (out.includes("STOPPED")) {
        child.kill("SIGKILL");
      }
    });
    child.on("exit", (code, signal) => {
      if (signal === "SIGKILL" && out.includes("STOPPED")) resolve({ killed: true, out });
      else if (out.includes("DONE")) resolve({ killed: false, out });
      else reject(new Error(`child ended ${code} ${signal}: ${out} ${err}`));
    });
  });
}

module.exports = {
  TRICKY,
  buildFixture,
  dump,
  preferencesOf,
  assertSound,
  temporariesIn,
  filesIn,
  archiveWith,
  assertContract,
  rejects,
  runChild,
};
