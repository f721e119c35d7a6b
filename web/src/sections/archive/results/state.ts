// The results of the archive search as one record: pages of 100 posts merged
// into one list as the user scrolls, replaced as a whole on every change.
// Every reply carries the generation it was asked for; a reply of a query that
// has since been replaced is dropped.
import { WORKER_GONE } from "@/app/workspace-context";
import { isMessageKey } from "@/i18n";

export const PAGE_SIZE = 100;
/** A further page is asked for once the rendered rows come this close to the end. */
export const PREFETCH_DISTANCE = 20;
export const LOAD_ERROR_KEY = "archive.loadError";

export type Sort = "newest" | "oldest";

export interface PostMetric {
  key: string;
  label: string;
  value: number | null;
}

export interface PostRepost {
  state: string;
  text: string | null;
  authorUsername: string | null;
}

export interface PostSummary {
  id: string;
  accountId: string;
  /** The user name of the post's account, also one the application does not list (an imported group). */
  accountUsername?: string | null;
  platform: string;
  text: string;
  publishedAt: string | null;
  observedAt: string | null;
  mediaType: string | null;
  mediaPreviewUrl: string | null;
  permalink: string | null;
  continuationCount: number | null;
  folderPath: string | null;
  metrics: readonly PostMetric[];
  repost: PostRepost | null;
}

export interface SearchReply {
  items: readonly PostSummary[];
  total: number;
  hasMore: boolean;
}

export interface ResultsQuery {
  filter: unknown;
  sort: Sort;
  timezone: string;
}

export interface ResultsState {
  generation: number;
  query: ResultsQuery | null;
  items: readonly PostSummary[];
  loadedPageCount: number;
  total: number;
  hasMore: boolean;
  queryMs: number | null;
  status: "loading" | "ready" | "error";
  /** Message key of a failed first page. */
  error: string | null;
  nextPageStatus: "idle" | "loading" | "error";
  /** Message key of a failed further page. */
  nextPageError: string | null;
}

export const INITIAL_RESULTS: ResultsState = Object.freeze({
  generation: 0,
  query: null,
  items: Object.freeze([]),
  loadedPageCount: 0,
  total: 0,
  hasMore: false,
  queryMs: null,
  status: "loading",
  error: null,
  nextPageStatus: "idle",
  nextPageError: null,
});

export type ResultsAction =
  | { type: "start"; query: ResultsQuery }
  | { type: "first-page"; generation: number; reply: SearchReply; elapsedMs: number }
  | { type: "first-page-failed"; generation: number; error: unknown }
  | { type: "next-page-start" }
  | { type: "next-page"; generation: number; reply: SearchReply }
  | { type: "next-page-failed"; generation: number; error: unknown }
  | { type: "retry-next-page" }
  /** The archive is shown unavailable: the results fail as if their first page had, with nothing asked. */
  | { type: "unavailable" }
  | { type: "refreshed"; generation: number; reply: SearchReply; elapsedMs: number };

/** The message key a failure is shown with: a known key as it is, anything else the load error. */
export function failureKey(error: unknown): string {
  return isMessageKey(error) ? error : LOAD_ERROR_KEY;
}

/** A page promises more only when it says so and brought at least one post. */
export const pageHasMore = (reply: SearchReply) => reply.hasMore && reply.items.length > 0;

// The ids of each list `mergeUnique` made, handed on to the list that extends it, so that a further page is
// checked against the loaded posts without collecting all their ids again.
const mergedIds = new WeakMap<readonly PostSummary[], Set<string>>();

/** `items` followed by the posts of `more` not already among them, first occurrence kept. */
export function mergeUnique(items: readonly PostSummary[], more: readonly PostSummary[]): PostSummary[] {
  // A list this function made has no repeats; its ids move on to the new list (merging the same list
  // again finds none and collects them afresh).
  let seen = mergedIds.get(items);
  let out: PostSummary[];
  if (seen) {
    mergedIds.delete(items);
    out = items.slice();
  } else {
    seen = new Set<string>();
    out = [];
    for (const item of items) {
      if (seen.has(item.id)) continue;
      seen.add(item.id);
      out.push(item);
    }
  }
  for (const item of more) {
    if (seen.has(item.id)) continue;
    seen.add(item.id);
    out.push(item);
  }
  mergedIds.set(out, seen);
  return out;
}

function asFirstPage(state: ResultsState, reply: SearchReply, elapsedMs: number): ResultsState {
  return {
    ...state,
    items: mergeUnique([], reply.items),
    loadedPageCount: 1,
    total: reply.total,
    hasMore: pageHasMore(reply),
    queryMs: elapsedMs,
    status: "ready",
    error: null,
    nextPageStatus: "idle",
    nextPageError: null,
  };
}

/** Whether the state allows asking for a further page at all (the row index aside). */
const canPage = (state: ResultsState) => state.status === "ready" && state.hasMore && state.query !== null;

/** The prefetch rule: whether a further page should be asked for now. */
export function wantsNextPage(state: ResultsState, lastRenderedIndex: number): boolean {
  return (
    canPage(state) && state.nextPageStatus === "idle" && lastRenderedIndex >= state.items.length - PREFETCH_DISTANCE
  );
}

export function resultsReducer(state: ResultsState, action: ResultsAction): ResultsState {
  switch (action.type) {
    case "start":
      // Items stay visible until the new first page arrives.
      return {
        ...state,
        generation: state.generation + 1,
        query: action.query,
        status: "loading",
        error: null,
        nextPageStatus: "idle",
        nextPageError: null,
      };
    case "first-page":
      if (action.generation !== state.generation) return state;
      return asFirstPage(state, action.reply, action.elapsedMs);
    case "first-page-failed":
      if (action.generation !== state.generation) return state;
      return {
        ...INITIAL_RESULTS,
        generation: state.generation,
        query: state.query,
        status: "error",
        error: failureKey(action.error),
      };
    case "unavailable":
      // A new generation, so that no reply still on its way lands.
      return {
        ...INITIAL_RESULTS,
        generation: state.generation + 1,
        query: state.query,
        status: "error",
        error: WORKER_GONE,
      };
    case "next-page-start":
      if (!canPage(state) || state.nextPageStatus !== "idle") return state;
      return { ...state, nextPageStatus: "loading", nextPageError: null };
    case "retry-next-page":
      if (!canPage(state) || state.nextPageStatus !== "error") return state;
      return { ...state, nextPageStatus: "loading", nextPageError: null };
    case "next-page":
      if (action.generation !== state.generation || state.status !== "ready" || state.nextPageStatus !== "loading")
        return state;
      return {
        ...state,
        items: mergeUnique(state.items, action.reply.items),
        loadedPageCount: state.loadedPageCount + 1,
        total: action.reply.total,
        hasMore: pageHasMore(action.reply),
        nextPageStatus: "idle",
      };
    case "next-page-failed":
      if (action.generation !== state.generation || state.status !== "ready" || state.nextPageStatus !== "loading")
        return state;
      return { ...state, nextPageStatus: "error", nextPageError: failureKey(action.error) };
    case "refreshed": {
      if (action.generation !== state.generation) return state;
      if (state.status !== "ready") return asFirstPage(state, action.reply, action.elapsedMs);
      // A first page that shares no post with the loaded ones (100 or more posts
      // arrived meanwhile) cannot be joined to them: the posts between would never
      // show while paging goes on. It starts the list again.
      const loaded = new Set(state.items.map((item) => item.id));
      const overlaps = action.reply.items.some((item) => loaded.has(item.id));
      if (!overlaps) return asFirstPage(state, action.reply, action.elapsedMs);
      const items = mergeUnique(action.reply.items, state.items);
      return {
        ...state,
        items,
        total: action.reply.total,
        hasMore: items.length < action.reply.total,
        queryMs: action.elapsedMs,
      };
    }
  }
}
