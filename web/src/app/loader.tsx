// Loads the application state once the agreement is accepted, keeps it in
// step with the core's events, and holds the single pending account
// connection. Sections reach all of it through `useAppState`.
import { type ReactNode, useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { AccountSummary, AppState, SyncJobSummary } from "@/client";
import { getAppState, onWorkerReply, subscribeCoreEvents, workerAnswers, workerRequestsSent } from "@/client";
import { useI18n } from "@/i18n";
import { isNativeRuntime } from "@/kits/bridge";
import { TaskProgressProvider, useTaskProgressStore } from "@/tasks";
import {
  afterPageEvent,
  afterReply,
  afterSessionEnd,
  applySyncProgress,
  applyWorkerReset,
  NEW_RUN,
  PERSON_ACTIONS,
  removeAccount,
  upsertAccount,
  upsertSyncJob,
  WORKER_GONE,
  type WorkerGone,
} from "./app-state";
import {
  AppStateContext,
  type AppStateContextValue,
  PERMISSION_NOT_GRANTED,
  type RequestedPermission,
} from "./app-state-context";
import { BrowserOnlyScreen, ErrorScreen, LoadingScreen } from "./screens";

type Status = "loading" | "ready" | "error";

// How often the state is read (at the start, and after an account connects) while events keep changing it.
const STATE_READS = 3;

/**
 * Reads the whole state until no event changed it while an answer was on its
 * way (such an answer can be older than the event), a few times at most.
 * `unchanged` is false when events kept coming: the answer is then the last one.
 */
async function readUnchanged(changes: { readonly current: number }): Promise<{ state: AppState; unchanged: boolean }> {
  for (let attempt = 1; ; attempt += 1) {
    const before = changes.current;
    const state = await getAppState();
    const unchanged = changes.current === before;
    if (unchanged || attempt === STATE_READS) return { state, unchanged };
  }
}

interface LoaderProps {
  children?: ReactNode;
  /** Called once the first read of the state has been sent: what the state's screens need can load meanwhile. */
  onStateRequested?: () => void;
}

export function ApplicationStateLoader({ children, onStateRequested }: LoaderProps) {
  const { t } = useI18n();
  const [native] = useState(isNativeRuntime);
  const title = t("app.browserTitle");
  useEffect(() => {
    document.title = title;
  }, [title]);
  if (!native) return <BrowserOnlyScreen />;
  return <NativeLoader onStateRequested={onStateRequested}>{children}</NativeLoader>;
}

function NativeLoader({ children, onStateRequested }: LoaderProps) {
  const { t } = useI18n();
  const [status, setStatus] = useState<Status>("loading");
  const [appState, setAppState] = useState<AppState | null>(null);
  const [currentAttemptId, setCurrentAttemptId] = useState<number | null>(null);
  const [providerConnectError, setProviderConnectError] = useState<string | null>(null);
  const attemptCounter = useRef(0);
  const currentAttempt = useRef<number | null>(null);
  const requestedPermission = useRef<RequestedPermission | null>(null);
  const store = useTaskProgressStore();
  const { report, reset } = store;
  const stateRequested = useRef(onStateRequested);
  stateRequested.current = onStateRequested;
  // The worker's answers counted when the last session ended (see the reset below).
  const answersAtReset = useRef<number | null>(null);
  answersAtReset.current ??= workerAnswers();
  // The sessions that ended since the person last did anything, and how often the lists were told
  // to show the archive as unavailable instead of reading again.
  const run = useRef(NEW_RUN);
  const [archiveUnavailable, setArchiveUnavailable] = useState(0);
  // Where the worker was last known gone, and how often it answered since: the lists that show it
  // gone then read again.
  const gone = useRef<WorkerGone>(null);
  const [archiveRecovered, setArchiveRecovered] = useState(0);

  // Whatever the person does anywhere on the page (see `PERSON_ACTIONS`) may ask the worker again.
  useEffect(() => {
    const acted = (event: Event) => {
      run.current = afterPageEvent(run.current, event.type);
    };
    const options = { capture: true, passive: true };
    for (const event of PERSON_ACTIONS) document.addEventListener(event, acted, options);
    return () => {
      for (const event of PERSON_ACTIONS) document.removeEventListener(event, acted, options);
    };
  }, []);

  useEffect(
    () =>
      onWorkerReply((sentAs, failed, failure) => {
        const [next, stillGone, recovered] = afterReply(
          run.current,
          gone.current,
          { sentAs, failed, failure },
          workerRequestsSent(),
        );
        run.current = next;
        gone.current = stillGone;
        if (recovered) setArchiveRecovered((count) => count + 1);
      }),
    [],
  );

  const endAttempt = useCallback(() => {
    currentAttempt.current = null;
    setCurrentAttemptId(null);
  }, []);

  // Counts the changes applied from events and reports, so an answer to a
  // read of the whole state can tell whether something newer arrived meanwhile.
  const changes = useRef(0);
  // A change to the state is skipped while there is none yet.
  const change = useCallback((update: (state: AppState) => AppState) => {
    changes.current += 1;
    setAppState((state) => (state ? update(state) : state));
  }, []);

  useEffect(() => {
    let mounted = true;
    let unsubscribe: (() => void) | null = null;
    subscribeCoreEvents({
      onSyncProgress: (progress) => change((state) => applySyncProgress(state, progress)),
      onTaskProgress: report,
      onTaskProgressReset: () => {
        // The lists on screen are read again when the session that ended answered anything: the
        // next start undoes what it was applying, and the reads start that worker. Only once
        // until the person does something (see `afterSessionEnd`): a worker that ends every time
        // it answers would otherwise be started again and again by the reads alone.
        const answers = workerAnswers();
        const [next, outcome] = afterSessionEnd(run.current, answers !== answersAtReset.current);
        run.current = next;
        answersAtReset.current = answers;
        reset(WORKER_GONE, outcome === "read-again");
        if (outcome === "unavailable") {
          gone.current = workerRequestsSent();
          setArchiveUnavailable((count) => count + 1);
        }
        change((state) => applyWorkerReset(state));
      },
      onProviderConnected: (account: AccountSummary) => {
        const requested = currentAttempt.current === null ? null : requestedPermission.current;
        endAttempt();
        // The account came back without what was asked of it: the user declined it at the provider.
        const notGranted =
          requested !== null &&
          requested.accountId === account.id &&
          !account.permissions.includes(requested.permission);
        setProviderConnectError(notGranted ? PERMISSION_NOT_GRANTED : null);
        change((state) => upsertAccount(state, account));
        // The whole state is read again; an answer overtaken by events is not
        // taken (an import's progress would step back): the state kept holds them.
        readUnchanged(changes).then(
          ({ state, unchanged }) => {
            if (mounted && unchanged) setAppState(state);
          },
          () => undefined,
        );
      },
      onProviderConnectError: (key) => {
        endAttempt();
        setProviderConnectError(key);
      },
      // The attempt stays current: the user can still finish it in the browser.
      onProviderConnectRetryableError: (key) => setProviderConnectError(key),
    })
      .then(async (remove) => {
        if (!mounted) {
          remove();
          return;
        }
        unsubscribe = remove;
        // Events that come before the first state is in cannot be applied: the
        // state is read until none came meanwhile, and the last answer is taken.
        const read = readUnchanged(changes);
        stateRequested.current?.();
        const { state } = await read;
        if (!mounted) return;
        setAppState(state);
        setStatus("ready");
      })
      .catch(() => {
        if (mounted) setStatus("error");
      });
    return () => {
      mounted = false;
      unsubscribe?.();
    };
  }, [change, report, reset, endAttempt]);

  const retry = useCallback(() => {
    setStatus("loading");
    getAppState().then(
      (state) => {
        setAppState(state);
        setStatus("ready");
      },
      () => setStatus("error"),
    );
  }, []);

  const onProviderConnectStart = useCallback((requested?: RequestedPermission) => {
    if (currentAttempt.current !== null) return null;
    attemptCounter.current += 1;
    currentAttempt.current = attemptCounter.current;
    requestedPermission.current = requested ?? null;
    setCurrentAttemptId(attemptCounter.current);
    setProviderConnectError(null);
    return attemptCounter.current;
  }, []);
  const onProviderConnectFailure = useCallback(
    (attemptId: number) => {
      if (currentAttempt.current !== attemptId) return false;
      endAttempt();
      return true;
    },
    [endAttempt],
  );
  const onProviderConnectAttemptIsCurrent = useCallback(
    (attemptId: number) => currentAttempt.current === attemptId,
    [],
  );
  const onAccountRemoved = useCallback((accountId: string) => change((s) => removeAccount(s, accountId)), [change]);
  const onSyncJobUpdated = useCallback((job: SyncJobSummary) => change((s) => upsertSyncJob(s, job)), [change]);
  const onDismissProviderConnectError = useCallback(() => setProviderConnectError(null), []);
  const onTryAgain = useCallback(() => {
    run.current = NEW_RUN;
  }, []);

  const value = useMemo<AppStateContextValue | null>(
    () =>
      appState && {
        appState,
        currentAttemptId,
        providerConnectError,
        onAccountRemoved,
        onSyncJobUpdated,
        onProviderConnectStart,
        onProviderConnectFailure,
        onProviderConnectAttemptIsCurrent,
        onDismissProviderConnectError,
        archiveUnavailable,
        archiveRecovered,
        onTryAgain,
      },
    [
      appState,
      currentAttemptId,
      providerConnectError,
      onAccountRemoved,
      onSyncJobUpdated,
      onProviderConnectStart,
      onProviderConnectFailure,
      onProviderConnectAttemptIsCurrent,
      onDismissProviderConnectError,
      archiveUnavailable,
      archiveRecovered,
      onTryAgain,
    ],
  );

  if (status === "loading") return <LoadingScreen label={t("app.loading")} />;
  if (status === "error" || !value) return <ErrorScreen message={t("app.loadErrorTitle")} onRetry={retry} />;
  return (
    <AppStateContext.Provider value={value}>
      <TaskProgressProvider value={store}>{children}</TaskProgressProvider>
    </AppStateContext.Provider>
  );
}
