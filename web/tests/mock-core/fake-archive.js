// A fake archive worker for page tests and the bench: posts generated from
// their index (so 100,000 cost nothing until asked for), answering
// "archive.search" with offset pages, the two-step bulk update with previews
// kept for ten minutes and applied once, the folders, a post's detail, saved
// views and the archive preferences, with the worker's reply shapes and
// refusals. Filters: groups of the rules the archive's toolbar and a few
// builder conditions make (caption text, account, platform, media type,
// folder, publication date); anything else is refused with the worker's
// "archive.error.unsupportedFilter" rather than answered wrongly. The post
// detail's provider actions answer as the core and the worker do for a
// connected account: recording insights adds an observation of the six Threads
// metrics (a repost's all unreported), the video source is an https address,
// and a deleted post is gone from every answer; Instagram posts are refused.
import { createRequire } from "node:module";

// The worker's own checks of a saved view and of the preferences (plain
// CommonJS without native modules), so the fake refuses what the worker refuses.
const require = createRequire(import.meta.url);
const { isFolderSelection, isViewId, readColumnState } = require("../../../worker/src/archive/views.js");
const { validTimeZone } = require("../../../worker/src/archive/search.js");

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

// Every media type the archive stores (data/media-types.json), under the provider's name; filters
// name a type by its value, as the worker's do. The first five types take turns; each further type
// takes the place of every other post of the fourth, so the posts of the first five keep the
// places the tests know them by.
const { mediaTypes: MEDIA_TYPES } = require("../../../data/media-types.json");
const MEDIA = MEDIA_TYPES.slice(0, 5).map((type) => type.providerTypes[0]);
const FURTHER_MEDIA = MEDIA_TYPES.slice(5).map((type) => type.providerTypes[0]);
const MEDIA_VALUE = new Map(MEDIA_TYPES.flatMap((type) => type.providerTypes.map((name) => [name, type.value])));
function mediaTypeAt(index) {
  const turn = index % MEDIA.length;
  const round = Math.floor(index / MEDIA.length);
  if (turn === 3 && round % 2 === 1 && FURTHER_MEDIA.length > 0)
    return FURTHER_MEDIA[Math.floor(round / 2) % FURTHER_MEDIA.length];
  return MEDIA[turn];
}
// Stored media addresses, as the worker's benchmark seed names them: images and videos have a media
// address and videos a thumbnail; a carousel keeps its addresses on its children, which no fake post
// has. The list shows the thumbnail, else an image's own address, as the worker chooses.
const MEDIA_HOST = "https://cdn.example";
const previewUrl = (index, mediaType) =>
  mediaType === "VIDEO" ? `${MEDIA_HOST}/${index}.jpg` : mediaType === "IMAGE" ? `${MEDIA_HOST}/${index}.media` : null;
// What Threads reports of a post's insights, in the worker's order.
const THREADS_METRICS = METRICS.slice(0, 6);
const PROVIDER_RESPONSE = "sync.error.providerResponse";
const START = Date.UTC(2026, 11, 1, 12, 0, 0);
const STEP_MS = 37 * 60 * 1000;
const PREVIEW_LIFETIME_MS = 10 * 60 * 1000;
const FILTER_LIMIT = 50_000;

export const FAKE_ACCOUNTS = ACCOUNTS;

const FOLDER_KEYS = {
  invalid: "archive.error.folderInvalid",
  notFound: "archive.error.folderNotFound",
  notEmpty: "archive.error.folderNotEmpty",
  cycle: "archive.error.folderCycle",
  conflict: "archive.error.folderConflict",
};
const VIEW_INVALID = "archive.error.savedViewInvalid";
const PROTOCOL = "native.error.sidecarProtocol";
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const CONTROL = /[\u0000-\u001f\u007f]/;
const fold = (text) =>
  String(text ?? "")
    .normalize("NFKC")
    .toLowerCase();
const isObject = (value) => typeof value === "object" && value !== null && !Array.isArray(value);
const instant = (value) => (typeof value === "number" ? value : Date.parse(value));

/**
 * @param {object} [options]
 * @param {number} [options.size] number of posts (default 100,000)
 * @param {() => number} [options.now] clock in milliseconds (preview expiry)
 * @param {number} [options.delayMs] answer time of a search (default 0)
 */
export function createFakeArchive(options = {}) {
  // Posts 0 to size - 1 are held; an undone import lowers it (`undoImport`).
  let size = options.size ?? 100_000;
  const now = options.now ?? (() => Date.now());
  const folderOf = new Map(); // post index -> folder id (or null), after a bulk update
  const memoOf = new Map();
  const deleted = new Set(); // post indexes deleted at the provider
  const recorded = new Map(); // post index -> observations recorded since, oldest first
  const previews = new Map();
  let nextPreview = 1;
  const searches = [];
  const folders = FOLDERS.map((folder) => ({ ...folder }));
  const views = new Map();
  let preferences = { selectedViewId: null, folderSelection: { kind: "all" } };
  let nextId = 1;
  const newId = () => `00000000-0000-4000-8000-${String(nextId++).padStart(12, "0")}`;

  function folderPath(id) {
    const names = [];
    for (let folder = folders.find((f) => f.id === id); folder; folder = folders.find((f) => f.id === folder.parentId))
      names.unshift(folder.name);
    return names.length ? names.join(" / ") : null;
  }
  const folderDepth = (id) => (folderPath(id) ?? "").split(" / ").length;
  const subtree = (id) => {
    const out = [id];
    for (let i = 0; i < out.length; i += 1)
      for (const folder of folders) if (folder.parentId === out[i]) out.push(folder.id);
    return out;
  };

  const initialFolder = (index) => (index % 7 === 0 ? FOLDERS[index % FOLDERS.length].id : null);
  const folderIdOf = (index) => (folderOf.has(index) ? folderOf.get(index) : initialFolder(index));

  // A post as generated, with the newest recorded observation as its latest.
  function postAt(index) {
    const post = generatedPost(index);
    const latest = recorded.get(index)?.at(-1);
    return latest ? { ...post, observedAt: latest.observedAt, metrics: latest.metrics } : post;
  }

  function generatedPost(index) {
    const account = ACCOUNTS[index % ACCOUNTS.length];
    const mediaType = mediaTypeAt(index);
    const repost = mediaType === "REPOST_FACADE";
    const folderId = folderIdOf(index);
    return {
      id: `post-${String(index).padStart(6, "0")}`,
      accountId: account.id,
      accountUsername: account.username,
      platform: account.platform,
      text: repost ? "" : TEXTS[index % TEXTS.length],
      publishedAt: new Date(START - index * STEP_MS).toISOString(),
      observedAt: new Date(START - index * STEP_MS + 3_600_000).toISOString(),
      mediaType,
      mediaPreviewUrl: previewUrl(index, mediaType),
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
    return index >= 0 && index < size && !deleted.has(index) ? index : -1;
  };

  // A predicate over post indexes for the filters the fake understands.
  function compile(node) {
    if (!isObject(node)) throw "archive.error.invalidFilter";
    if (node.kind === "group") {
      const parts = (Array.isArray(node.children) ? node.children : []).map(compile);
      return node.combinator === "or"
        ? (index) => parts.some((part) => part(index))
        : (index) => parts.every((part) => part(index));
    }
    const { field, operator, value } = node;
    const list = Array.isArray(value) ? value : [value];
    const read = {
      text: (index) => postAt(index).text,
      accountId: (index) => ACCOUNTS[index % ACCOUNTS.length].id,
      platform: (index) => ACCOUNTS[index % ACCOUNTS.length].platform,
      mediaType: (index) => MEDIA_VALUE.get(mediaTypeAt(index)),
      folderId: (index) => folderIdOf(index),
      publishedAt: (index) => START - index * STEP_MS,
    }[field];
    if (field === "folderSubtreeId" && operator === "eq") {
      const ids = new Set(subtree(value));
      return (index) => ids.has(folderIdOf(index));
    }
    if (!read) throw "archive.error.unsupportedFilter";
    if (field === "publishedAt") {
      const [a, b] = operator === "between" ? value.map(instant) : [instant(value), 0];
      const test = {
        gte: (x) => x >= a,
        gt: (x) => x > a,
        lt: (x) => x < a,
        lte: (x) => x <= a,
        between: (x) => x >= a && x <= b,
      }[operator];
      if (!test) throw "archive.error.unsupportedFilter";
      return (index) => test(read(index));
    }
    if (operator === "contains" || operator === "like") {
      const needle = fold(value);
      return (index) => fold(read(index)).includes(needle);
    }
    if (operator === "eq" || operator === "in") return (index) => list.includes(read(index));
    throw "archive.error.unsupportedFilter";
  }

  function search(payload) {
    const { filter, sort, page, pageSize, timezone } = payload ?? {};
    if (!["newest", "oldest"].includes(sort) || !Number.isInteger(page) || page < 1 || pageSize !== 100)
      throw "native.error.sidecarProtocol";
    const began = performance.now();
    const start = (page - 1) * pageSize;
    const items = [];
    let total = size;
    if ((filter === null || filter === undefined) && deleted.size === 0) {
      for (let i = start; i < Math.min(size, start + pageSize); i += 1)
        items.push(postAt(sort === "newest" ? i : size - 1 - i));
    } else {
      const matches = filter === null || filter === undefined ? () => true : compile(filter);
      total = 0;
      for (let n = 0; n < size; n += 1) {
        const index = sort === "newest" ? n : size - 1 - n;
        if (deleted.has(index) || !matches(index)) continue;
        if (total >= start && total < start + pageSize) items.push(postAt(index));
        total += 1;
      }
    }
    searches.push({ page, sort, filter: filter ?? null, timezone, elapsedMs: performance.now() - began });
    return { items, total, hasMore: start + pageSize < total };
  }

  function getPost(payload) {
    const index = indexOf(payload?.postId ?? "");
    if (index < 0) throw "archive.error.notFound";
    const post = postAt(index);
    const generated = generatedPost(index);
    const repost = post.repost
      ? {
          ...post.repost,
          permalink: post.repost.state === "found" ? "https://www.threads.net/@friend/post/1" : null,
          publishedAt: null,
        }
      : null;
    return {
      ...post,
      kind: repost ? "repost" : "post",
      providerPostId: String(index),
      memo: memoOf.get(index) ?? null,
      altText: null,
      linkAttachmentUrl: null,
      media: [],
      // Three observations a day apart, oldest first, the last equal to the generated metrics,
      // then those recorded since.
      insightHistory: [
        ...[2, 1, 0].map((daysBack) => ({
          observedAt: new Date(Date.parse(generated.observedAt) - daysBack * 86_400_000).toISOString(),
          metrics: generated.metrics.map((metric) => ({
            ...metric,
            value: metric.value === null ? null : Math.max(0, metric.value - daysBack * 3),
          })),
        })),
        ...(recorded.get(index) ?? []),
      ],
      continuations: repost
        ? []
        : Array.from({ length: post.continuationCount ?? 0 }, (_, n) => ({
            providerPostId: `${index}-${n + 1}`,
            text: `More on this, part ${n + 2}`,
            publishedAt: post.publishedAt,
          })),
      repost,
    };
  }

  // Folders: the worker's rules (names up to 80, no sibling with the same folded name, three levels).
  function readFolderName(payload) {
    if (typeof payload?.name !== "string") throw PROTOCOL;
    const name = payload.name.trim();
    if (name === "" || [...name].length > 80 || CONTROL.test(name)) throw FOLDER_KEYS.invalid;
    return name;
  }
  function existingFolder(id) {
    if (typeof id !== "string" || !UUID.test(id)) throw PROTOCOL;
    const folder = folders.find((f) => f.id === id);
    if (!folder) throw FOLDER_KEYS.notFound;
    return folder;
  }
  function checkFree(parentId, name, exceptId) {
    if (folders.some((f) => f.parentId === parentId && fold(f.name) === fold(name) && f.id !== exceptId))
      throw FOLDER_KEYS.conflict;
  }
  const height = (id) => 1 + Math.max(0, ...folders.filter((f) => f.parentId === id).map((f) => height(f.id)));
  function listFolders() {
    const counts = new Map(folders.map((f) => [f.id, 0]));
    for (let i = 0; i < size; i += 1) {
      if (deleted.has(i)) continue;
      const id = folderIdOf(i);
      if (id !== null) counts.set(id, (counts.get(id) ?? 0) + 1);
    }
    const ordered = [];
    const visit = (parentId) => {
      for (const folder of folders
        .filter((f) => f.parentId === parentId)
        .sort((a, b) => (fold(a.name) < fold(b.name) ? -1 : 1))) {
        ordered.push(folder);
        visit(folder.id);
      }
    };
    visit(null);
    return ordered.map((f) => ({
      id: f.id,
      name: f.name,
      parentId: f.parentId,
      postCount: counts.get(f.id) ?? 0,
      childCount: folders.filter((c) => c.parentId === f.id).length,
      path: folderPath(f.id),
    }));
  }
  const folderOperations = {
    "archive.list_folders": listFolders,
    "archive.create_folder": (payload) => {
      const name = readFolderName(payload);
      const parentId = payload.parentId ?? null;
      if (parentId !== null && folderDepth(existingFolder(parentId).id) >= 3) throw FOLDER_KEYS.invalid;
      checkFree(parentId, name, null);
      const folder = { id: newId(), parentId, name };
      folders.push(folder);
      return { ...folder };
    },
    "archive.rename_folder": (payload) => {
      const folder = existingFolder(payload?.folderId);
      const name = readFolderName(payload);
      checkFree(folder.parentId, name, folder.id);
      folder.name = name;
      return { name };
    },
    "archive.move_folder": (payload) => {
      const folder = existingFolder(payload?.folderId);
      const parentId = payload.parentId ?? null;
      if (parentId !== null) {
        existingFolder(parentId);
        if (subtree(folder.id).includes(parentId)) throw FOLDER_KEYS.cycle;
        if (folderDepth(parentId) + height(folder.id) > 3) throw FOLDER_KEYS.invalid;
      }
      if (folder.parentId !== parentId) {
        checkFree(parentId, folder.name, folder.id);
        folder.parentId = parentId;
      }
      return { id: folder.id, name: folder.name, parentId };
    },
    "archive.delete_folder": (payload) => {
      const folder = existingFolder(payload?.folderId);
      if (folders.some((f) => f.parentId === folder.id)) throw FOLDER_KEYS.notEmpty;
      for (let i = 0; i < size; i += 1) if (folderIdOf(i) === folder.id) throw FOLDER_KEYS.notEmpty;
      folders.splice(folders.indexOf(folder), 1);
      return null;
    },
  };

  // Saved views, stored as the text the interface sent, listed by name (case folded), then id.
  function readView(record) {
    return { ...JSON.parse(record.text), id: record.id };
  }
  const viewOperations = {
    "saved_views.list": () =>
      [...views.values()]
        .map(readView)
        .sort((a, b) => (fold(a.name) < fold(b.name) ? -1 : fold(a.name) > fold(b.name) ? 1 : a.id < b.id ? -1 : 1)),
    "saved_views.save": (payload) => {
      if (!isObject(payload)) throw PROTOCOL;
      const { id } = payload;
      if (id !== undefined && id !== null && !isViewId(id)) throw PROTOCOL;
      if (typeof payload.name !== "string") throw VIEW_INVALID;
      const name = payload.name.trim();
      if (name === "" || [...name].length > 200 || CONTROL.test(name)) throw VIEW_INVALID;
      if (payload.filter === undefined || (payload.filter !== null && !isObject(payload.filter))) throw VIEW_INVALID;
      if (!validTimeZone(payload.timezone)) throw VIEW_INVALID;
      if (payload.sort !== "newest" && payload.sort !== "oldest") throw VIEW_INVALID;
      if (payload.mode !== "list" && payload.mode !== "calendar") throw VIEW_INVALID;
      try {
        readColumnState(payload.columnState);
      } catch {
        throw VIEW_INVALID;
      }
      if (id !== undefined && id !== null && !views.has(id)) throw VIEW_INVALID;
      const record = {
        id: id ?? newId(),
        text: JSON.stringify({
          name,
          filter: payload.filter,
          timezone: payload.timezone,
          sort: payload.sort,
          mode: payload.mode,
          columnState: payload.columnState,
        }),
      };
      views.set(record.id, record);
      return readView(record);
    },
    "saved_views.delete": (payload) => {
      if (!isObject(payload) || !isViewId(payload.viewId)) throw PROTOCOL;
      views.delete(payload.viewId);
      return null;
    },
    "preferences.get": () => JSON.parse(JSON.stringify(preferences)),
    "preferences.save": (payload) => {
      if (!isObject(payload)) throw PROTOCOL;
      const { selectedViewId, folderSelection } = payload;
      if (selectedViewId !== null && !isViewId(selectedViewId)) throw PROTOCOL;
      if (!isFolderSelection(folderSelection)) throw PROTOCOL;
      preferences = { selectedViewId, folderSelection: { ...folderSelection } };
      return null;
    },
  };

  function matched(target) {
    if (target?.kind === "ids") {
      const ids = Array.isArray(target.postIds) ? target.postIds : [];
      if (ids.length < 1 || ids.length > 5000) throw "archive.error.bulkInvalid";
      return [...new Set(ids.map(indexOf).filter((index) => index >= 0))];
    }
    if (target?.kind === "filter") {
      const matches = target.filter === null || target.filter === undefined ? () => true : compile(target.filter);
      const excluded = new Set((target.excludedPostIds ?? []).map(indexOf));
      const out = [];
      for (let i = 0; i < size; i += 1) if (!excluded.has(i) && !deleted.has(i) && matches(i)) out.push(i);
      if (out.length > FILTER_LIMIT) throw "archive.error.bulkTargetLimit";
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
    if (update.folder && update.folder.folderId !== null && !folders.some((f) => f.id === update.folder.folderId))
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

  // A Threads post of the archive, as the core finds it for a credentialed request.
  function threadsPost(payload) {
    const index = indexOf(payload?.postId ?? "");
    if (index < 0) throw "archive.error.notFound";
    if (ACCOUNTS[index % ACCOUNTS.length].platform !== "threads") throw PROVIDER_RESPONSE;
    return index;
  }

  const providerOperations = {
    // A new observation now (one per instant): the six Threads metrics, each a little higher
    // than the post's latest; a repost's are all unreported.
    "archive.refresh_insights": (payload) => {
      const index = threadsPost(payload);
      const post = postAt(index);
      const observedAt = new Date(now()).toISOString();
      const metrics = THREADS_METRICS.map(([key, label]) => {
        const latest = post.metrics.find((metric) => metric.key === key)?.value ?? 0;
        return { key, label, value: post.repost ? null : latest + 1 };
      });
      const history = (recorded.get(index) ?? []).filter((entry) => entry.observedAt !== observedAt);
      recorded.set(index, [...history, { observedAt, metrics }]);
      return { postId: post.id, observedAt, metrics };
    },
    // Images and videos have a media address; a video also its poster.
    "archive.video_source": (payload) => {
      const index = threadsPost(payload);
      const mediaType = mediaTypeAt(index);
      if (mediaType === "VIDEO")
        return { url: `https://video.example.test/${index}.mp4`, posterUrl: `https://video.example.test/${index}.jpg` };
      if (mediaType === "IMAGE") return { url: `https://video.example.test/${index}.jpg` };
      throw PROVIDER_RESPONSE;
    },
    // The core checks the named account first; the worker then the post and whose it is.
    "social.delete_post": (payload) => {
      if (typeof payload?.accountId !== "string" || payload.accountId === "") throw "account.error.invalidResponse";
      const account = ACCOUNTS.find((entry) => entry.id === payload.accountId);
      if (!account) throw "archive.error.notFound";
      if (account.platform !== "threads") throw PROVIDER_RESPONSE;
      const index = threadsPost(payload);
      if (ACCOUNTS[index % ACCOUNTS.length].id !== account.id) throw PROTOCOL;
      deleted.add(index);
      return null;
    },
  };

  const delay = options.delayMs ?? 0;
  const later = (fn) => (payload) =>
    delay > 0 ? new Promise((resolve) => setTimeout(resolve, delay)).then(() => fn(payload)) : fn(payload);

  return {
    accounts: ACCOUNTS,
    get folders() {
      return folders.map((f) => ({ id: f.id, parentId: f.parentId, name: f.name, path: folderPath(f.id) }));
    },
    /** The stored saved views ({id, text}) and preferences, for checks. */
    views,
    get preferences() {
      return preferences;
    },
    /** The search requests answered so far ({page, sort, filter, elapsedMs}: the fake's own time), in order. */
    searches,
    postAt,
    /**
     * The posts from `kept` on came from an import that the worker has undone, as its start does
     * with one a kill left unfinished: they are gone from every answer, the folders' counts included.
     */
    undoImport(kept) {
      size = Math.min(size, kept);
    },
    /** Worker operations for createMockCore({sidecar}). */
    operations: {
      "archive.search": later(search),
      "archive.get_post": getPost,
      "archive.preview_bulk_update": preview,
      "archive.apply_bulk_update": apply,
      ...folderOperations,
      ...viewOperations,
      ...providerOperations,
    },
  };
}
