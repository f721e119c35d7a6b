// The archive section's folder list: asked when the section opens and again
// whenever `reloadKey` changes; only the newest reply is kept, and leaving the
// section cancels what is running. A change of `unavailableKey` shows the
// archive as unavailable, asking nothing; one of `recoveredKey` asks again
// when the list shows the archive unavailable.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { WORKER_GONE } from "@/app/workspace-context";
import { messageText, useTranslation } from "@/i18n";
import { toast, useFeedback } from "@/notifications";
import { type FolderEntry, readFolders } from "./model";

export const FOLDERS_LOAD_ERROR_ID = "archive-folders-load-error";

export interface FolderListState {
  folders: FolderEntry[];
  loading: boolean;
  /** The load error's text, or null. */
  error: string | null;
  /** False until the first list arrived. */
  loaded: boolean;
  /** Reads the list again (the Try again beside its failure). */
  retry: () => void;
}

/** The list as kept: a failure stays the worker's value, written as text in the language current when shown. */
type HeldState = Omit<FolderListState, "error" | "retry"> & { failure: { value: unknown } | null };

export function useFolderList(
  listFolders: (signal?: AbortSignal) => Promise<unknown>,
  reloadKey: unknown,
  unavailableKey?: unknown,
  recoveredKey?: unknown,
): FolderListState {
  const { t } = useTranslation();
  const feedback = useFeedback();
  const [state, setState] = useState<HeldState>({ folders: [], loading: true, failure: null, loaded: false });
  const request = useRef(0);
  const controller = useRef<AbortController | null>(null);
  useEffect(() => () => controller.current?.abort(), []);
  // Whether a failure notice was raised since the last list arrived: that list withdraws it.
  const noticeRaised = useRef(false);
  // Reads after the worker came back, for a list that showed it gone.
  const [recoveries, setRecoveries] = useState(0);
  // Asked as the section is committed rather than after the paint that follows: the search waits for the list.
  useLayoutEffect(() => {
    const number = ++request.current;
    controller.current ??= new AbortController();
    // Already loading (the first list): the same state, so the section is not rendered again for it.
    setState((current) => (current.loading ? current : { ...current, loading: true }));
    listFolders(controller.current.signal).then(
      (reply) => {
        if (number !== request.current) return;
        setState({ folders: readFolders(reply), loading: false, failure: null, loaded: true });
        if (noticeRaised.current) toast.dismiss(FOLDERS_LOAD_ERROR_ID);
        noticeRaised.current = false;
      },
      (error: unknown) => {
        if (number !== request.current || controller.current?.signal.aborted) return;
        setState((current) => ({ ...current, loading: false, failure: { value: error } }));
        feedback.error({ description: messageText(error, t, t("folders.loadError")), id: FOLDERS_LOAD_ERROR_ID });
        noticeRaised.current = true;
      },
    );
    // A new function identity alone is no reason to ask again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [reloadKey, recoveries]);
  const unavailableSeen = useRef(unavailableKey);
  useLayoutEffect(() => {
    if (Object.is(unavailableSeen.current, unavailableKey)) return;
    unavailableSeen.current = unavailableKey;
    // A reply still on its way is not taken; the list shown stays, with the failure beside it.
    request.current += 1;
    setState((current) => ({ ...current, loading: false, failure: { value: WORKER_GONE } }));
  }, [unavailableKey]);
  const recoveredSeen = useRef(recoveredKey);
  useLayoutEffect(() => {
    if (Object.is(recoveredSeen.current, recoveredKey)) return;
    recoveredSeen.current = recoveredKey;
    if (state.failure?.value === WORKER_GONE) setRecoveries((count) => count + 1);
    // Only the worker's return asks again; the failure is read as it stands then.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [recoveredKey]);
  const retry = useCallback(() => setRecoveries((count) => count + 1), []);
  return useMemo(() => {
    const { failure, ...list } = state;
    return { ...list, retry, error: failure === null ? null : messageText(failure.value, t, t("folders.loadError")) };
  }, [state, t, retry]);
}
