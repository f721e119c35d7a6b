export { ArchiveCalendar, type ArchiveCalendarProps, DAY_ERROR_ID, MONTH_ERROR_ID } from "./archive-calendar";
export {
  type ArchiveSort,
  CALENDAR_PAGE_SIZE,
  type CalendarPost,
  dayAfterAnchorChange,
  dayPageCount,
  initialAnchor,
  loadMonthPosts,
  MONTH_PAGE_LIMIT,
  postItem,
  rangeRequestFilter,
  type SearchFn,
  type SearchRequest,
  visibleDays,
  wallClock,
} from "./model";
