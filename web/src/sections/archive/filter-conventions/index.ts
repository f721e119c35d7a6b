export {
  ARCHIVE_LIMITS,
  FOLDER_FIELDS,
  KIND_OPERATORS,
  METRIC_PREFIX,
  archiveFieldKind,
  isMetricName,
  type ArchiveFieldKind,
  type FolderField,
} from "./fields";
export {
  addCalendarDays,
  calendarDateOf,
  isCalendarDate,
  publicationRange,
  publicationRangeGroup,
  startOfCalendarDate,
  startOfCalendarDateMs,
  type PublicationRange,
  type PublicationRangeFilters,
} from "./dates";
export {
  COMBINED_ID_PREFIX,
  SELECTED_ACCOUNTS_KEY,
  archiveContext,
  conjunction,
  executionRegistry,
  folderDepth,
  folderSelectionRule,
  resolveForExecution,
  validateForBuilder,
  type ExecutionReadiness,
  type FolderLink,
  type FolderSelection,
} from "./execution";
export { parseInstant, readInstant } from "./instants";
export { isUuid, isValidNodeId, normaliseArchiveFilter } from "./normalise";
export {
  QUICK_ACCOUNTS_ID,
  QUICK_DATE_RANGE_ID,
  QUICK_DATE_SINCE_ID,
  QUICK_DATE_UNTIL_ID,
  QUICK_SEARCH_ID,
  accountsRule,
  captionSearchRule,
  publicationDatesGroup,
  splitBaseFilter,
  type DateRange,
  type SplitFilter,
} from "./quick-filters";
export {
  ARCHIVE_FIELD_TYPES,
  KNOWN_METRIC_LABELS,
  buildArchiveRegistry,
  folderFieldsInUse,
  loadOptions,
  metricNamesOf,
  usesPublicationDate,
  type ArchiveAccount,
  type ArchiveFolder,
  type ArchiveRegistryInputs,
  type MetricListEntry,
  type OptionRequest,
} from "./registry";
export { resolveRelativeDate } from "./relative-date";
