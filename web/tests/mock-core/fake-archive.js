// A fake archive worker for page tests and the bench: posts generated from
// their index (so 100,000 cost nothing until asked for), answering
// "archive.search" with offset pages, and the two-step bulk update with
// previews kept for ten minutes and applied once, as the worker does.
// It understands no filter but null; any other filter is refused with the
// worker's "archive.error.unsupportedFilter" rather than answered wrongly.

const ACCOUNTS = [
  { id: "acc-amy", platform: "threads", username: "amy" },
  { id: "acc-bo", platform: "threads", username: "bo_writes" },
  { id: "acc-cy", platform: "instagram", username: "cy.photos" },
  { id: "acc-dee", platform: "instagram", username: "dee" },
];

const FOLDERS = [
  { id: "1f0c6a52-3b7d-4e8a-9c21-5d3e7f9a0b01", parentId: null, name: "Work" },
  { id: "1f0c6a52-3b7d-4e8a-9c21-5d3e7f9a0b02", parentId: "1f0c6a52-3b7d-4e8a-9c21-5d3e7f9a0b01", name: "Drafts" },
  { id: "1f0c6a52-3b7d-4e8a-9c21-5d3e7f9a0b03", parentId: null, name: "Travel" },
  { id: "1f0c6a52-3b7d-4e8a-9c21-5d3e7f9a0b04", parentId: null, name: "기록" },
  { id: "1f0c6a52-3b7d-4e8a-9c21-5d3e7f9a0b05", parentId: null, name: "日記" },
];

const TEXTS = [
  "Morning coffee before the long walk to the studio",
  "Shipping a small fix today, details in the thread",
  "오늘은 비가 와서 집에서 책을 읽었어요",
  "새로운 카메라로 찍은 첫 사진입니다",
  "週末は友だちと海へ行きました",
  "新しいレシピを試してみたら大成功",
  "Notes from the conference: three talks worth watching",
  "",
];

const METRICS = [
  ["views", "Views"],
  ["likes", "Likes"],
  ["replies", "Replies"],
  ["reposts", "Reposts"],
  ["quotes", "Quotes"],
  ["shares", "Shares"],
  ["saves", "Saves"],
  ["reach", "Reach"],
  ["clicks", "Link clicks"],
  ["follows", "Follows"],
];

const MEDIA = ["TEXT_POST", "IMAGE", "VIDEO", "CAROUSEL_ALBUM", "REPOST_FACADE"];
const START = Date.UTC(2026, 11, 1, 12, 0, 0);
const STEP_MS = 37 * 60 * 1000;
const PREVIEW_LIFETIME_MS = 10 * 60 * 1000;
const FILTER_LIMIT = 50_000;

export const FAKE_ACCOUNTS = ACCOUNTS;

function folderPath(id) {
  const names = [];
  for (let folder = FOLDERS.find((f) => f.id === id); folder; folder = FOLDERS.find((f) => f.id === folder.parentId))
    names.unshift(folder.name);
  return names.length ? names.join(" / ") : null;
}

/**
 * @param {object} [options]
 * @param {number} [options.size] number of posts (default 100,000)
 * @param {() => number} [options.now] clock in milliseconds (preview expiry)
 * @param {number} [options.delayMs] answer time of a search (default 0)
 */
export function createFakeArchive(options = {}) {
  const size = options.size ?? 100_000;
  const now = options.now ?? (() => Date.now());
  const folderOf = new Map(); // post index -> folder id (or null), after a bulk update
  const memoOf = new Map();
  const previews = new Map();
  let nextPreview = 1;
  const searches = [];

  const initialFolder = (index) => (index % 7 === 0 ? FOLDERS[index % FOLDERS.length].id : null);
  const folderIdOf = (index) => (folderOf.has(index) ? folderOf.get(index) : initialFolder(index));

  function postAt(index) {
    const account = ACCOUNTS[index % ACCOUNTS.length];
    const mediaType = MEDIA[index % MEDIA.length];
    const repost = mediaType === "REPOST_FACADE";
    const folderId = folderIdOf(index);
    return {
      id: `post-${String(index).padStart(6, "0")}`,
      accountId: account.id,
      platform: account.platform,
      text: repost ? "" : TEXTS[index % TEXTS.length],
      publishedAt: new Date(START - index * STEP_MS).toISOString(),
      observedAt: new Date(START - index * STEP_MS + 3_600_000).toISOString(),
      mediaType,
      mediaPreviewUrl: null,
      permalink: `https://www.threads.net/@${account.username}/post/${index}`,
      continuationCount: repost ? null : index % 3,
      folderId,
      folderPath: folderPath(folderId),
      metrics: METRICS.map(([key, label], m) => ({
        key,
        label,
        value: m === 9 && index % 5 === 0 ? null : (index * (m + 3)) % 997,
      })),
      repost: repost
        ? {
            state: index % 2 ? "found" : "missing",
            text: index % 2 ? "A post worth sharing" : null,
            authorUsername: index % 2 ? "friend" : null,
          }
        : null,
    };
  }

  const indexOf = (id) => {
    const match = /^post-(\d{6})$/.exec(id);
    const index = match ? Number(match[1]) : -1;
    return index >= 0 && index < size ? index : -1;
  };

  function requireNullFilter(filter) {
    if (filter !== null && filter !== undefined) throw "archive.error.unsupportedFilter";
  }

  function search(payload) {
    const { filter, sort, page, pageSize } = payload ?? {};
    if (!["newest", "oldest"].includes(sort) || !Number.isInteger(page) || page < 1 || pageSize !== 100)
      throw "native.error.sidecarProtocol";
    requireNullFilter(filter);
    const began = performance.now();
    const start = (page - 1) * pageSize;
    const items = [];
    for (let i = start; i < Math.min(size, start + pageSize); i += 1)
      items.push(postAt(sort === "newest" ? i : size - 1 - i));
    searches.push({ page, sort, elapsedMs: performance.now() - began });
    return { items, total: size, hasMore: start + pageSize < size };
  }

  function matched(target) {
    if (target?.kind === "ids") {
      const ids = Array.isArray(target.postIds) ? target.postIds : [];
      if (ids.length < 1 || ids.length > 5000) throw "archive.error.bulkInvalid";
      return [...new Set(ids.map(indexOf).filter((index) => index >= 0))];
    }
    if (target?.kind === "filter") {
      requireNullFilter(target.filter);
      const excluded = new Set((target.excludedPostIds ?? []).map(indexOf));
      if (size - excluded.size > FILTER_LIMIT) throw "archive.error.bulkTargetLimit";
      const out = [];
      for (let i = 0; i < size; i += 1) if (!excluded.has(i)) out.push(i);
      return out;
    }
    throw "archive.error.bulkInvalid";
  }

  function changes(index, update) {
    const folder = update.folder && folderIdOf(index) !== update.folder.folderId;
    const memoNow = memoOf.get(index) ?? "";
    const memoNext = update.memo ? (update.memo.operation === "set" ? update.memo.value : "") : memoNow;
    return folder || memoNext !== memoNow;
  }

  function preview(payload) {
    const update = payload?.update;
    if (!update || (!update.folder && !update.memo)) throw "archive.error.bulkInvalid";
    if (update.folder && update.folder.folderId !== null && !FOLDERS.some((f) => f.id === update.folder.folderId))
      throw "archive.error.folderNotFound";
    const ids = matched(payload.target);
    const changedCount = ids.filter((index) => changes(index, update)).length;
    const previewId = `preview-${nextPreview++}`;
    const expiresAt = now() + PREVIEW_LIFETIME_MS;
    previews.set(previewId, { ids, update, expiresAt });
    return {
      previewId,
      matchedCount: ids.length,
      changedCount,
      unchangedCount: ids.length - changedCount,
      expiresAt: new Date(expiresAt).toISOString(),
    };
  }

  function apply(payload) {
    const kept = previews.get(payload?.previewId);
    if (!kept || kept.expiresAt <= now()) throw "archive.error.bulkPreviewExpired";
    previews.delete(payload.previewId);
    let updatedCount = 0;
    for (const index of kept.ids) {
      if (!changes(index, kept.update)) continue;
      updatedCount += 1;
      if (kept.update.folder) folderOf.set(index, kept.update.folder.folderId);
      if (kept.update.memo) memoOf.set(index, kept.update.memo.operation === "set" ? kept.update.memo.value : "");
    }
    return { updatedCount };
  }

  const delay = options.delayMs ?? 0;
  const later = (fn) => (payload) =>
    delay > 0 ? new Promise((resolve) => setTimeout(resolve, delay)).then(() => fn(payload)) : fn(payload);

  return {
    accounts: ACCOUNTS,
    folders: FOLDERS.map((f) => ({ id: f.id, parentId: f.parentId, name: f.name, path: folderPath(f.id) })),
    /** The search requests answered so far ({page, sort, elapsedMs}: the fake's own time), in order. */
    searches,
    postAt,
    /** Worker operations for createMockCore({sidecar}). */
    operations: {
      "archive.search": later(search),
      "archive.preview_bulk_update": preview,
      "archive.apply_bulk_update": apply,
    },
  };
}
