"use strict";
// Backups: "archive.export_backup" (export.js), "archive.preview_backup_import"
// and "archive.apply_backup_import" (import.js), over the file format of
// format.js, which worker/README.md describes ("Backup files"). A backup holds
// the archive's own data and never tokens, permissions or media files.
const { createBackupExport } = require("./export");
const { createBackupImport } = require("./import");

function createBackup(db, transfer) {
  return { ...createBackupExport(db, transfer), ...createBackupImport(db, transfer) };
}

module.exports = { createBackup };
