// The calendar kit's pure parts: days counted in UTC, the view registry and
// its built-in views, keyboard moves, and the layout of timed and all-day
// items. Owners that show another zone's days hand in wall-clock dates (a
// moment's date and time in that zone written as the same date and time in UTC).

export const DAY_MS = 86_400_000;
export const HOUR_MS = 3_600_000;
/** Gap between overlap columns in the hour grid, in pixels. */
export const COLUMN_GAP_PX = 4;
export const NOW_INDICATOR_INTERVAL_MS = 60_000;

/** Sunday. */
export const DEFAULT_WEEK_START = 0;

export interface CalendarCell {
  /** The day at 00:00 UTC, in milliseconds. */
  dayMs: number;
  /** The hour of an hour cell, or null for a whole day. */
  hour: number | null;
}

export interface CalendarItem {
  id: string;
  type: string;
  title: string;
  description?: string;
  /** Start, as an ISO text (UTC days). */
  since: string;
  /** Optional end, as an ISO text. */
  until?: string;
  status?: string;
  origin?: unknown;
}

export function dayStart(ms: number): number {
  return Math.floor(ms / DAY_MS) * DAY_MS;
}

export function addDays(dayMs: number, days: number): number {
  return dayMs + days * DAY_MS;
}

/** The same day of the month `months` away, clamped to that month's length. */
export function addMonths(dayMs: number, months: number): number {
  const date = new Date(dayMs);
  const year = date.getUTCFullYear();
  const month = date.getUTCMonth() + months;
  const last = new Date(Date.UTC(year, month + 1, 0)).getUTCDate();
  return Date.UTC(year, month, Math.min(date.getUTCDate(), last));
}

export function firstOfMonth(dayMs: number): number {
  const date = new Date(dayMs);
  return Date.UTC(date.getUTCFullYear(), date.getUTCMonth(), 1);
}

export function startOfWeek(dayMs: number, weekStartsOn = DEFAULT_WEEK_START): number {
  const weekday = new Date(dayMs).getUTCDay();
  return addDays(dayStart(dayMs), -((weekday - weekStartsOn + 7) % 7));
}

export function sameMonth(a: number, b: number): boolean {
  const x = new Date(a);
  const y = new Date(b);
  return x.getUTCFullYear() === y.getUTCFullYear() && x.getUTCMonth() === y.getUTCMonth();
}

/** YYYY-MM-DD of a UTC day. */
export function dayText(dayMs: number): string {
  return new Date(dayMs).toISOString().slice(0, 10);
}

/**
 * A day's number as its mark in the month shows it: the bare number in every language (as the date
 * library's "d" writes it), never a localised "10日" or "10일", which a day's small circle cannot hold on
 * one line. The cell's accessible name carries the whole date.
 */
export function dayMark(dayMs: number): string {
  return String(new Date(dayMs).getUTCDate());
}

/** The UTC day of a YYYY-MM-DD text, or undefined. */
export function dayFromText(text: string): number | undefined {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return undefined;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const ms = Date.UTC(year, month - 1, day);
  return dayText(ms) === text ? ms : undefined;
}

// --- views ---

export interface VisibleRange {
  /** First day, 00:00 UTC. */
  start: number;
  /** Last moment of the last day (23:59:59.999). */
  end: number;
  /** The visible days, in order. */
  days: number[];
}

export interface CalendarView {
  id: string;
  /** Message key of the view's name. */
  labelKey: string;
  /** "month": day cells in week rows; "hours": hour rows per day with an all-day band. */
  layout: "month" | "hours";
  range(anchor: number, weekStartsOn: number): VisibleRange;
  /** The anchor one period before (-1) or after (+1). */
  shift(anchor: number, direction: -1 | 1): number;
}

function rangeOf(start: number, count: number): VisibleRange {
  const days = Array.from({ length: count }, (_, i) => addDays(start, i));
  return { start, end: addDays(start, count) - 1, days };
}

export const monthView: CalendarView = {
  id: "month",
  labelKey: "calendar.month",
  layout: "month",
  range(anchor, weekStartsOn) {
    const first = firstOfMonth(anchor);
    const last = addDays(addMonths(first, 1), -1);
    const start = startOfWeek(first, weekStartsOn);
    const end = addDays(startOfWeek(last, weekStartsOn), 6);
    return rangeOf(start, Math.round((end - start) / DAY_MS) + 1);
  },
  shift: (anchor, direction) => addMonths(firstOfMonth(anchor), direction),
};

export const weekView: CalendarView = {
  id: "week",
  labelKey: "calendar.week",
  layout: "hours",
  range: (anchor, weekStartsOn) => rangeOf(startOfWeek(anchor, weekStartsOn), 7),
  shift: (anchor, direction) => addDays(anchor, 7 * direction),
};

export function dayCountView(id: string, count: number, labelKey = "calendar.day"): CalendarView {
  return {
    id,
    labelKey,
    layout: "hours",
    range: (anchor) => rangeOf(dayStart(anchor), count),
    shift: (anchor, direction) => addDays(anchor, count * direction),
  };
}

export const dayView = dayCountView("day", 1);

export const VIEW_REGISTRY_EMPTY = "CalendarViewRegistry is empty: register at least one view.";
const VIEW_ID = /^[a-z][a-z0-9]*(?:-[a-z0-9]+)*$/;

export function invalidViewIdMessage(id: string): string {
  return `Calendar view id "${id}" is not in lower-case kebab form (for example "three-day").`;
}

export interface ViewRegistry {
  register(view: CalendarView): void;
  get(id: string): CalendarView | undefined;
  /** The view of a mode, or the first view when the registry does not hold the mode. */
  resolve(mode: string): CalendarView;
  list(): readonly CalendarView[];
}

export function createViewRegistry(views: readonly CalendarView[] = [monthView, weekView, dayView]): ViewRegistry {
  const entries = new Map<string, CalendarView>();
  const registry: ViewRegistry = {
    register(view) {
      if (!VIEW_ID.test(view.id)) throw new Error(invalidViewIdMessage(view.id));
      entries.set(view.id, view);
    },
    get: (id) => entries.get(id),
    resolve(mode) {
      const found = entries.get(mode);
      if (found) return found;
      const first = entries.values().next();
      if (first.done) throw new Error(VIEW_REGISTRY_EMPTY);
      return first.value;
    },
    list: () => [...entries.values()],
  };
  for (const view of views) registry.register(view);
  return registry;
}

// --- keyboard ---

export interface KeyMove {
  cell: CalendarCell;
  /** A new anchor when the target lies outside the visible range. */
  anchor?: number;
}

/** Where a key moves the focused cell, or undefined for a key the grid leaves alone. */
export function moveCell(
  cell: CalendarCell,
  key: string,
  view: CalendarView,
  anchor: number,
  weekStartsOn = DEFAULT_WEEK_START,
): KeyMove | undefined {
  const hours = view.layout === "hours" && cell.hour !== null;
  let target: CalendarCell;
  const byHours = (delta: number): CalendarCell => {
    const at = cell.dayMs + (cell.hour ?? 0) * HOUR_MS + delta * HOUR_MS;
    return { dayMs: dayStart(at), hour: Math.floor((at - dayStart(at)) / HOUR_MS) };
  };
  switch (key) {
    case "ArrowLeft":
      target = { ...cell, dayMs: addDays(cell.dayMs, -1) };
      break;
    case "ArrowRight":
      target = { ...cell, dayMs: addDays(cell.dayMs, 1) };
      break;
    case "ArrowUp":
      target = hours ? byHours(-1) : { ...cell, dayMs: addDays(cell.dayMs, -7) };
      break;
    case "ArrowDown":
      target = hours ? byHours(1) : { ...cell, dayMs: addDays(cell.dayMs, 7) };
      break;
    case "Home":
      target = { ...cell, dayMs: startOfWeek(cell.dayMs, weekStartsOn) };
      break;
    case "End":
      target = { ...cell, dayMs: addDays(startOfWeek(cell.dayMs, weekStartsOn), 6) };
      break;
    case "PageUp":
    case "PageDown": {
      const direction = key === "PageUp" ? -1 : 1;
      const dayMs = view.layout === "month" ? addMonths(cell.dayMs, direction) : view.shift(cell.dayMs, direction);
      target = { ...cell, dayMs };
      break;
    }
    default:
      return undefined;
  }
  const range = view.range(anchor, weekStartsOn);
  const inside = target.dayMs >= range.start && target.dayMs <= range.end;
  return inside ? { cell: target } : { cell: target, anchor: target.dayMs };
}

// --- layout ---

export interface TimedLayout {
  /** 0-based column. */
  column: number;
  /** Columns of the item's overlapping cluster. */
  columns: number;
  /** Columns the item covers, from its own to the right. */
  span: number;
  start: number;
  end: number;
}

export function itemBounds(item: Pick<CalendarItem, "since" | "until">): { start: number; end: number } {
  const start = Date.parse(item.since);
  const until = item.until === undefined ? Number.NaN : Date.parse(item.until);
  // An item without a (later) end lasts one hour.
  const end = Number.isFinite(until) && until > start ? until : start + HOUR_MS;
  return { start, end };
}

/** Columns for overlapping timed items: first free column, shared cluster width, widened to the right. */
export function layoutTimedItems(
  items: readonly Pick<CalendarItem, "id" | "since" | "until">[],
): Map<string, TimedLayout> {
  const entries = items
    .map((item) => ({ id: item.id, ...itemBounds(item) }))
    .filter((entry) => Number.isFinite(entry.start))
    .sort((a, b) => a.start - b.start || b.end - b.start - (a.end - a.start));
  const result = new Map<string, TimedLayout>();
  let cluster: { id: string; start: number; end: number; column: number }[] = [];
  let clusterEnd = -Infinity;
  const flush = () => {
    const columns = cluster.reduce((most, entry) => Math.max(most, entry.column + 1), 0);
    for (const entry of cluster) {
      let span = 1;
      while (
        entry.column + span < columns &&
        !cluster.some(
          (other) => other.column === entry.column + span && other.start < entry.end && entry.start < other.end,
        )
      )
        span += 1;
      result.set(entry.id, { column: entry.column, columns, span, start: entry.start, end: entry.end });
    }
    cluster = [];
    clusterEnd = -Infinity;
  };
  const columnEnds: number[] = [];
  for (const entry of entries) {
    if (entry.start >= clusterEnd && cluster.length > 0) {
      flush();
      columnEnds.length = 0;
    }
    let column = columnEnds.findIndex((end) => end <= entry.start);
    if (column < 0) column = columnEnds.length;
    columnEnds[column] = entry.end;
    cluster.push({ ...entry, column });
    clusterEnd = Math.max(clusterEnd, entry.end);
  }
  if (cluster.length > 0) flush();
  return result;
}

export type SegmentKind = "single" | "start" | "middle" | "end";

export interface AllDayPlacement {
  id: string;
  row: number;
  /** Index of the first and last visible day it covers. */
  from: number;
  to: number;
  /** Its piece on each covered day, in order. */
  segments: SegmentKind[];
}

/** Whether an item belongs in the all-day band: it lasts at least one day. */
export function isAllDay(item: Pick<CalendarItem, "since" | "until">): boolean {
  const { start, end } = itemBounds(item);
  return end - start >= DAY_MS;
}

/** Rows of the all-day band: each item takes the first row where it overlaps nothing. */
export function layoutAllDay(
  items: readonly Pick<CalendarItem, "id" | "since" | "until">[],
  range: VisibleRange,
): AllDayPlacement[] {
  const rows: { from: number; to: number }[][] = [];
  const placements: AllDayPlacement[] = [];
  const sorted = items
    .map((item) => ({ id: item.id, ...itemBounds(item) }))
    .filter((entry) => entry.start <= range.end && entry.end > range.start)
    .sort((a, b) => a.start - b.start || b.end - a.end);
  for (const entry of sorted) {
    const firstDay = dayStart(entry.start);
    const lastDay = dayStart(entry.end - 1);
    const from = Math.max(0, Math.round((firstDay - range.start) / DAY_MS));
    const to = Math.min(range.days.length - 1, Math.round((lastDay - range.start) / DAY_MS));
    let row = rows.findIndex((taken) => taken.every((span) => span.to < from || span.from > to));
    if (row < 0) row = rows.push([]) - 1;
    rows[row]!.push({ from, to });
    const segments: SegmentKind[] = [];
    for (let day = from; day <= to; day += 1) {
      const opens = day === from && firstDay >= range.start;
      const closes = day === to && lastDay <= range.days[range.days.length - 1]!;
      segments.push(opens && closes ? "single" : opens ? "start" : closes ? "end" : "middle");
    }
    placements.push({ id: entry.id, row, from, to, segments });
  }
  return placements;
}
