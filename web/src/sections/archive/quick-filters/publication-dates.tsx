import { useMemo, useState } from "react";
import { DateRangePicker, DEFAULT_RANGE_PRESETS, type InstantRange } from "@/kits/components";
import { useI18n } from "@/i18n";
import { calendarDateOf, type DateRange, startOfCalendarDateMs } from "../filter-conventions";

export interface PublicationDatesProps {
  /** The applied range of calendar dates, or none for all time. */
  range: DateRange | null;
  timeZone: string;
  /** Reports a complete range, or null when cleared; a single end is kept here until the other is chosen. */
  onChange(range: DateRange | null): void;
  now?: () => Date;
  className?: string;
}

const PRESET_KEYS = [
  "calendar.today",
  "archive.dateRangePastWeek",
  "archive.dateRangePastMonth",
  "archive.dateRangePast3Months",
  "archive.dateRangePastYear",
] as const;

function instantsOf(range: DateRange | null, timeZone: string): InstantRange {
  const at = (date: string | undefined) => {
    const start = date === undefined ? undefined : startOfCalendarDateMs(date, timeZone);
    return start === undefined ? null : new Date(start);
  };
  return { from: at(range?.since), to: at(range?.until) };
}

/** The toolbar's publication-date range, read and reported as calendar dates in the view's zone. */
export function PublicationDates({ range, timeZone, onChange, now, className }: PublicationDatesProps) {
  const { t, locale } = useI18n();
  const [pending, setPending] = useState<{ choice: InstantRange; range: DateRange | null; zone: string } | null>(null);
  // An incomplete choice lasts only while the applied range and the zone stay the same.
  const choice = pending && pending.range === range && pending.zone === timeZone ? pending.choice : null;
  const presets = useMemo(
    () => DEFAULT_RANGE_PRESETS.map((preset, index) => ({ ...preset, label: t(PRESET_KEYS[index] ?? preset.label) })),
    [t],
  );
  const value = choice ?? instantsOf(range, timeZone);
  const report = (next: InstantRange) => {
    if (!next.from && !next.to) {
      setPending(null);
      onChange(null);
      return;
    }
    if (next.from && next.to) {
      const since = calendarDateOf(next.from, timeZone);
      const until = calendarDateOf(next.to, timeZone);
      setPending(null);
      if (since !== undefined && until !== undefined) onChange({ since, until });
      return;
    }
    setPending({ choice: next, range, zone: timeZone });
  };
  return (
    <div role="group" aria-label={t("archive.dateRangeLabel")} className={className}>
      <DateRangePicker
        value={value}
        onChange={report}
        locale={locale}
        timeZone={timeZone}
        presets={presets}
        presetsLabel={t("archive.dateRangePresets")}
        toolbar="roomy"
        captionLayout="dropdown"
        size="sm"
        label={t("archive.dateRangeLabel")}
        placeholder={t("archive.dateRangeAllTime")}
        clearLabel={t("archive.dateRangeShowAllTime")}
        fromLabel={t("archive.dateFromLabel")}
        toLabel={t("archive.dateToLabel")}
        boundaryLabel={t("archive.dateRangeBoundary")}
        invalidText={t("archive.dateError")}
        {...(now ? { now } : {})}
      />
    </div>
  );
}
