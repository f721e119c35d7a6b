// What is shown for tasks and imports: labels, details, percents, the sync
// status of the import jobs, the import plan, and the spoken announcement.
import taskKinds from "../../../data/task-kinds.json";
import { isEligibleForImport } from "@/client";
import type { AccountSummary, SyncJobSummary, SyncPhase } from "@/client";
import { taskKey, type TaskEntry } from "./store";

export const ACTIVE_SYNC_PHASES: ReadonlySet<string> = new Set(taskKinds.activeSyncPhases);

const KIND_WORD: Record<string, string> = {
  "csv-export": "csvExport",
  "csv-import": "csvImport",
  "backup-export": "backupExport",
  "backup-import": "backupImport",
  "bulk-apply": "bulkApply",
  "search-index": "searchIndex",
};

/** The label key of a task; a sync task has none. */
export function taskLabelKey(task: Pick<TaskEntry, "kind" | "phase">): string | null {
  const word = KIND_WORD[task.kind];
  return word ? `taskProgress.${word}.${task.phase}` : null;
}

/**
 * What the announcement says of a task: its label, except for an import the page started as a
 * preview, which only checked its files: when it completes, that nothing was imported yet, where its
 * label would say that the import finished.
 */
export function announcedKey(task: Pick<TaskEntry, "kind" | "phase" | "role">): string | null {
  if (
    (task.kind === "csv-import" || task.kind === "backup-import") &&
    task.phase === "completed" &&
    task.role === "preview"
  )
    return `taskProgress.${KIND_WORD[task.kind]}.checked`;
  return taskLabelKey(task);
}

export interface Detail {
  key: string;
  values: Record<string, number>;
}

export function taskPercent(task: Pick<TaskEntry, "phase" | "completed" | "total">): number | null {
  if (task.total === null || task.total === 0 || task.phase === "preparing") return null;
  return Math.min(100, Math.floor((task.completed / task.total) * 100));
}

export function taskDetail(task: TaskEntry): Detail | null {
  const { kind, phase, completed, total, partsWritten } = task;
  if (phase === "completed" && partsWritten !== null && partsWritten > 1) {
    return { key: "taskProgress.detail.filesSaved", values: { count: partsWritten } };
  }
  if (phase === "completed" || phase === "failed" || phase === "preparing") return null;
  if (kind === "search-index") {
    const percent = taskPercent(task);
    return total === null || total === 0 || percent === null
      ? null
      : { key: "taskProgress.detail.percent", values: { percent } };
  }
  if (kind === "backup-import" || (kind === "csv-import" && phase === "reading")) {
    return total === null ? null : { key: "taskProgress.detail.files", values: { completed, total } };
  }
  if (total === null) return { key: "taskProgress.detail.postsSoFar", values: { completed } };
  return { key: "taskProgress.detail.posts", values: { completed: Math.min(completed, total), total } };
}

export const SYNC_PHASE_LABEL: Record<SyncPhase, string> = {
  queued: "sync.queued",
  connecting: "sync.connecting",
  fetching_posts: "sync.fetchingPosts",
  fetching_insights: "sync.fetchingInsights",
  completed: "sync.completed",
  paused: "sync.paused",
  failed: "sync.failed",
};

export type SyncStatus =
  | { kind: "active"; job: SyncJobSummary }
  | { kind: "stopped"; job: SyncJobSummary }
  | { kind: "synced"; completedAt: string | null }
  | { kind: "none" };

/** The job with the greatest `updatedAt`; of equal times the earlier in the list. */
function latest(jobs: readonly SyncJobSummary[]): SyncJobSummary | null {
  let best: SyncJobSummary | null = null;
  for (const job of jobs) if (best === null || job.updatedAt > best.updatedAt) best = job;
  return best;
}

export function syncStatus(jobs: readonly SyncJobSummary[]): SyncStatus {
  const active = latest(jobs.filter((job) => ACTIVE_SYNC_PHASES.has(job.phase)));
  if (active) return { kind: "active", job: active };
  const newest = latest(jobs);
  if (!newest) return { kind: "none" };
  if (newest.phase === "paused" || newest.phase === "failed") return { kind: "stopped", job: newest };
  return { kind: "synced", completedAt: latest(jobs.filter((job) => job.phase === "completed"))?.updatedAt ?? null };
}

/** The bar total and the detail of an import's progress; only while posts or insights are fetched. */
export function syncProgress(job: SyncJobSummary): { barTotal: number | null; detail: Detail | null } {
  if (job.phase !== "fetching_posts" && job.phase !== "fetching_insights") return { barTotal: null, detail: null };
  const barTotal = job.phase === "fetching_insights" && job.total !== null && job.total > 0 ? job.total : null;
  return {
    barTotal,
    detail:
      barTotal === null
        ? { key: "sync.progressUnknown", values: { completed: job.completed } }
        : { key: "sync.progress", values: { completed: Math.min(job.completed, barTotal), total: barTotal } },
  };
}

export type ImportTarget =
  { accountId: string; action: "start" } | { accountId: string; action: "resume"; jobId: string };
export type ImportPlan =
  { kind: "unavailable" } | { kind: "blocked"; job: SyncJobSummary } | { kind: "ready"; targets: ImportTarget[] };

export function importPlan(accounts: readonly AccountSummary[], jobs: readonly SyncJobSummary[]): ImportPlan {
  const eligible = accounts.filter(isEligibleForImport);
  if (eligible.length === 0) return { kind: "unavailable" };
  const ids = new Set(eligible.map((account) => account.id));
  const blocking = jobs.find((job) => ids.has(job.accountId) && ACTIVE_SYNC_PHASES.has(job.phase));
  if (blocking) return { kind: "blocked", job: blocking };
  return {
    kind: "ready",
    targets: eligible.map((account): ImportTarget => {
      const own = jobs.filter((job) => job.accountId === account.id);
      const job = latest(own.filter((j) => ACTIVE_SYNC_PHASES.has(j.phase))) ?? latest(own);
      return job && (job.phase === "paused" || job.phase === "failed")
        ? { accountId: account.id, action: "resume", jobId: job.id }
        : { accountId: account.id, action: "start" };
    }),
  };
}

export interface AnnouncementEntry {
  key: string;
  text: string;
}

export interface AnnouncementMemory {
  signature: string;
  texts: Map<string, string>;
  current: string;
}

export function announcementEntries(
  status: SyncStatus,
  tasks: readonly TaskEntry[],
  label: (key: string) => string,
): AnnouncementEntry[] {
  const syncing = status.kind === "active" || status.kind === "stopped";
  const entries: AnnouncementEntry[] = [
    {
      key: syncing ? `sync:${status.job.id}` : "sync",
      text: syncing ? label(SYNC_PHASE_LABEL[status.job.phase]) : "",
    },
  ];
  for (const task of tasks) {
    const key = announcedKey(task);
    entries.push({ key: taskKey(task), text: key ? label(key) : "" });
  }
  return entries;
}

const signatureOf = (entries: readonly AnnouncementEntry[]) =>
  entries.map((entry) => `${entry.key}=${entry.text}`).join("\n");

export function initialAnnouncement(entries: readonly AnnouncementEntry[]): AnnouncementMemory {
  return {
    signature: signatureOf(entries),
    texts: new Map(entries.map((entry) => [entry.key, entry.text])),
    current: entries.find((entry) => entry.text !== "")?.text ?? "",
  };
}

/** On a change, announce the last entry whose text differs from what was last heard for its key. */
export function nextAnnouncement(
  memory: AnnouncementMemory,
  entries: readonly AnnouncementEntry[],
): AnnouncementMemory {
  const signature = signatureOf(entries);
  if (signature === memory.signature) return memory;
  let current = memory.current;
  for (const entry of entries) {
    if (!memory.texts.has(entry.key) || memory.texts.get(entry.key) !== entry.text) current = entry.text;
  }
  return { signature, texts: new Map(entries.map((entry) => [entry.key, entry.text])), current };
}
