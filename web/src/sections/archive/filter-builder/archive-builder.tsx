import { useMemo } from "react";
import type { Filter, Registry, ValidationIssue } from "@/kits/kuery";
import {
  DEFAULT_VALUE_EDITORS,
  type KueryTexts,
  kueryTexts,
  type OptionLoader,
  type ValueEditors,
  ZazarFilterBuilder,
} from "@/kits/kuery/react";
import { useI18n } from "@/i18n";
import {
  type ArchiveAccount,
  type ArchiveFolder,
  buildArchiveRegistry,
  folderFieldsInUse,
  loadOptions,
  type MetricListEntry,
  metricNamesOf,
  normaliseArchiveFilter,
  readInstant,
  validateForBuilder,
} from "../filter-conventions";
import { ArchiveLocalDateEditor, ArchiveLocalDateRangeEditor, ConditionsTimeZoneContext } from "./date-editor";

export const ARCHIVE_VALUE_EDITORS: ValueEditors = {
  "archive-local-date": ArchiveLocalDateEditor,
  "archive-local-date.range": ArchiveLocalDateRangeEditor,
  "archive-local-date.list": DEFAULT_VALUE_EDITORS["text.list"]!,
};

/** The issue a draft gets when the archive would refuse it once composed with the view's other conditions. */
export const COMPOSED_LIMIT_ISSUE: ValidationIssue = {
  code: "limit-exceeded",
  path: "root",
  message: "the filter exceeds an archive limit once combined with the quick filters and the folder",
};

/**
 * The archive's checks of a draft. Beyond the draft itself, the archive runs
 * it inside the view's conjunction (quick filters, folder rule), two levels
 * deeper and with more rules: a draft that is sound alone but refused in that
 * composition would be applied and then fail as an invalid filter, so it is
 * refused here with the limit issue instead.
 */
export function archiveBuilderValidation(
  registry: Registry,
  timeZone: string,
  selectedAccountIds: readonly string[],
  composeForExecution?: (draft: Filter) => Filter,
): (draft: Filter) => ValidationIssue[] {
  return (draft) => {
    const own = validateForBuilder(draft, registry, timeZone, selectedAccountIds);
    if (own.length > 0 || draft === null || !composeForExecution) return own;
    const composed = composeForExecution(draft);
    if (composed !== null && normaliseArchiveFilter(composed) === undefined) return [COMPOSED_LIMIT_ISSUE];
    return [];
  };
}

/** The kit's texts, with dates shown as medium dates in the conditions' zone. */
export function archiveKueryTexts(locale: string, timeZone: string): KueryTexts {
  const texts = kueryTexts(locale);
  let format: Intl.DateTimeFormat | undefined;
  const dateFormat = () => (format ??= new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeZone }));
  return {
    ...texts,
    formatValue(value, valueFormat) {
      if (valueFormat === "date" && typeof value === "string") {
        const instant = readInstant(value);
        if (instant !== undefined) {
          try {
            return dateFormat().format(instant);
          } catch {
            return value;
          }
        }
      }
      if (Array.isArray(value)) return value.map((element) => this.formatValue(element, valueFormat)).join(", ");
      return texts.formatValue(value, valueFormat);
    },
  };
}

export interface ArchiveFilterBuilderProps {
  accounts: readonly ArchiveAccount[];
  /** The advanced filter last applied. */
  appliedFilter: Filter;
  /** The view's time zone, in which date conditions are read. */
  timeZone: string;
  selectedAccountIds: readonly string[];
  folders: readonly ArchiveFolder[];
  metricList: readonly MetricListEntry[];
  onApply(filter: Filter): void;
  /** The section's conjunction of a draft with its quick filters and folder rule, as it would run. */
  composeForExecution?: ((draft: Filter) => Filter) | undefined;
  /** The builder sits under a title of the owner's. */
  headingHidden?: boolean | undefined;
  className?: string;
}

/** The archive's query builder: its registry, date editors, option search and checks. */
export function ArchiveFilterBuilder({
  accounts,
  appliedFilter,
  timeZone,
  selectedAccountIds,
  folders,
  metricList,
  onApply,
  composeForExecution,
  headingHidden,
  className,
}: ArchiveFilterBuilderProps) {
  const { locale } = useI18n();
  const texts = useMemo(() => archiveKueryTexts(locale, timeZone), [locale, timeZone]);
  const registry = useMemo(
    () =>
      buildArchiveRegistry({
        accounts,
        metricList,
        metricNames: metricNamesOf(appliedFilter, metricList),
        folders,
        folderFieldsInUse: folderFieldsInUse(appliedFilter),
      }),
    [accounts, metricList, appliedFilter, folders],
  );
  const validateFilter = useMemo(
    () => archiveBuilderValidation(registry, timeZone, selectedAccountIds, composeForExecution),
    [registry, timeZone, selectedAccountIds, composeForExecution],
  );
  const loader = useMemo<OptionLoader>(() => (request) => loadOptions(registry, request), [registry]);
  const widgets = useMemo(() => ({ valueEditors: ARCHIVE_VALUE_EDITORS, loadOptions: loader }), [loader]);
  return (
    <ConditionsTimeZoneContext.Provider value={timeZone}>
      <ZazarFilterBuilder
        registry={registry}
        value={appliedFilter}
        onValueChange={onApply}
        widgets={widgets}
        structured
        validateFilter={validateFilter}
        texts={texts}
        headingHidden={headingHidden}
        {...(className ? { className } : {})}
      />
    </ConditionsTimeZoneContext.Provider>
  );
}
