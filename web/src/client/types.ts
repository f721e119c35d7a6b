import type { Platform } from "@/generated/commands";
import type { SYNC_PHASES } from "@/generated/lists";

export type { Platform };
export type AccountStatus = "connected" | "needs_reconnect" | "limited";

export interface AccountSummary {
  id: string;
  platform: Platform;
  username: string;
  displayName: string | null;
  avatarUrl: string | null;
  connectedAt: string;
  permissions: string[];
  status: AccountStatus;
}

export type SyncPhase = (typeof SYNC_PHASES)[number];

export interface SyncJobSummary {
  id: string;
  accountId: string;
  phase: SyncPhase;
  completed: number;
  total: number | null;
  startedAt: string | null;
  updatedAt: string;
  error: string | null;
}

export interface AppState {
  accounts: AccountSummary[];
  syncJobs: SyncJobSummary[];
}

export interface CloudFolderWarningCopy {
  title: string;
  message: string;
  chooseAnother: string;
  saveAnyway: string;
  cancel: string;
  serviceNames: {
    icloudDrive: string;
    oneDrive: string;
    dropbox: string;
    googleDrive: string;
    other: string;
  };
}
