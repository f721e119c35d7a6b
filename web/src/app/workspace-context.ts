// What the workspace hands down to its sections, as they read it: the
// context the workspace provides and the hook that reads it. A leaf of its
// own, so that a section reaches the workspace without importing it (the
// workspace imports the sections' views).
import { createContext, useContext } from "react";
import type { ReleaseCapability, WorkerGateway } from "@/client";
import type { Section } from "./routes";

/**
 * What the workspace hands to its sections: the worker gateway built from the
 * accounts, the archive's refresh revision, the connect actions and the
 * section switch. Sections read it with `useWorkspace`.
 */
export interface WorkspaceContextValue {
  section: Section;
  setSection: (section: Section) => void;
  gateway: WorkerGateway;
  refreshRevision: string;
  /**
   * Grows when what the archive holds changed under the lists with no action of the interface's
   * own (an import undone by the worker, a worker session that ended), and with each
   * `onRetryArchive`: every list of the archive on screen is read again.
   */
  archiveRevision: number;
  /**
   * Grows when a worker session ended that the lists are not to read again for (they did once
   * since the person last acted, and the worker may end again): each list of the archive on
   * screen shows the archive as unavailable, with its Try again, and asks nothing.
   */
  archiveUnavailable: number;
  /**
   * Grows when the worker answers again after it was known gone: each list of the archive on
   * screen that shows it gone (the archive unavailable) reads again.
   */
  archiveRecovered: number;
  /** Try again on a list shown unavailable: every list of the archive is read again. */
  onRetryArchive: () => void;
  providerConnectPending: boolean;
  /** Tasks, imports or a connection under way: the tour and update checks wait. */
  busy: boolean;
  /** Both settle when the start call has ended (a failure is already told). */
  onRequestCapability: (accountId: string, capability: ReleaseCapability) => Promise<void>;
  onReconnectAccount: (accountId: string) => Promise<void>;
  onConnectThreads: () => void;
  onOpenAccounts: () => void;
  onOpenSettings: () => void;
  /** Shows an error notification with this description. */
  onError: (description: string) => void;
}

/** The core's failure of a request whose worker is gone: what a list shows while the archive is unavailable. */
export const WORKER_GONE = "native.error.sidecarUnavailable";

export const WORKSPACE_MISSING = "Workspace is required.";
export const WorkspaceContext = createContext<WorkspaceContextValue | null>(null);

export function useWorkspace(): WorkspaceContextValue {
  const value = useContext(WorkspaceContext);
  if (!value) throw new Error(WORKSPACE_MISSING);
  return value;
}
