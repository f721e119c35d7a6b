import type { CloudFolderWarningCopy } from "./types";

type Translate = (key: string, values?: Record<string, unknown>) => string;

const FIXED_SERVICE_NAMES = {
  icloudDrive: "iCloud Drive",
  oneDrive: "OneDrive",
  dropbox: "Dropbox",
  googleDrive: "Google Drive",
} as const;

export type CloudService = keyof typeof FIXED_SERVICE_NAMES | "other";

/** The texts of the cloud-folder warning; the core fills "{service}" itself. */
export function buildCloudWarningCopy(t: Translate): CloudFolderWarningCopy {
  return {
    title: t("cloudFolder.warningTitle"),
    message: t("cloudFolder.warningMessage", { service: "{service}" }),
    chooseAnother: t("cloudFolder.chooseAnother"),
    saveAnyway: t("cloudFolder.saveAnyway"),
    cancel: t("cloudFolder.cancel"),
    serviceNames: { ...FIXED_SERVICE_NAMES, other: t("cloudFolder.otherService") },
  };
}

export function cloudServiceName(service: CloudService, t: Translate): string {
  return service === "other" ? t("cloudFolder.otherService") : FIXED_SERVICE_NAMES[service];
}
