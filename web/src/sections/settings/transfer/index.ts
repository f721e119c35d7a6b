// The CSV popover belongs in the archive toolbar; the archive section mounts it.
export {
  type CsvExportReply,
  type CsvGrouping,
  type CsvImportPreview,
  type CsvImportResult,
  CsvTransfer,
  type CsvTransferProps,
} from "./csv-popover";
export { BackupCard } from "./backup-card";
export { DefaultFolderCard } from "./default-folder-card";
