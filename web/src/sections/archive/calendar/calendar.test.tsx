import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, onTestFinished, test, vi } from "vitest";
import { I18nProvider } from "@/i18n";
import { installFocusKeeper } from "@/kits/components/focus-return";
import type { Filter, Group } from "@/kits/kuery";
import { isUuid, normaliseArchiveFilter } from "../filter-conventions";
import {
  ArchiveCalendar,
  type ArchiveCalendarProps,
  dayAfterAnchorChange,
  dayPageCount,
  loadMonthPosts,
  postItem,
  rangeRequestFilter,
  type SearchRequest,
  visibleDays,
} from "./index";

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

const post = (n: number, publishedAt = "2026-02-10T09:00:00.000Z", text = `Post ${n}`) => ({
  id: `p${n}`,
  platform: "threads",
  text,
  publishedAt,
});

/** A worker that answers pages of `total` posts, 100 to a page (or only `perPage` of them). */
function pagedSearch(total: number, perPage = 100) {
  return vi.fn(async (request: SearchRequest) => {
    const start = (request.page - 1) * request.pageSize;
    const count = Math.max(0, Math.min(perPage, request.pageSize, total - start));
    return {
      items: Array.from({ length: count }, (_, i) => post(start + i)),
      total,
      hasMore: start + count < total,
    };
  });
}

describe("requests", () => {
  test("a month of 730 posts is five requests, one after another", async () => {
    const search = pagedSearch(730);
    const result = await loadMonthPosts(
      search,
      { filter: null, sort: "newest", timezone: "UTC" },
      new AbortController().signal,
    );
    expect(search.mock.calls.map(([request]) => request.page)).toEqual([1, 2, 3, 4, 5]);
    expect(result.items).toHaveLength(500);
    expect(result.total).toBe(730);
    // A reply that says there is no more ends the month early.
    const short = vi.fn(async () => ({ items: [post(1)], total: 300, hasMore: false }));
    await loadMonthPosts(short, { filter: null, sort: "newest", timezone: "UTC" }, new AbortController().signal);
    expect(short).toHaveBeenCalledTimes(1);
  });

  test.each([
    [0, 1],
    [100, 1],
    [101, 2],
    [250, 3],
  ])("a day of %i posts has %i pages", (total, pages) => {
    expect(dayPageCount(total)).toBe(pages);
  });

  test("a request is one and-group with a fresh UUID v4 id holding the effective filter and the range group", () => {
    const effective: Group = {
      kind: "group",
      id: "vaultnest-combined:x:y",
      combinator: "and",
      children: [{ kind: "rule", id: "x", field: "text", operator: "contains", value: "tea" }],
    };
    const request = rangeRequestFilter(effective, "2026-02-01", "2026-02-28", "Asia/Seoul")!;
    expect(request.combinator).toBe("and");
    expect(request.id).toMatch(UUID_V4);
    expect(request.children[0]).toBe(effective);
    const range = request.children[1] as Group;
    expect(range.id).toMatch(UUID_V4);
    expect(range.children).toMatchObject([
      { field: "publishedAt", operator: "gte", value: "2026-01-31T15:00:00.000Z" },
      { field: "publishedAt", operator: "lt", value: "2026-02-28T15:00:00.000Z" },
    ]);
    expect(range.children.every((rule) => isUuid(rule.id))).toBe(true);
    // No filter: the range group alone.
    expect(rangeRequestFilter(null, "2026-02-01", "2026-02-28", "UTC")!.children).toHaveLength(2);
  });

  test("at the archive limits the effective filter still goes in unchanged, with a short outer id", () => {
    // Eight levels deep, 100 rules and a combined id near the id limit.
    let deepest: Group = {
      kind: "group",
      id: "d7",
      combinator: "and",
      children: [{ kind: "rule", id: "r0", field: "text", operator: "contains", value: "tea" }],
    };
    for (let level = 6; level >= 1; level -= 1)
      deepest = { kind: "group", id: `d${level}`, combinator: "and", children: [deepest] };
    const rules = Array.from({ length: 99 }, (_, i) => ({
      kind: "rule" as const,
      id: `m${i}`,
      field: "memo",
      operator: "ne" as const,
      value: `x${i}`,
    }));
    const effective: Filter = {
      kind: "group",
      id: `vaultnest-combined:${"e".repeat(230)}`,
      combinator: "and",
      children: [deepest, ...rules],
    };
    expect(normaliseArchiveFilter(effective)).toBeTruthy();
    const request = rangeRequestFilter(effective, "2026-03-01", "2026-04-04", "UTC")!;
    expect(request.children[0]).toBe(effective);
    expect(request.id).toMatch(UUID_V4);
  });

  test.each([
    // 23:30 UTC on 31 January is 00:30 on 1 February in UTC+1.
    ["2026-01-31T23:30:00.000Z", "Europe/Berlin", "2026-02-01T00:30:00.000Z"],
    ["2026-01-31T23:30:00.000Z", "UTC", "2026-01-31T23:30:00.000Z"],
    ["2026-03-08T07:30:00.000Z", "America/New_York", "2026-03-08T03:30:00.000Z"],
  ])("a post at %s in %s is placed at wall-clock %s", (publishedAt, zone, since) => {
    expect(postItem(post(1, publishedAt), zone, "Untitled")?.since).toBe(since);
  });

  test("item titles: one line, 48 characters, platform first; untitled when blank", () => {
    const long = `  ${"word ".repeat(20)}\n\tend`;
    expect(postItem({ ...post(1), text: long }, "UTC", "Untitled post")!.title).toBe(
      `Threads: ${"word ".repeat(20).trim().replace(/\s+/g, " ").slice(0, 48)}`,
    );
    expect(postItem({ ...post(1), text: " \n ", platform: "instagram" }, "UTC", "Untitled post")!.title).toBe(
      "Instagram: Untitled post",
    );
  });

  test.each([
    ["2026-03-08", "America/New_York", 23],
    ["2026-11-01", "America/New_York", 25],
    ["2026-03-29", "Europe/London", 23],
    ["2026-06-15", "America/New_York", 24],
  ])("the day %s in %s holds %i hours of posts", (dayText, zone, hours) => {
    const range = rangeRequestFilter(null, dayText, dayText, zone)!;
    const [since, before] = range.children as unknown as { value: string }[];
    expect((Date.parse(before!.value) - Date.parse(since!.value)) / 3_600_000).toBe(hours);
  });

  test.each([
    ["2026-02-14", "2026-02-01", "2026-02-28", 4],
    ["2026-08-20", "2026-07-26", "2026-09-05", 6],
  ])("the month of %s asks for %s through %s (%i rows)", (anchor, first, last, rows) => {
    expect(visibleDays(anchor)).toEqual({ first, last, rows });
  });

  test.each([
    ["2026-02-10", "2026-03-01", null],
    ["2026-02-10", "2026-02-20", "2026-02-10"],
    ["2026-02-10", "2027-02-01", null],
    [null, "2026-02-01", null],
  ])("the day %s after the anchor moves to %s is %s", (dayText, anchor, kept) => {
    expect(dayAfterAnchorChange(dayText, anchor)).toBe(kept);
  });
});

describe("the calendar", () => {
  const base = (overrides: Partial<ArchiveCalendarProps> = {}): ArchiveCalendarProps => ({
    search: pagedSearch(0),
    filter: null,
    sort: "newest",
    timeZone: "UTC",
    refreshRevision: "0",
    anchorDate: "2026-02-01",
    selectedDay: null,
    onAnchorDateChange: vi.fn(),
    onSelectedDayChange: vi.fn(),
    onOpenPost: vi.fn(),
    now: () => Date.parse("2026-02-10T12:00:00.000Z"),
    ...overrides,
  });
  const show = (props: ArchiveCalendarProps) => {
    const view = render(
      <I18nProvider locale="en" timezone="UTC">
        <ArchiveCalendar {...props} />
      </I18nProvider>,
    );
    return {
      ...view,
      again: (next: ArchiveCalendarProps) =>
        view.rerender(
          <I18nProvider locale="en" timezone="UTC">
            <ArchiveCalendar {...next} />
          </I18nProvider>,
        ),
    };
  };

  test("730 matching posts: 500 placed and the partial notice; compact cells on a touch screen show counts", async () => {
    vi.stubGlobal("matchMedia", (query: string) => ({
      matches: query === "(pointer: coarse)",
      media: query,
      addEventListener: () => {},
      removeEventListener: () => {},
    }));
    const props = base({ search: pagedSearch(730) });
    show(props);
    expect(
      await screen.findByText("Showing 500 of 730 posts this month. Narrow the filters to see the rest."),
    ).toBeVisible();
    expect(props.search).toHaveBeenCalledTimes(5);
    const cell = document.querySelector(`[data-cell-day-ms="${Date.parse("2026-02-10")}"]`)!;
    expect(cell).toHaveAccessibleName("Tuesday, February 10, 2026, 500 posts");
    expect(cell.querySelector('[data-slot="calendar-count"]')).toHaveTextContent("500");
    expect(cell.querySelector('[data-slot="calendar-item"]')).toBeNull();
    fireEvent.click(cell);
    expect(props.onSelectedDayChange).toHaveBeenCalledWith("2026-02-10");
  });

  test("a post's title in its day has one tooltip, the kit's whole text: no native title over it, the same name", async () => {
    const props = base({ search: vi.fn(async () => ({ items: [post(2)], total: 1, hasMore: false })) });
    show(props);
    const item = await screen.findByRole("button", { name: "Threads: Post 2" });
    expect(item).not.toHaveAttribute("title");
    expect(item.querySelector("[data-slot=truncated-text]")).toHaveTextContent("Post 2");
  });

  test("a superseded month result is dropped", async () => {
    const replies: ((value: unknown) => void)[] = [];
    const search = vi.fn(() => new Promise((resolve) => replies.push(resolve)));
    const props = base({ search });
    const view = show(props);
    const narrowed: Filter = { kind: "rule", id: "r", field: "text", operator: "contains", value: "tea" };
    view.again({ ...props, filter: narrowed });
    expect(search).toHaveBeenCalledTimes(2);
    expect((search.mock.calls[0] as unknown as [SearchRequest, AbortSignal])[1].aborted).toBe(true);
    await act(async () => replies[1]!({ items: [post(2)], total: 1, hasMore: false }));
    await act(async () => replies[0]!({ items: [post(1), post(3)], total: 2, hasMore: false }));
    expect(document.querySelector('[data-item-id="p2"]')).not.toBeNull();
    expect(document.querySelector('[data-item-id="p1"]')).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Threads: Post 2" }));
    expect(props.onOpenPost).toHaveBeenCalledWith("p2");
  });

  test("moving to the next month clears the chosen day; within the month it stays", () => {
    const props = base({ selectedDay: "2026-02-10" });
    show(props);
    fireEvent.click(screen.getByRole("button", { name: "Next month" }));
    expect(props.onAnchorDateChange).toHaveBeenLastCalledWith("2026-03-01");
    expect(props.onSelectedDayChange).toHaveBeenLastCalledWith(null);
    const same = base({ selectedDay: "2026-02-10", anchorDate: "2026-02-20" });
    cleanupAndShow(same);
    fireEvent.click(screen.getByRole("button", { name: "Today" }));
    expect(same.onAnchorDateChange).toHaveBeenLastCalledWith("2026-02-10");
    expect(same.onSelectedDayChange).not.toHaveBeenCalled();
  });

  function cleanupAndShow(props: ArchiveCalendarProps) {
    document.body.innerHTML = "";
    show(props);
  }

  // A month or a day that could not be read says why beside its Try again, never an empty list or "no posts".
  test.each([
    ["the month", null, '[data-slot="calendar-status"]'],
    ["the chosen day", "2026-02-10", '[data-slot="calendar-day-list"]'],
  ])("%s that could not be read says why beside Try again, which reads it again", async (_case, day, where) => {
    const search = vi.fn(async (request: SearchRequest) => {
      const days = (request.filter as Group).children as unknown as { value: string }[];
      if (day === null || days.some((rule) => rule.value === `${day}T00:00:00.000Z`))
        throw "archive.error.localDatabase";
      return { items: [post(2)], total: 1, hasMore: false };
    });
    show(base({ search, selectedDay: day }));
    const place = await waitFor(() => {
      const found = document.querySelector<HTMLElement>(`${where} [data-list-unread]`);
      expect(found).not.toBeNull();
      return found!;
    });
    const reason = "The local archive could not complete this request. Your saved posts remain unchanged.";
    expect(within(place).getByRole("status")).toHaveTextContent(reason);
    expect(document.querySelector(where)).not.toHaveTextContent("No posts");
    expect(document.querySelector(`${where} ul`)).toBeNull();
    search.mockImplementation(async () => ({ items: [post(2)], total: 1, hasMore: false }));
    fireEvent.click(within(place).getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(document.querySelector(`${where} [data-list-unread]`)).toBeNull());
    // The read answers after the failure's place has gone: its posts are waited for, not read at once.
    expect((await screen.findAllByRole("button", { name: /Post 2/ })).length).toBeGreaterThan(0);
  });

  test("a day of 250 posts pages through three pages; a failed page keeps what was shown", async () => {
    const search = pagedSearch(250, 3);
    const props = base({ search, selectedDay: "2026-02-10" });
    show(props);
    expect(await screen.findByText("Page 1 of 3")).toBeVisible();
    const dayList = document.querySelector('[data-slot="calendar-day-list"]') as HTMLElement;
    expect(within(dayList).getByRole("heading", { name: "Tuesday, February 10, 2026" })).toBeVisible();
    expect(within(dayList).getByRole("button", { name: "Previous" })).toBeDisabled();
    fireEvent.click(within(dayList).getByRole("button", { name: "Next" }));
    expect(await within(dayList).findByText("Page 2 of 3")).toBeVisible();
    const last = search.mock.calls.at(-1)![0];
    expect(last.page).toBe(2);
    expect((last.filter as Group).children).toMatchObject([
      { field: "publishedAt", operator: "gte", value: "2026-02-10T00:00:00.000Z" },
      { field: "publishedAt", operator: "lt", value: "2026-02-11T00:00:00.000Z" },
    ]);
    search.mockRejectedValueOnce("archive.error.localDatabase");
    fireEvent.click(within(dayList).getByRole("button", { name: "Next" }));
    await waitFor(() => expect(within(dayList).getByRole("button", { name: "Next" })).toBeEnabled());
    expect(within(dayList).getByText("Page 2 of 3")).toBeVisible();
    expect(within(dayList).getByRole("button", { name: /Post 100/ })).toBeVisible();
  });

  // A Try again goes as its list is read again. Where the focus must be once the answer is in, and where the next
  // key takes it; the page's keeper is there, as in the application (it would take the day's Close button).
  test.each([
    [
      "the month's, with a day shown",
      "month",
      "answers",
      "Friday, February 20, 2026",
      "ArrowLeft",
      "Thursday, February 19, 2026",
    ],
    ["the day's, answered later", "day", "answers", "Post 2", "Tab", "Post 3"],
    ["the day's, failing again", "day", "fails", "Try again", "Shift+Tab", "Close"],
    ["the day's, now without posts", "day", "empties", "Tuesday, February 10, 2026", "Tab", "Close"],
  ] as const)(
    "Try again of %s: the focus goes on in what it read",
    async (_name, list, outcome, landing, key, next) => {
      const isDay = (request: SearchRequest) =>
        ((request.filter as Group).children as unknown as { value: string }[]).some(
          (rule) => rule.value === "2026-02-10T00:00:00.000Z",
        );
      let answer: (() => void) | null = null;
      let asked = 0;
      const search = vi.fn(async (request: SearchRequest) => {
        if ((list === "day") !== isDay(request)) return { items: [post(2), post(3)], total: 2, hasMore: false };
        asked += 1;
        // The first read fails; the second answers when the test says.
        if (asked > 1) await new Promise<void>((resolve) => (answer = resolve));
        if (asked === 1 || outcome === "fails") throw "archive.error.localDatabase";
        const items = outcome === "empties" ? [] : [post(2), post(3)];
        return { items, total: items.length, hasMore: false };
      });
      const view = show(base({ search, selectedDay: "2026-02-10", now: () => Date.parse("2026-02-20T12:00:00.000Z") }));
      onTestFinished(installFocusKeeper(view.container));
      const where = list === "month" ? '[data-slot="calendar-status"]' : '[data-slot="calendar-day-list"]';
      const retry = await waitFor(() => {
        const button = document.querySelector<HTMLElement>(`${where} [data-list-unread] button`);
        expect(button).not.toBeNull();
        return button!;
      });
      act(() => retry.focus());
      const user = userEvent.setup();
      await user.keyboard("{Enter}");
      await waitFor(() => expect(answer).not.toBeNull());
      // The page's keeper has its turn (a frame, then a task) before the answer comes.
      await act(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
      await act(async () => answer!());
      // A day's cell is named by its date (and its count of posts), a button by its text.
      const focusedName = () => {
        const active = document.activeElement as HTMLElement;
        return active.getAttribute("aria-label") ?? active.textContent ?? "";
      };
      await waitFor(() => expect(focusedName()).toContain(landing));
      await user.keyboard(key === "Tab" ? "{Tab}" : key === "Shift+Tab" ? "{Shift>}{Tab}{/Shift}" : `{${key}}`);
      await waitFor(() => expect(focusedName()).toContain(next));
    },
  );
});
