// Moving the archive in and out of files: the backup and default-folder cards
// the settings section shows, and the CSV popover the archive toolbar carries.
// Below the sections, since both of them place its pieces.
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
