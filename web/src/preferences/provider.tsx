// The interface's copy of the user's preferences. It settles the record
// against the core once, then saves every change in order; the choice shows
// at once and a failed save can be retried without losing it.
import { createContext, type ReactNode, useCallback, useContext, useEffect, useMemo, useRef, useState } from "react";
import { writePresentation } from "@/boot/presentation";
import { invoke, isNativeRuntime } from "@/kits/bridge";
import {
  type DesktopPreferences,
  environmentPreferences,
  persistenceKey,
  PREFERENCES_INVALID,
  presentationEntries,
  readPreferences,
} from "./record";

export type PreferencesStatus = "hydrating" | "ready" | "saving" | "error";

export interface PreferencesContextValue {
  preferences: DesktopPreferences;
  status: PreferencesStatus;
  hydrationComplete: boolean;
  persistenceError: string | null;
  updatePreferences: (partial: Partial<DesktopPreferences>) => Promise<void>;
  retry: () => Promise<void>;
}

export const PREFERENCES_PROVIDER_MISSING = "ZadodadPreferencesProvider is required.";

const PreferencesContext = createContext<PreferencesContextValue | null>(null);

interface Live {
  preferences: DesktopPreferences;
  status: PreferencesStatus;
  hydrationComplete: boolean;
  persistenceError: string | null;
  failingPhase: "load" | "write" | null;
}

function writeLocal(record: DesktopPreferences): void {
  try {
    for (const { key, value } of presentationEntries(record)) window.localStorage.setItem(key, value);
  } catch {
    // Local storage is a cache of the record; the record itself is elsewhere.
  }
}

async function mirror(record: DesktopPreferences): Promise<void> {
  await writePresentation(presentationEntries(record)).catch(() => undefined);
  writeLocal(record);
}

export function ZadodadPreferencesProvider({ children }: { children?: ReactNode }) {
  const [native] = useState(isNativeRuntime);
  const [initial] = useState<Live>(() => ({
    preferences: environmentPreferences(),
    status: native ? "hydrating" : "ready",
    hydrationComplete: !native,
    persistenceError: null,
    failingPhase: null,
  }));
  const [state, setState] = useState(initial);
  const live = useRef(initial);
  const generation = useRef(0);
  const queue = useRef<Promise<void>>(Promise.resolve());

  const commit = useCallback((patch: Partial<Live>) => {
    live.current = { ...live.current, ...patch };
    setState(live.current);
  }, []);

  // Each write starts after the previous one settled; only the newest write's outcome is shown.
  const enqueue = useCallback(
    (record: DesktopPreferences) => {
      generation.current += 1;
      const mine = generation.current;
      const run = async () => {
        try {
          if (native) {
            await invoke("set_app_preferences", { preferences: record });
            await mirror(record);
          } else {
            writeLocal(record);
          }
          if (mine === generation.current) commit({ failingPhase: null, persistenceError: null, status: "ready" });
        } catch (failure) {
          if (mine === generation.current) {
            commit({ failingPhase: "write", persistenceError: persistenceKey(failure), status: "error" });
          }
        }
      };
      const next = queue.current.then(run, run);
      queue.current = next;
      return next;
    },
    [native, commit],
  );

  const hydrate = useCallback(async () => {
    commit({ status: "hydrating", persistenceError: null, failingPhase: "load" });
    try {
      const reply = await invoke("get_app_preferences");
      if (reply === null) {
        // No preferences file yet: this device's first record becomes the file.
        const record = environmentPreferences();
        commit({ preferences: record, hydrationComplete: true, failingPhase: "write" });
        await enqueue(record);
        return;
      }
      const read = readPreferences(reply);
      if (!read.ok) throw PREFERENCES_INVALID;
      await mirror(read.record);
      commit({ preferences: read.record, hydrationComplete: true, failingPhase: null, status: "ready" });
    } catch (failure) {
      commit({ failingPhase: "load", persistenceError: persistenceKey(failure), status: "error" });
    }
  }, [commit, enqueue]);

  const started = useRef(false);
  useEffect(() => {
    if (!native || started.current) return;
    started.current = true;
    void hydrate();
  }, [native, hydrate]);

  const updatePreferences = useCallback(
    (partial: Partial<DesktopPreferences>): Promise<void> => {
      const current = live.current;
      if (current.status === "hydrating" || (current.status === "error" && current.failingPhase === "load")) {
        return Promise.resolve();
      }
      const read = readPreferences({ ...current.preferences, ...partial });
      if (!read.ok) {
        commit({ failingPhase: "write", persistenceError: PREFERENCES_INVALID, status: "error" });
        return Promise.resolve();
      }
      commit({ preferences: read.record, persistenceError: null, failingPhase: "write", status: "saving" });
      return enqueue(read.record);
    },
    [commit, enqueue],
  );

  const retry = useCallback((): Promise<void> => {
    const current = live.current;
    if (current.failingPhase === "load" || current.failingPhase === null) {
      return native ? hydrate() : Promise.resolve();
    }
    commit({ persistenceError: null, status: "saving" });
    return enqueue(current.preferences);
  }, [native, hydrate, commit, enqueue]);

  const value = useMemo<PreferencesContextValue>(
    () => ({
      preferences: state.preferences,
      status: state.status,
      hydrationComplete: state.hydrationComplete,
      persistenceError: state.persistenceError,
      updatePreferences,
      retry,
    }),
    [state, updatePreferences, retry],
  );
  return <PreferencesContext.Provider value={value}>{children}</PreferencesContext.Provider>;
}

export function usePreferences(): PreferencesContextValue {
  const value = useContext(PreferencesContext);
  if (!value) throw new Error(PREFERENCES_PROVIDER_MISSING);
  return value;
}
