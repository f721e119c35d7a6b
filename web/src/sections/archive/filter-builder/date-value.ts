import type { OperatorId } from "@/kits/kuery";
import { addCalendarDays, calendarDateOf, readInstant, startOfCalendarDate } from "../filter-conventions";

/**
 * The calendar day an archive date condition shows. "lt" keeps the start of
 * the day after the last one meant, so it shows one day earlier; "lte" keeps
 * the last millisecond of its day, which already reads as that day.
 */
export function shownDay(value: unknown, operator: OperatorId, timeZone: string): string | undefined {
  if (typeof value !== "string" || value === "") return undefined;
  const instant = readInstant(value);
  if (instant === undefined) return undefined;
  const day = calendarDateOf(instant, timeZone);
  if (day === undefined) return undefined;
  return operator === "lt" ? addCalendarDays(day, -1) : day;
}

/**
 * The value a picked day stores: for the publication date the start of that
 * day in the zone, or for "lt"/"lte" the start of the next day ("lte" one
 * millisecond before it), so an end date includes the day picked. Another
 * field keeps the calendar date. undefined: the day does not convert and the
 * value stays as it was.
 */
export function storedDateValue(
  field: string,
  operator: OperatorId,
  day: string,
  timeZone: string,
): string | undefined {
  if (day === "") return "";
  if (field !== "publishedAt") return day;
  if (operator === "lt" || operator === "lte") {
    const next = addCalendarDays(day, 1);
    const start = next === undefined ? undefined : startOfCalendarDate(next, timeZone);
    if (start === undefined) return undefined;
    return operator === "lt" ? start : new Date(Date.parse(start) - 1).toISOString();
  }
  return startOfCalendarDate(day, timeZone);
}

/** "Asia/Seoul · Korean Standard Time": the zone's place and its name in the locale. */
export function zoneDescription(timeZone: string, locale: string, at: Date = new Date()): string {
  const place = timeZone.replace(/_/g, " ");
  try {
    const name = new Intl.DateTimeFormat(locale, { timeZone, timeZoneName: "long" })
      .formatToParts(at)
      .find((part) => part.type === "timeZoneName")?.value;
    return name ? `${place} · ${name}` : place;
  } catch {
    return place;
  }
}
