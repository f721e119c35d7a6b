import { describe, expect, test } from "vitest";
import {
  DEFAULT_RANGE_PRESETS,
  dateFormatShape,
  endOfDayIn,
  formatRange,
  LOCALE_REQUIRED,
  maskDateDigits,
  parseTypedDate,
  resolvePickerLocale,
  selectRangeDay,
  startOfDayIn,
  typeRangeBoundary,
} from "./date-input";

// Korean orders year, month, day; American English month, day, year.
const YMD = "ko-KR";
const MDY = "en-US";

describe("locales", () => {
  test.each([
    ["en", "en-US"],
    ["ja", "ja-JP"],
    ["ko", "ko-KR"],
    ["zh-cn", "zh-CN"],
    ["zh-TW", "zh-TW"],
    ["de-DE", "de-DE"],
  ])("%s reads as %s", (tag, expected) => {
    expect(resolvePickerLocale(tag)).toBe(expected);
  });

  test("no locale and an unsupported one fail", () => {
    expect(() => resolvePickerLocale("")).toThrow(LOCALE_REQUIRED);
    expect(() => resolvePickerLocale("not a tag!")).toThrow("Unsupported date-picker locale: not a tag!");
  });

  test("the order follows the platform's numeric format", () => {
    expect(dateFormatShape(YMD).order).toEqual(["year", "month", "day"]);
    expect(dateFormatShape(MDY).order).toEqual(["month", "day", "year"]);
  });
});

describe("typed digits", () => {
  test.each([
    { digits: "2024013", parts: { year: "2024", month: "01", day: "3" }, accepted: "2024013" },
    { digits: "20244", parts: { year: "2024", month: "04" }, accepted: "202404" },
    { digits: "202413", parts: { year: "2024", month: "1" }, accepted: "20241" },
    { digits: "2024004", parts: { year: "2024", month: "04" }, accepted: "202404" },
    { digits: "2024019", parts: { year: "2024", month: "01", day: "09" }, accepted: "20240109" },
    { digits: "20240132", parts: { year: "2024", month: "01", day: "3" }, accepted: "2024013" },
    { digits: "2024123199", parts: { year: "2024", month: "12", day: "31" }, accepted: "20241231" },
  ])("$digits in year-month-day order", ({ digits, parts, accepted }) => {
    const masked = maskDateDigits(digits, YMD);
    expect(masked.parts).toEqual(parts);
    expect(masked.digits).toBe(accepted);
  });

  test("separators follow each complete part, in the locale's order", () => {
    expect(maskDateDigits("2024013", YMD).text).toBe("2024. 01. 3");
    expect(maskDateDigits("0313", MDY).text).toBe("03/13/");
    expect(maskDateDigits("31320", MDY).parts).toEqual({ month: "03", day: "13", year: "20" });
  });

  test.each([
    ["20240230", null],
    ["20240229", { year: 2024, month: 2, day: 29 }],
    ["20230229", null],
    ["2024-3-9", { year: 2024, month: 3, day: 9 }],
    ["2024/03/09", { year: 2024, month: 3, day: 9 }],
    ["2024.02.30", null],
  ])("%s reads as %o", (text, expected) => {
    expect(parseTypedDate(text, YMD)).toEqual(expected);
  });

  test("allowed months and disabled days refuse a complete date", () => {
    const constraints = {
      startMonth: { year: 2024, month: 2, day: 1 },
      endMonth: { year: 2024, month: 3, day: 1 },
      isDisabled: (d: { day: number }) => d.day === 15,
    };
    expect(parseTypedDate("20240131", YMD, constraints)).toBeNull();
    expect(parseTypedDate("20240331", YMD, constraints)).toEqual({ year: 2024, month: 3, day: 31 });
    expect(parseTypedDate("20240401", YMD, constraints)).toBeNull();
    expect(parseTypedDate("20240215", YMD, constraints)).toBeNull();
  });
});

describe("ranges", () => {
  const zone = "Asia/Seoul";
  const day = (d: number) => ({ year: 2024, month: 3, day: d });

  test("choosing a from after the to moves the to to the end of that day", () => {
    const range = { from: startOfDayIn(day(1), zone), to: endOfDayIn(day(10), zone) };
    const next = selectRangeDay(range, day(12), zone);
    expect(next).toEqual({ from: startOfDayIn(day(12), zone), to: endOfDayIn(day(12), zone) });
    expect(next.from?.toISOString()).toBe("2024-03-11T15:00:00.000Z");
  });

  test("a click sets to when only from is set; a to before from becomes the end of the from day", () => {
    const fromOnly = { from: startOfDayIn(day(5), zone), to: null };
    expect(selectRangeDay(fromOnly, day(9), zone).to).toEqual(endOfDayIn(day(9), zone));
    expect(selectRangeDay(fromOnly, day(2), zone, "to").to).toEqual(endOfDayIn(day(5), zone));
    expect(selectRangeDay({ from: null, to: null }, day(2), zone).from).toEqual(startOfDayIn(day(2), zone));
  });

  test("typed boundaries that cross the other one are refused", () => {
    const range = { from: startOfDayIn(day(5), zone), to: endOfDayIn(day(10), zone) };
    expect(typeRangeBoundary(range, "from", day(11), zone)).toBeNull();
    expect(typeRangeBoundary(range, "to", day(4), zone)).toBeNull();
    expect(typeRangeBoundary(range, "to", day(5), zone)?.to).toEqual(endOfDayIn(day(5), zone));
    expect(formatRange(range, "ko-KR", zone)).toBe("2024. 03. 05. ~ 2024. 03. 10.");
  });

  test("presets run from the start of the day that far back to the end of today", () => {
    const now = new Date("2024-03-31T03:00:00Z");
    const byId = Object.fromEntries(DEFAULT_RANGE_PRESETS.map((p) => [p.id, p.range(now, zone)]));
    expect(byId["last-week"]!.from).toEqual(startOfDayIn(day(25), zone));
    expect(byId["last-month"]!.from).toEqual(startOfDayIn({ year: 2024, month: 2, day: 29 }, zone));
    expect(byId["last-year"]!.to).toEqual(endOfDayIn(day(31), zone));
  });
});
