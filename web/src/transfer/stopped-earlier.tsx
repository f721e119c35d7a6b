// What the backup card and the CSV popover show of an apply that an earlier
// worker session left unfinished: the worker undid it at its next start and
// reported it as a task whose first report is its failure.
import { useState } from "react";
import { messageText, useI18n } from "@/i18n";
import { type TaskEntry, TaskRow, taskKey, useTaskProgress } from "@/tasks";

/**
 * The newest task of `kinds` whose first report is its failure: it ran in an earlier worker
 * session. It is shown until the owner's next action (a new `token`); the owner's own failures
 * have reported their progress before and are told in a notice instead.
 */
export function useStoppedEarlier(kinds: readonly string[], token: number): TaskEntry | null {
  const { state } = useTaskProgress();
  const [seenToken, setSeenToken] = useState(token);
  const [hidden, setHidden] = useState<ReadonlySet<string>>(() => new Set());
  const stopped = state.tasks.filter(
    (task) => kinds.includes(task.kind) && task.phase === "failed" && task.failedAtFirstReport,
  );
  if (seenToken !== token) {
    setSeenToken(token);
    setHidden((previous) => new Set([...previous, ...stopped.map(taskKey)]));
  }
  return stopped
    .filter((task) => !hidden.has(taskKey(task)))
    .reduce<TaskEntry | null>(
      (newest, task) => (newest === null || task.firstSeenOrder > newest.firstSeenOrder ? task : newest),
      null,
    );
}

/** The stopped task's row and its key's text (`fallback` where the key is not one the interface knows). */
export function StoppedEarlier({ task, slot, fallback }: { task: TaskEntry; slot: string; fallback: string }) {
  const { t } = useI18n();
  return (
    <div data-slot={slot} className="flex flex-col gap-1">
      <TaskRow task={task} />
      <p className="text-sm text-muted-foreground">{messageText(task.errorKey, t, fallback)}</p>
    </div>
  );
}
