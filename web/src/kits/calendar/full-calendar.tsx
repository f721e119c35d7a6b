// The calendar kit's component: toolbar, month grid or hour grid, items from
// plugins, one tabbable cell with arrow-key navigation, drag state. Days are
// counted in UTC; an owner showing another zone hands in wall-clock dates.
import { ChevronLeft, ChevronRight } from "lucide-react";
import {
  type ComponentType,
  type DragEvent,
  type KeyboardEvent,
  type ReactNode,
  useEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import { useLocale, useTranslation } from "@/i18n";
import { Button, cn, TruncatedText } from "@/kits/components";
import { useStoreSelector } from "@/kits/store";
import {
  type CalendarCell,
  type CalendarItem,
  type CalendarView,
  COLUMN_GAP_PX,
  createViewRegistry,
  DAY_MS,
  dayMark,
  dayStart,
  DEFAULT_WEEK_START,
  HOUR_MS,
  isAllDay,
  layoutAllDay,
  layoutTimedItems,
  moveCell,
  NOW_INDICATOR_INTERVAL_MS,
  type ViewRegistry,
} from "./model";
import { type CalendarStore, createCalendarStore, sameCell } from "./store";

export interface ItemComponentProps {
  item: CalendarItem;
  compact?: boolean;
}

export interface ItemPlugin<R = unknown> {
  type: string;
  test(record: unknown): record is R;
  transform(record: R): CalendarItem;
  components?: { item?: ComponentType<ItemComponentProps> };
  /** Higher first within a cell. */
  priority?: number;
  onRangeChange?(range: { start: number; end: number }): void;
  onItemClick?(item: CalendarItem): void;
}

export const NOW_INDICATOR = "now-indicator";

export interface FullCalendarProps {
  /** The anchor day (UTC ms); the calendar follows it when it changes. */
  date: number;
  /** Today as a UTC day (wall-clock in the owner's zone). */
  today: number;
  records: readonly unknown[];
  plugins: readonly ItemPlugin<never>[];
  store?: CalendarStore;
  views?: ViewRegistry;
  viewMode?: string;
  features?: readonly string[];
  /** The current wall-clock moment, for the now-indicator. */
  now?: () => number;
  weekStartsOn?: number;
  showViewSwitch?: boolean;
  /** Coarse pointers: cells show only how many items they hold. */
  compact?: boolean;
  selectedDay?: number | null;
  className?: string;
  /** Accessible name of a day cell; the default is the full date. */
  cellLabel?: (dayMs: number, items: readonly CalendarItem[], fullDate: string) => string;
  onDateChange?: (dayMs: number) => void;
  onCellActivate?: (cell: CalendarCell) => void;
  onItemClick?: (item: CalendarItem) => void;
  onRangeChange?: (range: { start: number; end: number }) => void;
  onDragStart?: (item: CalendarItem) => void;
  onDragOver?: (item: CalendarItem, cell: CalendarCell) => void;
  onDragEnd?: (item: CalendarItem, cell: CalendarCell | null) => void;
  /** Content beside the toolbar's buttons. */
  toolbarEnd?: ReactNode;
}

interface Placed {
  item: CalendarItem;
  plugin: ItemPlugin<never>;
}

interface DragAnnouncement {
  key: "calendar.dragOver" | "calendar.dragDropped" | "calendar.dragStarted" | "calendar.dragCancelled";
  itemTitle: string;
  cell: CalendarCell;
}

const cellKey = (cell: CalendarCell) => `${cell.dayMs}:${cell.hour ?? "d"}`;

export function FullCalendar(props: FullCalendarProps) {
  const {
    date,
    today,
    records,
    plugins,
    features = [],
    weekStartsOn = DEFAULT_WEEK_START,
    showViewSwitch = true,
    compact = false,
    selectedDay = null,
  } = props;
  const { t } = useTranslation();
  const locale = useLocale();
  const [ownStore] = useState(() => props.store ?? createCalendarStore(date, { viewMode: props.viewMode }));
  const store = props.store ?? ownStore;
  const [ownViews] = useState(() => createViewRegistry());
  const views = props.views ?? ownViews;
  const state = useStoreSelector(store, (s) => s);
  const view = views.resolve(state.viewMode);
  const anchor = state.currentDate;
  const range = useMemo(() => view.range(anchor, weekStartsOn), [view, anchor, weekStartsOn]);
  const grid = useRef<HTMLDivElement | null>(null);
  const keyboardMove = useRef(false);
  // What the last drag step was, kept apart from its words so that they follow the language.
  const [announcement, setAnnouncement] = useState<DragAnnouncement | null>(null);

  // The anchor follows the owner's date.
  useEffect(() => {
    store.dispatch({ type: "view/setDate", date: dayStart(date) });
  }, [store, date]);
  useEffect(() => {
    if (props.viewMode !== undefined) store.dispatch({ type: "view/setMode", mode: props.viewMode });
  }, [store, props.viewMode]);

  const onRangeChange = props.onRangeChange;
  useEffect(() => {
    const bounds = { start: range.start, end: range.end };
    onRangeChange?.(bounds);
    for (const plugin of plugins) plugin.onRangeChange?.(bounds);
    // Only a new range is news; a new callback identity is not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [range.start, range.end]);

  const placed = useMemo(() => {
    const list: Placed[] = [];
    for (const record of records) {
      const plugin = plugins.find((candidate) => candidate.test(record));
      if (plugin) list.push({ item: plugin.transform(record as never), plugin });
    }
    return list;
  }, [records, plugins]);

  const byDay = useMemo(() => {
    const days = new Map<number, Placed[]>();
    for (const entry of placed) {
      const start = Date.parse(entry.item.since);
      if (!Number.isFinite(start)) continue;
      const day = dayStart(start);
      const list = days.get(day) ?? [];
      list.push(entry);
      days.set(day, list);
    }
    for (const list of days.values()) {
      // A stable sort: equal priorities keep the owner's order.
      list.sort((a, b) => (b.plugin.priority ?? 0) - (a.plugin.priority ?? 0));
    }
    return days;
  }, [placed]);

  const formatters = useMemo(
    () => ({
      period: new Intl.DateTimeFormat(locale, { timeZone: "UTC", month: "long", year: "numeric" }),
      fullDate: new Intl.DateTimeFormat(locale, { timeZone: "UTC", dateStyle: "full" }),
      weekday: new Intl.DateTimeFormat(locale, { timeZone: "UTC", weekday: "short" }),
      hour: new Intl.DateTimeFormat(locale, { timeZone: "UTC", hour: "2-digit", minute: "2-digit", hourCycle: "h23" }),
      dayHeader: new Intl.DateTimeFormat(locale, { timeZone: "UTC", weekday: "short", day: "numeric" }),
    }),
    [locale],
  );

  const periodLabel =
    view.layout === "month"
      ? formatters.period.format(anchor)
      : range.days.length === 1
        ? formatters.fullDate.format(range.start)
        : `${formatters.fullDate.format(range.start)} – ${formatters.fullDate.format(range.days[range.days.length - 1])}`;

  const visibleDay = (dayMs: number) => dayMs >= range.start && dayMs <= range.end;
  const tabbable: CalendarCell = (() => {
    const focused = state.focusedCell;
    if (focused && visibleDay(focused.dayMs)) return focused;
    const hour = view.layout === "hours" ? 0 : null;
    if (visibleDay(today)) return { dayMs: today, hour };
    return { dayMs: range.start, hour };
  })();

  const setAnchor = (next: number) => {
    const day = dayStart(next);
    store.dispatch({ type: "view/setDate", date: day });
    props.onDateChange?.(day);
  };

  const focusCell = (cell: CalendarCell) => {
    keyboardMove.current = true;
    store.dispatch({ type: "focus/setCell", cell });
  };
  useEffect(() => {
    if (!keyboardMove.current || !state.focusedCell) return;
    keyboardMove.current = false;
    grid.current
      ?.querySelector<HTMLElement>(`[data-cell-key="${cellKey(state.focusedCell)}"]`)
      ?.focus({ preventScroll: false });
  });

  const itemsOf = (dayMs: number) => byDay.get(dayMs) ?? [];

  const onCellKeyDown = (event: KeyboardEvent<HTMLElement>, cell: CalendarCell) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      props.onCellActivate?.(cell);
      if (event.key === "Enter") event.currentTarget.querySelector<HTMLElement>('[data-slot="calendar-item"]')?.focus();
      return;
    }
    const move = moveCell(cell, event.key, view, anchor, weekStartsOn);
    if (!move) return;
    event.preventDefault();
    if (move.anchor !== undefined) setAnchor(move.anchor);
    focusCell(move.cell);
  };

  const onItemKeyDown = (event: KeyboardEvent<HTMLElement>, cell: CalendarCell) => {
    const owner = event.currentTarget.closest<HTMLElement>("[data-cell-key]");
    const items = Array.from(owner?.querySelectorAll<HTMLElement>('[data-slot="calendar-item"]') ?? []);
    const index = items.indexOf(event.currentTarget);
    const step = { ArrowUp: -1, ArrowLeft: -1, ArrowDown: 1, ArrowRight: 1 }[event.key];
    if (step !== undefined) {
      event.preventDefault();
      event.stopPropagation();
      items[index + step]?.focus();
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      focusCell(cell);
      owner?.focus();
    } else if (event.key === "Enter" || event.key === " ") {
      event.stopPropagation();
    }
  };

  const clickItem = (entry: Placed) => {
    store.dispatch({
      type: "select/setItem",
      itemId: store.getState().selectedItemId === entry.item.id ? null : entry.item.id,
    });
    entry.plugin.onItemClick?.(entry.item);
    props.onItemClick?.(entry.item);
  };

  // Drag: the store holds the state; the owner decides what a drop means.
  const draggable = Boolean(props.onDragEnd);
  const dropped = useRef(false);
  const findPlaced = (id: string | null) => placed.find((entry) => entry.item.id === id);
  const cellName = (cell: CalendarCell) =>
    cell.hour === null
      ? formatters.fullDate.format(cell.dayMs)
      : `${formatters.fullDate.format(cell.dayMs)} ${formatters.hour.format(cell.dayMs + cell.hour * HOUR_MS)}`;
  const dragHandlers = (cell: CalendarCell) =>
    draggable
      ? {
          onDragOver: (event: DragEvent<HTMLElement>) => {
            const active = findPlaced(store.getState().drag.activeItemId);
            if (!active) return;
            event.preventDefault();
            if (!sameCell(store.getState().drag.overCell, cell)) {
              store.dispatch({ type: "drag/over", cell });
              setAnnouncement({ key: "calendar.dragOver", itemTitle: active.item.title, cell });
              props.onDragOver?.(active.item, cell);
            }
          },
          onDrop: (event: DragEvent<HTMLElement>) => {
            const active = findPlaced(store.getState().drag.activeItemId);
            if (!active) return;
            event.preventDefault();
            dropped.current = true;
            setAnnouncement({ key: "calendar.dragDropped", itemTitle: active.item.title, cell });
            store.dispatch({ type: "drag/end" });
            props.onDragEnd?.(active.item, cell);
          },
        }
      : {};

  const renderItem = (entry: Placed, cell: CalendarCell, style?: React.CSSProperties) => {
    const Content = entry.plugin.components?.item;
    const selected = state.selectedItemId === entry.item.id;
    return (
      <button
        key={entry.item.id}
        type="button"
        data-slot="calendar-item"
        data-item-id={entry.item.id}
        data-item-type={entry.item.type}
        data-selected={selected || undefined}
        aria-pressed={selected}
        aria-label={entry.item.title}
        tabIndex={-1}
        style={style}
        draggable={draggable || undefined}
        onClick={(event) => {
          event.stopPropagation();
          clickItem(entry);
        }}
        onKeyDown={(event) => onItemKeyDown(event, cell)}
        onDragStart={(event) => {
          dropped.current = false;
          event.dataTransfer.effectAllowed = "move";
          store.dispatch({ type: "drag/start", itemId: entry.item.id, grabDayMs: cell.dayMs });
          setAnnouncement({ key: "calendar.dragStarted", itemTitle: entry.item.title, cell });
          props.onDragStart?.(entry.item);
        }}
        onDragEnd={() => {
          if (dropped.current) return;
          store.dispatch({ type: "drag/end" });
          setAnnouncement({ key: "calendar.dragCancelled", itemTitle: entry.item.title, cell });
          props.onDragEnd?.(entry.item, null);
        }}
        className={cn(
          "flex w-full min-w-0 items-center gap-1 truncate rounded px-1 text-left text-xs leading-5 outline-none",
          "bg-primary/10 text-foreground hover:bg-primary/20 focus-visible:ring-2 focus-visible:ring-ring-focus",
          "data-[selected]:bg-primary data-[selected]:text-primary-foreground",
        )}
      >
        {/* A title cut by its day shows whole in the kit's tooltip, the one tooltip it has (no native one over it). */}
        {Content ? <Content item={entry.item} /> : <TruncatedText>{entry.item.title}</TruncatedText>}
      </button>
    );
  };

  const cellState = (cell: CalendarCell, outside: boolean, empty: boolean) => ({
    "data-cell-key": cellKey(cell),
    "data-cell-day-ms": cell.dayMs,
    "data-cell-hour": cell.hour ?? undefined,
    "data-today": cell.dayMs === today || undefined,
    "data-outside": outside || undefined,
    "data-selected": (cell.hour === null && selectedDay === cell.dayMs) || undefined,
    "data-focused": sameCell(state.focusedCell, cell) || undefined,
    "data-hovered": sameCell(state.hoveredCell, cell) || undefined,
    "data-drag-over": sameCell(state.drag.overCell, cell) || undefined,
    "data-empty": empty || undefined,
    tabIndex: sameCell(tabbable, cell) ? 0 : -1,
    onKeyDown: (event: KeyboardEvent<HTMLElement>) => onCellKeyDown(event, cell),
    onFocus: (event: React.FocusEvent<HTMLElement>) => {
      if (event.target === event.currentTarget) store.dispatch({ type: "focus/setCell", cell });
    },
    onMouseEnter: () => store.dispatch({ type: "hover/setCell", cell }),
    onMouseLeave: () => {
      if (sameCell(store.getState().hoveredCell, cell)) store.dispatch({ type: "hover/setCell", cell: null });
    },
    ...dragHandlers(cell),
  });

  const weekdays = range.days.slice(0, 7);

  return (
    <div data-slot="full-calendar" data-view={view.id} className={cn("flex flex-col gap-3", props.className)}>
      <div
        data-slot="calendar-toolbar"
        role="toolbar"
        aria-label={t("calendar.toolbarLabel")}
        className="flex flex-wrap items-center gap-2"
      >
        <Button variant="outline" intent="tertiary" size="sm" onClick={() => setAnchor(today)}>
          {t("calendar.today")}
        </Button>
        <Button
          variant="outline"
          intent="tertiary"
          size="icon-sm"
          aria-label={t("calendar.previous")}
          onClick={() => setAnchor(view.shift(anchor, -1))}
        >
          <ChevronLeft aria-hidden />
        </Button>
        <Button
          variant="outline"
          intent="tertiary"
          size="icon-sm"
          aria-label={t("calendar.next")}
          onClick={() => setAnchor(view.shift(anchor, 1))}
        >
          <ChevronRight aria-hidden />
        </Button>
        <h2 data-slot="calendar-period" aria-live="polite" className="text-base font-semibold">
          {periodLabel}
        </h2>
        {showViewSwitch ? (
          <div role="group" aria-label={t("calendar.viewLabel")} className="ml-auto flex gap-1">
            {views.list().map((candidate) => (
              <Button
                key={candidate.id}
                variant={candidate.id === view.id ? "solid" : "ghost"}
                intent="tertiary"
                size="sm"
                aria-pressed={candidate.id === view.id}
                onClick={() => store.dispatch({ type: "view/setMode", mode: candidate.id })}
              >
                {t(candidate.labelKey)}
              </Button>
            ))}
          </div>
        ) : null}
        {props.toolbarEnd}
      </div>
      <span className="sr-only" aria-live="assertive" data-slot="calendar-announcer">
        {announcement
          ? t(announcement.key, { itemTitle: announcement.itemTitle, cellLabel: cellName(announcement.cell) })
          : null}
      </span>
      {draggable ? <span className="sr-only">{t("calendar.dragInstructions")}</span> : null}
      {view.layout === "month" ? (
        <div
          ref={grid}
          role="grid"
          aria-label={t("calendar.monthLabel")}
          data-slot="calendar-month"
          className="grid grid-cols-7 overflow-hidden rounded-lg border border-border"
        >
          <div role="row" className="contents">
            {weekdays.map((day) => (
              <div
                key={day}
                role="columnheader"
                className="border-b border-border bg-muted/40 px-2 py-1 text-center text-xs font-medium text-muted-foreground"
              >
                {formatters.weekday.format(day)}
              </div>
            ))}
          </div>
          {Array.from({ length: range.days.length / 7 }, (_, row) => (
            <div role="row" key={row} className="contents">
              {range.days.slice(row * 7, row * 7 + 7).map((dayMs) => {
                const cell: CalendarCell = { dayMs, hour: null };
                const entries = itemsOf(dayMs);
                const outside = new Date(dayMs).getUTCMonth() !== new Date(anchor).getUTCMonth();
                const fullDate = formatters.fullDate.format(dayMs);
                const label = props.cellLabel
                  ? props.cellLabel(
                      dayMs,
                      entries.map((entry) => entry.item),
                      fullDate,
                    )
                  : fullDate;
                return (
                  <div
                    key={dayMs}
                    role="gridcell"
                    aria-label={label}
                    aria-selected={selectedDay === dayMs}
                    {...cellState(cell, outside, entries.length === 0)}
                    onClick={() => {
                      store.dispatch({ type: "focus/setCell", cell });
                      props.onCellActivate?.(cell);
                    }}
                    className={cn(
                      "flex min-h-24 min-w-0 cursor-default flex-col gap-0.5 border-r border-b border-border p-1 outline-none",
                      "focus-visible:ring-2 focus-visible:ring-ring-focus focus-visible:ring-inset",
                      "data-[outside]:bg-muted/30 data-[outside]:text-muted-foreground data-[selected]:bg-primary/8",
                      "data-[drag-over]:bg-primary/15 [&:nth-child(7n)]:border-r-0",
                    )}
                  >
                    <span
                      aria-hidden
                      data-slot="calendar-day-mark"
                      className={cn(
                        "inline-flex size-6 items-center justify-center self-end rounded-full text-xs whitespace-nowrap tabular-nums",
                        dayMs === today && "bg-primary font-semibold text-primary-foreground",
                      )}
                    >
                      {dayMark(dayMs)}
                    </span>
                    {compact ? (
                      entries.length > 0 ? (
                        <span data-slot="calendar-count" aria-hidden className="text-center text-xs font-semibold">
                          {entries.length}
                        </span>
                      ) : null
                    ) : (
                      entries.map((entry) => renderItem(entry, cell))
                    )}
                  </div>
                );
              })}
            </div>
          ))}
        </div>
      ) : (
        <HourGrid
          gridRef={grid}
          view={view}
          days={range.days}
          today={today}
          placed={placed}
          features={features}
          now={props.now}
          formatters={formatters}
          cellState={cellState}
          renderItem={renderItem}
          allDayLabel={t("calendar.allDay")}
          gridLabel={t(view.id === "week" ? "calendar.weekLabel" : "calendar.dayLabel")}
          timeLabel={t("calendar.timeLabel")}
          range={range}
        />
      )}
    </div>
  );
}

interface HourGridProps {
  gridRef: React.RefObject<HTMLDivElement | null>;
  view: CalendarView;
  days: number[];
  today: number;
  placed: Placed[];
  features: readonly string[];
  now?: () => number;
  formatters: { hour: Intl.DateTimeFormat; dayHeader: Intl.DateTimeFormat };
  cellState: (cell: CalendarCell, outside: boolean, empty: boolean) => Record<string, unknown>;
  renderItem: (entry: Placed, cell: CalendarCell, style?: React.CSSProperties) => ReactNode;
  allDayLabel: string;
  gridLabel: string;
  timeLabel: string;
  range: ReturnType<CalendarView["range"]>;
}

const HOUR_ROW_PX = 48;

function HourGrid(props: HourGridProps) {
  const { days, placed, range } = props;
  const showNow = props.features.includes(NOW_INDICATOR);
  const [nowMs, setNowMs] = useState(() => (props.now ?? Date.now)());
  useEffect(() => {
    if (!showNow) return;
    const read = props.now ?? Date.now;
    const timer = setInterval(() => setNowMs(read()), NOW_INDICATOR_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [showNow, props.now]);

  const allDay = placed.filter((entry) => isAllDay(entry.item));
  const timed = placed.filter((entry) => !isAllDay(entry.item));
  const bands = layoutAllDay(
    allDay.map((entry) => entry.item),
    range,
  );
  const bandRows = bands.reduce((most, band) => Math.max(most, band.row + 1), 0);
  const columns = `4rem repeat(${days.length}, minmax(0, 1fr))`;

  return (
    <div
      ref={props.gridRef}
      role="grid"
      aria-label={props.gridLabel}
      data-slot="calendar-hours"
      className="overflow-hidden rounded-lg border border-border text-xs"
    >
      <div role="row" className="grid border-b border-border" style={{ gridTemplateColumns: columns }}>
        <div role="columnheader" className="px-2 py-1 text-muted-foreground">
          {props.timeLabel}
        </div>
        {days.map((day) => (
          <div
            key={day}
            role="columnheader"
            data-today={day === props.today || undefined}
            className="px-2 py-1 text-center font-medium data-[today]:text-primary-on-surface"
          >
            {props.formatters.dayHeader.format(day)}
          </div>
        ))}
      </div>
      <div
        role="row"
        data-slot="calendar-all-day"
        className="grid border-b border-border"
        style={{ gridTemplateColumns: columns, gridTemplateRows: `repeat(${Math.max(1, bandRows)}, 1.5rem)` }}
      >
        <div
          role="rowheader"
          className="px-2 py-1 text-muted-foreground"
          style={{ gridRow: `1 / span ${Math.max(1, bandRows)}` }}
        >
          {props.allDayLabel}
        </div>
        {bands.map((band) => {
          const entry = allDay.find((candidate) => candidate.item.id === band.id)!;
          return (
            <div
              key={band.id}
              data-slot="calendar-all-day-item"
              data-segments={band.segments.join(" ")}
              style={{ gridColumn: `${band.from + 2} / ${band.to + 3}`, gridRow: band.row + 1 }}
              className="px-0.5"
            >
              {props.renderItem(entry, { dayMs: days[band.from]!, hour: null })}
            </div>
          );
        })}
      </div>
      <div className="relative grid" style={{ gridTemplateColumns: columns }}>
        <div>
          {Array.from({ length: 24 }, (_, hour) => (
            <div
              key={hour}
              role="rowheader"
              className="border-b border-border px-2 text-muted-foreground"
              style={{ height: HOUR_ROW_PX }}
            >
              {props.formatters.hour.format(hour * HOUR_MS)}
            </div>
          ))}
        </div>
        {days.map((day) => {
          const entries = timed.filter((entry) => dayStart(Date.parse(entry.item.since)) === day);
          const layout = layoutTimedItems(entries.map((entry) => entry.item));
          return (
            <div key={day} className="relative border-l border-border" data-day-column={day}>
              {Array.from({ length: 24 }, (_, hour) => {
                const cell: CalendarCell = { dayMs: day, hour };
                const inHour = entries.filter(
                  (entry) => Math.floor((Date.parse(entry.item.since) - day) / HOUR_MS) === hour,
                );
                return (
                  <div
                    key={hour}
                    role="gridcell"
                    aria-label={props.formatters.hour.format(hour * HOUR_MS)}
                    {...props.cellState(cell, false, inHour.length === 0)}
                    className="relative border-b border-border outline-none focus-visible:ring-2 focus-visible:ring-ring-focus focus-visible:ring-inset data-[drag-over]:bg-primary/15"
                    style={{ height: HOUR_ROW_PX }}
                  >
                    {inHour.map((entry) => {
                      const place = layout.get(entry.item.id);
                      if (!place) return null;
                      const width = 100 / place.columns;
                      const offset = (place.start - day - hour * HOUR_MS) / HOUR_MS;
                      return props.renderItem(entry, cell, {
                        position: "absolute",
                        top: offset * HOUR_ROW_PX,
                        height: Math.max(((place.end - place.start) / HOUR_MS) * HOUR_ROW_PX - 2, 18),
                        left: `calc(${place.column * width}% + ${place.column === 0 ? 0 : COLUMN_GAP_PX / 2}px)`,
                        width: `calc(${place.span * width}% - ${COLUMN_GAP_PX}px)`,
                        zIndex: 1,
                      });
                    })}
                  </div>
                );
              })}
              {showNow && day === props.today ? (
                <div
                  data-slot="calendar-now-indicator"
                  aria-hidden
                  className="pointer-events-none absolute inset-x-0 z-[2] h-0.5 bg-destructive"
                  style={{ top: ((((nowMs % DAY_MS) + DAY_MS) % DAY_MS) / HOUR_MS) * HOUR_ROW_PX }}
                />
              ) : null}
            </div>
          );
        })}
      </div>
    </div>
  );
}
