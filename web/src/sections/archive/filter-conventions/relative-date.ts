import { isValidTimezone } from "@/kits/i18n";
import type { RelativeDateResult, RelativeDateSource } from "@/kits/kuery";
import { addCalendarDays, calendarDateOf, startOfCalendarDate } from "./dates";

/** Calendar days from the reference day, by preset and boundary. */
const OFFSETS: Readonly<Record<RelativeDateSource["preset"], { since: number; until: number }>> = {
  today: { since: 0, until: 1 },
  yesterday: { since: -1, until: 0 },
  "last-7-days": { since: -6, until: 1 },
  "last-30-days": { since: -29, until: 1 },
};

const INVALID = "A valid reference time and IANA timezone are required.";

/**
 * The start of a day counted in calendar days from the reference day in the
 * zone, so a day of a clock change is 23 or 25 hours long, as it is there.
 */
export function resolveRelativeDate(
  source: RelativeDateSource,
  referenceTime: number,
  timeZone: string,
): RelativeDateResult {
  if (typeof referenceTime !== "number" || !Number.isFinite(referenceTime) || !isValidTimezone(timeZone))
    return { ok: false, message: INVALID };
  const offsets = OFFSETS[source.preset];
  const referenceDay = calendarDateOf(referenceTime, timeZone);
  if (!offsets || referenceDay === undefined) return { ok: false, message: INVALID };
  const target = addCalendarDays(referenceDay, source.boundary === "since" ? offsets.since : offsets.until);
  const value = target === undefined ? undefined : startOfCalendarDate(target, timeZone);
  return value === undefined ? { ok: false, message: INVALID } : { ok: true, value };
}
