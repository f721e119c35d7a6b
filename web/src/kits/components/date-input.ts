// Dates of the kit's pickers: locale handling, the locale's numeric order of
// year, month and day, typed input, and days as instants in a time zone.
import { TZDate } from "@date-fns/tz";

export const LOCALE_REQUIRED = "Date-picker locale is required.";
export const unsupportedLocale = (tag: string) => `Unsupported date-picker locale: ${tag}`;

const LOCALE_ALIASES: Readonly<Record<string, string>> = {
  en: "en-US",
  ja: "ja-JP",
  ko: "ko-KR",
  "zh-cn": "zh-CN",
  "zh-tw": "zh-TW",
};

export function resolvePickerLocale(locale: string | null | undefined): string {
  if (!locale) throw new Error(LOCALE_REQUIRED);
  const alias = LOCALE_ALIASES[locale.toLowerCase()];
  if (alias) return alias;
  try {
    if (Intl.DateTimeFormat.supportedLocalesOf([locale]).length > 0) return locale;
  } catch {
    // A malformed tag is as unsupported as an unknown one.
  }
  throw new Error(unsupportedLocale(locale));
}

export type DatePart = "year" | "month" | "day";

export interface DateFormatShape {
  order: readonly DatePart[];
  /** separators[i] follows the i-th part; the last one may be empty or a trailing mark. */
  separators: readonly string[];
}

const shapes = new Map<string, DateFormatShape>();

/** The locale's numeric date format, learned once from a fixed reference date. */
export function dateFormatShape(locale: string): DateFormatShape {
  const cached = shapes.get(locale);
  if (cached) return cached;
  const parts = new Intl.DateTimeFormat(locale, {
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
    timeZone: "UTC",
  }).formatToParts(Date.UTC(2001, 10, 22));
  const order: DatePart[] = [];
  const separators: string[] = [];
  for (const part of parts) {
    if (part.type === "year" || part.type === "month" || part.type === "day") {
      order.push(part.type);
      separators.push("");
    } else if (part.type === "literal" && order.length > 0) {
      separators[order.length - 1] += part.value;
    }
  }
  const shape = { order, separators };
  shapes.set(locale, shape);
  return shape;
}

export interface Ymd {
  year: number;
  month: number;
  day: number;
}

export function ymdInZone(instant: Date, timeZone: string): Ymd {
  const zoned = new TZDate(instant.getTime(), timeZone);
  return { year: zoned.getFullYear(), month: zoned.getMonth() + 1, day: zoned.getDate() };
}

export function startOfDayIn(ymd: Ymd, timeZone: string): Date {
  return new Date(new TZDate(ymd.year, ymd.month - 1, ymd.day, 0, 0, 0, 0, timeZone).getTime());
}

export function endOfDayIn(ymd: Ymd, timeZone: string): Date {
  return new Date(new TZDate(ymd.year, ymd.month - 1, ymd.day, 23, 59, 59, 999, timeZone).getTime());
}

export function addDays(ymd: Ymd, days: number): Ymd {
  const date = new Date(Date.UTC(ymd.year, ymd.month - 1, ymd.day + days));
  return { year: date.getUTCFullYear(), month: date.getUTCMonth() + 1, day: date.getUTCDate() };
}

/** The same day `months` months back, clamped to the end of a shorter month. */
export function addMonths(ymd: Ymd, months: number): Ymd {
  const first = new Date(Date.UTC(ymd.year, ymd.month - 1 + months, 1));
  const last = new Date(Date.UTC(first.getUTCFullYear(), first.getUTCMonth() + 1, 0)).getUTCDate();
  return { year: first.getUTCFullYear(), month: first.getUTCMonth() + 1, day: Math.min(ymd.day, last) };
}

export function compareYmd(a: Ymd, b: Ymd): number {
  return a.year - b.year || a.month - b.month || a.day - b.day;
}

export function isoDate(ymd: Ymd): string {
  return `${String(ymd.year).padStart(4, "0")}-${String(ymd.month).padStart(2, "0")}-${String(ymd.day).padStart(2, "0")}`;
}

/** Whether the day exists in the calendar. */
export function isRealDate(ymd: Ymd): boolean {
  const date = new Date(Date.UTC(ymd.year, ymd.month - 1, ymd.day));
  return date.getUTCFullYear() === ymd.year && date.getUTCMonth() === ymd.month - 1 && date.getUTCDate() === ymd.day;
}

export function formatYmd(ymd: Ymd, locale: string): string {
  const { order, separators } = dateFormatShape(locale);
  const text = {
    year: String(ymd.year).padStart(4, "0"),
    month: String(ymd.month).padStart(2, "0"),
    day: String(ymd.day).padStart(2, "0"),
  };
  return order
    .map((part, i) => text[part] + separators[i])
    .join("")
    .trim();
}

export function formatInstant(instant: Date, locale: string, timeZone: string): string {
  return formatYmd(ymdInZone(instant, timeZone), locale);
}

const MAX: Record<Exclude<DatePart, "year">, number> = { month: 12, day: 31 };

export interface MaskedDate {
  /** Accepted digits, at most 8. */
  digits: string;
  /** The digits with the locale's separators after each complete part. */
  text: string;
  /** Typed text of each part, complete or pending. */
  parts: Partial<Record<DatePart, string>>;
  /** The date once all eight digits are in, before range and existence checks. */
  ymd: Ymd | null;
}

/**
 * Reads typed digits in the locale's order. A month or day whose first digit
 * times ten exceeds its maximum gets a leading zero at once; a second digit
 * that makes 0 or a value above the maximum is dropped.
 */
export function maskDateDigits(input: string, locale: string): MaskedDate {
  const { order, separators } = dateFormatShape(locale);
  const parts: Partial<Record<DatePart, string>> = {};
  let index = 0;
  let accepted = "";
  for (const digit of input.replace(/\D/g, "")) {
    if (accepted.length >= 8 || index >= order.length) break;
    const part = order[index]!;
    const current = parts[part] ?? "";
    if (part === "year") {
      parts.year = current + digit;
      accepted += digit;
      if (parts.year.length === 4) index += 1;
      continue;
    }
    const max = MAX[part];
    if (current === "") {
      if (Number(digit) * 10 > max) {
        parts[part] = `0${digit}`;
        accepted += `0${digit}`;
        index += 1;
      } else {
        parts[part] = digit;
        accepted += digit;
      }
      continue;
    }
    const value = Number(current + digit);
    if (value === 0 || value > max) continue;
    parts[part] = current + digit;
    accepted += digit;
    index += 1;
  }
  let text = "";
  order.forEach((part, i) => {
    const typed = parts[part];
    if (!typed) return;
    text += typed;
    const complete = part === "year" ? typed.length === 4 : typed.length === 2;
    if (complete && i < order.length - 1) text += separators[i];
  });
  const ymd =
    accepted.length === 8 && parts.year && parts.month && parts.day
      ? { year: Number(parts.year), month: Number(parts.month), day: Number(parts.day) }
      : null;
  return { digits: accepted, text: text.trim(), parts, ymd };
}

export interface DateConstraints {
  /** Earliest and latest allowed months (any day of them). */
  startMonth?: Ymd | undefined;
  endMonth?: Ymd | undefined;
  isDisabled?: ((ymd: Ymd) => boolean) | undefined;
}

function allowed(ymd: Ymd, constraints: DateConstraints): boolean {
  if (!isRealDate(ymd)) return false;
  const month = ymd.year * 12 + ymd.month;
  if (constraints.startMonth && month < constraints.startMonth.year * 12 + constraints.startMonth.month) return false;
  if (constraints.endMonth && month > constraints.endMonth.year * 12 + constraints.endMonth.month) return false;
  return !constraints.isDisabled?.(ymd);
}

const SEPARATED = /^\s*(\d{4})\s*[./-]\s*(\d{1,2})\s*[./-]\s*(\d{1,2})\s*\.?\s*$/;

/** A typed text as a date: year, month and day separated by ".", "/" or "-", or eight digits in the locale's order. */
export function parseTypedDate(text: string, locale: string, constraints: DateConstraints = {}): Ymd | null {
  const separated = SEPARATED.exec(text);
  const ymd = separated
    ? { year: Number(separated[1]), month: Number(separated[2]), day: Number(separated[3]) }
    : maskDateDigits(text, locale).ymd;
  return ymd && allowed(ymd, constraints) ? ymd : null;
}

export interface InstantRange {
  from: Date | null;
  to: Date | null;
}

/**
 * A click on a day of a range: it sets "to" when only "from" is set, otherwise
 * "from" (unless the caller names the boundary). "from" is the start of its day
 * and "to" the end of its day; a boundary crossing the other is repaired.
 */
export function selectRangeDay(
  range: InstantRange,
  day: Ymd,
  timeZone: string,
  boundary?: "from" | "to",
): InstantRange {
  const target = boundary ?? (range.from && !range.to ? "to" : "from");
  if (target === "from") {
    const from = startOfDayIn(day, timeZone);
    const to = range.to && from.getTime() > range.to.getTime() ? endOfDayIn(day, timeZone) : range.to;
    return { from, to };
  }
  let to = endOfDayIn(day, timeZone);
  if (range.from && to.getTime() < range.from.getTime()) to = endOfDayIn(ymdInZone(range.from, timeZone), timeZone);
  return { from: range.from, to };
}

/** A typed boundary: refused (null) when "from" would follow "to" or "to" precede "from". */
export function typeRangeBoundary(
  range: InstantRange,
  boundary: "from" | "to",
  day: Ymd,
  timeZone: string,
): InstantRange | null {
  if (boundary === "from") {
    const from = startOfDayIn(day, timeZone);
    if (range.to && from.getTime() > range.to.getTime()) return null;
    return { from, to: range.to };
  }
  const to = endOfDayIn(day, timeZone);
  if (range.from && to.getTime() < range.from.getTime()) return null;
  return { from: range.from, to };
}

export const RANGE_SEPARATOR = " ~ ";

export function formatRange(range: InstantRange, locale: string, timeZone: string): string {
  const from = range.from ? formatInstant(range.from, locale, timeZone) : "";
  const to = range.to ? formatInstant(range.to, locale, timeZone) : "";
  return from || to ? `${from}${RANGE_SEPARATOR}${to}` : "";
}

export interface RangePreset {
  id: string;
  label: string;
  range: (now: Date, timeZone: string) => InstantRange;
}

function backTo(start: (today: Ymd) => Ymd) {
  return (now: Date, timeZone: string): InstantRange => {
    const today = ymdInZone(now, timeZone);
    return { from: startOfDayIn(start(today), timeZone), to: endOfDayIn(today, timeZone) };
  };
}

export const DEFAULT_RANGE_PRESETS: readonly RangePreset[] = [
  { id: "today", label: "Today", range: backTo((today) => today) },
  { id: "last-week", label: "Last week", range: backTo((today) => addDays(today, -6)) },
  { id: "last-month", label: "Last month", range: backTo((today) => addMonths(today, -1)) },
  { id: "last-3-months", label: "Last 3 months", range: backTo((today) => addMonths(today, -3)) },
  { id: "last-year", label: "Last year", range: backTo((today) => addMonths(today, -12)) },
];
