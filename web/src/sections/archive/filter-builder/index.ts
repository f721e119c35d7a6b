export {
  ARCHIVE_VALUE_EDITORS,
  archiveBuilderValidation,
  archiveKueryTexts,
  ArchiveFilterBuilder,
  type ArchiveFilterBuilderProps,
  COMPOSED_LIMIT_ISSUE,
} from "./archive-builder";
export {
  ArchiveDateEditor,
  ArchiveLocalDateEditor,
  ArchiveLocalDateRangeEditor,
  ConditionsTimeZoneContext,
} from "./date-editor";
export { shownDay, storedDateValue, zoneDescription } from "./date-value";
