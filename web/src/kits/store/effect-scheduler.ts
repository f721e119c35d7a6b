// Asynchronous effects of a store: two priority lanes with concurrency limits,
// debounce with a maximum wait, per-key throttling and keyed replacement.
import type { AnyStore, StorePlugin } from "./create-store";

export type EffectPriority = "user" | "background";
export type CancelReason = "cancelled" | "replaced" | "destroyed";
export type EffectResult =
  { status: "completed" } | { status: "failed"; error: unknown } | { status: "cancelled"; reason: CancelReason };

export interface EffectContext<S, A> {
  signal: AbortSignal;
  getState: () => S;
  dispatch: (action: A) => unknown;
}

export interface Effect<S = unknown, A = unknown> {
  kind: string;
  key?: string;
  priority?: EffectPriority;
  debounceMs?: number;
  throttleMs?: number;
  maxWaitMs?: number;
  run: (context: EffectContext<S, A>) => Promise<unknown> | unknown;
  onCancel?: () => void;
}

export interface EffectHandle {
  id: string;
  kind: string;
  cancel: () => void;
  promise: Promise<EffectResult>;
}

export interface SchedulerOptions {
  concurrency?: { user?: number; background?: number };
  now?: () => number;
  queueMicrotask?: (task: () => void) => void;
  setTimeout?: (fn: () => void, ms: number) => unknown;
  clearTimeout?: (timer: unknown) => void;
}

export interface EffectScheduler<S = unknown, A = unknown> {
  schedule(effect: Effect<S, A>): EffectHandle;
  /** Moves a waiting effect of the key to the user lane at once. */
  flush(key: string): void;
  cancelAll(): void;
}

export const TIMING_ERROR = "Effect timing must be a finite non-negative duration in milliseconds.";
export const THROTTLE_KEY_ERROR = "Throttled effects require a key.";
export const CONCURRENCY_ERROR = "Effect concurrency must be a positive integer or Infinity.";

type Phase = "waiting" | "queued" | "running" | "settled";

interface Entry {
  id: string;
  effect: Effect<any, any>;
  phase: Phase;
  lane: EffectPriority;
  burstStart: number;
  timer: unknown;
  controller: AbortController;
  resolve: (result: EffectResult) => void;
}

function checkConcurrency(value: number | undefined, fallback: number): number {
  if (value === undefined) return fallback;
  if (value === Infinity || (Number.isInteger(value) && value > 0)) return value;
  throw new Error(CONCURRENCY_ERROR);
}

function checkTiming(value: number | undefined): void {
  if (value === undefined) return;
  if (typeof value !== "number" || !Number.isFinite(value) || value < 0) throw new Error(TIMING_ERROR);
}

let effectCounter = 0;

export function createEffectScheduler<S, A>(
  context: { getState: () => S; dispatch: (action: A) => unknown },
  options: SchedulerOptions = {},
): EffectScheduler<S, A> {
  const limits = {
    user: checkConcurrency(options.concurrency?.user, Infinity),
    background: checkConcurrency(options.concurrency?.background, 4),
  };
  // Looked up at call time so that fake clocks installed later are honoured.
  const now = options.now ?? (() => performance.now());
  const microtask = options.queueMicrotask ?? ((task: () => void) => queueMicrotask(task));
  const startTimer = options.setTimeout ?? ((fn: () => void, ms: number) => setTimeout(fn, ms));
  const stopTimer = options.clearTimeout ?? ((timer: unknown) => clearTimeout(timer as ReturnType<typeof setTimeout>));

  const lanes: Record<EffectPriority, Entry[]> = { user: [], background: [] };
  const running: Record<EffectPriority, number> = { user: 0, background: 0 };
  const byKey = new Map<string, Entry>();
  const live = new Set<Entry>();
  const throttles = new Map<string, { at: number; ms: number }>();
  let pumpPending = false;
  let closed = false;

  function settle(entry: Entry, result: EffectResult): boolean {
    if (entry.phase === "settled") return false;
    if (entry.phase === "running") running[entry.lane] -= 1;
    if (entry.phase === "queued") lanes[entry.lane] = lanes[entry.lane].filter((e) => e !== entry);
    if (entry.phase === "waiting" && entry.timer !== undefined) stopTimer(entry.timer);
    entry.phase = "settled";
    live.delete(entry);
    const key = entry.effect.key;
    if (key !== undefined && byKey.get(key) === entry) byKey.delete(key);
    entry.resolve(result);
    schedulePump();
    return true;
  }

  function cancel(entry: Entry, reason: CancelReason): void {
    if (!settle(entry, { status: "cancelled", reason })) return;
    entry.controller.abort(reason);
    try {
      entry.effect.onCancel?.();
    } catch {
      // A failing cancel hook must not stop the cancellation of others.
    }
  }

  function schedulePump(): void {
    if (pumpPending) return;
    pumpPending = true;
    microtask(() => {
      pumpPending = false;
      pump();
    });
  }

  function pump(): void {
    while (lanes.user.length > 0 && running.user < limits.user) start(lanes.user.shift()!);
    if (lanes.user.length > 0) return;
    while (lanes.background.length > 0 && running.background < limits.background) start(lanes.background.shift()!);
  }

  function enqueue(entry: Entry, lane: EffectPriority): void {
    entry.timer = undefined;
    entry.phase = "queued";
    entry.lane = lane;
    lanes[lane].push(entry);
    schedulePump();
  }

  function start(entry: Entry): void {
    entry.phase = "running";
    running[entry.lane] += 1;
    const { effect } = entry;
    if (effect.key !== undefined && (effect.throttleMs ?? 0) > 0)
      throttles.set(effect.key, { at: now(), ms: effect.throttleMs! });
    let outcome: Promise<unknown>;
    try {
      outcome = Promise.resolve(
        effect.run({ signal: entry.controller.signal, getState: context.getState, dispatch: context.dispatch }),
      );
    } catch (error) {
      outcome = Promise.reject(error);
    }
    outcome.then(
      () => settle(entry, { status: "completed" }),
      (error: unknown) => settle(entry, { status: "failed", error }),
    );
  }

  function lastStart(key: string, at: number): number | undefined {
    const record = throttles.get(key);
    if (!record) return undefined;
    if (at >= record.at + record.ms) {
      throttles.delete(key);
      return undefined;
    }
    return record.at;
  }

  return {
    schedule(effect) {
      checkTiming(effect.debounceMs);
      checkTiming(effect.throttleMs);
      checkTiming(effect.maxWaitMs);
      if ((effect.throttleMs ?? 0) > 0 && effect.key === undefined) throw new Error(THROTTLE_KEY_ERROR);
      effectCounter += 1;
      let resolve!: (result: EffectResult) => void;
      const promise = new Promise<EffectResult>((r) => {
        resolve = r;
      });
      const at = now();
      const entry: Entry = {
        id: `eff#${effectCounter}-${effect.kind}`,
        effect,
        phase: "waiting",
        lane: effect.priority ?? "background",
        burstStart: at,
        timer: undefined,
        controller: new AbortController(),
        resolve,
      };
      const handle: EffectHandle = {
        id: entry.id,
        kind: effect.kind,
        cancel: () => cancel(entry, "cancelled"),
        promise,
      };
      if (closed) {
        entry.phase = "queued";
        cancel(entry, "destroyed");
        return handle;
      }
      live.add(entry);
      if (effect.key !== undefined) {
        const previous = byKey.get(effect.key);
        if (previous) {
          // A burst keeps its start until one of its effects actually runs.
          if (previous.phase !== "running") entry.burstStart = previous.burstStart;
          cancel(previous, "replaced");
        }
        byKey.set(effect.key, entry);
      }
      let startAt = at + (effect.debounceMs ?? 0);
      if (effect.maxWaitMs !== undefined) startAt = Math.min(startAt, entry.burstStart + effect.maxWaitMs);
      if (effect.key !== undefined) {
        const last = lastStart(effect.key, at);
        if (last !== undefined) startAt = Math.max(startAt, last + (effect.throttleMs ?? 0));
      }
      const delay = startAt - at;
      if (delay > 0) entry.timer = startTimer(() => enqueue(entry, entry.lane), delay);
      else enqueue(entry, entry.lane);
      return handle;
    },
    flush(key) {
      const entry = byKey.get(key);
      if (!entry || entry.phase !== "waiting") return;
      if (entry.timer !== undefined) stopTimer(entry.timer);
      enqueue(entry, "user");
    },
    cancelAll() {
      closed = true;
      for (const entry of [...live]) cancel(entry, "destroyed");
      throttles.clear();
    },
  };
}

export const EFFECT_SCHEDULER_ID = "effect-scheduler";

export interface EffectSchedulerMembers<S, A> {
  scheduleEffect: (effect: Effect<S, A>) => EffectHandle;
}

/** Store plugin adding `scheduleEffect`; every effect is cancelled when the store is destroyed. */
export function effectScheduler<S = any, A = any>(
  options: SchedulerOptions = {},
): StorePlugin<S, A, EffectSchedulerMembers<S, A>> {
  let scheduler: EffectScheduler<S, A> | undefined;
  return {
    id: EFFECT_SCHEDULER_ID,
    modes: ["setup", "reducer"],
    extend(store: AnyStore<S, A>) {
      const dispatch =
        store.mode === "reducer"
          ? (action: A) => store.dispatch(action)
          : () => {
              throw new Error(`Store "${store.name}" is setup-mode; dispatch is unavailable — call setState instead.`);
            };
      const created = createEffectScheduler<S, A>({ getState: () => store.getState(), dispatch }, options);
      scheduler = created;
      return { scheduleEffect: (effect: Effect<S, A>) => created.schedule(effect) };
    },
    onDestroy() {
      scheduler?.cancelAll();
    },
  };
}
