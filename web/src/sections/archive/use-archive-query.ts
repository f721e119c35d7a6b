// What the archive searches and when: the builder's draft, the effective filter
// formed from the address's view state, the moment its relative conditions are
// read against, what blocks the search, and the results' pages. Beside it, the
// revisions that load the folders, the results and the calendar again.
import { type RefObject, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Debouncer } from "@tanstack/pacer";
import type { Filter } from "@/kits/kuery";
import type { WorkerGateway } from "@/client/gateway";
import {
  accountsRule,
  captionSearchRule,
  conjunction,
  folderSelectionRule,
  publicationDatesGroup,
  resolveForExecution,
} from "./filter-conventions";
import type { FolderListState } from "./folders";
import { type ResultsQuery, useArchiveResults } from "./results";
import type { ArchiveUrlState, UrlStateControls, WriteHow } from "./url-state";

export const CAPTION_PAUSE_MS = 300;

/** Ids, kinds and combinators only: the same filter whatever its node ids or child order. */
export function filterShape(filter: unknown): string {
  const strip = (node: unknown): unknown => {
    if (Array.isArray(node))
      return node
        .map(strip)
        .map((part) => JSON.stringify(part))
        .sort();
    if (node === null || typeof node !== "object") return node;
    const out: Record<string, unknown> = {};
    for (const key of Object.keys(node).sort()) {
      if (key === "id") continue;
      out[key] = strip((node as Record<string, unknown>)[key]);
    }
    return out;
  };
  return JSON.stringify(strip(filter));
}

export const usesPublicationDate = (filter: Filter): boolean =>
  filter !== null &&
  (filter.kind === "rule" ? filter.field === "publishedAt" : filter.children.some(usesPublicationDate));

/**
 * What makes the archive load again while the query stays the same: the relative conditions read
 * anew, a change to the archive's contents (the folder list, the results and the calendar all
 * follow `folderRevision`), and a retry of the results alone. `archiveRevision` is the workspace's
 * count of changes made under the lists from outside the section (an import the worker undid, a
 * worker session that ended); each is a change to the contents too.
 */
export function useArchiveReloads(archiveRevision = 0) {
  const [conditionRevision, setConditionRevision] = useState(0);
  const [ownChanges, setFolderRevision] = useState(0);
  const [retry, setRetry] = useState(0);
  return {
    conditionRevision,
    // Both counts only grow, so their sum changes whenever either does.
    folderRevision: ownChanges + archiveRevision,
    retry,
    /** The relative conditions are read again against a new moment. */
    rereadConditions: () => setConditionRevision((n) => n + 1),
    /** After folders, an import, a bulk update or a deletion changed the archive. */
    reloadAfterChange: () => setFolderRevision((n) => n + 1),
    /** The results' query runs again. */
    retryResults: () => setRetry((n) => n + 1),
  };
}

/**
 * What makes the calendar load its month and day again: an import moving on (the root's refresh
 * revision), a change to the archive's contents and a retry, as the results reload for.
 */
export function calendarRevision(
  reloads: Pick<ArchiveReloads, "folderRevision" | "retry">,
  refreshRevision: unknown,
): string {
  return `${reloads.folderRevision}:${reloads.retry}:${String(refreshRevision)}`;
}

export type ArchiveReloads = ReturnType<typeof useArchiveReloads>;

export interface ArchiveQueryInputs {
  url: UrlStateControls;
  /** A clock for the reference time of relative conditions. */
  now: () => number;
  archive: WorkerGateway["archive"];
  /** Changes when an import job moves on. */
  refreshRevision: unknown;
  /** Changes when the archive is to show as unavailable (the workspace's `archiveUnavailable`). */
  unavailableRevision: unknown;
  /** Changes when the worker answers again after it was gone (the workspace's `archiveRecovered`). */
  recoveredRevision: unknown;
  folders: FolderListState;
  /** The search waits for the saved views and the stored preferences. */
  savedViewsLoading: boolean;
  reloads: Pick<ArchiveReloads, "conditionRevision" | "folderRevision" | "retry" | "rereadConditions">;
  clearSelection: () => void;
}

/** The archive's query: the draft, the effective filter, whether it may run, and the results. */
export function useArchiveQuery({
  url,
  now,
  archive,
  refreshRevision,
  unavailableRevision,
  recoveredRevision,
  folders,
  savedViewsLoading,
  reloads,
  clearSelection,
}: ArchiveQueryInputs) {
  const view = url.state;
  const { conditionRevision, folderRevision, retry, rereadConditions } = reloads;
  const [editing, setEditing] = useState<Filter>(view.filter);

  const selectedFolderId = view.folder.kind === "folder" ? view.folder.folderId : null;
  const folderMissing =
    selectedFolderId !== null &&
    !folders.loading &&
    folders.error === null &&
    !folders.folders.some((folder) => folder.id === selectedFolderId);

  const change = useCallback(
    (next: Partial<ArchiveUrlState>, how: WriteHow = "push") => {
      clearSelection();
      url.update(next, how);
    },
    [clearSelection, url],
  );

  // A step back, a saved view or any other route to a new applied query resets the draft and the selection.
  const queryShape = `${filterShape(view.filter)}\u0000${view.q}\u0000${view.sort}\u0000${JSON.stringify(view.range)}\u0000${view.accounts.join(",")}`;
  const lastShape = useRef(queryShape);
  useEffect(() => {
    if (lastShape.current === queryShape) return;
    lastShape.current = queryShape;
    setEditing(view.filter);
    clearSelection();
  }, [queryShape, view.filter, clearSelection]);

  // Typing in the caption search settles after a pause.
  const debouncer = useMemo(
    () =>
      new Debouncer(
        (text: string) => {
          const trimmed = text.trim();
          if (trimmed !== viewRef.current.q) change({ q: trimmed });
        },
        { wait: CAPTION_PAUSE_MS },
      ),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );
  const viewRef = useRef(view);
  viewRef.current = view;
  useEffect(() => () => debouncer.cancel(), [debouncer]);

  const applySearch = (text: string) => {
    debouncer.cancel();
    url.update({ filter: editing, q: text.trim() }, "push");
    clearSelection();
    rereadConditions();
  };

  // The effective filter and the moment its relative conditions are read against.
  const base = useMemo(
    () =>
      conjunction(
        view.filter,
        accountsRule(view.accounts),
        publicationDatesGroup(view.range, view.timezone),
        captionSearchRule(view.q),
      ),
    [view.filter, view.accounts, view.range, view.timezone, view.q],
  );
  const composed = useMemo(() => conjunction(base, folderSelectionRule(view.folder)), [base, view.folder]);
  const combination = `${JSON.stringify(composed)}\u0000${view.timezone}\u0000${view.accounts.join(",")}\u0000${conditionRevision}`;
  const [reference, setReference] = useState<{ key: string; time: number } | null>(null);
  useEffect(() => {
    const timer = setTimeout(() => setReference({ key: combination, time: now() }), 0);
    return () => clearTimeout(timer);
  }, [combination, now]);
  const resolved = useMemo(
    () =>
      reference && reference.key === combination
        ? resolveForExecution(composed, view.timezone, view.accounts, reference.time)
        : null,
    [reference, combination, composed, view.timezone, view.accounts],
  );
  const unresolved = resolved !== null && !resolved.ready;
  const filterReady = resolved !== null && resolved.ready;
  const blocked = url.invalid.length > 0 || folders.loading || folderMissing;
  const canRun = filterReady && !blocked && !savedViewsLoading;

  const composeForExecution = useCallback(
    (draft: Filter) =>
      conjunction(
        conjunction(
          draft,
          accountsRule(view.accounts),
          publicationDatesGroup(view.range, view.timezone),
          captionSearchRule(view.q),
        ),
        folderSelectionRule(view.folder),
      ),
    [view.accounts, view.range, view.timezone, view.q, view.folder],
  );

  const query: ResultsQuery | null = useMemo(
    () => (canRun && resolved ? { filter: resolved.filter, sort: view.sort, timezone: view.timezone } : null),
    [canRun, resolved, view.sort, view.timezone],
  );
  const controls = useArchiveResults({
    gateway: archive,
    query,
    inputRevision: `${folderRevision}:${retry}`,
    refreshRevision,
    unavailableRevision,
    recoveredRevision,
  });

  // The metrics the loaded posts carry, offered as the builder's fields.
  const metricList = useMemo(() => {
    const seen = new Map<string, string>();
    for (const item of controls.state.items)
      for (const metric of item.metrics ?? []) if (!seen.has(metric.key)) seen.set(metric.key, metric.label);
    return [...seen].map(([key, label]) => ({ key, label }));
  }, [controls.state.items]);

  /** The builder's filter becomes the applied one, its relative conditions read anew. */
  const applyFilter = (filter: Filter) => {
    setEditing(filter);
    change({ filter });
    rereadConditions();
  };

  const refreshConditions = () => {
    clearSelection();
    rereadConditions();
  };

  const clearAll = () => {
    debouncer.cancel();
    url.clearInvalid();
    setEditing(null);
    change({ filter: null, q: "", sort: "newest", range: null, accounts: [] });
  };
  const showClear =
    editing !== null ||
    view.filter !== null ||
    view.q !== "" ||
    view.sort !== "newest" ||
    view.range !== null ||
    view.accounts.length > 0;

  return {
    /** The builder's draft. */
    editing,
    setEditing,
    folderMissing,
    /** Writes the view state and empties the selection. */
    change,
    /** The view state as last rendered, for handlers that outlive their render. */
    viewRef,
    debouncer,
    applySearch,
    applyFilter,
    refreshConditions,
    clearAll,
    showClear,
    /** The effective filter without the folder. */
    base,
    resolved,
    unresolved,
    filterReady,
    blocked,
    canRun,
    composeForExecution,
    controls,
    metricList,
  };
}

/** The display zone drags the view's zone along while nothing pins it. */
export function useZoneFollowsDisplay(
  displayZone: string,
  editing: Filter,
  url: UrlStateControls,
  viewRef: RefObject<ArchiveUrlState>,
) {
  const lastDisplayZone = useRef(displayZone);
  useEffect(() => {
    const previous = lastDisplayZone.current;
    if (previous === displayZone) return;
    lastDisplayZone.current = displayZone;
    const v = viewRef.current;
    if (
      v.view === null &&
      v.timezone === previous &&
      v.range === null &&
      !usesPublicationDate(v.filter) &&
      !usesPublicationDate(editing)
    )
      url.update({ timezone: displayZone }, "replace");
  }, [displayZone, editing, url, viewRef]);
}
