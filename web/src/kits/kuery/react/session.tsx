import type { ReactNode } from "react";
import { createStore, createStoreContext, type SetupStore, useStoreSelector } from "@/kits/store";
import type { Filter } from "../types";

/** One builder's draft beside the filter last applied. */
export interface ZazarSessionState {
  readonly draftFilter: Filter;
  readonly appliedFilter: Filter;
  setDraftFilter(filter: Filter): void;
  /** applied := draft */
  applyDraft(): void;
  /** draft := applied */
  resetDraft(): void;
  /** draft := applied := filter */
  replaceAppliedFilter(filter: Filter): void;
}

export type ZazarSessionStore = SetupStore<ZazarSessionState>;

export function createZazarSession(initial: Filter = null): ZazarSessionStore {
  return createStore<ZazarSessionState>({
    name: "zazar-session",
    setup: (set, get) => ({
      draftFilter: initial,
      appliedFilter: initial,
      setDraftFilter: (filter) => set({ draftFilter: filter }),
      applyDraft: () => set({ appliedFilter: get().draftFilter }),
      resetDraft: () => set({ draftFilter: get().appliedFilter }),
      replaceAppliedFilter: (filter) => set({ draftFilter: filter, appliedFilter: filter }),
    }),
  });
}

export const ZAZAR_SESSION_MISSING = "[kuery] useZazarSession must be used within a <ZazarProvider>";

const session = createStoreContext<ZazarSessionStore>({
  displayName: "ZazarSessionContext",
  missingProviderMessage: ZAZAR_SESSION_MISSING,
});

export const ZazarSessionContext = session.Context;

export function ZazarProvider({ store, children }: { store: ZazarSessionStore; children?: ReactNode }) {
  return <session.StoreProvider store={store}>{children}</session.StoreProvider>;
}

/** The session store of the enclosing builder. */
export function useZazarSessionStore(): ZazarSessionStore {
  return session.useStore();
}

/** A part of the enclosing builder's session; the whole state without a selector. */
export function useZazarSession(): ZazarSessionState;
export function useZazarSession<T>(selector: (state: ZazarSessionState) => T): T;
export function useZazarSession<T>(selector?: (state: ZazarSessionState) => T): T | ZazarSessionState {
  const store = session.useStore();
  return useStoreSelector<ZazarSessionState, T | ZazarSessionState>(store, selector ?? whole);
}

const whole = (state: ZazarSessionState) => state;
