import { describe, expect, test, vi } from "vitest";
import {
  BOTH_MODES_ERROR,
  createStore,
  type Middleware,
  type ReducerStore,
  SETUP_PLUGIN_ERROR,
  setupPlugin,
  type StorePlugin,
} from "./index";
import { shallowEqual } from "./shallow";

type Counter = { count: number; label: string };
type Action = { type: "add"; by: number } | { type: "nested" };

function counterStore(plugins: readonly StorePlugin[] = [], middleware: Middleware<Counter, Action>[] = []) {
  return createStore<Counter, Action, readonly StorePlugin[]>({
    name: "counter",
    initial: { count: 0, label: "a" },
    reducer: (state, action) => (action.type === "add" ? { ...state, count: state.count + action.by } : state),
    middleware,
    plugins,
  });
}

function setupStore(plugins: readonly StorePlugin[] = []) {
  return createStore<Counter, readonly StorePlugin[]>({
    name: "setup",
    setup: () => ({ count: 0, label: "a" }),
    plugins,
  });
}

describe("commits and notifications", () => {
  test("two setState calls in a batch notify once, with the state before the batch as previous", () => {
    const store = setupStore();
    const before = store.getState();
    const listener = vi.fn();
    store.subscribe(listener);
    const result = store.batch(() => {
      store.setState({ count: 1 });
      store.setState((s) => ({ count: s.count + 1 }));
      return "done";
    });
    expect(result).toBe("done");
    expect(listener).toHaveBeenCalledTimes(1);
    expect(listener).toHaveBeenCalledWith({ count: 2, label: "a" }, before);
  });

  test("nested batches notify only when the outermost ends; a throwing batch still notifies and rethrows", () => {
    const store = setupStore();
    const listener = vi.fn();
    store.subscribe(listener);
    store.batch(() => {
      store.batch(() => store.setState({ count: 1 }));
      expect(listener).not.toHaveBeenCalled();
    });
    expect(listener).toHaveBeenCalledTimes(1);
    expect(() =>
      store.batch(() => {
        store.setState({ count: 5 });
        throw new Error("boom");
      }),
    ).toThrow("boom");
    expect(listener).toHaveBeenCalledTimes(2);
    expect(store.getState().count).toBe(5);
  });

  test("a batch whose function and afterCommit both fail raises one aggregate error", () => {
    const store = setupStore([
      {
        id: "bad",
        afterCommit() {
          throw new Error("hook");
        },
      },
    ]);
    let caught: unknown;
    try {
      store.batch(() => {
        store.setState({ count: 1 });
        throw new Error("fn");
      });
    } catch (error) {
      caught = error;
    }
    expect(caught).toBeInstanceOf(AggregateError);
    expect((caught as Error).message).toBe('Store "setup": batch failed and afterCommit hooks failed');
  });

  test("listeners run over a copy taken when the notification starts", () => {
    const store = setupStore();
    const calls: string[] = [];
    let unsubscribeB: () => void = () => {};
    store.subscribe(() => {
      calls.push("a");
      unsubscribeB();
      store.subscribe(() => calls.push("late"));
    });
    unsubscribeB = store.subscribe(() => calls.push("b"));
    store.setState({ count: 1 });
    expect(calls).toEqual(["a", "b"]);
    calls.length = 0;
    store.setState({ count: 2 });
    expect(calls).toEqual(["a", "late"]);
  });

  test("the same listener subscribed twice is called twice; unsubscribe may be called again", () => {
    const store = setupStore();
    const listener = vi.fn();
    const off = store.subscribe(listener);
    store.subscribe(listener);
    store.setState({ count: 1 });
    expect(listener).toHaveBeenCalledTimes(2);
    off();
    off();
    store.setState({ count: 2 });
    expect(listener).toHaveBeenCalledTimes(3);
  });

  test("setState merges, replaces with true, and records the @@set action", () => {
    const onCommit = vi.fn();
    const store = setupStore([{ id: "spy", onCommit }]);
    store.setState({ count: 3 });
    expect(store.getState()).toEqual({ count: 3, label: "a" });
    store.setState({ count: 9, label: "z" }, true);
    expect(store.getState()).toEqual({ count: 9, label: "z" });
    expect(onCommit.mock.calls[0]![0].action).toEqual({ type: "@@set", partial: { count: 3 } });
    expect(store.getInitialState()).toEqual({ count: 0, label: "a" });
  });
});

describe("plugins", () => {
  test("beforeCommit replacements chain in priority order and listeners see the result", () => {
    const order: string[] = [];
    const store = setupStore([
      {
        id: "late",
        priority: 5,
        beforeCommit: ({ next }) => (order.push("late"), { ...next, label: `${next.label}!` }),
      },
      { id: "early", priority: -1, beforeCommit: ({ next }) => (order.push("early"), { ...next, label: "x" }) },
      { id: "quiet", beforeCommit: () => void order.push("quiet") },
    ]);
    const listener = vi.fn();
    store.subscribe(listener);
    store.setState({ count: 1 });
    expect(order).toEqual(["early", "quiet", "late"]);
    expect(listener.mock.calls[0]![0]).toEqual({ count: 1, label: "x!" });
  });

  test("setState inside onCommit fails; inside afterCommit it commits again", () => {
    const errors: unknown[] = [];
    const store: ReturnType<typeof setupStore> = setupStore([
      {
        id: "writer",
        onCommit: ({ next }) => {
          if (next.count === 1) {
            try {
              store.setState({ label: "no" });
            } catch (error) {
              errors.push(error);
            }
          }
        },
        afterCommit: (next) => {
          if (next.count === 1) store.setState({ count: 2 });
        },
      },
    ]);
    store.setState({ count: 1 });
    expect((errors[0] as Error).message).toBe(
      'Store "setup": onCommit hooks may not write state; use afterCommit for effects.',
    );
    expect(store.getState()).toEqual({ count: 2, label: "a" });
  });

  test("onCommit errors are collected and thrown as an aggregate after listeners ran", () => {
    const listener = vi.fn();
    const store = setupStore([
      {
        id: "a",
        onCommit() {
          throw new Error("one");
        },
      },
      {
        id: "b",
        afterCommit() {
          throw new Error("two");
        },
      },
    ]);
    store.subscribe(listener);
    let caught: AggregateError | undefined;
    try {
      store.setState({ count: 1 });
    } catch (error) {
      caught = error as AggregateError;
    }
    expect(listener).toHaveBeenCalledTimes(1);
    expect(caught?.message).toBe('Store "setup": commit hooks failed');
    expect(caught?.errors.map((e: Error) => e.message)).toEqual(["one", "two"]);
  });

  test("extend adds read-only enumerable members; a clash, a wrong mode and init failures destroy the store", () => {
    const store = setupStore([{ id: "x", extend: () => ({ hello: () => "hi" }) }]) as unknown as Record<
      string,
      unknown
    >;
    expect((store.hello as () => string)()).toBe("hi");
    expect(Object.keys(store)).toContain("hello");
    expect(() => {
      store.hello = 1;
    }).toThrow();

    expect(() => setupStore([{ id: "clash", extend: () => ({ getState: 1 }) }])).toThrow(
      'Store "setup": plugin "clash" augment "getState" already exists.',
    );
    expect(() => counterStore([{ id: "only-setup", modes: ["setup"] }])).toThrow(
      'Plugin "only-setup" requires a setup-mode store.',
    );
    expect(() => setupStore([{ id: "two", modes: ["reducer", "setup"].slice(0, 1) as ["reducer"] }])).toThrow(
      'Plugin "two" requires a reducer-mode store.',
    );

    const onDestroy = vi.fn();
    expect(() =>
      setupStore([
        { id: "first", onDestroy },
        {
          id: "second",
          onInit() {
            throw new Error("init");
          },
        },
      ]),
    ).toThrow("init");
    expect(onDestroy).toHaveBeenCalledTimes(1);

    let caught: AggregateError | undefined;
    try {
      setupStore([
        {
          id: "a",
          onDestroy() {
            throw new Error("cleanup");
          },
          onInit() {
            throw new Error("init");
          },
        },
      ]);
    } catch (error) {
      caught = error as AggregateError;
    }
    expect(caught?.message).toBe('Store "setup": initialization and cleanup failed');
    expect((caught?.cause as Error).message).toBe("init");

    expect(() => setupStore([{ id: "self-destruct", onInit: (s) => s.destroy() }])).toThrow(
      'Store "setup" was destroyed during initialization.',
    );
  });

  test("setup-mode hooks are bound to their plugin; a setup plugin refuses a reducer store", () => {
    const plugin = {
      id: "bound",
      seen: [] as unknown[],
      onInit(this: { seen: unknown[] }) {
        this.seen.push("init");
      },
    };
    setupStore([plugin]);
    expect(plugin.seen).toEqual(["init"]);
    const guarded = setupPlugin({ id: "guarded", modes: ["setup", "reducer"], onInit() {} });
    expect(() => counterStore([guarded as StorePlugin])).toThrow(SETUP_PLUGIN_ERROR);
  });

  test("destroy runs onDestroy in reverse once, drops listeners and refuses later writes", () => {
    const order: string[] = [];
    const store = setupStore([
      { id: "a", onDestroy: () => void order.push("a") },
      { id: "b", onDestroy: () => void order.push("b") },
    ]);
    const listener = vi.fn();
    store.subscribe(listener);
    store.destroy();
    store.destroy();
    expect(order).toEqual(["b", "a"]);
    expect(() => store.setState({ count: 1 })).toThrow('Store "setup" is destroyed; setState rejected.');
    expect(() => store.subscribe(() => {})).toThrow('Store "setup" is destroyed; subscribe rejected.');
    expect(listener).not.toHaveBeenCalled();

    const failing = setupStore([
      {
        id: "a",
        onDestroy() {
          throw new Error("x");
        },
      },
    ]);
    expect(() => failing.destroy()).toThrow('Store "setup": plugin onDestroy hooks failed');
  });
});

describe("reducer mode", () => {
  test("middleware runs in list order and its dispatch goes through the whole chain", () => {
    const seen: string[] = [];
    const log: Middleware<Counter, Action> = () => (next) => (action) => {
      seen.push(`log:${action.type}`);
      return next(action);
    };
    const expand: Middleware<Counter, Action> = (api) => (next) => (action) => {
      seen.push(`expand:${action.type}`);
      if (action.type === "nested") return api.dispatch({ type: "add", by: 10 });
      return next(action);
    };
    const store = counterStore([], [log, expand]);
    store.dispatch({ type: "nested" });
    expect(seen).toEqual(["log:nested", "expand:nested", "log:add", "expand:add"]);
    expect(store.getState().count).toBe(10);
  });

  test("a reducer may not dispatch; a destroyed store refuses dispatch", () => {
    const store: ReducerStore<number, string> = createStore<number, string>({
      name: "r",
      initial: 0,
      reducer: (state, action) => {
        if (action === "again") store.dispatch("x");
        return state + 1;
      },
    });
    expect(() => store.dispatch("again")).toThrow(
      'Reducers may not dispatch ("r"). Move side-effects to middleware/effect.',
    );
    expect(store.getState()).toBe(0);
    store.dispatch("ok");
    expect(store.getState()).toBe(1);
    store.destroy();
    expect(() => store.dispatch("ok")).toThrow('Store "r" is destroyed; dispatch rejected.');
  });

  test("passing both reducer and setup fails; the two-step call builds later", () => {
    expect(() =>
      createStore({ initial: 0, reducer: (s: number) => s, setup: () => 0 } as unknown as Parameters<
        typeof createStore<number, never>
      >[0]),
    ).toThrow(BOTH_MODES_ERROR);
    const make = createStore();
    const store = make({ initial: 1, reducer: (s: number, a: number) => s + a });
    store.dispatch(2);
    expect(store.getState()).toBe(3);
    expect(store.name).toBe("store");
  });
});

describe("shallowEqual", () => {
  const sym = Symbol("s");
  class Point {
    constructor(public x: number) {}
  }
  const shared = { deep: true };
  test.each([
    ["identical values", 1, 1, true],
    ["NaN", Number.NaN, Number.NaN, true],
    ["plain objects with the same members", { a: 1, b: shared }, { a: 1, b: shared }, true],
    ["plain objects whose members differ in identity", { a: { deep: true } }, { a: { deep: true } }, false],
    ["an extra key", { a: 1 }, { a: 1, b: undefined }, false],
    ["symbol keys", { [sym]: 1 }, { [sym]: 2 }, false],
    ["arrays", [1, shared], [1, shared], true],
    ["arrays of different length", [1], [1, 2], false],
    ["an array and an object", [1], { 0: 1 }, false],
    ["maps", new Map([["a", 1]]), new Map([["a", 1]]), true],
    ["maps with a missing key", new Map([["a", undefined]]), new Map([["b", undefined]]), false],
    ["sets", new Set([1, 2]), new Set([2, 1]), true],
    ["sets with other members", new Set([1]), new Set([2]), false],
    ["class instances", new Point(1), new Point(1), false],
    ["null and an object", null, {}, false],
  ])("%s", (_name, a, b, expected) => {
    expect(shallowEqual(a, b)).toBe(expected);
  });
});
