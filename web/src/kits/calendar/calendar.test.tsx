import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { I18nProvider } from "@/i18n";
import {
  calendarReducer,
  type CalendarItem,
  createCalendarStore,
  createViewRegistry,
  dayCountView,
  dayMark,
  FullCalendar,
  HOUR_MS,
  initialCalendarState,
  invalidViewIdMessage,
  type ItemPlugin,
  layoutAllDay,
  layoutTimedItems,
  monthView,
  moveCell,
  VIEW_REGISTRY_EMPTY,
  weekView,
} from "./index";

const day = (text: string) => Date.parse(`${text}T00:00:00.000Z`);
const iso = (ms: number) => new Date(ms).toISOString().slice(0, 10);

describe("views", () => {
  test.each([
    // February 2026 begins on a Sunday and ends on a Saturday: four rows.
    ["2026-02-14", "2026-02-01", "2026-02-28", 4],
    ["2026-03-31", "2026-03-01", "2026-04-04", 5],
    // August 2026 begins on a Saturday and has 31 days: six rows.
    ["2026-08-01", "2026-07-26", "2026-09-05", 6],
  ])("the month of %s shows %s to %s in %i rows", (anchor, first, last, rows) => {
    const range = monthView.range(day(anchor), 0);
    expect(iso(range.start)).toBe(first);
    expect(iso(range.days.at(-1)!)).toBe(last);
    expect(range.end).toBe(day(last) + 86_400_000 - 1);
    expect(range.days.length).toBe(rows * 7);
  });

  test("week, day and n-day views and their shifts", () => {
    const anchor = day("2026-03-04"); // a Wednesday
    expect(iso(weekView.range(anchor, 0).start)).toBe("2026-03-01");
    expect(weekView.range(anchor, 0).days).toHaveLength(7);
    const three = dayCountView("three-day", 3);
    expect(three.range(anchor, 0).days.map(iso)).toEqual(["2026-03-04", "2026-03-05", "2026-03-06"]);
    expect(iso(three.shift(anchor, -1))).toBe("2026-03-01");
    expect(iso(monthView.shift(day("2026-01-31"), 1))).toBe("2026-02-01");
  });

  test("the registry refuses ids that are not kebab case, resolves unknown modes to its first view, fails when empty", () => {
    const registry = createViewRegistry();
    expect(() => registry.register(dayCountView("ThreeDay", 3))).toThrow(invalidViewIdMessage("ThreeDay"));
    expect(invalidViewIdMessage("ThreeDay")).toContain('"ThreeDay"');
    expect(registry.resolve("agenda").id).toBe("month");
    expect(() => createViewRegistry([]).resolve("month")).toThrow(VIEW_REGISTRY_EMPTY);
  });
});

describe("keyboard moves", () => {
  const cell = (text: string, hour: number | null = null) => ({ dayMs: day(text), hour });
  test.each([
    // From the last Saturday of February 2026 (the view ends there) down a week leaves the view.
    ["ArrowDown", "2026-02-28", "2026-02-14", "2026-03-07", "2026-03-07"],
    ["ArrowRight", "2026-02-28", "2026-02-14", "2026-03-01", "2026-03-01"],
    ["ArrowLeft", "2026-02-01", "2026-02-14", "2026-01-31", "2026-01-31"],
    ["ArrowUp", "2026-02-05", "2026-02-14", "2026-01-29", "2026-01-29"],
    // March 2026's view starts on 1 March and ends on 4 April: 2 April is still inside.
    ["ArrowDown", "2026-03-26", "2026-03-10", "2026-04-02", undefined],
    ["Home", "2026-03-18", "2026-03-10", "2026-03-15", undefined],
    ["End", "2026-03-18", "2026-03-10", "2026-03-21", undefined],
    ["PageDown", "2026-01-31", "2026-01-10", "2026-02-28", "2026-02-28"],
    ["PageUp", "2026-03-31", "2026-03-10", "2026-02-28", "2026-02-28"],
  ])("%s from %s (anchor %s) goes to %s, new anchor %s", (key, from, anchor, to, newAnchor) => {
    const move = moveCell(cell(from), key, monthView, day(anchor));
    expect(iso(move!.cell.dayMs)).toBe(to);
    expect(move!.anchor === undefined ? undefined : iso(move!.anchor)).toBe(newAnchor);
  });

  test("hour views move by the hour across midnight; other keys are left alone", () => {
    const move = moveCell(cell("2026-03-07", 23), "ArrowDown", weekView, day("2026-03-04"));
    expect(move).toEqual({ cell: { dayMs: day("2026-03-08"), hour: 0 }, anchor: day("2026-03-08") });
    expect(moveCell(cell("2026-03-04", 0), "ArrowUp", weekView, day("2026-03-04"))!.cell).toEqual({
      dayMs: day("2026-03-03"),
      hour: 23,
    });
    expect(moveCell(cell("2026-03-04"), "a", monthView, day("2026-03-04"))).toBeUndefined();
  });
});

describe("layout", () => {
  const at = (hour: number, minute = 0) => new Date(day("2026-03-04") + hour * HOUR_MS + minute * 60_000).toISOString();
  test("three overlapping items share three columns; an item without an end lasts one hour", () => {
    const layout = layoutTimedItems([
      { id: "a", since: at(9), until: at(11) },
      { id: "b", since: at(9, 30) }, // until 10:30
      { id: "c", since: at(10, 15), until: at(10, 45) },
      { id: "d", since: at(10, 30), until: at(12) }, // b has ended: column 1 again
      { id: "e", since: at(13) }, // a cluster of its own
    ]);
    expect(
      Object.fromEntries([...layout].map(([id, place]) => [id, [place.column, place.columns, place.span]])),
    ).toEqual({
      a: [0, 3, 1],
      b: [1, 3, 1],
      c: [2, 3, 1],
      d: [1, 3, 1],
      e: [0, 1, 1],
    });
    expect(layout.get("b")!.end - layout.get("b")!.start).toBe(HOUR_MS);
  });

  test("an item widens over free columns to its right; longer items go first on equal starts", () => {
    const layout = layoutTimedItems([
      { id: "short", since: at(9), until: at(9, 30) },
      { id: "long", since: at(9), until: at(12) },
      { id: "late", since: at(9, 45), until: at(10) },
      { id: "third", since: at(9, 10), until: at(9, 20) },
    ]);
    expect(layout.get("long")).toMatchObject({ column: 0, columns: 3 });
    expect(layout.get("short")).toMatchObject({ column: 1, span: 1 });
    expect(layout.get("third")).toMatchObject({ column: 2, span: 1 });
    // From 9:45 columns 1 and 2 are free.
    expect(layout.get("late")).toMatchObject({ column: 1, span: 2 });
  });

  test("all-day items take the first free row and show their segments", () => {
    const range = weekView.range(day("2026-03-04"), 0); // 1 to 7 March
    const placements = layoutAllDay(
      [
        { id: "trip", since: "2026-02-27T00:00:00.000Z", until: "2026-03-03T00:00:00.000Z" },
        { id: "fair", since: "2026-03-02T00:00:00.000Z", until: "2026-03-04T00:00:00.000Z" },
        { id: "late", since: "2026-03-05T00:00:00.000Z", until: "2026-03-06T00:00:00.000Z" },
      ],
      range,
    );
    expect(placements).toEqual([
      { id: "trip", row: 0, from: 0, to: 1, segments: ["middle", "end"] },
      { id: "fair", row: 1, from: 1, to: 2, segments: ["start", "end"] },
      { id: "late", row: 0, from: 4, to: 4, segments: ["single"] },
    ]);
  });
});

test("store actions leave the state as it is when the value is equal", () => {
  const state = initialCalendarState(day("2026-03-04"));
  const cell = { dayMs: day("2026-03-04"), hour: null };
  const focused = calendarReducer(state, { type: "focus/setCell", cell });
  for (const action of [
    { type: "view/setMode", mode: "month" },
    { type: "view/setDate", date: day("2026-03-04") },
    { type: "select/setItem", itemId: null },
    { type: "hover/setCell", cell: null },
    { type: "drag/end" },
  ] as const)
    expect(calendarReducer(state, action)).toBe(state);
  expect(calendarReducer(focused, { type: "focus/setCell", cell: { ...cell } })).toBe(focused);
  expect(calendarReducer(state, { type: "registry/changed" }).registryVersion).toBe(1);
  expect(createCalendarStore(0).name).toBe("fullcalendar");
});

describe("the component", () => {
  const plugin: ItemPlugin<CalendarItem> = {
    type: "note",
    test: (record): record is CalendarItem => (record as CalendarItem).type === "note",
    transform: (record) => record,
  };
  const items: CalendarItem[] = [
    { id: "n1", type: "note", title: "First", since: "2026-02-10T09:00:00.000Z" },
    { id: "n2", type: "note", title: "Second", since: "2026-02-10T11:00:00.000Z" },
  ];

  test("one cell is tabbable; arrows, Enter and item keys move focus; leaving the month moves the anchor", () => {
    const onDateChange = vi.fn();
    const onCellActivate = vi.fn();
    const onItemClick = vi.fn();
    render(
      <I18nProvider locale="en" timezone="UTC">
        <FullCalendar
          date={day("2026-02-01")}
          today={day("2026-02-10")}
          records={items}
          plugins={[plugin as ItemPlugin<never>]}
          onDateChange={onDateChange}
          onCellActivate={onCellActivate}
          onItemClick={onItemClick}
        />
      </I18nProvider>,
    );
    expect(screen.getByText("February 2026")).toHaveAttribute("aria-live", "polite");
    const tabbable = document.querySelectorAll('[role="gridcell"][tabindex="0"]');
    expect(tabbable).toHaveLength(1);
    const today = tabbable[0] as HTMLElement;
    expect(today).toHaveAttribute("data-today");
    expect(today).toHaveAccessibleName("Tuesday, February 10, 2026");

    act(() => today.focus());
    fireEvent.keyDown(today, { key: "Enter" });
    expect(onCellActivate).toHaveBeenLastCalledWith({ dayMs: day("2026-02-10"), hour: null });
    const first = screen.getByRole("button", { name: "First" });
    expect(first).toHaveFocus();
    fireEvent.keyDown(first, { key: "ArrowDown" });
    expect(screen.getByRole("button", { name: "Second" })).toHaveFocus();
    fireEvent.keyDown(screen.getByRole("button", { name: "Second" }), { key: "Escape" });
    expect(today).toHaveFocus();
    fireEvent.click(first);
    expect(onItemClick).toHaveBeenCalledWith(items[0]);
    expect(first).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(first);
    expect(first).toHaveAttribute("aria-pressed", "false");

    fireEvent.keyDown(today, { key: "End" });
    const saturday = document.querySelector(`[data-cell-day-ms="${day("2026-02-14")}"]`) as HTMLElement;
    expect(saturday).toHaveFocus();
    expect(saturday).toHaveAttribute("tabindex", "0");
    fireEvent.keyDown(saturday, { key: "PageDown" });
    expect(onDateChange).toHaveBeenLastCalledWith(day("2026-03-14"));
    expect(screen.getByText("March 2026")).toBeInTheDocument();
    expect(document.querySelector(`[data-cell-day-ms="${day("2026-03-14")}"]`)).toHaveFocus();

    fireEvent.click(screen.getByRole("button", { name: "Previous month" }));
    expect(onDateChange).toHaveBeenLastCalledWith(day("2026-02-01"));
    fireEvent.click(screen.getByRole("button", { name: "Today" }));
    expect(onDateChange).toHaveBeenLastCalledWith(day("2026-02-10"));
  });

  // A day's mark is a 24 px circle: "10日" or "10일" broke onto two lines there or ran out of it. The mark shows
  // the bare number in every language, hidden from assistive technology, and the cell is named by the whole date.
  test.each([
    ["en", "Monday, March 10, 2025", "Saturday, March 1, 2025"],
    ["ko", "2025년 3월 10일 월요일", "2025년 3월 1일 토요일"],
    ["ja", "2025年3月10日月曜日", "2025年3月1日土曜日"],
  ])("in %s a day's mark is its bare number on one line and its cell is named %s", (locale, tenth, first) => {
    render(
      <I18nProvider locale={locale} timezone="UTC">
        <FullCalendar date={day("2025-03-01")} today={day("2025-03-10")} records={[]} plugins={[]} />
      </I18nProvider>,
    );
    for (const [date, number, name] of [
      ["2025-03-10", "10", tenth],
      ["2025-03-01", "1", first],
    ] as const) {
      const cell = document.querySelector(`[role="gridcell"][data-cell-day-ms="${day(date)}"]`) as HTMLElement;
      expect(cell).toHaveAccessibleName(name);
      const mark = cell.firstElementChild as HTMLElement;
      expect(mark.textContent).toBe(number);
      expect(mark).toHaveAttribute("aria-hidden", "true");
      expect(mark).toHaveClass("whitespace-nowrap");
    }
    expect(dayMark(day("2025-03-31"))).toBe("31");
  });

  test("a drag's announcement is written in the language of the moment", () => {
    const calendar = (locale: string) => (
      <I18nProvider locale={locale} timezone="UTC">
        <FullCalendar
          date={day("2026-02-01")}
          today={day("2026-02-10")}
          records={items}
          plugins={[plugin as ItemPlugin<never>]}
          onDragEnd={() => {}}
        />
      </I18nProvider>
    );
    const view = render(calendar("en"));
    fireEvent.dragStart(screen.getByRole("button", { name: "First" }), { dataTransfer: { effectAllowed: "" } });
    const announcer = document.querySelector('[data-slot="calendar-announcer"]');
    expect(announcer).toHaveTextContent("Picked up First from Tuesday, February 10, 2026.");
    view.rerender(calendar("ja"));
    expect(announcer?.textContent).toMatch(/^2026年2月10日.* から First を持ち上げました。$/);
  });

  test("the week view lays out hours with an all-day band and the now-indicator", () => {
    render(
      <I18nProvider locale="en" timezone="UTC">
        <FullCalendar
          date={day("2026-02-10")}
          today={day("2026-02-10")}
          viewMode="week"
          features={["now-indicator"]}
          now={() => day("2026-02-10") + 6 * HOUR_MS}
          records={[
            ...items,
            {
              id: "all",
              type: "note",
              title: "Trip",
              since: "2026-02-09T00:00:00.000Z",
              until: "2026-02-11T00:00:00.000Z",
            },
          ]}
          plugins={[plugin as ItemPlugin<never>]}
        />
      </I18nProvider>,
    );
    expect(screen.getByRole("grid", { name: "Week calendar" })).toBeInTheDocument();
    expect(document.querySelector('[data-slot="calendar-all-day-item"]')).toHaveAttribute("data-segments", "start end");
    const nine = document.querySelector(`[data-cell-day-ms="${day("2026-02-10")}"][data-cell-hour="9"]`)!;
    expect(nine.querySelector('[data-item-id="n1"]')).not.toBeNull();
    expect(document.querySelector('[data-slot="calendar-now-indicator"]')).toHaveStyle({ top: "288px" });
  });
});
