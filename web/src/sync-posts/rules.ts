// The rules behind the "Sync posts" control: the status it shows beside the
// button and when the promotion dialog of a run closes. Pure functions.
import { isFeatureEnabled, type SyncJobSummary } from "@/client";
import type { ImportPlan } from "@/tasks";

export type SyncStatusText = { key: string } | { errorOf: SyncJobSummary } | null;

/**
 * The status next to "Sync posts": starting, a hint when nothing can be
 * imported, or the error of the newest failed job about to be resumed.
 */
export function syncStatusText(plan: ImportPlan, jobs: readonly SyncJobSummary[], running: boolean): SyncStatusText {
  const instagram = isFeatureEnabled("instagram");
  if (running) return { key: instagram ? "sync.startingImports" : "sync.startingAccounts" };
  if (plan.kind === "blocked") return null;
  if (plan.kind === "unavailable") return { key: instagram ? "sync.connectAccountFirst" : "sync.connectThreadsFirst" };
  const resumed = new Set(plan.targets.flatMap((target) => (target.action === "resume" ? [target.jobId] : [])));
  let newest: SyncJobSummary | null = null;
  for (const job of jobs) {
    if (job.phase === "failed" && resumed.has(job.id) && (newest === null || job.updatedAt > newest.updatedAt)) {
      newest = job;
    }
  }
  return newest ? { errorOf: newest } : null;
}

const SETTLED = new Set(["completed", "failed", "paused"]);

/**
 * While the promotion dialog of a run is open: it closes once a returned job
 * has failed, or once the run has ended and every returned job has settled.
 */
export function syncDialogShouldClose(
  returned: readonly SyncJobSummary[],
  jobs: readonly SyncJobSummary[],
  runEnded: boolean,
): boolean {
  // A returned job missing from the live list is judged as it was returned.
  const live = returned.map((own) => jobs.find((job) => job.id === own.id) ?? own);
  if (live.some((job) => job.phase === "failed")) return true;
  return runEnded && live.every((job) => SETTLED.has(job.phase));
}
