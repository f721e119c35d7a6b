// What the archive's calendar asks the worker and how it places the answer:
// the visible month in the display zone, the month and day requests, paging,
// wall-clock items and the anchor and day rules.
import { TZDate } from "@date-fns/tz";
import type { Filter, Group } from "@/kits/kuery";
import { isValidTimezone } from "@/kits/i18n";
import { type CalendarItem, dayFromText, dayText, monthView, sameMonth } from "@/kits/calendar";
import { calendarDateOf, publicationRange, publicationRangeGroup } from "../filter-conventions";
import type { PostRepost } from "../results/state";

export const CALENDAR_PAGE_SIZE = 100;
export const MONTH_PAGE_LIMIT = 5;
export const TITLE_LIMIT = 48;
export const POST_ITEM_TYPE = "zadodad-post";

export type ArchiveSort = "newest" | "oldest";

export interface CalendarPost {
  id: string;
  platform?: string;
  text: string;
  publishedAt: string;
  [key: string]: unknown;
}

export interface SearchRequest {
  filter: Filter;
  sort: ArchiveSort;
  timezone: string;
  page: number;
  pageSize: number;
}

export interface SearchPage {
  items: unknown[];
  total: number;
  hasMore: boolean;
}

export type SearchFn = (request: SearchRequest, signal: AbortSignal) => Promise<unknown>;

/** The first and last visible day (YYYY-MM-DD) of the month view around an anchor date. */
export function visibleDays(anchor: string): { first: string; last: string; rows: number } | undefined {
  const day = dayFromText(anchor);
  if (day === undefined) return undefined;
  const range = monthView.range(day, 0);
  return {
    first: dayText(range.start),
    last: dayText(range.days[range.days.length - 1]!),
    rows: range.days.length / 7,
  };
}

function randomId(): string {
  return globalThis.crypto.randomUUID();
}

/**
 * The effective filter narrowed to the days from `first` through `last` in
 * the zone. The effective filter goes in unchanged under a group with a fresh
 * id, so what runs in the list runs here too, even at the archive's limits.
 */
export function rangeRequestFilter(
  effective: Filter,
  first: string,
  last: string,
  timeZone: string,
  newId: () => string = randomId,
): Group | undefined {
  const range = publicationRange(first, last, timeZone);
  if (!range.ok) return undefined;
  const { publishedFromInclusive, publishedBeforeExclusive } = range.filters;
  if (publishedFromInclusive === null || publishedBeforeExclusive === null) return undefined;
  const group = publicationRangeGroup(publishedFromInclusive, publishedBeforeExclusive, newId);
  if (effective === null) return group;
  return { kind: "group", id: newId(), combinator: "and", children: [effective, group] };
}

export function readSearchPage(reply: unknown): SearchPage {
  const value = (reply ?? {}) as Partial<SearchPage>;
  const items = Array.isArray(value.items) ? value.items : [];
  const total = typeof value.total === "number" && Number.isFinite(value.total) ? value.total : items.length;
  return { items, total, hasMore: value.hasMore === true && items.length > 0 };
}

/** Pages 1 to min(ceil(total / 100), 5), one after another; stops when a page says there is no more. */
export async function loadMonthPosts(
  search: SearchFn,
  base: Omit<SearchRequest, "page" | "pageSize">,
  signal: AbortSignal,
): Promise<{ items: unknown[]; total: number }> {
  const first = readSearchPage(await search({ ...base, page: 1, pageSize: CALENDAR_PAGE_SIZE }, signal));
  const items = [...first.items];
  const pages = Math.min(Math.ceil(first.total / CALENDAR_PAGE_SIZE), MONTH_PAGE_LIMIT);
  let more = first.hasMore;
  for (let page = 2; page <= pages && more; page += 1) {
    signal.throwIfAborted();
    const next = readSearchPage(await search({ ...base, page, pageSize: CALENDAR_PAGE_SIZE }, signal));
    items.push(...next.items);
    more = next.hasMore;
  }
  return { items, total: first.total };
}

export function dayPageCount(total: number): number {
  return Math.max(1, Math.ceil(total / CALENDAR_PAGE_SIZE));
}

/** A moment's date and time in the zone, written as the same date and time in UTC. */
export function wallClock(instant: number, timeZone: string): number | undefined {
  if (!Number.isFinite(instant) || !isValidTimezone(timeZone)) return undefined;
  const local = new TZDate(instant, timeZone);
  const ms = Date.UTC(
    local.getFullYear(),
    local.getMonth(),
    local.getDate(),
    local.getHours(),
    local.getMinutes(),
    local.getSeconds(),
    local.getMilliseconds(),
  );
  return Number.isFinite(ms) ? ms : undefined;
}

export function isCalendarPost(record: unknown): record is CalendarPost {
  if (typeof record !== "object" || record === null) return false;
  const post = record as Record<string, unknown>;
  return typeof post.id === "string" && typeof post.text === "string" && typeof post.publishedAt === "string";
}

/** The post's repost record as the results read it, or null when it reposts nothing. */
export function repostOf(value: unknown): PostRepost | null {
  if (typeof value !== "object" || value === null) return null;
  const { state, text, authorUsername } = value as Record<string, unknown>;
  if (typeof state !== "string") return null;
  return {
    state,
    text: typeof text === "string" ? text : null,
    authorUsername: typeof authorUsername === "string" ? authorUsername : null,
  };
}

/** The post text on one line, cut to 48 characters; empty when it has none. */
export function itemTitle(text: string): string {
  return Array.from(text.trim().replace(/\s+/g, " ")).slice(0, TITLE_LIMIT).join("");
}

export function platformName(platform: unknown): string {
  return platform === "instagram" ? "Instagram" : "Threads";
}

/**
 * The calendar item of a post, or undefined when its publication time does not read. A post
 * without text of its own is titled by `untitled` (a text, or what to say of that post).
 */
export function postItem(
  post: CalendarPost,
  timeZone: string,
  untitled: string | ((post: CalendarPost) => string),
): CalendarItem | undefined {
  const since = wallClock(Date.parse(post.publishedAt), timeZone);
  if (since === undefined) return undefined;
  const title = itemTitle(post.text) || itemTitle(typeof untitled === "string" ? untitled : untitled(post));
  return {
    id: post.id,
    type: POST_ITEM_TYPE,
    title: `${platformName(post.platform)}: ${title}`,
    description: title,
    since: new Date(since).toISOString(),
    status: "archived",
    origin: post,
  };
}

/** The anchor when the address names none: the month of the first result, else of now. */
export function initialAnchor(firstPublishedAt: string | null | undefined, now: number, timeZone: string): string {
  const fromResult = firstPublishedAt ? calendarDateOf(firstPublishedAt, timeZone) : undefined;
  return fromResult ?? calendarDateOf(now, timeZone) ?? dayText(Math.floor(now / 86_400_000) * 86_400_000);
}

/** The selected day after the anchor moves: kept only within the same year and month. */
export function dayAfterAnchorChange(day: string | null, anchor: string): string | null {
  if (day === null) return null;
  const selected = dayFromText(day);
  const next = dayFromText(anchor);
  if (selected === undefined || next === undefined) return null;
  return sameMonth(selected, next) ? day : null;
}
