// The task-progress store: the long worker tasks the interface has heard of.
// A pure reducer, so out-of-order and repeated events are settled by the
// sequence rule alone.
import type { TaskKind, TaskProgress } from "@/client";

export const TERMINAL_PHASES: ReadonlySet<string> = new Set(["completed", "failed", "paused"]);
export const KEPT_TERMINAL_TASKS = 8;

/** The tasks that write into the archive in their "applying" phase, and are undone whole when they fail. */
const APPLY_KINDS: ReadonlySet<string> = new Set(["csv-import", "backup-import"]);
export type ImportKind = "csv-import" | "backup-import";

/**
 * What the page asked of an import task: to check its files (a preview) or to write them into the
 * archive (an apply). Its reports cannot tell: the core passes on only a task's newest report, so a
 * short apply can reach the page as "reading" then "completed".
 */
export type ImportRole = "preview" | "apply";

export interface TaskEntry extends TaskProgress {
  firstSeenOrder: number;
  /**
   * The task's report was its failure at sequence 1: it ran in an earlier worker session, which
   * the worker tells at its start. Kept through a reset, which sets the sequence back.
   */
  failedAtFirstReport: boolean;
  /**
   * The task has reported its "applying" phase: an import that wrote into the archive. Only a report
   * that reached the page says so; `role` tells it whatever reports the core passed on.
   */
  applied: boolean;
  /** What the page started it for; null for a task the page did not start (one of an earlier page). */
  role: ImportRole | null;
}

export interface TaskProgressState {
  tasks: TaskEntry[];
  nextOrder: number;
  /**
   * Grows each time the archive may hold less than the lists on screen were read from, with no
   * action of the interface's own behind it: an import undone by the worker (one that failed while
   * applying, or one an earlier session left unfinished, reported at the next start), or a worker
   * session that ended while the lists showed what it answered (its next start undoes what it was
   * applying). The lists read everything again when it changes.
   */
  archiveChanges: number;
  /**
   * The import the page started last, per kind: the next task of that kind first heard of is its task.
   * The page runs one import of a kind at a time, and starts it before the worker can report it.
   */
  importRoles: Readonly<Partial<Record<ImportKind, ImportRole>>>;
}

export type TaskProgressAction =
  | { type: "report"; event: TaskProgress }
  /** `stale`: what the ended session answered is on screen and should be read again. */
  | { type: "reset"; errorKey: string; stale?: boolean }
  /** The page is about to ask for an import of `kind`. */
  | { type: "import"; kind: ImportKind; role: ImportRole };

export const EMPTY_TASK_STATE: TaskProgressState = Object.freeze({
  tasks: [],
  nextOrder: 0,
  archiveChanges: 0,
  importRoles: Object.freeze({}),
});

export const isTerminal = (phase: string) => TERMINAL_PHASES.has(phase);
export const taskKey = (task: { kind: TaskKind | string; id: string }) => `${task.kind}:${task.id}`;

/** Keeps every active task and the 8 terminal tasks first seen most recently, in list order. */
export function prune(tasks: readonly TaskEntry[]): TaskEntry[] {
  const terminalOrders = tasks
    .filter((task) => isTerminal(task.phase))
    .map((task) => task.firstSeenOrder)
    .sort((a, b) => b - a)
    .slice(0, KEPT_TERMINAL_TASKS);
  const kept = new Set(terminalOrders);
  return tasks.filter((task) => !isTerminal(task.phase) || kept.has(task.firstSeenOrder));
}

/** A task's entry from its report: `before` is its earlier entry, or for a new task the role the page gave it. */
function entry(event: TaskProgress, firstSeenOrder: number, before: TaskEntry | ImportRole | null): TaskEntry {
  const earlier = typeof before === "string" ? null : before;
  return {
    ...event,
    firstSeenOrder,
    failedAtFirstReport: event.phase === "failed" && event.sequence === 1,
    applied: (earlier?.applied ?? false) || event.phase === "applying",
    role: typeof before === "string" ? before : (earlier?.role ?? null),
  };
}

/**
 * The worker undid an import's writes: an apply that failed (it may have written before it failed,
 * whether or not its "applying" report reached the page), or the start's report of one a kill left.
 */
const undone = (task: TaskEntry) =>
  APPLY_KINDS.has(task.kind) &&
  task.phase === "failed" &&
  (task.role === "apply" || task.applied || task.failedAtFirstReport);

export function taskProgressReducer(state: TaskProgressState, action: TaskProgressAction): TaskProgressState {
  if (action.type === "import") {
    if (state.importRoles[action.kind] === action.role) return state;
    return { ...state, importRoles: { ...state.importRoles, [action.kind]: action.role } };
  }
  if (action.type === "report") {
    const { event } = action;
    const index = state.tasks.findIndex((task) => task.kind === event.kind && task.id === event.id);
    if (index === -1) {
      const added = entry(event, state.nextOrder, state.importRoles[event.kind as ImportKind] ?? null);
      return {
        ...state,
        tasks: prune([...state.tasks, added]),
        nextOrder: state.nextOrder + 1,
        archiveChanges: state.archiveChanges + (undone(added) ? 1 : 0),
      };
    }
    const existing = state.tasks[index]!;
    if (existing.sequence >= event.sequence) return state;
    const tasks = [...state.tasks];
    const replaced = entry(event, existing.firstSeenOrder, existing);
    tasks[index] = replaced;
    const newlyUndone = undone(replaced) && !undone(existing);
    return {
      ...state,
      tasks: prune(tasks),
      archiveChanges: state.archiveChanges + (newlyUndone ? 1 : 0),
    };
  }
  // A worker generation ended: its running tasks failed, and the next
  // generation's sequences, which start again, must be accepted.
  const tasks = state.tasks.map((task) =>
    isTerminal(task.phase)
      ? { ...task, sequence: 0 }
      : { ...task, phase: "failed", errorKey: action.errorKey, sequence: 0 },
  );
  return {
    ...state,
    tasks: prune(tasks),
    archiveChanges: state.archiveChanges + (action.stale ? 1 : 0),
  };
}

/** The active tasks, oldest first seen first. */
export function activeTasks(state: TaskProgressState): TaskEntry[] {
  return state.tasks.filter((task) => !isTerminal(task.phase)).sort((a, b) => a.firstSeenOrder - b.firstSeenOrder);
}
