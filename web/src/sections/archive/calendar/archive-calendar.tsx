// The archive's calendar mode: the month of posts in the display zone on the
// calendar kit, and the list of one chosen day's posts under it.
import { X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { messageText, useLocale, useTranslation } from "@/i18n";
import { type CalendarItem, dayFromText, dayText, FullCalendar, type ItemPlugin } from "@/kits/calendar";
import { Button, returnFocus, Spinner, TruncatedText, UnreadList, useMediaQuery } from "@/kits/components";
import type { Filter } from "@/kits/kuery";
import { toast, useFeedback } from "@/notifications";
import {
  type ArchiveSort,
  type CalendarPost,
  dayAfterAnchorChange,
  dayPageCount,
  initialAnchor,
  isCalendarPost,
  loadMonthPosts,
  POST_ITEM_TYPE,
  postItem,
  rangeRequestFilter,
  readSearchPage,
  repostOf,
  type SearchFn,
  visibleDays,
  wallClock,
  CALENDAR_PAGE_SIZE,
} from "./model";
import { PlatformIcon } from "@/kits/components/platform-icon";
import { oneLineCaption, textSummary } from "../results/summary";

export const MONTH_ERROR_ID = "archive-calendar-load-error";
export const DAY_ERROR_ID = "archive-calendar-day-load-error";
// The month's own tab stop (one day in the tab order) and the day list's first post.
const MONTH_TAB_STOP = '[data-slot="archive-calendar"] [data-cell-day-ms][tabindex="0"]';
const DAY_TAB_STOP = '[data-slot="calendar-day-list"] button[data-post-id]';
const DAY_RETRY = '[data-slot="calendar-day-list"] [data-list-unread] button';
const dayCell = (dayMs: number) => `[data-slot="archive-calendar"] [data-cell-day-ms="${dayMs}"]`;

/** Try again of the month goes as the month is read again: the focus goes on in the month, whose days stay. */
const keepMonthPlace = () => returnFocus([() => document.querySelector(MONTH_TAB_STOP)]);

export interface ArchiveCalendarProps {
  /** "archive.search" through the worker gateway. */
  search: SearchFn;
  /** The resolved effective filter (null: the whole archive). */
  filter: Filter;
  sort: ArchiveSort;
  /** The interface's display time zone: the calendar's days begin and end in it. */
  timeZone: string;
  /** Changes after imports, folder changes and retries; the month and the day list load again. */
  refreshRevision: string;
  /** Publication time of the list's first result: the month shown when the address names none. */
  firstPublishedAt?: string | null;
  /** `calendarDate` and `calendarDay` of the address, YYYY-MM-DD or null. */
  anchorDate: string | null;
  selectedDay: string | null;
  onAnchorDateChange: (date: string) => void;
  onSelectedDayChange: (day: string | null) => void;
  onOpenPost: (postId: string) => void;
  now?: () => number;
}

interface MonthState {
  items: unknown[];
  total: number;
  error: unknown;
  loading: boolean;
}

interface DayState {
  items: CalendarPost[];
  total: number;
  error: unknown;
  loading: boolean;
  page: number;
  /** The inputs the shown items and the failed page belong to. */
  identity: object | null;
  requestNumber: number;
  retryPage: number | null;
}

const IDLE_DAY: DayState = {
  items: [],
  total: 0,
  error: null,
  loading: false,
  page: 1,
  identity: null,
  requestNumber: 0,
  retryPage: null,
};

const isAbort = (error: unknown) =>
  (error instanceof DOMException && error.name === "AbortError") || error === "native.error.sidecarCancelled";

export function ArchiveCalendar(props: ArchiveCalendarProps) {
  const { search, filter, sort, timeZone, refreshRevision, selectedDay } = props;
  const { t } = useTranslation();
  const locale = useLocale();
  const feedback = useFeedback();
  const coarse = useMediaQuery("(pointer: coarse)");
  const now = props.now ?? Date.now;
  const anchor = props.anchorDate ?? initialAnchor(props.firstPublishedAt, now(), timeZone);
  const days = visibleDays(anchor);

  // --- the month ---
  const [month, setMonth] = useState<MonthState>({ items: [], total: 0, error: null, loading: true });
  const [monthRetry, setMonthRetry] = useState(0);
  const monthRequest = useRef(0);
  useEffect(() => {
    const number = ++monthRequest.current;
    const request = days ? rangeRequestFilter(filter, days.first, days.last, timeZone) : undefined;
    if (!request) {
      setMonth({ items: [], total: 0, error: null, loading: false });
      return;
    }
    const controller = new AbortController();
    // The month keeps its last items while it reloads.
    setMonth((current) => ({ ...current, error: null, loading: true }));
    loadMonthPosts(search, { filter: request, sort, timezone: timeZone }, controller.signal).then(
      (result) => {
        if (number !== monthRequest.current) return;
        setMonth({ ...result, error: null, loading: false });
      },
      (error: unknown) => {
        if (number !== monthRequest.current || controller.signal.aborted || isAbort(error)) return;
        setMonth((current) => ({ ...current, error, loading: false }));
        feedback.error({
          description: t("archive.loadError"),
          id: MONTH_ERROR_ID,
          action: {
            label: t("common.retry"),
            onSelect: () => {
              // The notice goes with its button: the focus goes on in the month.
              keepMonthPlace();
              setMonthRetry((n) => n + 1);
            },
          },
        });
      },
    );
    return () => controller.abort();
    // The visible range is what matters of the anchor.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [days?.first, days?.last, filter, sort, timeZone, refreshRevision, monthRetry, search]);

  // --- the day list ---
  const identity = useMemo(
    () => ({ filter, sort, timeZone, refreshRevision, selectedDay }),
    [filter, sort, timeZone, refreshRevision, selectedDay],
  );
  const currentIdentity = useRef(identity);
  currentIdentity.current = identity;
  const [day, setDay] = useState<DayState>(IDLE_DAY);
  const dayController = useRef<AbortController | null>(null);
  const dayRequest = useRef(0);

  const requestDayPage = useCallback(
    (page: number, forIdentity: typeof identity) => {
      const request =
        forIdentity.selectedDay === null
          ? undefined
          : rangeRequestFilter(
              forIdentity.filter,
              forIdentity.selectedDay,
              forIdentity.selectedDay,
              forIdentity.timeZone,
            );
      dayController.current?.abort();
      const number = ++dayRequest.current;
      if (!request) {
        setDay({ ...IDLE_DAY, identity: forIdentity, requestNumber: number, error: "calendar.error.invalidDay" });
        return;
      }
      const controller = new AbortController();
      dayController.current = controller;
      setDay((current) => ({
        ...current,
        loading: true,
        error: null,
        identity: forIdentity,
        requestNumber: number,
        retryPage: null,
      }));
      search(
        {
          filter: request,
          sort: forIdentity.sort,
          timezone: forIdentity.timeZone,
          page,
          pageSize: CALENDAR_PAGE_SIZE,
        },
        controller.signal,
      ).then(
        (reply) => {
          if (number !== dayRequest.current) return;
          const result = readSearchPage(reply);
          setDay((current) => ({
            ...current,
            items: result.items.filter(isCalendarPost),
            total: result.total,
            page,
            loading: false,
          }));
        },
        (error: unknown) => {
          if (number !== dayRequest.current || controller.signal.aborted || isAbort(error)) return;
          // A failed page change keeps the page shown before it.
          setDay((current) => ({ ...current, loading: false, error, retryPage: page }));
          feedback.error({
            description: t("archive.loadError"),
            id: DAY_ERROR_ID,
            action: {
              label: t("common.retry"),
              onSelect: () => {
                // The notice goes with its button: the focus goes on in the day's list, else its month.
                returnFocus([() => document.querySelector(DAY_TAB_STOP), () => document.querySelector(MONTH_TAB_STOP)]);
                if (currentIdentity.current === forIdentity) requestDayPage(page, forIdentity);
              },
            },
          });
        },
      );
    },
    [search, feedback, t],
  );

  // Try again of the day goes as the day is read again, and the list it read may come later: the focus waits for the
  // answer, then goes on at the list's first post, at Try again should it fail once more, else (no posts) at the day
  // in the month. Left to the page, it would go to the day's Close button meanwhile.
  const dayNow = useRef(day);
  dayNow.current = day;
  const readDayAgain = (page: number, dayMs: number) => {
    const asked = dayRequest.current;
    const read = () => dayNow.current.requestNumber > asked && !dayNow.current.loading;
    returnFocus([
      () => (read() ? document.querySelector(DAY_TAB_STOP) : null),
      () => (read() ? document.querySelector(DAY_RETRY) : null),
      () => (read() ? document.querySelector(dayCell(dayMs)) : null),
    ]);
    requestDayPage(page, identity);
  };

  useEffect(() => {
    toast.dismiss(DAY_ERROR_ID);
    dayController.current?.abort();
    dayRequest.current += 1;
    setDay({ ...IDLE_DAY, identity });
    if (identity.selectedDay !== null) requestDayPage(1, identity);
    return () => dayController.current?.abort();
  }, [identity, requestDayPage]);

  // --- placing ---
  const todayWall = wallClock(now(), timeZone);
  const today = todayWall === undefined ? dayFromText(anchor)! : Math.floor(todayWall / 86_400_000) * 86_400_000;
  const untitledText = t("post.untitled");
  // A repost without text of its own reads as it does in the list: the reposted text, or who
  // was reposted.
  const untitled = useCallback(
    (post: CalendarPost) => {
      const repost = repostOf(post.repost);
      return repost === null
        ? untitledText
        : oneLineCaption(textSummary({ text: post.text, repost, permalink: null }), t);
    },
    [untitledText, t],
  );
  const plugins = useMemo<ItemPlugin<CalendarPost>[]>(
    () => [
      {
        type: POST_ITEM_TYPE,
        test: (record): record is CalendarPost =>
          isCalendarPost(record) && postItem(record, timeZone, untitled) !== undefined,
        transform: (record) => postItem(record, timeZone, untitled)!,
        components: { item: PostItemContent },
      },
    ],
    [timeZone, untitled],
  );
  const anchorMs = dayFromText(anchor);

  const changeAnchor = (dayMs: number) => {
    const next = dayText(dayMs);
    props.onAnchorDateChange(next);
    const kept = dayAfterAnchorChange(selectedDay, next);
    if (kept !== selectedDay) props.onSelectedDayChange(kept);
  };

  const countText = (count: number) =>
    t(count === 1 ? "archive.resultsCountOne" : "archive.resultsCount", { count: count.toLocaleString(locale) });

  const shownDay = selectedDay === null ? null : (dayFromText(selectedDay) ?? null);
  const fullDate = new Intl.DateTimeFormat(locale, { timeZone: "UTC", dateStyle: "full" });
  const shortTime = new Intl.DateTimeFormat(locale, { timeZone, timeStyle: "short" });
  const pages = dayPageCount(day.total);

  return (
    <section data-slot="archive-calendar" className="flex flex-col gap-4">
      {anchorMs !== undefined ? (
        <FullCalendar
          date={anchorMs}
          today={today}
          records={month.items}
          plugins={plugins as ItemPlugin<never>[]}
          showViewSwitch={false}
          compact={coarse}
          selectedDay={shownDay}
          cellLabel={(_, items, label) => (items.length > 0 ? `${label}, ${countText(items.length)}` : label)}
          onDateChange={changeAnchor}
          onCellActivate={(cell) => props.onSelectedDayChange(dayText(cell.dayMs))}
          onItemClick={(item: CalendarItem) => props.onOpenPost(item.id)}
        />
      ) : null}
      <div data-slot="calendar-status" aria-live="polite" className="text-sm text-muted-foreground">
        {month.loading ? (
          <span className="inline-flex items-center gap-2">
            <Spinner size="sm" label={t("archive.calendarLoading")} />
            {t("archive.calendarLoading")}
          </span>
        ) : month.error ? (
          <UnreadList
            reason={messageText(month.error, t, t("archive.loadError"))}
            retryLabel={t("common.retry")}
            onRetry={() => {
              keepMonthPlace();
              setMonthRetry((n) => n + 1);
            }}
          />
        ) : month.total === 0 ? (
          t("archive.calendarEmpty")
        ) : month.total > month.items.length ? (
          t("archive.calendarPartial", {
            shown: month.items.length.toLocaleString(locale),
            total: month.total.toLocaleString(locale),
          })
        ) : null}
      </div>
      {shownDay !== null ? (
        <section
          data-slot="calendar-day-list"
          aria-labelledby="archive-calendar-day-title"
          className="flex flex-col gap-2"
        >
          <header className="flex items-start justify-between gap-2">
            <div>
              <h3 id="archive-calendar-day-title" className="text-base font-semibold">
                {fullDate.format(shownDay)}
              </h3>
              <p className="text-sm text-muted-foreground">{t("archive.openDay")}</p>
            </div>
            <Button
              variant="ghost"
              intent="tertiary"
              size="icon-sm"
              aria-label={t("common.close")}
              onClick={() => {
                // The panel goes with its button: the focus goes back to the day it showed, in the month.
                returnFocus([() => document.querySelector(dayCell(shownDay))]);
                props.onSelectedDayChange(null);
              }}
            >
              <X aria-hidden />
            </Button>
          </header>
          {day.error === "calendar.error.invalidDay" ? (
            <p role="alert">{t("calendar.error.invalidDay")}</p>
          ) : day.loading && day.items.length === 0 ? (
            <p className="inline-flex items-center gap-2 text-sm">
              <Spinner size="sm" label={t("common.loading")} />
              {t("common.loading")}
            </p>
          ) : !day.loading && !day.error && day.items.length === 0 ? (
            <p className="text-sm text-muted-foreground">{t("archive.calendarEmpty")}</p>
          ) : day.error && day.items.length === 0 ? null : (
            <ul className="flex flex-col gap-1" aria-busy={day.loading || undefined}>
              {day.items.map((post) => (
                <li key={post.id}>
                  <button
                    type="button"
                    data-post-id={post.id}
                    onClick={() => props.onOpenPost(post.id)}
                    className="flex w-full items-start gap-2 rounded-md p-2 text-left hover:bg-tertiary-hover focus-visible:ring-2 focus-visible:ring-ring-focus outline-none"
                  >
                    <PlatformIcon
                      platform={post.platform}
                      label={t(post.platform === "instagram" ? "platform.instagram" : "platform.threads")}
                      className="mt-0.5 size-4 shrink-0"
                    />
                    <span className="line-clamp-2 min-w-0 flex-1 text-sm">
                      {post.text.trim() !== ""
                        ? post.text
                        : repostOf(post.repost)
                          ? untitled(post)
                          : t("post.noCaption")}
                    </span>
                    <time dateTime={post.publishedAt} className="shrink-0 text-xs text-muted-foreground">
                      {Number.isFinite(Date.parse(post.publishedAt))
                        ? shortTime.format(Date.parse(post.publishedAt))
                        : ""}
                    </time>
                  </button>
                </li>
              ))}
            </ul>
          )}
          {/* A day that could not be read says why beside its Try again; a page change that failed keeps the
              page shown before it, and says so too. */}
          {day.error && !day.loading && day.error !== "calendar.error.invalidDay" ? (
            <UnreadList
              reason={messageText(day.error, t, t("archive.loadError"))}
              retryLabel={t("common.retry")}
              onRetry={() => readDayAgain(day.retryPage ?? day.page, shownDay)}
            />
          ) : null}
          {pages > 1 ? (
            <nav
              className="flex items-center justify-between gap-2"
              aria-label={t("common.page", { page: day.page, pages })}
            >
              <Button
                variant="outline"
                intent="tertiary"
                size="sm"
                disabled={day.page <= 1 || day.loading}
                onClick={() => requestDayPage(day.page - 1, identity)}
              >
                {t("common.previous")}
              </Button>
              <span className="text-sm">{t("common.page", { page: day.page, pages })}</span>
              <Button
                variant="outline"
                intent="tertiary"
                size="sm"
                disabled={day.page >= pages || day.loading}
                onClick={() => requestDayPage(day.page + 1, identity)}
              >
                {t("common.next")}
              </Button>
            </nav>
          ) : null}
        </section>
      ) : null}
    </section>
  );
}

function PostItemContent({ item }: { item: CalendarItem }) {
  const post = item.origin as CalendarPost;
  return (
    <>
      <PlatformIcon platform={post.platform} className="size-3 shrink-0" />
      <TruncatedText>{item.description ?? item.title}</TruncatedText>
    </>
  );
}
