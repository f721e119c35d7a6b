// The core's update and installer commands. Failures reject with the core's
// message key (or an error whose message is one); callers turn them into text.
import { getAppVersion, invoke } from "@/kits/bridge";

export const checkForUpdates = () => invoke<unknown>("check_for_updates");
export const installAppUpdate = (expectedVersion: string) => invoke<null>("install_app_update", { expectedVersion });
export const openDownloadPage = () => invoke<null>("open_download_page");
export const applicationVersion = () => getAppVersion();

/** The texts the core shows in its installer clean-up dialogs. */
export interface InstallerCleanupCopy {
  title: string;
  message: string;
  moveToTrash: string;
  keep: string;
  runningFromImageTitle: string;
  runningFromImageMessage: string;
  acknowledge: string;
}

export const offerInstallerCleanup = (copy: InstallerCleanupCopy) => invoke<null>("offer_installer_cleanup", { copy });
