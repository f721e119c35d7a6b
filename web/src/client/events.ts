// The core's events: task progress, its reset, and the outcome of an account
// connection. Payloads from outside are checked before anything reads them.
import { listen } from "@/kits/bridge";
import taskKinds from "../../../data/task-kinds.json";
import type { AccountSummary } from "./types";

// The kinds of long worker task and their phases: one list shared with the
// core's progress check and the worker (data/task-kinds.json).
export const TASK_PHASES: Readonly<Record<keyof typeof taskKinds.kinds, readonly string[]>> = taskKinds.kinds;

export type TaskKind = keyof typeof TASK_PHASES;

export interface TaskProgress {
  kind: TaskKind;
  id: string;
  phase: string;
  completed: number;
  total: number | null;
  partsWritten: number | null;
  errorKey: string | null;
  accountId: string | null;
  sequence: number;
}

export interface SyncProgress {
  jobId: string;
  accountId: string;
  phase: string;
  completed: number;
  total: number | null;
  message: string | null;
}

export interface CoreEventHandlers {
  onTaskProgress?: (progress: TaskProgress) => void;
  onTaskProgressReset?: () => void;
  onSyncProgress?: (progress: SyncProgress) => void;
  onProviderConnected?: (account: AccountSummary) => void;
  onProviderConnectError?: (key: string) => void;
  onProviderConnectRetryableError?: (key: string) => void;
}

export function validateTaskProgress(payload: unknown): TaskProgress | null {
  if (typeof payload !== "object" || payload === null || Array.isArray(payload)) return null;
  const record = payload as Record<string, unknown>;
  const kind = record.kind;
  if (typeof kind !== "string" || !Object.hasOwn(TASK_PHASES, kind)) return null;
  const phases: readonly string[] = TASK_PHASES[kind as TaskKind];
  const { phase, id, completed, sequence, total, partsWritten, errorKey, accountId } = record;
  if (typeof phase !== "string" || !phases.includes(phase)) return null;
  if (typeof id !== "string" || typeof completed !== "number" || typeof sequence !== "number") return null;
  return {
    kind: kind as TaskKind,
    id,
    phase,
    completed,
    total: typeof total === "number" ? total : null,
    partsWritten: typeof partsWritten === "number" ? partsWritten : null,
    errorKey: typeof errorKey === "string" ? errorKey : null,
    accountId: typeof accountId === "string" ? accountId : null,
    sequence,
  };
}

/** Routes one task-progress payload to the handlers; invalid payloads are dropped. */
export function routeTaskProgress(payload: unknown, handlers: CoreEventHandlers): void {
  const progress = validateTaskProgress(payload);
  if (!progress) return;
  if (progress.kind === "sync") {
    if (progress.accountId === null) return;
    handlers.onSyncProgress?.({
      jobId: progress.id,
      accountId: progress.accountId,
      phase: progress.phase,
      completed: progress.completed,
      total: progress.total,
      message: progress.errorKey,
    });
    return;
  }
  handlers.onTaskProgress?.(progress);
}

/**
 * Subscribes to the core's events; resolves to one function that removes
 * every subscription. If any subscription fails, those made are removed.
 */
export async function subscribeCoreEvents(handlers: CoreEventHandlers): Promise<() => void> {
  const subscriptions: [string, (payload: unknown) => void][] = [
    ["task-progress", (payload) => routeTaskProgress(payload, handlers)],
    ["task-progress-reset", () => handlers.onTaskProgressReset?.()],
    ["provider-connected", (payload) => handlers.onProviderConnected?.(payload as AccountSummary)],
    ["provider-connect-error", (payload) => handlers.onProviderConnectError?.(payload as string)],
    ["provider-connect-retryable-error", (payload) => handlers.onProviderConnectRetryableError?.(payload as string)],
  ];
  // The subscriptions do not depend on each other: all are asked for at once, so the
  // application state is read one round trip after the start rather than five.
  const outcomes = await Promise.allSettled(subscriptions.map(([event, handler]) => listen(event, handler)));
  const removers = outcomes.flatMap((outcome) => (outcome.status === "fulfilled" ? [outcome.value] : []));
  const failed = outcomes.find((outcome): outcome is PromiseRejectedResult => outcome.status === "rejected");
  if (failed) {
    for (const remove of removers) remove();
    throw failed.reason;
  }
  return () => {
    for (const remove of removers) remove();
  };
}

/** A single core event by name, with an unsubscribe function. */
export function subscribeCoreEvent<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
  return listen<T>(event, handler);
}
