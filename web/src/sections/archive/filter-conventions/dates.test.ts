import { describe, expect, test } from "vitest";
import {
  addCalendarDays,
  calendarDateOf,
  isCalendarDate,
  publicationRange,
  publicationRangeGroup,
  startOfCalendarDate,
} from "./dates";
import { resolveRelativeDate } from "./relative-date";

const at = (iso: string) => Date.parse(iso);
const hoursBetween = (from: string, to: string) => (Date.parse(to) - Date.parse(from)) / 3_600_000;

describe("relative dates", () => {
  test.each<[string, string, string, "since" | "until", string]>([
    // New York springs forward on 2024-03-10: that day has 23 hours.
    ["America/New_York", "2024-03-10T15:00:00Z", "today", "since", "2024-03-10T05:00:00.000Z"],
    ["America/New_York", "2024-03-10T15:00:00Z", "today", "until", "2024-03-11T04:00:00.000Z"],
    ["America/New_York", "2024-03-12T12:00:00Z", "last-7-days", "since", "2024-03-06T05:00:00.000Z"],
    ["America/New_York", "2024-03-11T12:00:00Z", "yesterday", "since", "2024-03-10T05:00:00.000Z"],
    ["America/New_York", "2024-03-11T12:00:00Z", "yesterday", "until", "2024-03-11T04:00:00.000Z"],
    // ...and falls back on 2024-11-03: 25 hours.
    ["America/New_York", "2024-11-03T15:00:00Z", "today", "since", "2024-11-03T04:00:00.000Z"],
    ["America/New_York", "2024-11-03T15:00:00Z", "today", "until", "2024-11-04T05:00:00.000Z"],
    // Berlin moves on 2024-03-31 and 2024-10-27.
    ["Europe/Berlin", "2024-03-31T12:00:00Z", "today", "until", "2024-03-31T22:00:00.000Z"],
    ["Europe/Berlin", "2024-10-27T12:00:00Z", "today", "until", "2024-10-27T23:00:00.000Z"],
    // Seoul keeps +09:00 all year; its day starts at 15:00 UTC the day before.
    ["Asia/Seoul", "2024-04-30T15:30:00Z", "today", "since", "2024-04-30T15:00:00.000Z"],
    ["Asia/Seoul", "2024-04-30T14:59:59Z", "today", "since", "2024-04-29T15:00:00.000Z"],
    ["Asia/Seoul", "2024-04-30T15:30:00Z", "yesterday", "since", "2024-04-29T15:00:00.000Z"],
    ["Asia/Seoul", "2024-04-30T15:30:00Z", "yesterday", "until", "2024-04-30T15:00:00.000Z"],
    ["Asia/Seoul", "2024-04-30T15:30:00Z", "last-7-days", "since", "2024-04-24T15:00:00.000Z"],
    ["Asia/Seoul", "2024-04-30T15:30:00Z", "last-7-days", "until", "2024-05-01T15:00:00.000Z"],
    ["Asia/Seoul", "2024-04-30T15:30:00Z", "last-30-days", "since", "2024-04-01T15:00:00.000Z"],
    ["Asia/Seoul", "2024-12-31T15:30:00Z", "today", "until", "2025-01-01T15:00:00.000Z"],
    // Santiago skips its midnight on 2024-09-08: the day starts at 01:00.
    ["America/Santiago", "2024-09-08T15:00:00Z", "today", "since", "2024-09-08T04:00:00.000Z"],
    // Amman set 01:00 back to 00:00 on 2021-10-29: midnight came twice and the day began at the first.
    ["Asia/Amman", "2021-10-29T12:00:00Z", "today", "since", "2021-10-28T21:00:00.000Z"],
    ["Asia/Amman", "2021-10-28T12:00:00Z", "today", "until", "2021-10-28T21:00:00.000Z"],
    ["UTC", "2024-02-29T23:59:59.999Z", "today", "until", "2024-03-01T00:00:00.000Z"],
  ])("%s at %s: %s %s", (zone, reference, preset, boundary, expected) => {
    expect(
      resolveRelativeDate({ kind: "relative-date", preset: preset as never, boundary }, at(reference), zone),
    ).toEqual({ ok: true, value: expected });
  });

  test("a day of a clock change is 23 or 25 hours long, as it is in the zone", () => {
    const span = (zone: string, reference: string) => {
      const since = resolveRelativeDate(
        { kind: "relative-date", preset: "today", boundary: "since" },
        at(reference),
        zone,
      );
      const until = resolveRelativeDate(
        { kind: "relative-date", preset: "today", boundary: "until" },
        at(reference),
        zone,
      );
      return since.ok && until.ok ? hoursBetween(since.value as string, until.value as string) : Number.NaN;
    };
    expect([
      span("America/New_York", "2024-03-10T15:00:00Z"),
      span("America/New_York", "2024-11-03T15:00:00Z"),
      span("Europe/Berlin", "2024-03-31T12:00:00Z"),
      span("Asia/Seoul", "2024-03-31T12:00:00Z"),
    ]).toEqual([23, 25, 23, 24]);
  });

  test.each<[number, string]>([
    [Number.NaN, "UTC"],
    [Number.POSITIVE_INFINITY, "UTC"],
    [0, "Mars/Olympus"],
    [0, ""],
  ])("reference %s in zone %j is refused", (reference, zone) => {
    expect(resolveRelativeDate({ kind: "relative-date", preset: "today", boundary: "since" }, reference, zone)).toEqual(
      { ok: false, message: "A valid reference time and IANA timezone are required." },
    );
  });
});

describe("calendar dates and publication ranges", () => {
  test.each<[string, string, string, unknown]>([
    [
      "2024-05-01",
      "2024-05-31",
      "Asia/Seoul",
      {
        publishedFromInclusive: "2024-04-30T15:00:00.000Z",
        publishedBeforeExclusive: "2024-05-31T15:00:00.000Z",
        timezone: "Asia/Seoul",
      },
    ],
    [
      " 2024-03-10 ",
      "2024-03-10",
      "America/New_York",
      {
        publishedFromInclusive: "2024-03-10T05:00:00.000Z",
        publishedBeforeExclusive: "2024-03-11T04:00:00.000Z",
        timezone: "America/New_York",
      },
    ],
    [
      "2024-11-03",
      "2024-11-03",
      "America/New_York",
      {
        publishedFromInclusive: "2024-11-03T04:00:00.000Z",
        publishedBeforeExclusive: "2024-11-04T05:00:00.000Z",
        timezone: "America/New_York",
      },
    ],
    [
      "2024-10-27",
      "2024-10-27",
      "Europe/Berlin",
      {
        publishedFromInclusive: "2024-10-26T22:00:00.000Z",
        publishedBeforeExclusive: "2024-10-27T23:00:00.000Z",
        timezone: "Europe/Berlin",
      },
    ],
    [
      "2021-10-29",
      "2021-10-29",
      "Asia/Amman",
      {
        publishedFromInclusive: "2021-10-28T21:00:00.000Z",
        publishedBeforeExclusive: "2021-10-29T22:00:00.000Z",
        timezone: "Asia/Amman",
      },
    ],
    [
      "",
      "2024-12-31",
      "Asia/Seoul",
      { publishedFromInclusive: null, publishedBeforeExclusive: "2024-12-31T15:00:00.000Z", timezone: "Asia/Seoul" },
    ],
    [
      "2024-02-29",
      " ",
      "UTC",
      { publishedFromInclusive: "2024-02-29T00:00:00.000Z", publishedBeforeExclusive: null, timezone: "UTC" },
    ],
    ["", "", "UTC", { publishedFromInclusive: null, publishedBeforeExclusive: null, timezone: "UTC" }],
  ])("%j to %j in %s", (from, to, zone, filters) => {
    expect(publicationRange(from, to, zone)).toEqual({ ok: true, filters });
  });

  test.each<[string, string, string, string]>([
    ["2024-06-02", "2024-06-01", "Asia/Seoul", "reversed-range"],
    ["2023-02-29", "", "Asia/Seoul", "invalid-date"],
    ["2024-1-01", "", "UTC", "invalid-date"],
    ["", "2024-04-31", "UTC", "invalid-date"],
    ["2024-13-01", "", "UTC", "invalid-date"],
    ["2024-05-01", "2024-05-02", "Mars/Olympus", "invalid-date"],
  ])("%j to %j in %s is refused as %s", (from, to, zone, reason) => {
    expect(publicationRange(from, to, zone)).toEqual({ ok: false, reason });
  });

  test("dates read back, move by days and are placed in zones", () => {
    expect(
      ["2024-02-29", "2023-02-29", "0000-01-01", "2024-02-30", "24-02-01", "2024-02-01T00:00"].map(isCalendarDate),
    ).toEqual([true, false, true, false, false, false]);
    expect([
      addCalendarDays("2024-02-28", 1),
      addCalendarDays("2024-03-01", -1),
      addCalendarDays("2024-12-31", 1),
      addCalendarDays("0050-01-01", -1),
    ]).toEqual(["2024-02-29", "2024-02-29", "2025-01-01", "0049-12-31"]);
    expect(calendarDateOf("2024-04-30T15:00:00.000Z", "Asia/Seoul")).toBe("2024-05-01");
    expect(calendarDateOf("2024-04-30T14:59:59.999Z", "Asia/Seoul")).toBe("2024-04-30");
    expect(calendarDateOf(Number.NaN, "UTC")).toBeUndefined();
    expect(calendarDateOf("2024-05-01T08:59:59+09:00", "Asia/Seoul")).toBe("2024-05-01");
    // Without an offset the platform would read the text in the machine's own zone.
    expect([calendarDateOf("2024-05-01T00:30:00", "UTC"), calendarDateOf("May 1, 2024", "UTC")]).toEqual([
      undefined,
      undefined,
    ]);
    expect(startOfCalendarDate("2024-03-31", "Asia/Beirut")).toBe("2024-03-30T22:00:00.000Z");
    expect(startOfCalendarDate("0050-06-01", "UTC")).toBe("0050-06-01T00:00:00.000Z");
  });

  test("the calendar's range group takes a fresh id for every node", () => {
    let counter = 0;
    const made = publicationRangeGroup(
      "2024-04-30T15:00:00.000Z",
      "2024-05-01T15:00:00.000Z",
      () => `id-${(counter += 1)}`,
    );
    expect(made).toEqual({
      kind: "group",
      id: "id-1",
      combinator: "and",
      children: [
        { kind: "rule", id: "id-2", field: "publishedAt", operator: "gte", value: "2024-04-30T15:00:00.000Z" },
        { kind: "rule", id: "id-3", field: "publishedAt", operator: "lt", value: "2024-05-01T15:00:00.000Z" },
      ],
    });
    expect(publicationRangeGroup("a", "b").id).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
  });
});
