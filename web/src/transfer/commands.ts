// The core's backup and default-folder commands and the shapes of their
// replies. A null reply means the user cancelled the file dialog.
import type { CloudFolderWarningCopy, CloudService } from "@/client";
import { invoke } from "@/kits/bridge";

export interface SavedFile {
  path: string;
}

export interface BackupExportReply {
  path: string;
  files?: SavedFile[];
  directory?: string;
}

export const BACKUP_GROUPS = [
  "accountGroups",
  "folders",
  "posts",
  "insights",
  "savedViews",
  "bookmarkCollections",
  "publicBookmarks",
  "postContinuations",
] as const;
export type BackupGroup = (typeof BACKUP_GROUPS)[number];

export interface BackupPreview {
  importId: string;
  preview: {
    partCount: number;
    counts: Record<BackupGroup, { add: number; reuse: number }>;
  };
}

export interface DefaultFolder {
  platform: "macos" | "windows" | "other";
  /** Null when the user has no Desktop folder. */
  desktopPath: string | null;
  customPath: string | null;
  customAvailable: boolean;
  desktopCloudService: CloudService | null;
  customCloudService: CloudService | null;
}

export const exportBackup = (cloudWarning: CloudFolderWarningCopy) =>
  invoke<BackupExportReply | null>("export_archive_backup", { cloudWarning });
export const previewBackupImport = () => invoke<BackupPreview | null>("preview_archive_backup_import");
export const applyBackupImport = (importId: string) => invoke<unknown>("apply_archive_backup_import", { importId });

export const getDefaultFolder = () => invoke<DefaultFolder>("get_default_folder");
export const pickDefaultFolder = () => invoke<DefaultFolder | null>("pick_default_folder");
export const resetDefaultFolder = () => invoke<DefaultFolder>("reset_default_folder");
export const openDefaultFolder = () => invoke<null>("open_default_folder");
