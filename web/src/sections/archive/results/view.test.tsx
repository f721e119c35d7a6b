import { act, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { type ReactNode, useState } from "react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, onTestFinished, test, vi } from "vitest";
import { I18nProvider } from "@/i18n";
import { installFocusKeeper } from "@/kits/components/focus-return";
import { LayoutInsetsProvider } from "@/kits/overlay";
import { ZadodadToastHostProvider } from "@/notifications";
import { EMPTY_SELECTION, type PostSelection } from "@/sections/archive/selection";
import { cardAPageAway } from "./card-list";
import { ArchiveResultsView, type PostSummary, type ResultsQuery, useArchiveResults } from "./index";

const post = (id: string): PostSummary => ({
  id,
  accountId: "acc-amy",
  platform: "threads",
  text: `post ${id}`,
  publishedAt: "2026-01-01T00:00:00Z",
  observedAt: null,
  mediaType: null,
  mediaPreviewUrl: null,
  permalink: null,
  continuationCount: null,
  folderPath: null,
  metrics: [],
  repost: null,
});

interface Call {
  payload: { page: number; sort: string };
  signal: AbortSignal;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

function fakeGateway() {
  const calls: Call[] = [];
  return {
    calls,
    searchPosts: (payload: unknown, signal?: AbortSignal) =>
      new Promise<unknown>((resolve, reject) => {
        calls.push({ payload: payload as Call["payload"], signal: signal!, resolve, reject });
      }),
  };
}

function Harness(props: {
  gateway: ReturnType<typeof fakeGateway>;
  narrow?: boolean;
  refresh?: number;
  onOpenOriginal?: (url: string) => void;
  onOpenPost?: (postId: string) => void;
}) {
  const [query, setQuery] = useState<ResultsQuery>({ filter: null, sort: "newest", timezone: "UTC" });
  const [selection, setSelection] = useState<PostSelection>(EMPTY_SELECTION);
  const [selectionRevision, setSelectionRevision] = useState(0);
  const controls = useArchiveResults({ gateway: props.gateway, query, refreshRevision: props.refresh });
  return (
    <>
      <button type="button" onClick={() => setQuery({ ...query, sort: query.sort === "newest" ? "oldest" : "newest" })}>
        flip sort
      </button>
      {/* The bulk bar's clearing: a selection changed outside the results. */}
      <button
        type="button"
        onClick={() => {
          setSelection(EMPTY_SELECTION);
          setSelectionRevision((n) => n + 1);
        }}
      >
        clear the selection
      </button>
      <output data-testid="selection">{JSON.stringify(selection)}</output>
      <ArchiveResultsView
        controls={controls}
        mode="list"
        sort={query.sort}
        accounts={[{ id: "acc-amy", platform: "threads", username: "amy" }]}
        unfiltered
        rangeChosen={false}
        columnState={[]}
        initialLayout={null}
        selection={selection}
        selectionRevision={selectionRevision}
        onOpenPost={props.onOpenPost ?? (() => undefined)}
        onOpenOriginal={props.onOpenOriginal ?? (() => undefined)}
        onOpenAccounts={() => undefined}
        onSortChange={(sort) => setQuery({ ...query, sort })}
        onColumnStateChange={() => undefined}
        onSaveLayout={() => Promise.resolve(true)}
        onSelectionChange={setSelection}
      />
    </>
  );
}

const wrap = (node: ReactNode) => (
  <I18nProvider locale="en" timezone="UTC">
    <ZadodadToastHostProvider>{node}</ZadodadToastHostProvider>
  </I18nProvider>
);

/** Narrow or wide window for the media queries. */
function windowWidth(wide: boolean) {
  vi.stubGlobal("matchMedia", (query: string) => ({
    matches: query.includes(">=") ? wide : !wide,
    media: query,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
  }));
}

const page = (from: number, count: number, total: number) => ({
  items: Array.from({ length: count }, (_, i) => post(`p${from + i}`)),
  total,
  hasMore: from + count < total,
});

afterEach(() => vi.unstubAllGlobals());

/** The wide grid showing a first page of five posts. */
async function wideGridOfFivePosts() {
  windowWidth(true);
  const gateway = fakeGateway();
  render(wrap(<Harness gateway={gateway} />));
  await waitFor(() => expect(gateway.calls).toHaveLength(1));
  await act(async () => gateway.calls[0]!.resolve(page(0, 5, 5)));
  await screen.findByRole("grid");
  return gateway;
}

describe("archive results", () => {
  test("a newer query aborts the older request and its late reply is dropped", async () => {
    windowWidth(false);
    const gateway = fakeGateway();
    render(wrap(<Harness gateway={gateway} />));
    await waitFor(() => expect(gateway.calls).toHaveLength(1));
    expect(gateway.calls[0]!.payload).toMatchObject({
      page: 1,
      pageSize: 100,
      sort: "newest",
      timezone: "UTC",
      filter: null,
    });
    fireEvent.click(screen.getByRole("button", { name: "flip sort" }));
    await waitFor(() => expect(gateway.calls).toHaveLength(2));
    expect(gateway.calls[0]!.signal.aborted).toBe(true);
    expect(gateway.calls[1]!.payload.sort).toBe("oldest");
    await act(async () => gateway.calls[0]!.resolve(page(0, 3, 3)));
    expect(screen.getByText("Loading posts…")).toBeInTheDocument();
    await act(async () => gateway.calls[1]!.resolve(page(10, 2, 2)));
    expect(await screen.findByText("2 posts")).toBeInTheDocument();
    expect(screen.getByText("post p10")).toBeInTheDocument();
  });

  test("the narrow list asks for page 2 once near the end, and a card's box selects its post", async () => {
    windowWidth(false);
    const gateway = fakeGateway();
    render(wrap(<Harness gateway={gateway} />));
    await waitFor(() => expect(gateway.calls).toHaveLength(1));
    // A short first page: the rendered cards already reach the prefetch distance.
    await act(async () => gateway.calls[0]!.resolve(page(0, 10, 250)));
    await waitFor(() => expect(gateway.calls).toHaveLength(2));
    expect(gateway.calls[1]!.payload.page).toBe(2);
    expect(screen.getByText("Loading more posts…", { selector: "p" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("checkbox", { name: "Select post: post p3" }));
    expect(JSON.parse(screen.getByTestId("selection").textContent)).toEqual({ kind: "explicit", postIds: ["p3"] });
    fireEvent.click(screen.getByRole("checkbox", { name: "Select all matching posts" }));
    expect(JSON.parse(screen.getByTestId("selection").textContent)).toEqual({ kind: "query", excludedPostIds: [] });
    await act(async () => gateway.calls[1]!.resolve(page(10, 10, 250)));
    await waitFor(() => expect(gateway.calls).toHaveLength(3));
    expect(gateway.calls[2]!.payload.page).toBe(3);
  });

  test.each([
    ["archive.error.queryTooLong", "The search is too long. Shorten it and try again."],
    ["native.error.somethingElse", "Posts couldn’t be loaded. Your existing archive is unchanged."],
  ])("a failed first page %s shows its text and retries as a new request", async (error, text) => {
    windowWidth(true);
    const gateway = fakeGateway();
    render(wrap(<Harness gateway={gateway} />));
    await waitFor(() => expect(gateway.calls).toHaveLength(1));
    await act(async () => gateway.calls[0]!.reject(error));
    expect(await screen.findByText(text)).toBeInTheDocument();
    fireEvent.click(screen.getAllByRole("button", { name: "Try again" })[0]!);
    await waitFor(() => expect(gateway.calls).toHaveLength(2));
    await act(async () => gateway.calls[1]!.resolve(page(0, 0, 0)));
    expect(await screen.findByText("No posts match")).toBeInTheDocument();
  });

  test.each([
    ["wide", true],
    ["narrow", false],
  ])("%s: only a repost not kept here offers its original, which the button opens", async (_, wide) => {
    windowWidth(wide);
    const gateway = fakeGateway();
    const opened: string[] = [];
    render(wrap(<Harness gateway={gateway} onOpenOriginal={(url) => opened.push(url)} />));
    await waitFor(() => expect(gateway.calls).toHaveLength(1));
    const repost = (id: string, state: string, permalink: string | null): PostSummary => ({
      ...post(id),
      permalink,
      repost: { state, text: null, authorUsername: state === "found" ? "bo" : null },
    });
    const items = [
      repost("p0", "unavailable", "https://www.threads.net/@bo/post/A1"),
      repost("p1", "found", "https://www.threads.net/@bo/post/B2"),
      { ...post("p2"), permalink: "https://www.threads.net/@amy/post/C3" },
    ];
    await act(async () => gateway.calls[0]!.resolve({ items, total: 3, hasMore: false }));
    await screen.findByText("post p2");
    const buttons = screen.getAllByRole("button", { name: "Open original post" });
    expect(buttons).toHaveLength(1);
    fireEvent.click(buttons[0]!);
    expect(opened).toEqual(["https://www.threads.net/@bo/post/A1"]);
  });

  test("the wide grid is one tab stop: its cells' buttons are out of the tab order, and Enter on a post's text cell opens it", async () => {
    windowWidth(true);
    const gateway = fakeGateway();
    const opened: string[] = [];
    render(wrap(<Harness gateway={gateway} onOpenPost={(id) => opened.push(id)} />));
    await waitFor(() => expect(gateway.calls).toHaveLength(1));
    // A repost not kept here also offers its original in its row.
    const items = page(0, 5, 5).items.map((item, i) =>
      i === 1
        ? {
            ...item,
            permalink: "https://www.threads.net/@bo/post/A1",
            repost: { state: "unavailable", text: null, authorUsername: null },
          }
        : item,
    );
    await act(async () => gateway.calls[0]!.resolve({ items, total: 5, hasMore: false }));
    const grid = await screen.findByRole("grid");
    const body = grid.querySelector("[data-slot='grid-body']")!;
    const stops = () =>
      [...body.querySelectorAll<HTMLElement>("a[href], button, input, select, textarea, [tabindex]")].filter(
        (element) => element.tabIndex >= 0 && !(element as HTMLButtonElement).disabled,
      );
    expect(body.querySelectorAll("button[data-post-id]")).toHaveLength(5);
    expect(screen.getByRole("button", { name: "Open original post" })).toBeInTheDocument();
    expect(stops()).toEqual([body.querySelector("[role=gridcell]")]);
    // The keys move the one stop to the text cell of the second post, where Enter opens the post.
    const cell = (row: number) => body.querySelector<HTMLElement>(`[data-row-index="${row}"][data-column-id="text"]`)!;
    const first = stops()[0]!;
    fireEvent.keyDown(first, { key: "ArrowDown" });
    let at = body.querySelector<HTMLElement>('[data-row-index="1"][data-column-index="0"]')!;
    while (at !== cell(1)) {
      fireEvent.keyDown(at, { key: "ArrowRight" });
      expect(document.activeElement).not.toBe(at);
      at = document.activeElement as HTMLElement;
    }
    expect(stops()).toEqual([cell(1)]);
    fireEvent.keyDown(cell(1), { key: "Enter" });
    expect(opened).toEqual(["p1"]);
  });

  test("a silent refresh asks page 1 again and puts new posts first", async () => {
    windowWidth(false);
    const gateway = fakeGateway();
    const view = render(wrap(<Harness gateway={gateway} refresh={0} />));
    await waitFor(() => expect(gateway.calls).toHaveLength(1));
    await act(async () => gateway.calls[0]!.resolve(page(0, 3, 3)));
    await screen.findByText("3 posts");
    view.rerender(wrap(<Harness gateway={gateway} refresh={1} />));
    await waitFor(() => expect(gateway.calls).toHaveLength(2));
    await act(async () => gateway.calls[1]!.resolve({ items: [post("fresh"), post("p0")], total: 4, hasMore: true }));
    await screen.findByText("4 posts");
    const cards = [...document.querySelectorAll("[data-post-card]")].map((card) => card.getAttribute("data-post-card"));
    expect(cards).toEqual(["fresh", "p0", "p1", "p2"]);
  });

  test("the wide grid is built hidden once page 1 is asked for, and that grid shows page 1's rows", async () => {
    windowWidth(true);
    const gateway = fakeGateway();
    let gridWhenAsked: Element | null | undefined;
    const asking = gateway.searchPosts;
    gateway.searchPosts = (payload, signal) => {
      gridWhenAsked ??= document.querySelector("[data-archive-grid]");
      return asking(payload, signal);
    };
    render(wrap(<Harness gateway={gateway} />));
    await waitFor(() => expect(gateway.calls).toHaveLength(1));
    // The request goes out first: building the grid does not hold it back.
    expect(gridWhenAsked).toBeNull();
    await waitFor(() => expect(document.querySelector("[data-archive-grid]")).not.toBeNull());
    const hidden = document.querySelector("[data-archive-grid]")!;
    expect(hidden).toHaveAttribute("hidden");
    expect(screen.queryByRole("grid")).toBeNull();
    const built = hidden.querySelector("[data-slot='grid']");
    await act(async () => gateway.calls[0]!.resolve(page(0, 5, 5)));
    const grid = await screen.findByRole("grid");
    expect(grid).toBe(built);
    expect(grid.closest("[data-archive-grid]")).not.toHaveAttribute("hidden");
    expect(screen.getByText("post p0")).toBeInTheDocument();
  });

  test("the wide grid sorts by Published only: another column shows the note and keeps the order", async () => {
    const gateway = await wideGridOfFivePosts();
    expect(screen.getByText("5 posts").closest("[data-slot='grid-toolbar']")).not.toBeNull();
    expect(screen.getByRole("columnheader", { name: /Published/ })).toHaveAttribute("aria-sort", "descending");
    fireEvent.click(screen.getByRole("button", { name: "Account" }));
    expect(
      await screen.findByText("Use the filter builder for conditions. The grid supports sorting by publication date."),
    ).toBeInTheDocument();
    expect(screen.getByRole("columnheader", { name: /Account/ })).toHaveAttribute("aria-sort", "none");
    expect(gateway.calls).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Published" }));
    await waitFor(() => expect(gateway.calls).toHaveLength(2));
    expect(gateway.calls[1]!.payload.sort).toBe("oldest");
    await act(async () => gateway.calls[1]!.resolve(page(0, 5, 5)));
    await waitFor(() =>
      expect(screen.getByRole("columnheader", { name: /Published/ })).toHaveAttribute("aria-sort", "ascending"),
    );
    expect(screen.queryByText(/The grid supports sorting/)).toBeNull();
  });

  test("a sort chosen outside the grid shows in its header, and the next header press turns it back", async () => {
    const gateway = await wideGridOfFivePosts();
    // The Sort select or a saved view changes the order without the grid.
    fireEvent.click(screen.getByRole("button", { name: "flip sort" }));
    await waitFor(() => expect(gateway.calls).toHaveLength(2));
    await act(async () => gateway.calls[1]!.resolve(page(0, 5, 5)));
    await waitFor(() =>
      expect(screen.getByRole("columnheader", { name: /Published/ })).toHaveAttribute("aria-sort", "ascending"),
    );
    fireEvent.click(screen.getByRole("button", { name: "Published" }));
    await waitFor(() => expect(gateway.calls).toHaveLength(3));
    expect(gateway.calls[2]!.payload.sort).toBe("newest");
  });

  test("a long touch on a card selects its post while nothing is selected; a moving finger does not", async () => {
    windowWidth(false);
    const gateway = fakeGateway();
    render(wrap(<Harness gateway={gateway} />));
    await waitFor(() => expect(gateway.calls).toHaveLength(1));
    await act(async () => gateway.calls[0]!.resolve(page(0, 3, 3)));
    const card = await waitFor(() => document.querySelector('[data-post-card="p1"] article')!);
    vi.useFakeTimers();
    try {
      fireEvent.pointerDown(card, { pointerType: "touch", button: 0, clientX: 10, clientY: 10 });
      fireEvent.pointerMove(card, { pointerType: "touch", clientX: 10, clientY: 40 });
      act(() => {
        vi.advanceTimersByTime(400);
      });
      expect(JSON.parse(screen.getByTestId("selection").textContent)).toEqual({ kind: "explicit", postIds: [] });
      fireEvent.pointerDown(card, { pointerType: "touch", button: 0, clientX: 10, clientY: 10 });
      act(() => {
        vi.advanceTimersByTime(400);
      });
      expect(JSON.parse(screen.getByTestId("selection").textContent)).toEqual({ kind: "explicit", postIds: ["p1"] });
    } finally {
      vi.useRealTimers();
    }
  });

  test("shown unavailable, the results drop what runs and ask nothing by themselves until a new query or a retry", () => {
    const gateway = fakeGateway();
    const shown = { filter: null, sort: "newest", timezone: "UTC" } as const;
    const inputs = { gateway, query: shown as ResultsQuery | null, inputRevision: 0, unavailableRevision: 0 };
    const { result, rerender } = renderHook((props) => useArchiveResults(props), { initialProps: inputs });
    const set = (change: Partial<typeof inputs>) => rerender(Object.assign(inputs, change));
    expect(gateway.calls).toHaveLength(1);

    set({ unavailableRevision: 1 });
    expect(gateway.calls[0]!.signal.aborted).toBe(true);
    expect(result.current.state).toMatchObject({ status: "error", error: "native.error.sidecarUnavailable" });
    // The folder list being read holds the search back; when it ends, the same query is not asked again.
    set({ query: null });
    set({ query: shown });
    expect(gateway.calls).toHaveLength(1);
    // A new query is.
    set({ query: { ...shown, sort: "oldest" } });
    expect(gateway.calls).toHaveLength(2);

    set({ unavailableRevision: 2 });
    act(() => result.current.retry());
    expect(gateway.calls).toHaveLength(3);
    // So is the query once every list is read again, after the folder list that holds it back.
    set({ unavailableRevision: 3 });
    set({ inputRevision: 1, query: null });
    set({ query: { ...shown, sort: "oldest" } });
    expect(gateway.calls).toHaveLength(4);
    expect(result.current.state.status).toBe("loading");
  });
});

describe("the narrow list's keys", () => {
  // Cards of 65 pixels, the fifth one 85 (a caption on two lines).
  const sizes =
    (unknownFrom = Infinity) =>
    (index: number) =>
      index >= unknownFrom ? undefined : index % 5 === 4 ? 85 : 65;
  test.each([
    // 65 × 4 + 85 fit in 394 pixels, the sixth card does not: a page is four cards.
    ["down", 0, 1, sizes(), 394, 4],
    ["up", 9, -1, sizes(), 394, 5],
    ["down to the last card", 57, 1, sizes(), 394, 59],
    ["down from the last card: stays", 59, 1, sizes(), 394, 59],
    ["down over cards not yet measured: as far as the measured ones go", 0, 1, sizes(3), 394, 2],
    ["from a card not yet measured: the next one", 3, 1, sizes(3), 394, 4],
    ["a card taller than the band: the next one", 4, -1, () => 500, 394, 3],
    // The first card 101 pixels down the band (the list's top, the page not scrolled): four cards are shown whole
    // below it, and the fourth stays in sight when the fifth takes the first's place.
    ["down from inside the band", 0, 1, sizes(), 394, 4, 101],
    // A sixth card of 65 pixels would fit as well, but the fourth would go under the band's top unseen.
    ["down from inside the band, the cards even", 0, 1, () => 65, 394, 4, 101],
    ["up from inside the band", 9, -1, () => 65, 394, 5, 150],
    ["down from the band's far edge: the cards that then fit", 0, 1, () => 65, 394, 5, 394],
  ])("a page %s", (_name, from, direction, sizeAt, band, to, lead = 0) => {
    expect(cardAPageAway(from, direction as 1 | -1, 60, sizeAt, band, lead)).toBe(to);
  });

  test("a page passes no card by unseen, wherever in the band the card left stands", () => {
    // Distances run along the keys' way from the band's edge they leave: a card's leading edge stands at `lead`.
    let seed = 7;
    const random = () => (seed = (seed * 48271) % 2147483647) / 2147483647;
    const mixed = Array.from({ length: 60 }, () => [65, 65, 85, 130, 40, 500][Math.floor(random() * 6)]!);
    const geometries: [string, (index: number) => number | undefined][] = [
      ["even", () => 65],
      ["every fifth taller", sizes()],
      ["mixed, some taller than the band", (index) => mixed[index]],
      ["measured up to the 30th", (index) => (index < 30 ? mixed[index] : undefined)],
    ];
    const band = 394;
    for (const [name, sizeAt] of geometries)
      for (const direction of [1, -1] as const)
        for (const from of [0, 1, 12, 29, 30, 47, 58, 59])
          for (let lead = 0; lead <= band; lead += 13) {
            const to = cardAPageAway(from, direction, 60, sizeAt, band, lead);
            const how = `${name}, ${direction > 0 ? "down" : "up"} from ${from}, ${lead} in: ${to}`;
            const end = direction > 0 ? 59 : 0;
            if (from === end) {
              expect(to, how).toBe(from);
              continue;
            }
            expect((to - from) * direction, how).toBeGreaterThan(0);
            const size = (index: number) => sizeAt(index) ?? 0;
            // Where each card between them stands before the scroll, and how far the scroll goes: to the card
            // reached in the left one's place, then on until it shows whole (its top, when it is taller).
            const at = new Map<number, number>();
            let edge = lead;
            for (let index = from; index !== to + direction; index += direction) {
              at.set(index, edge);
              edge += size(index);
            }
            const reached = size(to);
            const onward = direction > 0 && reached > band ? lead : Math.max(0, lead + reached - band);
            const scroll = at.get(to)! - lead + onward;
            const whole = (start: number, length: number) => start >= 0 && start + length <= band;
            if (reached <= band) expect(whole(at.get(to)! - scroll, reached), how).toBe(true);
            // A card of a known size passed over (or the one reached) is shown whole before or after; only a
            // move to the next card, which the keys always make, may pass one taller than the band.
            for (const [index, start] of at)
              if (index !== from && index !== to && sizeAt(index) !== undefined && size(index) <= band) {
                const shown = whole(start, size(index)) || whole(start - scroll, size(index));
                expect(shown, `${how}: card ${index}`).toBe(true);
              }
          }
  });

  test("PageDown and PageUp move the focus to the same control a page away, held drawn however far the page scrolls", async () => {
    windowWidth(false);
    // A page of cards 100 pixels high from 300 pixels down, scrolled as the page's scroll calls ask; the bulk bar
    // covers the window's bottom 168 pixels, so six cards fit above it.
    let y = 0;
    const scrollToY = (top: number) => {
      y = Math.max(0, top);
      window.dispatchEvent(new Event("scroll"));
    };
    vi.spyOn(window, "scrollY", "get").mockImplementation(() => y);
    const scrollBy = vi
      .spyOn(window, "scrollBy")
      .mockImplementation((options) => scrollToY(y + ((options as ScrollToOptions).top ?? 0)));
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.hasAttribute("data-archive-card") ? 100 : 0;
    });
    const rect = Element.prototype.getBoundingClientRect;
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
      const card = this.closest<HTMLElement>("[data-archive-card]");
      const list = this.closest("[data-archive-cards]");
      if (!card && this !== list) return rect.call(this);
      const top = 300 + (card ? Number(card.dataset.index) * 100 : 0) - y;
      return { top, bottom: top + (card ? 100 : 3000), height: card ? 100 : 3000 } as DOMRect;
    });
    const gateway = fakeGateway();
    render(
      wrap(
        <LayoutInsetsProvider insets={{ bottom: 168 }}>
          <Harness gateway={gateway} />
        </LayoutInsetsProvider>,
      ),
    );
    await waitFor(() => expect(gateway.calls).toHaveLength(1));
    await act(async () => gateway.calls[0]!.resolve(page(0, 30, 30)));
    const summary = (n: number) => screen.queryByRole("button", { name: `post p${n}` });
    const focusedCard = () => document.activeElement?.closest<HTMLElement>("[data-archive-card]")?.dataset.index;
    const shown = () => {
      const box = document.activeElement!.getBoundingClientRect();
      return [box.top, box.bottom];
    };
    await waitFor(() => expect(summary(2)).not.toBeNull());
    act(() => summary(2)!.focus());

    // Card 2 shows at 500: six cards fit in the 600 pixels above the bar, a page is five, and card 7 takes its place.
    fireEvent.keyDown(document.activeElement!, { key: "PageDown" });
    expect(focusedCard()).toBe("7");
    expect(document.activeElement).toBe(summary(7));
    expect([y, ...shown()]).toEqual([500, 500, 600]);
    // The check box is the same control a page back.
    act(() => screen.getByRole("checkbox", { name: "Select post: post p7" }).focus());
    fireEvent.keyDown(document.activeElement!, { key: "PageUp" });
    expect(document.activeElement).toBe(screen.getByRole("checkbox", { name: "Select post: post p2" }));
    expect([y, ...shown()]).toEqual([0, 500, 600]);

    // Scrolled far past it, the focused card is still drawn and focused; PageDown from there brings the card a
    // page on whole into view, at the top of the band.
    act(() => scrollToY(2500));
    expect(focusedCard()).toBe("2");
    expect(summary(3)).toBeNull();
    fireEvent.keyDown(document.activeElement!, { key: "PageDown" });
    expect(focusedCard()).toBe("7");
    expect(shown()).toEqual([0, 100]);
    // Keys other than a plain PageDown or PageUp are left to the page.
    scrollBy.mockClear();
    for (const key of [{ key: "PageDown", shiftKey: true }, { key: "PageUp", ctrlKey: true }, { key: "ArrowDown" }])
      fireEvent.keyDown(document.activeElement!, key);
    expect([focusedCard(), scrollBy.mock.calls.length]).toEqual(["7", 0]);
  });
});

describe("the focus across the grid and the cards", () => {
  /** A window whose width can cross the wide layout's breakpoint, the media queries told of it. */
  function switchableWidth(wide: boolean) {
    let current = wide;
    const listeners = new Set<() => void>();
    vi.stubGlobal("matchMedia", (query: string) => ({
      get matches() {
        return query.includes(">=") ? current : !current;
      },
      media: query,
      addEventListener: (_type: string, listener: () => void) => listeners.add(listener),
      removeEventListener: (_type: string, listener: () => void) => listeners.delete(listener),
    }));
    return (next: boolean) =>
      act(() => {
        current = next;
        for (const listener of [...listeners]) listener();
      });
  }

  test("stays on the same post: a grid cell becomes its card's control and a card's control its cell", async () => {
    vi.spyOn(window, "scrollTo").mockImplementation(() => undefined);
    vi.spyOn(window, "scrollBy").mockImplementation(() => undefined);
    const setWide = switchableWidth(true);
    const gateway = fakeGateway();
    render(wrap(<Harness gateway={gateway} />));
    await waitFor(() => expect(gateway.calls).toHaveLength(1));
    await act(async () => gateway.calls[0]!.resolve(page(0, 30, 30)));
    const tabStop = await waitFor(() => {
      const cell = document.querySelector<HTMLElement>('[role="gridcell"][tabindex="0"]');
      expect(cell).not.toBeNull();
      return cell!;
    });
    // The last row's last cell, far below the rows drawn for the page's top.
    act(() => tabStop.focus());
    fireEvent.keyDown(tabStop, { key: "End", ctrlKey: true });
    await waitFor(() => expect(document.activeElement?.getAttribute("data-row-key")).toBe("p29"));

    // Narrow: the post's card has the focus on its summary.
    setWide(false);
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("button", { name: "post p29" })));
    expect(screen.queryByRole("grid")).toBeNull();

    // A card's check box, then wide again: the post's check box cell, the active cell.
    act(() => screen.getByRole("checkbox", { name: "Select post: post p29" }).focus());
    setWide(true);
    await waitFor(() => expect(document.activeElement?.getAttribute("data-column-id") ?? "body").toBe("__select"));
    const cell = document.activeElement as HTMLElement;
    expect([cell.dataset.rowKey, cell.hasAttribute("data-active")]).toEqual(["p29", true]);

    // And narrow again from that cell: the card's check box.
    setWide(false);
    await waitFor(() =>
      expect(document.activeElement).toBe(screen.getByRole("checkbox", { name: "Select post: post p29" })),
    );
  });
});

describe("the focus across a grid made anew", () => {
  /** The page's focus keeper, as the shell installs it, around the rendered results. */
  function renderWithKeeper(gateway: ReturnType<typeof fakeGateway>) {
    const view = render(wrap(<Harness gateway={gateway} />));
    const uninstall = installFocusKeeper(view.container);
    onTestFinished(uninstall);
    return view;
  }
  const sortButton = () => screen.getByRole("button", { name: "Published" });

  test("Enter on a header's sort button: the new grid's button has the focus, and Enter again turns the order back", async () => {
    windowWidth(true);
    const gateway = fakeGateway();
    renderWithKeeper(gateway);
    await waitFor(() => expect(gateway.calls).toHaveLength(1));
    await act(async () => gateway.calls[0]!.resolve(page(0, 5, 5)));
    const grid = await screen.findByRole("grid");
    const user = userEvent.setup();
    const pressed = sortButton();
    act(() => pressed.focus());
    await user.keyboard("{Enter}");
    await waitFor(() => expect(gateway.calls).toHaveLength(2));
    expect(gateway.calls[1]!.payload.sort).toBe("oldest");
    // The grid is made anew for the order, the focus on its own Published button, not on the toolbar's Columns.
    expect(screen.getByRole("grid")).not.toBe(grid);
    expect(document.activeElement).toBe(sortButton());
    expect(sortButton()).not.toBe(pressed);
    await act(async () => gateway.calls[1]!.resolve(page(0, 5, 5)));
    expect(screen.getByRole("columnheader", { name: /Published/ })).toHaveAttribute("aria-sort", "ascending");
    expect(document.activeElement).toBe(sortButton());
    await user.keyboard("{Enter}");
    await waitFor(() => expect(gateway.calls).toHaveLength(3));
    expect(gateway.calls[2]!.payload.sort).toBe("newest");
    expect(document.activeElement).toBe(sortButton());
    expect(screen.queryByRole("dialog", { name: "Columns" })).toBeNull();
  });

  test.each([
    ["an order chosen outside the grid", "flip sort"],
    ["a selection changed outside the grid", "clear the selection"],
  ])("%s: a focused body cell is the new grid's active cell, focused", async (_name, change) => {
    windowWidth(true);
    const gateway = fakeGateway();
    renderWithKeeper(gateway);
    await waitFor(() => expect(gateway.calls).toHaveLength(1));
    await act(async () => gateway.calls[0]!.resolve(page(0, 5, 5)));
    const grid = await screen.findByRole("grid");
    const cell = () =>
      document.querySelector<HTMLElement>('[role="gridcell"][data-row-key="p3"][data-column-id="text"]')!;
    const focused = cell();
    act(() => focused.focus());
    // The change comes from outside while the focus stays in the grid (the press does not move it).
    fireEvent.click(screen.getByRole("button", { name: change }));
    expect(screen.getByRole("grid")).not.toBe(grid);
    expect(document.activeElement).toBe(cell());
    expect(cell()).not.toBe(focused);
    expect(cell()).toHaveAttribute("data-active");
    expect(cell()).toHaveAttribute("tabindex", "0");
    // The keys go on from it.
    fireEvent.keyDown(cell(), { key: "ArrowDown" });
    await waitFor(() => expect(document.activeElement?.getAttribute("data-row-key")).toBe("p4"));
  });
});

describe("the focus in a list that empties", () => {
  const emptyPanel = () => document.querySelector<HTMLElement>('[data-archive-empty="filtered"]');

  test.each([
    ["wide: a post's cell, the list read again", true, "cell", "refresh"],
    ["wide: a header's sort button, the list in the other order", true, "Published", "Enter"],
    ["narrow: a card's check box, the list read again", false, "Select post: post p2", "refresh"],
    ["narrow: a card's summary, the list read again", false, "post p2", "refresh"],
  ])("%s, with no posts now: the empty state takes the focus", async (_name, wide, from, how) => {
    windowWidth(wide);
    const gateway = fakeGateway();
    const view = render(wrap(<Harness gateway={gateway} />));
    onTestFinished(installFocusKeeper(view.container));
    await waitFor(() => expect(gateway.calls).toHaveLength(1));
    await act(async () => gateway.calls[0]!.resolve(page(0, 5, 5)));
    const control =
      from === "cell"
        ? await waitFor(() => document.querySelector<HTMLElement>('[role="gridcell"][data-row-key="p2"]')!)
        : await screen.findByRole(from.startsWith("Select") ? "checkbox" : "button", { name: from });
    act(() => control.focus());
    const user = userEvent.setup();
    if (how === "Enter") await user.keyboard("{Enter}");
    else view.rerender(wrap(<Harness gateway={gateway} refresh={1} />));
    await waitFor(() => expect(gateway.calls).toHaveLength(2));
    await act(async () => gateway.calls[1]!.resolve(page(0, 0, 0)));
    expect(emptyPanel()).not.toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(emptyPanel()));
    // The keys go on from it: Shift+Tab to the control before the list (narrow: its menu of what to select, the
    // box beside it disabled without posts).
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(
      wide
        ? screen.getByRole("button", { name: "clear the selection" })
        : screen.getByRole("button", { name: "Choose what to select" }),
    );
  });
});
