import { createContext, type ReactNode, useContext, useRef, useSyncExternalStore } from "react";
import type { ReducerStore, StoreBase } from "./create-store";

export type Equality<T> = (a: T, b: T) => boolean;

interface Memo<S, T> {
  state: S;
  selector: (state: S) => T;
  value: T;
}

/**
 * The selected part of a store's state. The selector runs again only when the
 * state object (or the selector) changes; a result equal to the previous one
 * by `equality` is replaced by the previous one, so the component does not render again.
 */
export function useStoreSelector<S, T>(
  store: StoreBase<S>,
  selector: (state: S) => T,
  equality: Equality<T> = Object.is,
): T {
  const memo = useRef<Memo<S, T> | null>(null);
  const serverMemo = useRef<Memo<S, T> | null>(null);
  const select = (slot: { current: Memo<S, T> | null }, state: S): T => {
    const previous = slot.current;
    if (previous && previous.state === state && previous.selector === selector) return previous.value;
    const next = selector(state);
    const value = previous && equality(previous.value, next) ? previous.value : next;
    slot.current = { state, selector, value };
    return value;
  };
  return useSyncExternalStore(
    store.subscribe,
    () => select(memo, store.getState()),
    () => select(serverMemo, store.getInitialState()),
  );
}

/** The store's dispatch; the same function for the life of the store. */
export function useStoreDispatch<S, A>(store: ReducerStore<S, A>): ReducerStore<S, A>["dispatch"] {
  return store.dispatch;
}

export interface StoreContextOptions {
  displayName?: string;
  missingProviderMessage?: string;
}

export const DEFAULT_MISSING_PROVIDER = "useStore must be used inside its StoreProvider.";

export function createStoreContext<T>(options: StoreContextOptions = {}) {
  const Context = createContext<T | null>(null);
  Context.displayName = options.displayName ?? "StoreContext";
  const message = options.missingProviderMessage ?? DEFAULT_MISSING_PROVIDER;
  function StoreProvider({ store, children }: { store: T; children?: ReactNode }) {
    return <Context.Provider value={store}>{children}</Context.Provider>;
  }
  function useStore(): T {
    const store = useContext(Context);
    if (store === null) throw new Error(message);
    return store;
  }
  return { StoreProvider, useStore, Context };
}
