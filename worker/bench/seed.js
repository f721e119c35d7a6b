"use strict";
// A large, repeatable archive for benchmarks: accounts, a three-level folder
// tree, posts in English, Korean and Japanese (with continuations and reposts),
// memos, and insight histories of ten metrics. The same seed number gives the
// same archive (ids included).
//
//   const { seedArchive } = require('./seed');
//   const info = seedArchive(db, { posts: 100_000 });
//
// `db` is an archive opened with openArchive; rows go in through the schema's
// own triggers, so every derived table (search keys, latest metrics) is what a
// real import would leave. The result names the ids and words that queries can
// aim at (see SEED_WORDS).

const { foldText } = require("../src/text");

const METRICS = Object.freeze([
  "views",
  "likes",
  "replies",
  "reposts",
  "quotes",
  "shares",
  "comments",
  "saves",
  "reach",
  "impressions",
]);

// Words the generator plants at known rates: `common` in about one post in
// six, `rare` in about one in two thousand, the CJK words in about one in ten
// posts of their language.
const SEED_WORDS = Object.freeze({
  common: "coffee",
  rare: "zeppelin",
  korean: "여행",
  japanese: "東京タワー",
});

const ENGLISH = (
  "morning evening walk river city light window garden market street train station bridge rain " +
  "summer winter spring autumn friend family dinner lunch bread music guitar piano concert movie " +
  "book chapter story photo camera film studio project deadline meeting office desk notebook " +
  "pencil paint canvas colour blue green yellow quiet loud happy tired busy slow fast little big " +
  "today tomorrow yesterday weekend holiday beach mountain forest trail bicycle bus airport " +
  "ticket hotel room kitchen recipe soup noodles tea sugar lemon orange apple cherry flower " +
  "tree leaf stone sky cloud star moon sun ocean wave harbour boat island village road corner"
).split(" ");
const KOREAN = (
  "오늘 내일 어제 아침 저녁 산책 강 도시 빛 창문 정원 시장 거리 기차 역 다리 비 여름 겨울 봄 가을 " +
  "친구 가족 저녁밥 점심 빵 음악 기타 피아노 공연 영화 책 사진 카메라 작업 회의 사무실 노트 연필 " +
  "그림 파란색 초록색 조용한 행복한 피곤한 바쁜 주말 휴일 바다 산 숲 자전거 버스 공항 호텔 부엌 " +
  "국수 차 설탕 레몬 사과 꽃 나무 하늘 구름 별 달 해 파도 항구 섬 마을 골목 서울 부산 제주"
).split(" ");
const JAPANESE = (
  "今日 明日 昨日 朝 夕方 散歩 川 街 光 窓 庭 市場 通り 電車 駅 橋 雨 夏 冬 春 秋 友達 家族 " +
  "夕食 昼ご飯 パン 音楽 ギター ピアノ ライブ 映画 本 写真 カメラ 仕事 会議 ノート 鉛筆 絵 青 緑 " +
  "静か 嬉しい 疲れた 忙しい 週末 休日 海 山 森 自転車 バス 空港 ホテル 台所 ラーメン お茶 砂糖 " +
  "レモン りんご 花 木 空 雲 星 月 太陽 波 港 島 村 大阪 京都 札幌"
).split(" ");

// mulberry32: small, fast and good enough to spread test data.
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function uuidFrom(rand) {
  const hex = [];
  for (let i = 0; i < 32; i += 1) hex.push(Math.floor(rand() * 16).toString(16));
  hex[12] = "4";
  hex[16] = "89ab"[Math.floor(rand() * 4)];
  const s = hex.join("");
  return `${s.slice(0, 8)}-${s.slice(8, 12)}-${s.slice(12, 16)}-${s.slice(16, 20)}-${s.slice(20)}`;
}

const pick = (rand, list) => list[Math.floor(rand() * list.length)];

function sentence(rand, language) {
  const words = language === "ko" ? KOREAN : language === "ja" ? JAPANESE : ENGLISH;
  const count = 6 + Math.floor(rand() * 24);
  const out = [];
  for (let i = 0; i < count; i += 1) out.push(pick(rand, words));
  if (language === "en" && rand() < 1 / 6) out.splice(Math.floor(rand() * out.length), 0, SEED_WORDS.common);
  if (rand() < 1 / 2000) out.splice(Math.floor(rand() * out.length), 0, SEED_WORDS.rare);
  if (language === "ko" && rand() < 0.1) out.splice(Math.floor(rand() * out.length), 0, SEED_WORDS.korean);
  if (language === "ja" && rand() < 0.1) out.splice(Math.floor(rand() * out.length), 0, SEED_WORDS.japanese);
  if (rand() < 0.2) out.push(`#${pick(rand, ENGLISH)}${Math.floor(rand() * 1000)}`);
  const text = language === "ja" ? out.join("") : out.join(" ");
  return language === "en" && rand() < 0.3 ? text[0].toUpperCase() + text.slice(1) : text;
}

function seedArchive(db, options = {}) {
  const postCount = options.posts ?? 100_000;
  const accountCount = options.accounts ?? 4;
  const seed = options.seed ?? 1;
  const from = Date.parse(options.from ?? "2023-01-01T00:00:00.000Z");
  const to = Date.parse(options.to ?? "2026-01-01T00:00:00.000Z");
  const maxSnapshots = options.maxSnapshots ?? 4;
  const rand = random(seed);
  const now = new Date(to).toISOString();

  const accounts = [];
  const folders = [];
  const insertAccount = db.prepare(`
    INSERT INTO accounts (id, platform, provider_account_id, username, connected_at, permissions, status,
      created_at, updated_at)
    VALUES (?, ?, ?, ?, ?, '["threads_basic","threads_manage_insights"]', 'connected', ?, ?)`);
  const insertFolder = db.prepare(`
    INSERT INTO folders (id, parent_id, name, name_key, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)`);
  const insertPost = db.prepare(`
    INSERT INTO posts (id, account_id, platform, provider_post_id, kind, media_type, text, permalink,
      published_at, media_url, thumbnail_url, root_provider_post_id, parent_provider_post_id,
      reposted_provider_post_id, repost_state, repost_text, repost_author_username, folder_id, memo,
      first_seen_at, last_seen_at, created_at, updated_at)
    VALUES (@id, @accountId, @platform, @providerPostId, @kind, @mediaType, @text, @permalink,
      @publishedAt, @mediaUrl, @thumbnailUrl, @rootId, @parentId, @repostedId, @repostState, @repostText,
      @repostAuthor, @folderId, @memo, @now, @now, @now, @now)`);
  const insertSnapshot = db.prepare(
    "INSERT INTO insight_snapshots (post_id, observed_at, source) VALUES (?, ?, 'sync')",
  );
  const insertValue = db.prepare("INSERT INTO insight_values (snapshot_id, metric_key, value) VALUES (?, ?, ?)");
  const setLatest = db.prepare("UPDATE posts SET latest_snapshot_id = ?, observed_at = ? WHERE id = ?");

  db.transaction(() => {
    for (let i = 0; i < accountCount; i += 1) {
      const id = uuidFrom(rand);
      const platform = i === accountCount - 1 && accountCount > 1 ? "instagram" : "threads";
      insertAccount.run(id, platform, String(10_000 + i), `account_${i}`, now, now, now);
      accounts.push({ id, platform });
    }
    // 5 top-level folders, 3 below each, 2 below each of those: 50 in all.
    const addFolder = (parentId, name, depth) => {
      const id = uuidFrom(rand);
      insertFolder.run(id, parentId, name, foldText(name), now, now);
      folders.push({ id, parentId, name, depth });
      return id;
    };
    for (let a = 0; a < 5; a += 1) {
      const top = addFolder(null, `Topic ${a + 1}`, 1);
      for (let b = 0; b < 3; b += 1) {
        const middle = addFolder(top, `Series ${a + 1}.${b + 1}`, 2);
        for (let c = 0; c < 2; c += 1) addFolder(middle, `Part ${a + 1}.${b + 1}.${c + 1}`, 3);
      }
    }
  })();

  const span = to - from;
  const chunk = 5_000;
  let written = 0;
  let provider = 1_000_000;
  while (written < postCount) {
    db.transaction(() => {
      const end = Math.min(postCount, written + chunk);
      for (; written < end; written += 1) {
        const account = accounts[Math.floor(rand() * accounts.length)];
        const roll = rand();
        const language = roll < 0.5 ? "en" : roll < 0.75 ? "ko" : "ja";
        const kind = rand() < 0.03 ? "repost" : "post";
        const publishedMs = from + Math.floor(rand() * span);
        const mediaRoll = rand();
        const mediaType =
          kind === "repost"
            ? "REPOST_FACADE"
            : mediaRoll < 0.5
              ? "TEXT_POST"
              : mediaRoll < 0.8
                ? "IMAGE"
                : mediaRoll < 0.92
                  ? "VIDEO"
                  : "CAROUSEL_ALBUM";
        provider += 1;
        const folderRoll = rand();
        const post = {
          id: uuidFrom(rand),
          accountId: account.id,
          platform: account.platform,
          providerPostId: String(provider),
          kind,
          mediaType,
          text: kind === "repost" ? "" : sentence(rand, language),
          permalink: `https://www.threads.net/@account/post/${provider}`,
          publishedAt: new Date(publishedMs).toISOString(),
          mediaUrl: mediaType === "IMAGE" || mediaType === "VIDEO" ? `https://cdn.example/${provider}.media` : null,
          thumbnailUrl: mediaType === "VIDEO" ? `https://cdn.example/${provider}.jpg` : null,
          rootId: null,
          parentId: null,
          repostedId: kind === "repost" ? String(provider + 50_000_000) : null,
          repostState: kind === "repost" ? (rand() < 0.8 ? "found" : "missing") : null,
          repostText: kind === "repost" ? sentence(rand, language) : null,
          repostAuthor: kind === "repost" ? `someone_${Math.floor(rand() * 500)}` : null,
          folderId: folderRoll < 0.7 ? folders[Math.floor(rand() * folders.length)].id : null,
          memo: rand() < 0.1 ? sentence(rand, language).slice(0, 60) : null,
          now,
        };
        insertPost.run(post);
        if (kind === "post") {
          // Ten metrics, observed one to maxSnapshots times, growing over time.
          const snapshots = 1 + Math.floor(rand() * maxSnapshots);
          const base = Math.floor(rand() * 5000);
          let snapshotId = null;
          let observedAt = null;
          for (let s = 0; s < snapshots; s += 1) {
            observedAt = new Date(Math.min(to, publishedMs + (s + 1) * 86_400_000)).toISOString();
            snapshotId = Number(insertSnapshot.run(post.id, observedAt).lastInsertRowid);
            const growth = 1 + s * 0.4;
            METRICS.forEach((key, k) => {
              // Some metrics go unreported now and then.
              const value = rand() < 0.03 ? null : Math.floor((base * growth) / (k + 1));
              insertValue.run(snapshotId, key, value);
            });
          }
          setLatest.run(snapshotId, observedAt, post.id);
          if (rand() < 0.05) {
            const count = 1 + Math.floor(rand() * 2);
            for (let c = 0; c < count; c += 1) {
              provider += 1;
              insertPost.run({
                ...post,
                id: uuidFrom(rand),
                providerPostId: String(provider),
                kind: "continuation",
                mediaType: "TEXT_POST",
                text: sentence(rand, language),
                publishedAt: new Date(publishedMs + (c + 1) * 60_000).toISOString(),
                rootId: post.providerPostId,
                parentId: post.providerPostId,
                folderId: null,
                memo: null,
                mediaUrl: null,
                thumbnailUrl: null,
              });
            }
          }
        }
      }
    }).immediate();
  }
  db.pragma("optimize");
  return { accounts, folders, metrics: METRICS, words: SEED_WORDS, from, to, posts: postCount };
}

module.exports = { seedArchive, SEED_WORDS, METRICS };

// A seeded archive file kept between runs (seeding 100,000 posts takes a
// while): made once per seed, size and version of this file and the schema,
// in the system's temporary folder. Answers its path; the caller opens it.
function seededArchiveFile(options = {}) {
  const fs = require("node:fs");
  const os = require("node:os");
  const path = require("node:path");
  const crypto = require("node:crypto");
  const { openArchive } = require("../src/db/open");
  const hash = crypto.createHash("sha256");
  hash.update(JSON.stringify({ posts: options.posts ?? 100_000, seed: options.seed ?? 1 }));
  for (const file of [__filename, require.resolve("../src/db/schema"), require.resolve("../src/text")]) {
    hash.update(fs.readFileSync(file));
  }
  const dir = options.dir ?? path.join(os.tmpdir(), "zadodad-bench");
  const file = path.join(dir, `seed-${hash.digest("hex").slice(0, 16)}.sqlite3`);
  if (fs.existsSync(file)) return { file, seeded: false };
  fs.mkdirSync(dir, { recursive: true });
  const partial = `${file}.${process.pid}.partial`;
  const db = openArchive(partial);
  try {
    seedArchive(db, options);
    db.pragma("wal_checkpoint(TRUNCATE)");
  } finally {
    db.close();
  }
  fs.renameSync(partial, file);
  for (const suffix of ["-wal", "-shm"]) fs.rmSync(`${partial}${suffix}`, { force: true });
  return { file, seeded: true };
}

module.exports.seededArchiveFile = seededArchiveFile;
