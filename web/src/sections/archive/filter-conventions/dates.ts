import { TZDate, tzOffset } from "@date-fns/tz";
import { startOfDay } from "date-fns";
import { isValidTimezone } from "@/kits/i18n";
import type { Group } from "@/kits/kuery";
import { parseInstant } from "./instants";

const CALENDAR_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

interface Civil {
  readonly year: number;
  readonly month: number;
  readonly day: number;
}

function civilOf(text: string): Civil | undefined {
  const match = CALENDAR_DATE.exec(text);
  if (!match) return undefined;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  // Build the date and read it back: 2023-02-29 rolls over to March and is refused.
  const probe = new Date(0);
  probe.setUTCFullYear(year, month - 1, day);
  if (probe.getUTCFullYear() !== year || probe.getUTCMonth() !== month - 1 || probe.getUTCDate() !== day)
    return undefined;
  return { year, month, day };
}

function formatCivil({ year, month, day }: Civil): string {
  return `${String(year).padStart(4, "0")}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`;
}

/** YYYY-MM-DD naming a real day of the Gregorian calendar. */
export function isCalendarDate(value: unknown): value is string {
  return typeof value === "string" && civilOf(value) !== undefined;
}

/** The calendar date a number of days after (or before) the given one. */
export function addCalendarDays(date: string, days: number): string | undefined {
  const civil = civilOf(date);
  if (!civil) return undefined;
  const moved = new Date(0);
  moved.setUTCFullYear(civil.year, civil.month - 1, civil.day + days);
  return formatCivil({ year: moved.getUTCFullYear(), month: moved.getUTCMonth() + 1, day: moved.getUTCDate() });
}

/**
 * The first instant of a calendar date in a zone, in epoch milliseconds.
 * Starting from noon finds the right day even where midnight is skipped by a
 * clock change (the day then starts at 01:00).
 */
export function startOfCalendarDateMs(date: string, timeZone: string): number | undefined {
  const civil = civilOf(date);
  if (!civil || !isValidTimezone(timeZone)) return undefined;
  const noon = new TZDate(Date.UTC(2000, 0, 1, 12), timeZone);
  noon.setFullYear(civil.year, civil.month - 1, civil.day);
  noon.setHours(12, 0, 0, 0);
  const start = startOfDay(noon).getTime();
  return Number.isFinite(start) ? firstMidnight(start, civil, timeZone) : undefined;
}

const HOUR = 3_600_000;

/**
 * Where clocks go back over midnight (Amman and Gaza set 01:00 back to 00:00),
 * the day's midnight comes twice and setting the hours to 0 finds the second
 * one; the day begins at the first. Midnight under the offsets in force just
 * before is tried, and the earliest that really begins the date is kept.
 */
function firstMidnight(found: number, civil: Civil, timeZone: string): number {
  const wall = new Date(0);
  wall.setUTCFullYear(civil.year, civil.month - 1, civil.day);
  const date = formatCivil(civil);
  let first = found;
  for (const probe of [found - 1, found - 3 * HOUR]) {
    const offset = tzOffset(timeZone, new Date(probe));
    if (!Number.isFinite(offset)) continue;
    const candidate = wall.getTime() - Math.round(offset * 60_000);
    if (
      candidate < first &&
      calendarDateOf(candidate, timeZone) === date &&
      calendarDateOf(candidate - 1, timeZone) !== date
    )
      first = candidate;
  }
  return first;
}

/** ISO text of the first instant of a calendar date in a zone; undefined when either does not read. */
export function startOfCalendarDate(date: string, timeZone: string): string | undefined {
  const start = startOfCalendarDateMs(date, timeZone);
  return start === undefined ? undefined : new Date(start).toISOString();
}

/** The calendar date an instant has in a zone. */
export function calendarDateOf(instant: number | string | Date, timeZone: string): string | undefined {
  const time =
    instant instanceof Date ? instant.getTime() : typeof instant === "string" ? parseInstant(instant) : instant;
  if (time === undefined || !Number.isFinite(time) || !isValidTimezone(timeZone)) return undefined;
  const local = new TZDate(time, timeZone);
  if (!Number.isFinite(local.getTime())) return undefined;
  return formatCivil({ year: local.getFullYear(), month: local.getMonth() + 1, day: local.getDate() });
}

export interface PublicationRangeFilters {
  readonly publishedFromInclusive: string | null;
  readonly publishedBeforeExclusive: string | null;
  readonly timezone: string;
}

export type PublicationRange =
  | { readonly ok: true; readonly filters: PublicationRangeFilters }
  | { readonly ok: false; readonly reason: "invalid-date" | "reversed-range" };

/**
 * Half-open instants for the days from one calendar date through another in
 * a zone; an empty date leaves that side open.
 */
export function publicationRange(fromDate: string, toDate: string, timeZone: string): PublicationRange {
  const from = fromDate.trim();
  const to = toDate.trim();
  if ((from !== "" && !isCalendarDate(from)) || (to !== "" && !isCalendarDate(to)))
    return { ok: false, reason: "invalid-date" };
  if (from !== "" && to !== "" && from > to) return { ok: false, reason: "reversed-range" };
  let publishedFromInclusive: string | null = null;
  let publishedBeforeExclusive: string | null = null;
  if (from !== "") {
    const start = startOfCalendarDate(from, timeZone);
    if (start === undefined) return { ok: false, reason: "invalid-date" };
    publishedFromInclusive = start;
  }
  if (to !== "") {
    const next = addCalendarDays(to, 1);
    const start = next === undefined ? undefined : startOfCalendarDate(next, timeZone);
    if (start === undefined) return { ok: false, reason: "invalid-date" };
    publishedBeforeExclusive = start;
  }
  return { ok: true, filters: { publishedFromInclusive, publishedBeforeExclusive, timezone: timeZone } };
}

function randomId(): string {
  return globalThis.crypto.randomUUID();
}

/** The group the calendar view uses for one of its days or months. */
export function publicationRangeGroup(
  fromInstant: string,
  beforeInstant: string,
  newId: () => string = randomId,
): Group {
  return {
    kind: "group",
    id: newId(),
    combinator: "and",
    children: [
      { kind: "rule", id: newId(), field: "publishedAt", operator: "gte", value: fromInstant },
      { kind: "rule", id: newId(), field: "publishedAt", operator: "lt", value: beforeInstant },
    ],
  };
}
