import { createContext, useContext } from "react";
import { DatePickerContent, DatePickerRoot, DatePickerToolbar, DatePickerTrigger } from "@/kits/components";
import type { OperatorId } from "@/kits/kuery";
import type { ValueEditor, ValueEditorProps } from "@/kits/kuery/react";
import { useI18n } from "@/i18n";
import { calendarDateOf, startOfCalendarDateMs } from "../filter-conventions";
import { shownDay, storedDateValue, zoneDescription } from "./date-value";

/** The zone in which the builder's date conditions are read: the archive view's. */
export const ConditionsTimeZoneContext = createContext<string | null>(null);

interface DateEditorProps {
  id: string;
  field: string;
  operator: OperatorId;
  value: unknown;
  onChange(value: unknown): void;
  label?: string | undefined;
  invalid?: boolean | undefined;
  describedBy?: string | undefined;
}

/** One archive date: a picked day stored as the instant the operator needs in the conditions' zone. */
export function ArchiveDateEditor({
  id,
  field,
  operator,
  value,
  onChange,
  label,
  invalid,
  describedBy,
}: DateEditorProps) {
  const { t, locale, timezone: displayZone } = useI18n();
  const zone = useContext(ConditionsTimeZoneContext) ?? displayZone;
  const day = shownDay(value, operator, zone);
  const start = day === undefined ? undefined : startOfCalendarDateMs(day, zone);
  return (
    <div className="flex flex-col gap-1" id={id}>
      <div
        role="group"
        aria-label={label ?? t("archive.dateValueLabel")}
        aria-invalid={invalid || undefined}
        aria-describedby={describedBy}
      >
        <DatePickerRoot
          value={start === undefined ? null : new Date(start)}
          locale={locale}
          timeZone={zone}
          onChange={(picked) => {
            const calendar = picked ? calendarDateOf(picked, zone) : "";
            if (calendar === undefined) return;
            const stored = storedDateValue(field, operator, calendar, zone);
            if (stored !== undefined) onChange(stored);
          }}
        >
          <DatePickerTrigger placeholder={t("archive.datePlaceholder")} clearLabel={t("archive.dateClear")} />
          <DatePickerContent>
            <DatePickerToolbar todayLabel={t("calendar.today")} />
          </DatePickerContent>
        </DatePickerRoot>
      </div>
      <p className="text-xs text-muted-foreground">{t("archive.dateRangeHelp")}</p>
      {zone !== displayZone ? (
        <p className="text-xs text-muted-foreground">
          {t("archive.timezoneNote", { timezone: zoneDescription(zone, locale) })}
        </p>
      ) : null}
    </div>
  );
}

const listOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

export const ArchiveLocalDateEditor: ValueEditor = (props: ValueEditorProps) => (
  <ArchiveDateEditor
    id={props.id}
    field={props.field.name}
    operator={props.operator}
    value={props.value}
    onChange={props.onChange}
    label={props["aria-label"]}
    invalid={props["aria-invalid"]}
    describedBy={props["aria-describedby"]}
  />
);

/** "From" (start of its day) and "Through" (last millisecond of its day), each keeping the other end. */
export const ArchiveLocalDateRangeEditor: ValueEditor = (props: ValueEditorProps) => {
  const { t } = useI18n();
  const pair = listOf(props.value);
  const set = (index: 0 | 1, end: unknown) => {
    const next: unknown[] = [pair[0] ?? "", pair[1] ?? ""];
    next[index] = end;
    props.onChange(next);
  };
  return (
    <div className="flex flex-wrap gap-2">
      <ArchiveDateEditor
        id={`${props.id}-since`}
        field={props.field.name}
        operator="gte"
        value={pair[0]}
        label={t("archive.dateFromLabel")}
        onChange={(end) => set(0, end)}
      />
      <ArchiveDateEditor
        id={`${props.id}-until`}
        field={props.field.name}
        operator="lte"
        value={pair[1]}
        label={t("archive.dateToLabel")}
        onChange={(end) => set(1, end)}
      />
    </div>
  );
};
