// Small stores for the interface's larger components: one immutable state,
// changed through a reducer or a setter, observed and rewritten by plugins,
// with batched notifications.

export type StoreMode = "setup" | "reducer";

export interface CommitRecord<S, A = unknown> {
  action: A;
  prev: S;
  next: S;
}

export type SetAction<S> = { type: "@@set"; partial: Partial<S> | S };

export type Listener<S> = (next: S, prev: S) => void;

export interface StoreBase<S> {
  readonly name: string;
  readonly mode: StoreMode;
  getState(): S;
  getInitialState(): S;
  subscribe(listener: Listener<S>): () => void;
  batch<R>(fn: () => R): R;
  destroy(): void;
}

export type Updater<S> = Partial<S> | S | ((state: S) => Partial<S> | S);

export interface SetupStore<S> extends StoreBase<S> {
  readonly mode: "setup";
  setState(update: Updater<S>, replace?: boolean): void;
}

export interface ReducerStore<S, A> extends StoreBase<S> {
  readonly mode: "reducer";
  dispatch(action: A): A;
}

export type AnyStore<S = unknown, A = unknown> = SetupStore<S> | ReducerStore<S, A>;

export interface StorePlugin<S = any, A = any, X extends object = object> {
  id: string;
  priority?: number;
  modes?: readonly StoreMode[];
  extend?(store: AnyStore<S, A>): X;
  onInit?(store: AnyStore<S, A>): void;
  beforeCommit?(record: CommitRecord<S, A | SetAction<S>>): S | void | undefined;
  onCommit?(record: CommitRecord<S, A | SetAction<S>>): void;
  afterCommit?(next: S, prev: S, record: CommitRecord<S, A | SetAction<S>>): void;
  onDestroy?(): void;
}

export interface MiddlewareApi<S, A> {
  getState(): S;
  dispatch(action: A): A;
}
export type Middleware<S, A> = (api: MiddlewareApi<S, A>) => (next: (action: A) => A) => (action: A) => A;

type UnionToIntersection<U> = (U extends unknown ? (x: U) => void : never) extends (x: infer I) => void ? I : never;
export type PluginMembers<P extends readonly StorePlugin[]> = [P[number]] extends [never]
  ? unknown
  : UnionToIntersection<P[number] extends StorePlugin<any, any, infer X> ? X : never>;

export interface SetupOptions<S, P extends readonly StorePlugin[]> {
  name?: string;
  setup: (setState: SetupStore<S>["setState"], getState: () => S, store: SetupStore<S>) => S;
  plugins?: P;
  reducer?: undefined;
}

export interface ReducerOptions<S, A, P extends readonly StorePlugin[]> {
  name?: string;
  initial: S;
  reducer: (state: S, action: A) => S;
  middleware?: readonly Middleware<S, A>[];
  plugins?: P;
  setup?: undefined;
}

export const BOTH_MODES_ERROR = "createStore: pass either reducer or setup, not both.";
export const SETUP_PLUGIN_ERROR = "A setup plugin cannot receive a reducer-mode store.";

function storeError(message: string, errors?: unknown[], cause?: unknown): Error {
  if (errors && errors.length > 0)
    return new AggregateError(errors, message, cause === undefined ? undefined : { cause });
  return new Error(message);
}

/** Wraps a plugin meant for setup-mode stores so that its extend and onInit refuse any other store. */
export function setupPlugin<S, X extends object>(plugin: StorePlugin<S, never, X>): StorePlugin<S, never, X> {
  const guard = (store: AnyStore<S, never>) => {
    if (store.mode !== "setup") throw new Error(SETUP_PLUGIN_ERROR);
  };
  return {
    ...plugin,
    modes: plugin.modes ?? ["setup"],
    ...(plugin.extend && {
      extend(store) {
        guard(store);
        return plugin.extend!.call(plugin, store);
      },
    }),
    ...(plugin.onInit && {
      onInit(store) {
        guard(store);
        plugin.onInit!.call(plugin, store);
      },
    }),
  };
}

function sortPlugins<P extends StorePlugin>(plugins: readonly P[]): P[] {
  // Array sort is stable: equal priorities keep their list order.
  return [...plugins].sort((a, b) => (a.priority ?? 0) - (b.priority ?? 0));
}

type Options = SetupOptions<any, readonly StorePlugin[]> | ReducerOptions<any, any, readonly StorePlugin[]>;

export function createStore(): <O extends Options>(options: O) => StoreOf<O>;
export function createStore<S, const P extends readonly StorePlugin[] = []>(
  options: SetupOptions<S, P>,
): SetupStore<S> & PluginMembers<P>;
export function createStore<S, A, const P extends readonly StorePlugin[] = []>(
  options: ReducerOptions<S, A, P>,
): ReducerStore<S, A> & PluginMembers<P>;
export function createStore(options?: Options): unknown {
  if (options === undefined) return (later: Options) => build(later);
  return build(options);
}

type StoreOf<O> =
  O extends SetupOptions<infer S, infer P>
    ? SetupStore<S> & PluginMembers<P>
    : O extends ReducerOptions<infer S, infer A, infer P>
      ? ReducerStore<S, A> & PluginMembers<P>
      : never;

function build(options: Options): AnyStore {
  if (options.reducer !== undefined && options.setup !== undefined) throw new Error(BOTH_MODES_ERROR);
  const name = options.name ?? "store";
  const mode: StoreMode = options.setup !== undefined ? "setup" : "reducer";
  const plugins = sortPlugins(options.plugins ?? []);

  let state: unknown;
  let initialState: unknown;
  let destroyed = false;
  let depth = 0;
  let pending = false;
  let batchPrev: unknown;
  let lastRecord: CommitRecord<unknown> | undefined;
  let pendingErrors: unknown[] = [];
  let inReducer = false;
  let inOnCommit = false;
  const activated: StorePlugin[] = [];
  // Entries rather than functions, so one function subscribed twice is two subscriptions.
  let listeners: { fn: Listener<unknown> }[] = [];

  const bound = <F extends (...args: never[]) => unknown>(plugin: StorePlugin, hook: F | undefined): F | undefined =>
    hook && mode === "setup" ? (hook.bind(plugin) as F) : hook;

  function notify(): void {
    pending = false;
    const prev = batchPrev;
    const record = lastRecord!;
    const errors = pendingErrors;
    pendingErrors = [];
    for (const plugin of activated) {
      if (!plugin.afterCommit) continue;
      try {
        bound(plugin, plugin.afterCommit)!(state, prev, record);
      } catch (error) {
        errors.push(error);
      }
    }
    // A copy: subscribing or unsubscribing now affects only the next notification.
    const current = state;
    for (const entry of [...listeners]) entry.fn(current, prev);
    if (errors.length > 0) throw storeError(`Store "${name}": commit hooks failed`, errors);
  }

  function commit(proposed: unknown, action: unknown): void {
    let next = proposed;
    for (const plugin of activated) {
      if (!plugin.beforeCommit) continue;
      const replacement: unknown = bound(plugin, plugin.beforeCommit)!({ action, prev: state, next });
      if (replacement !== undefined) next = replacement;
    }
    const prev = state;
    if (!pending) batchPrev = prev;
    state = next;
    pending = true;
    const record = { action, prev, next };
    lastRecord = record;
    if (plugins.length > 0) {
      inOnCommit = true;
      try {
        for (const plugin of activated) {
          if (!plugin.onCommit) continue;
          try {
            bound(plugin, plugin.onCommit)!(record);
          } catch (error) {
            pendingErrors.push(error);
          }
        }
      } finally {
        inOnCommit = false;
      }
    }
    if (depth === 0) notify();
  }

  function refuseWrite(): void {
    if (inOnCommit)
      throw new Error(`Store "${name}": onCommit hooks may not write state; use afterCommit for effects.`);
  }

  const store: Record<PropertyKey, unknown> = {
    name,
    mode,
    getState: () => state,
    getInitialState: () => initialState,
    subscribe(fn: Listener<unknown>) {
      if (destroyed) throw new Error(`Store "${name}" is destroyed; subscribe rejected.`);
      const entry = { fn };
      listeners.push(entry);
      return () => {
        listeners = listeners.filter((other) => other !== entry);
      };
    },
    batch<R>(fn: () => R): R {
      depth += 1;
      let result: R;
      try {
        result = fn();
      } catch (error) {
        depth -= 1;
        if (depth === 0 && pending) {
          try {
            notify();
          } catch (hookError) {
            throw storeError(`Store "${name}": batch failed and afterCommit hooks failed`, [error, hookError]);
          }
        }
        throw error;
      }
      depth -= 1;
      if (depth === 0 && pending) notify();
      return result;
    },
    destroy() {
      if (destroyed) return;
      destroyed = true;
      const errors: unknown[] = [];
      for (const plugin of [...activated].reverse()) {
        try {
          bound(plugin, plugin.onDestroy)?.();
        } catch (error) {
          errors.push(error);
        }
      }
      listeners = [];
      if (errors.length > 0) throw storeError(`Store "${name}": plugin onDestroy hooks failed`, errors);
    },
  };

  if (options.setup !== undefined) {
    const setup = options.setup;
    store.setState = (update: Updater<unknown>, replace = false) => {
      if (destroyed) throw new Error(`Store "${name}" is destroyed; setState rejected.`);
      refuseWrite();
      const partial = typeof update === "function" ? (update as (s: unknown) => unknown)(state) : update;
      const next = replace ? partial : { ...(state as object), ...(partial as object) };
      commit(next, { type: "@@set", partial });
    };
    const initial: unknown = setup(
      store.setState as SetupStore<unknown>["setState"],
      () => state,
      store as unknown as SetupStore<unknown>,
    );
    state = initial;
    initialState = initial;
  } else {
    const { reducer, initial, middleware = [] } = options as ReducerOptions<unknown, unknown, readonly StorePlugin[]>;
    state = initial;
    initialState = initial;
    const base = (action: unknown) => {
      if (destroyed) throw new Error(`Store "${name}" is destroyed; dispatch rejected.`);
      if (inReducer) throw new Error(`Reducers may not dispatch ("${name}"). Move side-effects to middleware/effect.`);
      refuseWrite();
      let next: unknown;
      inReducer = true;
      try {
        next = reducer(state, action);
      } finally {
        inReducer = false;
      }
      commit(next, action);
      return action;
    };
    let chained: (action: unknown) => unknown = base;
    const api = { getState: () => state, dispatch: (action: unknown) => chained(action) };
    const links = middleware.map((m) => m(api as MiddlewareApi<unknown, unknown>));
    chained = links.reduceRight<(action: unknown) => unknown>((next, link) => link(next), base);
    store.dispatch = (action: unknown) => chained(action);
  }

  initialise(store, plugins, activated, name, mode, () => destroyed);
  return store as unknown as AnyStore;
}

function initialise(
  store: Record<PropertyKey, unknown>,
  plugins: StorePlugin[],
  activated: StorePlugin[],
  name: string,
  mode: StoreMode,
  isDestroyed: () => boolean,
): void {
  const bind = <F extends (...args: never[]) => unknown>(plugin: StorePlugin, hook: F): F =>
    mode === "setup" ? (hook.bind(plugin) as F) : hook;
  try {
    for (const plugin of plugins) {
      const modes = plugin.modes ?? ["setup", "reducer"];
      if (!modes.includes(mode)) throw new Error(`Plugin "${plugin.id}" requires a ${modes.join(" or ")}-mode store.`);
    }
    for (const plugin of plugins) {
      activated.push(plugin);
      if (!plugin.extend) continue;
      const members = bind(plugin, plugin.extend)(store as unknown as AnyStore) as Record<PropertyKey, unknown>;
      for (const key of Reflect.ownKeys(members)) {
        if (!Object.prototype.propertyIsEnumerable.call(members, key)) continue;
        if (key in store)
          throw new Error(`Store "${name}": plugin "${plugin.id}" augment "${String(key)}" already exists.`);
        Object.defineProperty(store, key, {
          value: members[key],
          enumerable: true,
          writable: false,
          configurable: false,
        });
      }
    }
    for (const plugin of plugins) {
      if (plugin.onInit) bind(plugin, plugin.onInit)(store as unknown as AnyStore);
      if (isDestroyed()) throw new Error(`Store "${name}" was destroyed during initialization.`);
    }
  } catch (error) {
    try {
      (store.destroy as () => void)();
    } catch (cleanupError) {
      throw new AggregateError([error, cleanupError], `Store "${name}": initialization and cleanup failed`, {
        // The cause is the initialisation failure; the cleanup failure travels in the aggregate.
        // eslint-disable-next-line preserve-caught-error
        cause: error,
      });
    }
    throw error;
  }
}
