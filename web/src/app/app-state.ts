// How the application state changes with the core's events and the sections'
// reports. Pure functions; the loader applies them.
import type { AccountSummary, AppState, SyncJobSummary, SyncPhase, SyncProgress } from "@/client";
import { ACTIVE_SYNC_PHASES } from "@/tasks";
import type { TaskProgressState } from "@/tasks";
import { isTerminal } from "@/tasks";
import { WORKER_GONE } from "./workspace-context";

export { WORKER_GONE };

export function applySyncProgress(state: AppState, progress: SyncProgress): AppState {
  if (!state.syncJobs.some((job) => job.id === progress.jobId)) return state;
  return {
    ...state,
    syncJobs: state.syncJobs.map((job) =>
      job.id === progress.jobId
        ? {
            ...job,
            phase: progress.phase as SyncPhase,
            completed: progress.completed,
            total: progress.total,
            error: progress.phase === "failed" ? progress.message : null,
          }
        : job,
    ),
  };
}

/**
 * The worker sessions that ended since the person last did anything on the page (see
 * `PERSON_ACTIONS`, and a Try again): whether the lists have read everything again for one of
 * them, and whether those that showed the worker gone have read again for its return.
 */
export interface WorkerRun {
  readAgain: boolean;
  recovered: boolean;
}

/** The person acted: the next session that ends may have the lists read again. */
export const NEW_RUN: WorkerRun = Object.freeze({ readAgain: false, recovered: false });

/**
 * The page's events that are the person doing something: a press of a pointer or a key, a click
 * (an assistive technology's activation has no press) and a turn of the wheel (reading down a
 * long list). A scroll event is not among them: the page scrolls by itself too, when a list that
 * failed grows shorter or a list being drawn measures its rows, and a worker that ends after each
 * answer would have the lists start it again and again.
 */
export const PERSON_ACTIONS = ["pointerdown", "keydown", "click", "wheel"] as const;

/** The run after an event of the page: a new one when the event is the person's doing. */
export function afterPageEvent(run: WorkerRun, type: string): WorkerRun {
  return (PERSON_ACTIONS as readonly string[]).includes(type) ? NEW_RUN : run;
}

/**
 * What the lists of the archive do when a worker session ends: read everything again, show the
 * archive as unavailable (with its Try again) without asking anything, or stay as they are.
 */
export type SessionEndOutcome = "read-again" | "unavailable" | "unchanged";

/**
 * A session that answered anything may have put on screen what its next start undoes: the lists
 * read everything again, once a run. When another session ends before the person has done
 * anything, reading again would only start another worker that may end the same way, again and
 * again: the lists show the archive as unavailable and wait for the person instead. A session
 * that answered nothing put nothing on screen (what it was asked failed), so nothing changes.
 */
export function afterSessionEnd(run: WorkerRun, answered: boolean): [WorkerRun, SessionEndOutcome] {
  if (!answered) return [run, "unchanged"];
  if (run.readAgain) return [run, "unavailable"];
  return [{ ...run, readAgain: true }, "read-again"];
}

/**
 * Where the worker was last known gone: requests sent up to this number (the lists shown
 * unavailable, or a request failed with the worker gone, when it was the last one sent) may have
 * met it; null once it answered since.
 */
export type WorkerGone = number | null;

/** A reply the page heard: to the request sent as `sentAs`, an answer or a failure. */
export interface WorkerReply {
  sentAs: number;
  failed: boolean;
  failure?: unknown;
}

/**
 * After a reply: a failure with the worker gone marks every request sent so far (`sentSoFar`);
 * an answer to one sent after the mark is the worker back, and the lists that show it gone read
 * again (`recovered`). Only once a run: what they read starts no other worker by itself, but the
 * worker that answered may end meanwhile, and a list reading again for every answer would then
 * start one after another with the person doing nothing. The mark stays until a return is told.
 */
export function afterReply(
  run: WorkerRun,
  gone: WorkerGone,
  reply: WorkerReply,
  sentSoFar: number,
): [WorkerRun, WorkerGone, boolean] {
  if (reply.failed) return [run, reply.failure === WORKER_GONE ? sentSoFar : gone, false];
  if (gone === null || reply.sentAs <= gone || run.recovered) return [run, gone, false];
  return [{ ...run, recovered: true }, null, true];
}

/** A worker generation ended: every import that was still under way has failed. */
export function applyWorkerReset(state: AppState, errorKey = WORKER_GONE): AppState {
  return {
    ...state,
    syncJobs: state.syncJobs.map((job) =>
      job.phase === "completed" || job.phase === "failed" || job.phase === "paused"
        ? job
        : { ...job, phase: "failed", error: errorKey },
    ),
  };
}

export function upsertAccount(state: AppState, account: AccountSummary): AppState {
  const index = state.accounts.findIndex((entry) => entry.id === account.id);
  const accounts =
    index === -1 ? [...state.accounts, account] : state.accounts.map((a, i) => (i === index ? account : a));
  return { ...state, accounts };
}

export const removeAccount = (state: AppState, accountId: string): AppState => ({
  ...state,
  accounts: state.accounts.filter((account) => account.id !== accountId),
});

/** Replaces the job with the same id, or puts a new job at the front. */
export function upsertSyncJob(state: AppState, job: SyncJobSummary): AppState {
  const index = state.syncJobs.findIndex((entry) => entry.id === job.id);
  const syncJobs = index === -1 ? [job, ...state.syncJobs] : state.syncJobs.map((j, i) => (i === index ? job : j));
  return { ...state, syncJobs };
}

/** Changes whenever an import moves on, so the archive reloads its results. */
export function refreshRevision(jobs: readonly SyncJobSummary[]): string {
  return jobs
    .map((job) => `${job.id}:${job.phase}:${job.phase === "fetching_posts" ? job.completed : ""}`)
    .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
    .join("|");
}

export function tasksBusy(tasks: TaskProgressState, jobs: readonly SyncJobSummary[]): boolean {
  return tasks.tasks.some((task) => !isTerminal(task.phase)) || jobs.some((job) => ACTIVE_SYNC_PHASES.has(job.phase));
}
