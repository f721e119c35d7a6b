// The task-progress store in React: created once by the application-state
// loader, provided to the workspace, read by the sync status and the cards
// that start long tasks.
import { createContext, type ReactNode, useContext, useMemo, useReducer, useState } from "react";
import type { TaskKind, TaskProgress } from "@/client";
import {
  activeTasks,
  EMPTY_TASK_STATE,
  type ImportKind,
  type ImportRole,
  type TaskEntry,
  taskKey,
  taskProgressReducer,
  type TaskProgressState,
} from "./store";

export interface TaskProgressContextValue {
  state: TaskProgressState;
  report: (event: TaskProgress) => void;
  /** A worker session ended; `stale`: the lists on screen hold its answers and are read again. */
  reset: (errorKey: string, stale?: boolean) => void;
  /** The page is about to ask for an import of `kind`: its task, once heard of, is taken as `role`. */
  startImport: (kind: ImportKind, role: ImportRole) => void;
}

const NO_STORE: TaskProgressContextValue = Object.freeze({
  state: EMPTY_TASK_STATE,
  report: () => {},
  reset: () => {},
  startImport: () => {},
});

const TaskProgressContext = createContext<TaskProgressContextValue>(NO_STORE);

/** Creates the store; the application-state loader calls this once and feeds it the core's events. */
export function useTaskProgressStore(): TaskProgressContextValue {
  const [state, dispatch] = useReducer(taskProgressReducer, EMPTY_TASK_STATE);
  const actions = useMemo(
    () => ({
      report: (event: TaskProgress) => dispatch({ type: "report", event }),
      reset: (errorKey: string, stale = false) => dispatch({ type: "reset", errorKey, stale }),
      startImport: (kind: ImportKind, role: ImportRole) => dispatch({ type: "import", kind, role }),
    }),
    [],
  );
  return useMemo(() => ({ state, ...actions }), [state, actions]);
}

export function TaskProgressProvider({ value, children }: { value: TaskProgressContextValue; children?: ReactNode }) {
  return <TaskProgressContext.Provider value={value}>{children}</TaskProgressContext.Provider>;
}

/** The store; without a provider, an empty store whose actions do nothing. */
export function useTaskProgress(): TaskProgressContextValue {
  return useContext(TaskProgressContext);
}

export function useActiveTasks(): TaskEntry[] {
  const { state } = useTaskProgress();
  return useMemo(() => activeTasks(state), [state]);
}

/**
 * The newest active task of the given kinds. Whenever `token` changes, the
 * tasks of those kinds that are active at that moment are hidden for the
 * life of the component: a caller changes its token when one of its own
 * actions ends, so tasks of earlier actions stop showing.
 */
export function useCurrentTask(kinds: readonly TaskKind[], token: unknown): TaskEntry | null {
  const { state } = useTaskProgress();
  const [seenToken, setSeenToken] = useState(token);
  const [hidden, setHidden] = useState<ReadonlySet<string>>(() => new Set());
  const ofKinds = activeTasks(state).filter((task) => kinds.includes(task.kind));
  if (!Object.is(seenToken, token)) {
    setSeenToken(token);
    setHidden((previous) => new Set([...previous, ...ofKinds.map(taskKey)]));
  }
  const visible = ofKinds.filter((task) => !hidden.has(taskKey(task)));
  return visible.reduce<TaskEntry | null>(
    (newest, task) => (newest === null || task.firstSeenOrder > newest.firstSeenOrder ? task : newest),
    null,
  );
}
