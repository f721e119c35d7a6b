export type Platform = "threads" | "instagram";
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

export type SyncPhase =
  "queued" | "connecting" | "fetching_posts" | "fetching_insights" | "completed" | "paused" | "failed";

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
