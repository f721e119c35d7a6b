// The task-progress store: the long worker tasks the interface has heard of.
// A pure reducer, so out-of-order and repeated events are settled by the
// sequence rule alone.
import type { TaskKind, TaskProgress } from "@/client";

export const TERMINAL_PHASES: ReadonlySet<string> = new Set(["completed", "failed", "paused"]);
export const KEPT_TERMINAL_TASKS = 8;

export interface TaskEntry extends TaskProgress {
  firstSeenOrder: number;
  /**
   * The task's report was its failure at sequence 1: it ran in an earlier worker session, which
   * the worker tells at its start. Kept through a reset, which sets the sequence back.
   */
  failedAtFirstReport: boolean;
}

export interface TaskProgressState {
  tasks: TaskEntry[];
  nextOrder: number;
}

export type TaskProgressAction = { type: "report"; event: TaskProgress } | { type: "reset"; errorKey: string };

export const EMPTY_TASK_STATE: TaskProgressState = Object.freeze({ tasks: [], nextOrder: 0 });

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

function entry(event: TaskProgress, firstSeenOrder: number): TaskEntry {
  return { ...event, firstSeenOrder, failedAtFirstReport: event.phase === "failed" && event.sequence === 1 };
}

export function taskProgressReducer(state: TaskProgressState, action: TaskProgressAction): TaskProgressState {
  if (action.type === "report") {
    const { event } = action;
    const index = state.tasks.findIndex((task) => task.kind === event.kind && task.id === event.id);
    if (index === -1) {
      return {
        tasks: prune([...state.tasks, entry(event, state.nextOrder)]),
        nextOrder: state.nextOrder + 1,
      };
    }
    const existing = state.tasks[index]!;
    if (existing.sequence >= event.sequence) return state;
    const tasks = [...state.tasks];
    tasks[index] = entry(event, existing.firstSeenOrder);
    return { tasks: prune(tasks), nextOrder: state.nextOrder };
  }
  // A worker generation ended: its running tasks failed, and the next
  // generation's sequences, which start again, must be accepted.
  const tasks = state.tasks.map((task) =>
    isTerminal(task.phase)
      ? { ...task, sequence: 0 }
      : { ...task, phase: "failed", errorKey: action.errorKey, sequence: 0 },
  );
  return { tasks: prune(tasks), nextOrder: state.nextOrder };
}

/** The active tasks, oldest first seen first. */
export function activeTasks(state: TaskProgressState): TaskEntry[] {
  return state.tasks.filter((task) => !isTerminal(task.phase)).sort((a, b) => a.firstSeenOrder - b.firstSeenOrder);
}
