import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import {
  CONCURRENCY_ERROR,
  createEffectScheduler,
  createStore,
  type Effect,
  effectScheduler,
  type EffectResult,
  THROTTLE_KEY_ERROR,
  TIMING_ERROR,
} from "./index";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance", "queueMicrotask"] });
});
afterEach(() => {
  vi.useRealTimers();
});

/** A promise the test settles by hand, standing for an effect's asynchronous work. */
function deferred() {
  let resolve!: () => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function makeScheduler(concurrency?: { user?: number; background?: number }) {
  return createEffectScheduler({ getState: () => 0, dispatch: () => undefined }, concurrency ? { concurrency } : {});
}

describe("effect timing", () => {
  test("three keyed effects 100 ms apart with a 300 ms debounce run only the last, 300 ms after it", async () => {
    const scheduler = makeScheduler();
    const ran: string[] = [];
    const results: Promise<EffectResult>[] = [];
    for (const name of ["a", "b", "c"]) {
      results.push(
        scheduler.schedule({ kind: name, key: "search", debounceMs: 300, run: async () => void ran.push(name) })
          .promise,
      );
      await vi.advanceTimersByTimeAsync(100);
    }
    // 300 ms after the first: nothing ran yet.
    expect(ran).toEqual([]);
    await vi.advanceTimersByTimeAsync(199);
    expect(ran).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(ran).toEqual(["c"]);
    expect((await results[0]!).status).toBe("cancelled");
    expect(await results[1]!).toEqual({ status: "cancelled", reason: "replaced" });
    expect(await results[2]!).toEqual({ status: "completed" });
  });

  test("with maxWaitMs 250 the burst runs 250 ms after its first effect", async () => {
    const scheduler = makeScheduler();
    const ran: [string, number][] = [];
    const t0 = performance.now();
    for (const name of ["a", "b", "c"]) {
      if (name !== "a") await vi.advanceTimersByTimeAsync(100);
      scheduler.schedule({
        kind: name,
        key: "search",
        debounceMs: 300,
        maxWaitMs: 250,
        run: async () => void ran.push([name, performance.now() - t0]),
      });
    }
    await vi.advanceTimersByTimeAsync(49);
    expect(ran).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(ran).toEqual([["c", 250]]);
  });

  test("a throttled key starts no sooner than throttleMs after its last start", async () => {
    const scheduler = makeScheduler();
    const starts: number[] = [];
    const t0 = performance.now();
    const effect = (): Effect => ({
      kind: "t",
      key: "k",
      throttleMs: 500,
      run: async () => void starts.push(performance.now() - t0),
    });
    scheduler.schedule(effect());
    await vi.advanceTimersByTimeAsync(0);
    scheduler.schedule(effect());
    await vi.advanceTimersByTimeAsync(499);
    expect(starts).toEqual([0]);
    await vi.advanceTimersByTimeAsync(1);
    expect(starts).toEqual([0, 500]);
    // Once the record has expired the next one starts at once.
    await vi.advanceTimersByTimeAsync(600);
    scheduler.schedule(effect());
    await vi.advanceTimersByTimeAsync(0);
    expect(starts).toEqual([0, 500, 1100]);
  });

  test("bad timings, an unkeyed throttle and a bad concurrency are refused", () => {
    const scheduler = makeScheduler();
    const run = async () => {};
    for (const bad of [-1, Number.NaN, Infinity]) {
      expect(() => scheduler.schedule({ kind: "x", debounceMs: bad, run })).toThrow(TIMING_ERROR);
      expect(() => scheduler.schedule({ kind: "x", key: "k", maxWaitMs: bad, run })).toThrow(TIMING_ERROR);
    }
    expect(() => scheduler.schedule({ kind: "x", throttleMs: 10, run })).toThrow(THROTTLE_KEY_ERROR);
    for (const bad of [0, 1.5, -2, Number.NaN])
      expect(() => makeScheduler({ background: bad })).toThrow(CONCURRENCY_ERROR);
    expect(() => makeScheduler({ user: Infinity, background: 1 })).not.toThrow();
  });
});

describe("lanes and cancellation", () => {
  test("five background effects start four at once; a queued user effect starts before the fifth", async () => {
    const scheduler = makeScheduler();
    const started: string[] = [];
    const gates = new Map<string, ReturnType<typeof deferred>>();
    const effect = (kind: string, priority: "user" | "background"): Effect => ({
      kind,
      priority,
      run: () => {
        started.push(kind);
        const gate = deferred();
        gates.set(kind, gate);
        return gate.promise;
      },
    });
    for (let i = 1; i <= 5; i += 1) scheduler.schedule(effect(`bg${i}`, "background"));
    await vi.advanceTimersByTimeAsync(0);
    expect(started).toEqual(["bg1", "bg2", "bg3", "bg4"]);
    scheduler.schedule(effect("user", "user"));
    gates.get("bg1")!.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(started).toEqual(["bg1", "bg2", "bg3", "bg4", "user", "bg5"]);
  });

  test("a user lane at its limit holds back every background effect", async () => {
    const scheduler = makeScheduler({ user: 1, background: 4 });
    const started: string[] = [];
    const gate = deferred();
    scheduler.schedule({ kind: "u1", priority: "user", run: () => (started.push("u1"), gate.promise) });
    scheduler.schedule({ kind: "u2", priority: "user", run: async () => void started.push("u2") });
    scheduler.schedule({ kind: "bg", run: async () => void started.push("bg") });
    await vi.advanceTimersByTimeAsync(0);
    expect(started).toEqual(["u1"]);
    gate.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(started).toEqual(["u1", "u2", "bg"]);
  });

  test("replacing a running keyed effect aborts its signal and runs onCancel; failures are reported", async () => {
    const scheduler = makeScheduler();
    let signal: AbortSignal | undefined;
    const onCancel = vi.fn();
    const first = scheduler.schedule({
      kind: "load",
      key: "k",
      onCancel,
      run: ({ signal: s }) => {
        signal = s;
        return new Promise(() => {});
      },
    });
    await vi.advanceTimersByTimeAsync(0);
    const second = scheduler.schedule({
      kind: "load",
      key: "k",
      run: () => {
        throw new Error("sync");
      },
    });
    expect(signal?.aborted).toBe(true);
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(await first.promise).toEqual({ status: "cancelled", reason: "replaced" });
    await vi.advanceTimersByTimeAsync(0);
    const result = await second.promise;
    expect(result.status).toBe("failed");
    expect(first.id).toMatch(/^eff#\d+-load$/);
  });

  test("handle cancel, flush and cancelAll", async () => {
    const scheduler = makeScheduler();
    const ran: string[] = [];
    const cancelled = scheduler.schedule({
      kind: "c",
      debounceMs: 100,
      onCancel: () => {
        throw new Error("ignored");
      },
      run: async () => void ran.push("c"),
    });
    cancelled.cancel();
    expect(await cancelled.promise).toEqual({ status: "cancelled", reason: "cancelled" });

    const flushed = scheduler.schedule({
      kind: "f",
      key: "f",
      debounceMs: 10_000,
      run: async () => void ran.push("f"),
    });
    scheduler.flush("f");
    await vi.advanceTimersByTimeAsync(0);
    expect(ran).toEqual(["f"]);
    expect(await flushed.promise).toEqual({ status: "completed" });

    const waiting = scheduler.schedule({ kind: "w", debounceMs: 50, run: async () => void ran.push("w") });
    scheduler.cancelAll();
    expect(await waiting.promise).toEqual({ status: "cancelled", reason: "destroyed" });
    const late = scheduler.schedule({ kind: "late", run: async () => void ran.push("late") });
    expect(await late.promise).toEqual({ status: "cancelled", reason: "destroyed" });
    await vi.advanceTimersByTimeAsync(100);
    expect(ran).toEqual(["f"]);
  });
});

describe("effect-scheduler plugin", () => {
  test("adds scheduleEffect, gives effects getState and dispatch, and cancels everything on destroy", async () => {
    const store = createStore({
      name: "grid",
      initial: 0,
      reducer: (state: number, action: number) => state + action,
      plugins: [effectScheduler<number, number>()],
    });
    const handle = store.scheduleEffect({
      kind: "add",
      run: async ({ getState, dispatch }) => {
        dispatch(getState() + 2);
      },
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(await handle.promise).toEqual({ status: "completed" });
    expect(store.getState()).toBe(2);
    const pending = store.scheduleEffect({ kind: "later", debounceMs: 100, run: async () => {} });
    store.destroy();
    expect(await pending.promise).toEqual({ status: "cancelled", reason: "destroyed" });
  });

  test("inside a setup-mode store dispatch is unavailable", async () => {
    const store = createStore({ name: "cal", setup: () => ({ n: 0 }), plugins: [effectScheduler()] });
    const handle = store.scheduleEffect({ kind: "x", run: async ({ dispatch }) => dispatch({}) });
    await vi.advanceTimersByTimeAsync(0);
    const result = await handle.promise;
    expect(result.status).toBe("failed");
    expect((result as { error: Error }).error.message).toBe(
      'Store "cal" is setup-mode; dispatch is unavailable — call setState instead.',
    );
  });
});
