// The saved-view list and its requests: the two start requests (cancelled
// when the section goes), then save and delete one at a time, with the
// failure notice and the list left as it was when a request fails.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { messageText, useTranslation } from "@/i18n";
import { WORKER_GONE } from "@/app/workspace-context";
import { toast, useFeedback } from "@/notifications";
import {
  type ArchivePreferences,
  readPreferences,
  readSavedView,
  readSavedViews,
  type SavedView,
  withSavedView,
} from "./model";

export const SAVED_VIEW_ERROR_ID = "archive-saved-view-error";
export const SAVED_VIEWS_LOAD_ERROR_ID = "archive-saved-views-load-error";

export interface SavedViewsGateway {
  listSavedViews: (signal?: AbortSignal) => Promise<unknown>;
  saveSavedView: (payload: unknown, signal?: AbortSignal) => Promise<unknown>;
  deleteSavedView: (viewId: string, signal?: AbortSignal) => Promise<void>;
  getPreferences: (signal?: AbortSignal) => Promise<unknown>;
  savePreferences: (payload: unknown, signal?: AbortSignal) => Promise<unknown>;
}

export interface SavedViewsState {
  views: SavedView[];
  /** True until both start requests answered or failed. */
  loading: boolean;
  /** A save or delete is running. */
  busy: boolean;
  /** Sends a view; on success the stored view is in the list and returned, on failure null (notice shown). */
  save: (payload: unknown) => Promise<SavedView | null>;
  /** Deletes a view; true when it is gone from the worker and the list. */
  remove: (viewId: string) => Promise<boolean>;
  /** Stores the selected view and folder selection; a failure shows the notice. */
  savePreferences: (preferences: ArchivePreferences) => void;
  /** Why the list could not be read, as text (null: it was read), shown beside `retry`. */
  loadError: string | null;
  /** Reads the list again. */
  retry: () => void;
}

/**
 * `onStart` receives the list and the preferences (null when that request
 * failed) once both requests are over. Each change of `reloadKey` after the
 * first render reads the list again (the preferences stay as they were read),
 * and so does a change of `recoveredKey` (the worker answers again after it was
 * gone) when the list could not be read for the worker being gone.
 */
export function useSavedViews(
  gateway: SavedViewsGateway,
  onStart: (views: SavedView[], preferences: ArchivePreferences | null) => void,
  reloadKey: unknown = null,
  recoveredKey: unknown = null,
): SavedViewsState {
  const { t, locale } = useTranslation();
  const feedback = useFeedback();
  const [views, setViews] = useState<SavedView[]>([]);
  const [loading, setLoading] = useState(true);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const viewsRef = useRef(views);
  viewsRef.current = views;
  const gatewayRef = useRef(gateway);
  gatewayRef.current = gateway;
  const onStartRef = useRef(onStart);
  onStartRef.current = onStart;
  const unmounted = useRef(new AbortController());
  // Why the list was last not read (null: it was), and whether its load notice is raised.
  const listFailure = useRef<{ value: unknown } | null>(null);
  // The same, for the panel to show.
  const [shownFailure, setShownFailure] = useState<{ value: unknown } | null>(null);
  const noticeRaised = useRef(false);
  const loadFailed = useCallback(
    (error: unknown) => {
      feedback.error({ id: SAVED_VIEWS_LOAD_ERROR_ID, description: messageText(error, t, t("savedViews.loadError")) });
      noticeRaised.current = true;
    },
    [feedback, t],
  );
  const listed = useCallback((list: unknown) => {
    listFailure.current = null;
    setShownFailure(null);
    if (noticeRaised.current) toast.dismiss(SAVED_VIEWS_LOAD_ERROR_ID);
    noticeRaised.current = false;
    setViews(readSavedViews(list));
  }, []);

  // Asked as the section is committed, before the passive effects and the paint that follow its first render:
  // the search waits for these answers.
  useLayoutEffect(() => {
    const controller = new AbortController();
    unmounted.current = controller;
    const { signal } = controller;
    void Promise.allSettled([
      gatewayRef.current.listSavedViews(signal),
      gatewayRef.current.getPreferences(signal),
    ]).then(([list, preferences]) => {
      if (signal.aborted) return;
      const failed = list.status === "rejected" ? list : preferences.status === "rejected" ? preferences : null;
      if (failed) loadFailed(failed.reason);
      if (list.status === "rejected") {
        listFailure.current = { value: list.reason };
        setShownFailure(listFailure.current);
      }
      const read = list.status === "fulfilled" ? readSavedViews(list.value) : [];
      setViews(read);
      setLoading(false);
      onStartRef.current(read, preferences.status === "fulfilled" ? readPreferences(preferences.value) : null);
    });
    return () => controller.abort();
    // The start runs once per mount.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The archive changed under the list (a restore the worker undid takes its views away), or the
  // worker is back after the list could not be read for it being gone.
  const [recoveries, setRecoveries] = useState(0);
  const recoveredSeen = useRef(recoveredKey);
  useEffect(() => {
    if (Object.is(recoveredSeen.current, recoveredKey)) return;
    recoveredSeen.current = recoveredKey;
    if (listFailure.current?.value === WORKER_GONE) setRecoveries((count) => count + 1);
  }, [recoveredKey]);
  const listedFor = useRef({ reloadKey, recoveries });
  useEffect(() => {
    if (Object.is(listedFor.current.reloadKey, reloadKey) && listedFor.current.recoveries === recoveries) return;
    listedFor.current = { reloadKey, recoveries };
    listFailure.current = null;
    const controller = new AbortController();
    gatewayRef.current.listSavedViews(controller.signal).then(
      (list) => {
        if (!controller.signal.aborted) listed(list);
      },
      (error: unknown) => {
        if (controller.signal.aborted) return;
        listFailure.current = { value: error };
        setShownFailure(listFailure.current);
        loadFailed(error);
      },
    );
    return () => controller.abort();
    // Only a new key reads the list again; the texts and the notice host do not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [reloadKey, recoveries]);

  const failure = useCallback(
    (error: unknown) => {
      if (unmounted.current.signal.aborted) return;
      feedback.error({ id: SAVED_VIEW_ERROR_ID, description: messageText(error, t, t("savedViews.saveError")) });
    },
    [feedback, t],
  );

  const run = useCallback(
    async <T>(action: (signal: AbortSignal) => Promise<T>): Promise<T | null> => {
      if (busyRef.current) return null;
      busyRef.current = true;
      setBusy(true);
      try {
        return await action(unmounted.current.signal);
      } catch (error) {
        failure(error);
        return null;
      } finally {
        busyRef.current = false;
        if (!unmounted.current.signal.aborted) setBusy(false);
      }
    },
    [failure],
  );

  const save = useCallback(
    (payload: unknown) =>
      run(async (signal) => {
        const stored = readSavedView(await gatewayRef.current.saveSavedView(payload, signal));
        if (stored === null) throw new Error(t("savedViews.saveError"));
        setViews((current) => withSavedView(current, stored, locale));
        return stored;
      }),
    [run, t, locale],
  );

  const remove = useCallback(
    async (viewId: string) =>
      (await run(async (signal) => {
        await gatewayRef.current.deleteSavedView(viewId, signal);
        setViews((current) => current.filter((view) => view.id !== viewId));
        return true;
      })) === true,
    [run],
  );

  const savePreferences = useCallback(
    (preferences: ArchivePreferences) => {
      gatewayRef.current.savePreferences(preferences, unmounted.current.signal).catch(failure);
    },
    [failure],
  );

  const retry = useCallback(() => setRecoveries((count) => count + 1), []);
  const loadError = shownFailure === null ? null : messageText(shownFailure.value, t, t("savedViews.loadError"));
  return { views, loading, busy, save, remove, savePreferences, loadError, retry };
}
