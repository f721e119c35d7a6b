// A task's progress report as the core forwards it from the worker: nothing
// counted yet, no error, unless `extra` says otherwise.
import type { TaskKind, TaskProgress } from "@/client";

export function taskProgress(
  kind: TaskKind,
  id: string,
  phase: string,
  sequence: number,
  extra: Partial<TaskProgress> = {},
): TaskProgress {
  return {
    kind,
    id,
    phase,
    completed: 0,
    total: null,
    partsWritten: null,
    errorKey: null,
    accountId: null,
    sequence,
    ...extra,
  };
}

/**
 * What the worker reports at its start for an import or a restore that a kill left unfinished, once
 * it has undone it: the task under "undone-" and the apply's id, failed at its first report.
 */
export function undoneApply(kind: "csv-import" | "backup-import", applyId: string): TaskProgress {
  return taskProgress(kind, `undone-${applyId}`, "failed", 1, { errorKey: "archive.error.localDatabase" });
}
