// Drives the results record: the first page of each new query, further pages
// by the prefetch rule, and the silent refresh. Each request owns an abort
// signal: a newer query (or leaving the view) aborts the older requests, which
// cancels them in the worker.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { WORKER_GONE } from "@/app/workspace-context";
import { createStore, useStoreSelector } from "@/kits/store";
import {
  INITIAL_RESULTS,
  PAGE_SIZE,
  type PostSummary,
  type ResultsAction,
  type ResultsQuery,
  type ResultsState,
  resultsReducer,
  type SearchReply,
  wantsNextPage,
} from "./state";

export interface SearchGateway {
  searchPosts: (payload: unknown, signal?: AbortSignal) => Promise<unknown>;
}

const REPLY_MALFORMED = "native.error.sidecarProtocol";

/** The reply as the results read it; anything that is not a page is a protocol failure. */
export function readSearchReply(value: unknown): SearchReply {
  if (typeof value !== "object" || value === null) throw REPLY_MALFORMED;
  const reply = value as Record<string, unknown>;
  if (!Array.isArray(reply.items) || typeof reply.total !== "number" || typeof reply.hasMore !== "boolean")
    throw REPLY_MALFORMED;
  const items = reply.items.filter(
    (item): item is PostSummary =>
      typeof item === "object" && item !== null && typeof (item as PostSummary).id === "string",
  );
  return { items, total: reply.total, hasMore: reply.hasMore };
}

export interface ResultsInputs {
  gateway: SearchGateway;
  /** The query to run, or null while something blocks the search. */
  query: ResultsQuery | null;
  /** Changes of the folder list, conditions or a retry from outside: each starts the query again. */
  inputRevision?: unknown;
  /** Changes when an import job moves on: page 1 is asked again without leaving "ready". */
  refreshRevision?: unknown;
  /** Changes when the archive is to show as unavailable: what runs is dropped and nothing is asked. */
  unavailableRevision?: unknown;
  /** Changes when the worker answers again after it was gone: results that show it gone are asked again. */
  recoveredRevision?: unknown;
  /** A clock for `queryMs` (tests pass their own). */
  now?: () => number;
}

export interface ResultsControls {
  state: ResultsState;
  /** The index of the last row the view rendered; applies the prefetch rule. */
  reportRendered: (index: number) => void;
  /** Starts the query again as a new generation. */
  retry: () => void;
  retryNextPage: () => void;
}

const queryKey = (query: ResultsQuery | null) => (query === null ? "" : JSON.stringify(query));

export function useArchiveResults(inputs: ResultsInputs): ResultsControls {
  const [store] = useState(() =>
    createStore<ResultsState, ResultsAction>({
      name: "archive-results",
      initial: INITIAL_RESULTS,
      reducer: resultsReducer,
    }),
  );
  const state = useStoreSelector(store, (s) => s);
  const latest = useRef(inputs);
  latest.current = inputs;
  const lastRendered = useRef(-1);
  // Every request of the current generation; a new generation aborts them all.
  const inFlight = useRef(new Set<AbortController>());
  const [retryCount, setRetryCount] = useState(0);

  const send = useCallback((page: number, query: ResultsQuery) => {
    const controller = new AbortController();
    inFlight.current.add(controller);
    const clock = latest.current.now ?? (() => performance.now());
    const started = clock();
    const request = latest.current.gateway
      .searchPosts(
        { filter: query.filter, sort: query.sort, timezone: query.timezone, page, pageSize: PAGE_SIZE },
        controller.signal,
      )
      .then((value) => ({ reply: readSearchReply(value), elapsedMs: Math.max(0, clock() - started) }));
    const done = () => inFlight.current.delete(controller);
    request.then(done, done);
    return { request, signal: controller.signal };
  }, []);

  const abortAll = useCallback(() => {
    for (const controller of inFlight.current) controller.abort();
    inFlight.current.clear();
  }, []);

  // Set below: the prefetch rule, used again after each page arrives.
  const prefetchRef = useRef<() => void>(() => undefined);

  const requestNextPage = useCallback(() => {
    const before = store.getState();
    if (before.nextPageStatus !== "loading" || before.query === null) return;
    const generation = before.generation;
    const { request, signal } = send(before.loadedPageCount + 1, before.query);
    request.then(
      ({ reply }) => {
        if (signal.aborted) return;
        store.dispatch({ type: "next-page", generation, reply });
        prefetchRef.current();
      },
      (error: unknown) => {
        if (!signal.aborted) store.dispatch({ type: "next-page-failed", generation, error });
      },
    );
  }, [send, store]);

  const prefetch = useCallback(() => {
    if (!wantsNextPage(store.getState(), lastRendered.current)) return;
    store.dispatch({ type: "next-page-start" });
    requestNextPage();
  }, [requestNextPage, store]);
  prefetchRef.current = prefetch;

  const key = queryKey(inputs.query);
  // While the archive shows unavailable, the query it showed is not asked again by itself when what
  // blocked it (the folder list being read) ends: only a new query, a retry or a read of every list is.
  const held = useRef<string | null>(null);
  const unavailableSeen = useRef(inputs.unavailableRevision);
  useLayoutEffect(() => {
    if (Object.is(unavailableSeen.current, inputs.unavailableRevision)) return;
    unavailableSeen.current = inputs.unavailableRevision;
    abortAll();
    held.current = queryKey(store.getState().query);
    store.dispatch({ type: "unavailable" });
  }, [inputs.unavailableRevision, abortAll, store]);
  const ranFor = useRef({ inputRevision: inputs.inputRevision, retryCount });

  // Sent as the query is committed rather than with the passive effects after it: the request is on its way
  // while the browser lays out and paints that commit.
  useLayoutEffect(() => {
    const query = latest.current.query;
    const asked =
      !Object.is(ranFor.current.inputRevision, inputs.inputRevision) || ranFor.current.retryCount !== retryCount;
    ranFor.current = { inputRevision: inputs.inputRevision, retryCount };
    if (asked) held.current = null;
    if (query === null || held.current === key) return;
    held.current = null;
    abortAll();
    store.dispatch({ type: "start", query });
    const generation = store.getState().generation;
    const { request, signal } = send(1, query);
    request.then(
      ({ reply, elapsedMs }) => {
        if (signal.aborted) return;
        store.dispatch({ type: "first-page", generation, reply, elapsedMs });
        prefetch();
      },
      (error: unknown) => {
        if (!signal.aborted) store.dispatch({ type: "first-page-failed", generation, error });
      },
    );
    return abortAll;
  }, [key, inputs.inputRevision, retryCount, abortAll, prefetch, send, store]);

  const refreshSeen = useRef(inputs.refreshRevision);
  useEffect(() => {
    if (Object.is(refreshSeen.current, inputs.refreshRevision)) return;
    refreshSeen.current = inputs.refreshRevision;
    const current = store.getState();
    if (current.query === null || current.status === "loading") return;
    const generation = current.generation;
    const { request, signal } = send(1, current.query);
    request.then(
      ({ reply, elapsedMs }) => {
        if (signal.aborted) return;
        store.dispatch({ type: "refreshed", generation, reply, elapsedMs });
        prefetch();
      },
      // A failed refresh changes nothing.
      () => undefined,
    );
  }, [inputs.refreshRevision, prefetch, send, store]);

  const reportRendered = useCallback(
    (index: number) => {
      lastRendered.current = index;
      prefetch();
    },
    [prefetch],
  );
  const retry = useCallback(() => setRetryCount((count) => count + 1), []);
  const retryNextPage = useCallback(() => {
    if (store.getState().nextPageStatus !== "error") return;
    store.dispatch({ type: "retry-next-page" });
    requestNextPage();
  }, [requestNextPage, store]);

  const recoveredSeen = useRef(inputs.recoveredRevision);
  useEffect(() => {
    if (Object.is(recoveredSeen.current, inputs.recoveredRevision)) return;
    recoveredSeen.current = inputs.recoveredRevision;
    const current = store.getState();
    if (current.status === "error" && current.error === WORKER_GONE) retry();
    else if (current.nextPageStatus === "error" && current.nextPageError === WORKER_GONE) retryNextPage();
  }, [inputs.recoveredRevision, retry, retryNextPage, store]);

  return { state, reportRendered, retry, retryNextPage };
}
