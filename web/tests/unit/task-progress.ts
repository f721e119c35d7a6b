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
