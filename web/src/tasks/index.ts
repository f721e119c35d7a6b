export { taskCatalogue } from "./catalogue";
export {
  type TaskProgressContextValue,
  TaskProgressProvider,
  useActiveTasks,
  useCurrentTask,
  useTaskProgress,
  useTaskProgressStore,
} from "./context";
export {
  ACTIVE_SYNC_PHASES,
  type ImportPlan,
  importPlan,
  type ImportTarget,
  SYNC_PHASE_LABEL,
  syncProgress,
  type SyncStatus as SyncStatusValue,
  syncStatus,
  taskDetail,
  taskLabelKey,
  taskPercent,
} from "./derive";
export {
  activeTasks,
  type ImportKind,
  type ImportRole,
  isTerminal,
  type TaskEntry,
  taskKey,
  taskProgressReducer,
  type TaskProgressState,
} from "./store";
export { SyncStatus, TaskRow } from "./task-views";
