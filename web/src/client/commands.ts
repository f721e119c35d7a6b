// Plain command calls of the shell and the account area. Failures reject with
// the core's message key; callers turn it into text with the message-key rule.
import { getAppVersion, invoke } from "@/kits/bridge";
import { capabilitiesToRequest } from "./accounts";
import { parseTokenHealth } from "./token-health";
import type { AccountSummary, AppState, CloudFolderWarningCopy, Platform, SyncJobSummary } from "./types";
import type { ReleaseCapability } from "@/boot/features";
import type { CommandArgs } from "@/generated/commands";

export const getAppState = () => invoke<AppState>("get_app_state");

export const getAccountTokenHealth = async () => parseTokenHealth(await invoke("get_account_token_health"));

export function beginProviderConnect(
  platform: Platform,
  capabilities: ReleaseCapability[] = [],
  expectedAccountId?: string,
): Promise<null> {
  const args: CommandArgs["begin_provider_connect"] = { platform, capabilities };
  if (expectedAccountId !== undefined) args.expectedAccountId = expectedAccountId;
  return invoke<null>("begin_provider_connect", args);
}

/** Reconnects an account, asking again for the release capabilities it holds. */
export function reconnectAccount(account: AccountSummary): Promise<null> {
  const capabilities = account.platform === "threads" ? capabilitiesToRequest(account) : [];
  return beginProviderConnect(account.platform, capabilities, account.id);
}

export const cancelProviderConnect = () => invoke<null>("cancel_provider_connect");
export const disconnectAccount = (accountId: string) => invoke<null>("disconnect_account", { accountId });
export const startImport = (accountId: string) => invoke<SyncJobSummary>("start_import", { accountId });
export const pauseImport = (jobId: string) => invoke<SyncJobSummary>("pause_import", { jobId });
export const resumeImport = (jobId: string) => invoke<SyncJobSummary>("resume_import", { jobId });
export const openOriginal = (url: string) => invoke<null>("open_original", { url });
export const openDownloadPage = () => invoke<null>("open_download_page");
export const applicationVersion = () => getAppVersion();
export const exportArchiveBackup = (cloudWarning: CloudFolderWarningCopy) =>
  invoke<unknown>("export_archive_backup", { cloudWarning });
