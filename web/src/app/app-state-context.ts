// The application state as sections read it: the context the loader
// provides and the hook that reads it. A leaf of its own, so that a section
// reaches the state without importing the loader and the root above it.
import { createContext, useContext } from "react";
import type { AppState, SyncJobSummary } from "@/client";

export interface AppStateContextValue {
  appState: AppState;
  /** The id of the account connection under way, or null. */
  currentAttemptId: number | null;
  providerConnectError: string | null;
  onAccountRemoved: (accountId: string) => void;
  onSyncJobUpdated: (job: SyncJobSummary) => void;
  /**
   * Starts an attempt and returns its id; null while another is under way. An attempt that asks
   * an account for a permission says so, so that a connection which comes back without it is told.
   */
  onProviderConnectStart: (requested?: RequestedPermission) => number | null;
  /** Ends the attempt when it is the current one; true only then. */
  onProviderConnectFailure: (attemptId: number) => boolean;
  onProviderConnectAttemptIsCurrent: (attemptId: number) => boolean;
  onDismissProviderConnectError: () => void;
  /**
   * Grows each time a worker session ends that the lists of the archive are not to read everything
   * again for (they already did once since the person last acted): they show the archive as
   * unavailable, with a Try again, and ask nothing.
   */
  archiveUnavailable: number;
  /**
   * Grows when the worker answers again after it was known gone (the lists shown unavailable, or a
   * request failed with it gone), once a run: each list that shows it gone reads again.
   */
  archiveRecovered: number;
  /** The person tried again: the next session that ends may have the lists read again once more. */
  onTryAgain: () => void;
}

/** The permission an attempt asks of an account (adding a capability to it). */
export interface RequestedPermission {
  accountId: string;
  permission: string;
}

/** Shown when the provider connected the account but did not grant what the attempt asked for. */
export const PERMISSION_NOT_GRANTED = "account.error.permissionRequired";

export const APP_STATE_MISSING = "ApplicationStateLoader is required.";
export const AppStateContext = createContext<AppStateContextValue | null>(null);

export function useAppState(): AppStateContextValue {
  const value = useContext(AppStateContext);
  if (!value) throw new Error(APP_STATE_MISSING);
  return value;
}
