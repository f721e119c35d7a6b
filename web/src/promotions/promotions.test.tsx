import { act, fireEvent, render, screen } from "@testing-library/react";
import { Fragment, type ReactNode, useRef, useState } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { I18nProvider, type Locale } from "@/i18n";
import { installDomShims } from "@/kits/components/test-support";
import { DirozuvoGrid } from "@/kits/grid";
import { installMockCore } from "../../tests/mock-core/install";
import { createMockCore, type MockCore } from "../../tests/mock-core/mock-core.js";
import {
  fnv1a,
  type InFeedPlacement,
  parsePromotion,
  placementPositions,
  PromotionCard,
  PromotionListItem,
  PromotionsProvider,
  type Promotion,
  SyncPromotionDialog,
  useInFeedPlacements,
  usePromotionSlot,
} from ".";

const ID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const DELIVERY = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

function record(overrides: Partial<Promotion> = {}): Promotion {
  return {
    id: ID,
    deliveryId: DELIVERY,
    partnerName: "Partner",
    title: "Printed albums",
    description: "Your year in print",
    imageUrl: "https://ads.example/a.png",
    ctaUrl: "https://partner.example/albums",
    ctaLabel: "Learn more",
    ...overrides,
  };
}

// Images load in a microtask unless their address is listed as failing.
const failingImages = new Set<string>();
const loadedImages: { src: string; referrerPolicy: string }[] = [];
class FakeImage {
  referrerPolicy = "";
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  set src(value: string) {
    loadedImages.push({ src: value, referrerPolicy: this.referrerPolicy });
    queueMicrotask(() => (failingImages.has(value) ? this.onerror?.() : this.onload?.()));
  }
}

// Observed elements and their callbacks, so a test can say how much of a card is visible.
const observers: { callback: IntersectionObserverCallback; targets: Element[]; options?: IntersectionObserverInit }[] =
  [];
class FakeIntersectionObserver {
  private entry: (typeof observers)[number];
  constructor(callback: IntersectionObserverCallback, options?: IntersectionObserverInit) {
    this.entry = { callback, targets: [], options };
    observers.push(this.entry);
  }
  observe(target: Element) {
    this.entry.targets.push(target);
  }
  disconnect() {
    this.entry.targets = [];
  }
  unobserve() {}
  takeRecords() {
    return [];
  }
}
function showRatio(ratio: number) {
  for (const observer of [...observers])
    for (const target of [...observer.targets])
      observer.callback(
        [{ target, isIntersecting: ratio > 0, intersectionRatio: ratio } as unknown as IntersectionObserverEntry],
        observer as unknown as IntersectionObserver,
      );
}

let core: MockCore;
let uninstall: () => void;
beforeAll(installDomShims);
beforeEach(() => {
  vi.useFakeTimers();
  failingImages.clear();
  loadedImages.length = 0;
  observers.length = 0;
  vi.stubGlobal("Image", FakeImage);
  vi.stubGlobal("IntersectionObserver", FakeIntersectionObserver);
  core = createMockCore();
  uninstall = installMockCore(core);
});
afterEach(() => {
  uninstall();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const callsOf = (command: string) => core.callsOf(command).map((call) => call.args);

function Frame({ locale = "en", children }: { locale?: Locale; children: ReactNode }) {
  return (
    <I18nProvider locale={locale} timezone="UTC">
      <PromotionsProvider>{children}</PromotionsProvider>
    </I18nProvider>
  );
}

describe("the promotion record", () => {
  test.each([
    ["a whole record", record(), true],
    ["deliveryId null", record({ deliveryId: null }), true],
    ["an empty description", record({ description: "" }), true],
    ["an http image", record({ imageUrl: "http://ads.example/a.png" }), false],
    ["an http target", record({ ctaUrl: "http://partner.example/" }), false],
    ["an image address that is no URL", record({ imageUrl: "ads.example/a.png" }), false],
    ["an empty ctaLabel", record({ ctaLabel: "" }), false],
    ["an empty partnerName", record({ partnerName: "" }), false],
    ["an empty title", record({ title: "" }), false],
    ["an id that is no UUID", record({ id: "promo-1" }), false],
    ["a deliveryId that is no UUID", record({ deliveryId: "d-1" }), false],
    ["a missing deliveryId", { ...record(), deliveryId: undefined }, false],
    ["a number as description", { ...record(), description: 3 }, false],
    ["null", null, false],
    ["a list", [record()], false],
  ])("%s", (_name, reply, accepted) => {
    expect(parsePromotion(reply) !== null).toBe(accepted);
  });
});

describe("placement", () => {
  // Worked by hand from 2166136261, xor then multiply by 16777619 modulo 2^32.
  test.each([
    ["", 2166136261],
    ["a", 0xe40c292c],
    ["foobar", 0xbf9cf968],
    // U+1F600 counts once, by its first UTF-16 unit 0xD83D.
    ["😀", 931276136],
    ["é😀:1", 3150239302],
  ])("FNV-1a of %j", (text, hash) => {
    expect(fnv1a(text)).toBe(hash);
  });

  // "seed-25": p1 = 12, p2 = 48; "seed-36": p1 = 20, p2 = 68 (the largest spread).
  test.each([
    ["seed-25", 17, []],
    ["seed-25", 18, [12]],
    ["seed-25", 53, [12]],
    ["seed-25", 54, [12, 48]],
    ["seed-36", 73, [20]],
    ["seed-36", 74, [20, 68]],
    ["", 100, []],
    ["seed-25", -1, []],
    ["seed-25", 20.5, []],
    ["seed-25", Number.NaN, []],
    ["seed-25", 2 ** 53, []],
  ])("seed %j with %d entries", (seed, count, after) => {
    expect(placementPositions(count, seed).map((p) => p.afterOrganicCount)).toEqual(after);
  });
});

describe("the slot hook", () => {
  function Probe() {
    const slot = usePromotionSlot("zadodadSearch", 1);
    return (
      <>
        <p data-testid="shown">{slot.promotion?.title ?? "none"}</p>
        <button type="button" onClick={slot.dismiss}>
          dismiss
        </button>
      </>
    );
  }
  const shown = () => screen.getByTestId("shown").textContent;

  test("fetches, loads the image without a referrer, then shows", async () => {
    core.on("fetch_zadodad_ad", () => record());
    render(
      <Frame>
        <Probe />
      </Frame>,
    );
    await settle();
    expect(callsOf("fetch_zadodad_ad")).toEqual([{ slot: "zadodadSearch", locale: "en", occurrence: null }]);
    expect(loadedImages).toEqual([{ src: "https://ads.example/a.png", referrerPolicy: "no-referrer" }]);
    expect(shown()).toBe("Printed albums");
  });

  test.each([
    ["null", () => null],
    ["a reply breaking a rule", () => record({ imageUrl: "http://ads.example/a.png" })],
    ["a rejection", () => Promise.reject("native.error.sidecarTimeout")],
    ["an image that fails", () => (failingImages.add("https://ads.example/a.png"), record())],
  ])("%s leaves the slot empty", async (_name, reply) => {
    core.on("fetch_zadodad_ad", reply);
    render(
      <Frame>
        <Probe />
      </Frame>,
    );
    await settle();
    expect(shown()).toBe("none");
  });

  test("a language change drops the promotion at once and fetches for the new locale", async () => {
    core.on("fetch_zadodad_ad", ({ locale }: { locale: string }) => record({ title: `title ${locale}` }));
    const view = render(
      <Frame>
        <Probe />
      </Frame>,
    );
    await settle();
    expect(shown()).toBe("title en");
    core.on("fetch_zadodad_ad", () => new Promise(() => {}));
    view.rerender(
      <Frame locale="ko">
        <Probe />
      </Frame>,
    );
    expect(shown()).toBe("none");
    await settle();
    expect(callsOf("fetch_zadodad_ad").map((args) => args.locale)).toEqual(["en", "ko"]);
  });

  test("a reply that arrives after the inputs changed is dropped", async () => {
    const pending: Record<string, (value: unknown) => void> = {};
    core.on(
      "fetch_zadodad_ad",
      ({ locale }: { locale: string }) => new Promise((resolve) => (pending[locale] = resolve)),
    );
    const view = render(
      <Frame>
        <Probe />
      </Frame>,
    );
    await settle();
    view.rerender(
      <Frame locale="ja">
        <Probe />
      </Frame>,
    );
    await settle();
    pending.ja!(record({ title: "ja" }));
    await settle();
    pending.en!(record({ title: "late en" }));
    await settle();
    expect(shown()).toBe("ja");
  });

  test("every 300 s the promotion is forgotten and fetched again; nothing after dismiss", async () => {
    let n = 0;
    core.on("fetch_zadodad_ad", () => record({ title: `promotion ${++n}` }));
    render(
      <Frame>
        <Probe />
      </Frame>,
    );
    await settle();
    expect(shown()).toBe("promotion 1");
    await act(() => vi.advanceTimersByTimeAsync(299_999));
    expect(shown()).toBe("promotion 1");
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(shown()).toBe("promotion 2");
    fireEvent.click(screen.getByRole("button", { name: "dismiss" }));
    expect(shown()).toBe("none");
    await act(() => vi.advanceTimersByTimeAsync(900_000));
    expect(core.callsOf("fetch_zadodad_ad")).toHaveLength(2);
    expect(shown()).toBe("none");
  });
});

describe("in-feed placements", () => {
  function List({ count, disabled = false }: { count: number; disabled?: boolean }) {
    const placements = useInFeedPlacements(count, "zadodadBookmarks", disabled);
    const byPosition = new Map<number, InFeedPlacement>(placements.map((p) => [p.afterOrganicCount, p]));
    return (
      <ul>
        {Array.from({ length: count }, (_, index) => (
          <Fragment key={index}>
            <li>post {index + 1}</li>
            {byPosition.has(index + 1) ? <PromotionListItem placement={byPosition.get(index + 1)!} /> : null}
          </Fragment>
        ))}
      </ul>
    );
  }
  function layout(): string[] {
    return [...document.querySelectorAll("ul > li")].map((item) =>
      item.hasAttribute("data-ad-ordinal") ? `ad ${item.getAttribute("data-ad-ordinal")}` : item.textContent,
    );
  }

  beforeEach(() => {
    vi.spyOn(crypto, "randomUUID").mockReturnValue("seed-25" as ReturnType<Crypto["randomUUID"]>);
    core.on("fetch_zadodad_ad", ({ occurrence }: { occurrence: number | null }) =>
      record({ id: occurrence === 2 ? "1b4e28ba-2fa1-11d2-883f-0016d3cca427" : ID, title: `ad ${occurrence ?? 1}` }),
    );
  });

  test.each([
    [17, false, [], []],
    [18, false, [12], [null]],
    [53, false, [12], [null]],
    [54, false, [12, 48], [null, 2]],
    [60, true, [], []],
  ])("%d entries, disabled %s", async (count, disabled, after, occurrences) => {
    render(
      <Frame>
        <List count={count} disabled={disabled} />
      </Frame>,
    );
    await settle();
    const items = layout();
    expect(items.filter((item) => item.startsWith("ad"))).toHaveLength(after.length);
    after.forEach((position, index) => expect(items[position + index]).toBe(`ad ${index + 1}`));
    expect(callsOf("fetch_zadodad_ad").map((args) => args.occurrence)).toEqual(occurrences);
  });

  test("a dismissed placement or one whose image fails leaves the list", async () => {
    render(
      <Frame>
        <List count={60} />
      </Frame>,
    );
    await settle();
    expect(layout().filter((item) => item.startsWith("ad"))).toEqual(["ad 1", "ad 2"]);
    fireEvent.click(screen.getAllByRole("button", { name: "Hide this ad" })[0]!);
    fireEvent.error(document.querySelector('li[data-ad-ordinal="2"] img')!);
    expect(layout().filter((item) => item.startsWith("ad"))).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(600_000));
    expect(core.callsOf("fetch_zadodad_ad")).toHaveLength(2);
  });
});

describe("the card", () => {
  function renderCard(promotion: Promotion, onUnavailable = vi.fn()) {
    core.state.promotions = { zadodadArchive: promotion };
    return render(
      <Frame>
        <PromotionCard promotion={promotion} onUnavailable={onUnavailable} onDismiss={() => {}} />
      </Frame>,
    );
  }
  async function fetchIntoCore() {
    await core.handle("fetch_zadodad_ad", { slot: "zadodadArchive", locale: "en", occurrence: null });
  }
  const tracked = () => callsOf("track_zadodad_ad");

  test("its parts: the labelled section, the caption and the action with the address", () => {
    renderCard(record());
    const section = screen.getByRole("region", { name: "Advertisement" });
    expect(section.getAttribute("data-slot")).toBe("product-ad-slot");
    expect(section.textContent).toContain("Advertisement · Partner");
    const action = screen.getByRole("link", { name: "Learn more: Printed albums" });
    expect(action.getAttribute("href")).toBe("https://partner.example/albums");
    expect(section.querySelector("img")!.getAttribute("referrerpolicy")).toBe("no-referrer");
    expect(section.querySelectorAll('[data-slot="zadodad-ad-chrome"]').length).toBeGreaterThan(0);
  });

  test("reports one impression the first time it is half visible, and afresh when shown again", async () => {
    const view = renderCard(record());
    showRatio(0.4);
    await settle();
    expect(tracked()).toEqual([]);
    showRatio(0.5);
    showRatio(1);
    await settle();
    expect(tracked()).toEqual([{ promotionId: ID, deliveryId: DELIVERY, event: "impression" }]);
    expect(observers[0]!.options?.threshold).toBe(0.5);
    view.unmount();
    renderCard(record());
    showRatio(0.6);
    await settle();
    expect(tracked()).toHaveLength(2);
  });

  test("a card without delivery reports nothing, neither shown nor pressed", async () => {
    renderCard(record({ deliveryId: null }));
    await fetchIntoCore();
    showRatio(1);
    fireEvent.click(screen.getByRole("link"));
    await settle();
    expect(callsOf("open_zadodad_ad")).toEqual([{ promotionId: ID }]);
    expect(tracked()).toEqual([]);
  });

  test("each press opens through the core and reports a click; the page never follows the link", async () => {
    renderCard(record());
    await fetchIntoCore();
    const action = screen.getByRole("link");
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    action.dispatchEvent(click);
    const middle = new MouseEvent("auxclick", { bubbles: true, cancelable: true, button: 1 });
    action.dispatchEvent(middle);
    await settle();
    expect(click.defaultPrevented).toBe(true);
    expect(middle.defaultPrevented).toBe(true);
    expect(callsOf("open_zadodad_ad")).toEqual([{ promotionId: ID }, { promotionId: ID }]);
    expect(tracked()).toEqual([
      { promotionId: ID, deliveryId: DELIVERY, event: "click" },
      { promotionId: ID, deliveryId: DELIVERY, event: "click" },
    ]);
    expect(core.state.opened).toEqual(["https://partner.example/albums", "https://partner.example/albums"]);
  });

  test("a refused open shows the error and reports no click; the next press clears it", async () => {
    renderCard(record());
    fireEvent.click(screen.getByRole("link"));
    await settle();
    expect(screen.getByRole("status").textContent).toBe("Couldn’t open the link. Please try again");
    expect(tracked()).toEqual([]);
    await fetchIntoCore();
    fireEvent.click(screen.getByRole("link"));
    await settle();
    expect(screen.queryByRole("status")).toBeNull();
    expect(tracked()).toHaveLength(1);
  });

  test("an image that cannot be loaded calls the unavailable handler", () => {
    const onUnavailable = vi.fn();
    renderCard(record(), onUnavailable);
    fireEvent.error(screen.getByRole("region").querySelector("img")!);
    expect(onUnavailable).toHaveBeenCalledOnce();
  });
});

describe("the sync promotion dialog", () => {
  const events: string[] = [];
  function Owner() {
    const [open, setOpen] = useState(true);
    const status = useRef<HTMLParagraphElement>(null);
    return (
      <>
        <p ref={status} tabIndex={-1} data-testid="status">
          Sync posts
        </p>
        <SyncPromotionDialog
          promotion={record()}
          open={open}
          onClose={() => {
            events.push("close");
            setOpen(false);
          }}
          onClosed={() => events.push(`closed, focus on ${document.activeElement?.getAttribute("data-testid")}`)}
          focusAfterClose={status}
        />
      </>
    );
  }
  beforeEach(() => {
    events.length = 0;
  });
  const button = () => screen.getByRole<HTMLButtonElement>("button", { name: /^Close/ });
  const at = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

  test.each([
    [0, "Close in 5s", true],
    [1_100, "Close in 4s", true],
    [4_900, "Close in 1s", true],
    [5_000, "Close ad", false],
  ])("at %d ms the button reads %j", async (ms, label, disabled) => {
    render(
      <Frame>
        <Owner />
      </Frame>,
    );
    await at(ms);
    expect(button().textContent).toBe(label);
    expect(button().disabled).toBe(disabled);
  });

  test("counts down on the clock it is given, not the system's", async () => {
    let now = 1_000_000;
    const ticks: (() => void)[] = [];
    const clock = {
      now: () => now,
      every: (_ms: number, tick: () => void) => {
        ticks.push(tick);
        return () => ticks.splice(ticks.indexOf(tick), 1);
      },
    };
    const onClose = vi.fn();
    render(
      <Frame>
        <SyncPromotionDialog promotion={record()} open onClose={onClose} onClosed={() => {}} clock={clock} />
      </Frame>,
    );
    await at(60_000);
    expect(button().textContent).toBe("Close in 5s");
    const step = async (to: number) => {
      now = 1_000_000 + to;
      await act(async () => ticks.forEach((tick) => tick()));
    };
    await step(2_500);
    expect(button().textContent).toBe("Close in 3s");
    await step(5_000);
    expect(button().textContent).toBe("Close ad");
    expect(onClose).not.toHaveBeenCalled();
    await step(10_000);
    expect(onClose).toHaveBeenCalledOnce();
    expect(ticks).toEqual([]);
  });

  test("has hidden title and description, takes the focus, ignores outside presses", async () => {
    render(
      <Frame>
        <Owner />
      </Frame>,
    );
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Sync is running" });
    expect(dialog.contains(document.activeElement)).toBe(true);
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Hide this ad" })).toBeNull();
    fireEvent.pointerDown(document.body);
    await at(6_000);
    expect(events).toEqual([]);
  });

  test("Escape closes only once the countdown is over; focus returns before the closed handler", async () => {
    render(
      <Frame>
        <Owner />
      </Frame>,
    );
    await at(4_900);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    await settle();
    expect(events).toEqual([]);
    await at(100);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    await settle();
    expect(events).toEqual(["close", "closed, focus on status"]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  test("closes by itself at 10 s", async () => {
    render(
      <Frame>
        <Owner />
      </Frame>,
    );
    await at(9_999);
    expect(events).toEqual([]);
    await at(1);
    expect(events).toEqual(["close", "closed, focus on status"]);
  });

  test("an image that fails closes it", async () => {
    render(
      <Frame>
        <Owner />
      </Frame>,
    );
    fireEvent.error(screen.getByRole("dialog").querySelector("img")!);
    await settle();
    expect(events).toEqual(["close", "closed, focus on status"]);
  });
});

describe("a promotion between a grid's rows", () => {
  interface Row {
    id: string;
    text: string;
  }
  const rows: Row[] = Array.from({ length: 8 }, (_, i) => ({ id: `p${i}`, text: `post ${i}` }));

  function Owner() {
    const [shown, setShown] = useState(true);
    return (
      <Frame>
        <button type="button">before</button>
        <DirozuvoGrid<Row>
          initialItems={rows}
          getRowId={(row) => row.id}
          initialSchema={[{ itemSelector: "text", header: "Text" }]}
          selectionMode="row"
          overScanRowCount={20}
          supplementalRows={
            shown
              ? [
                  {
                    id: "zadodad-ad-1",
                    afterRowId: "p2",
                    rowSpan: 4,
                    content: (
                      <PromotionCard
                        promotion={record()}
                        onDismiss={() => setShown(false)}
                        onUnavailable={() => undefined}
                        variant="row"
                      />
                    ),
                  },
                ]
              : []
          }
        />
        <button type="button">after</button>
      </Frame>
    );
  }

  const cell = (row: number) =>
    document.querySelector<HTMLElement>(`[data-row-index="${row}"][data-column-index="1"]`)!;
  const promotionRow = () => document.querySelector<HTMLElement>("[data-supplemental-cell='zadodad-ad-1']")!;
  const link = () => screen.getByRole("link", { name: "Learn more: Printed albums" });
  const dismiss = () => screen.getByRole("button", { name: "Hide this ad" });
  const after = () => screen.getByRole("button", { name: "after" });
  const key = (name: string) => fireEvent.keyDown(document.activeElement!, { key: name });
  // The stops of the Tab key in an element, in the order Tab takes them (all have tabindex 0: the document's).
  const stopsIn = (root: Element) =>
    [...root.querySelectorAll<HTMLElement>("a[href], button, input, [tabindex]")].filter(
      (element) => element.tabIndex >= 0,
    );
  /** Tab (or Shift+Tab) as the browser does it when the page leaves the key alone: the next stop in document order. */
  const tab = (shift = false) => {
    const from = document.activeElement as HTMLElement;
    if (!fireEvent.keyDown(from, { key: "Tab", shiftKey: shift })) return;
    const stops = stopsIn(document.body);
    const next = shift
      ? stops.filter((stop) => from.compareDocumentPosition(stop) & Node.DOCUMENT_POSITION_PRECEDING).at(-1)
      : stops.find((stop) => from.compareDocumentPosition(stop) & Node.DOCUMENT_POSITION_FOLLOWING);
    act(() => next?.focus());
  };

  test("keeps the grid one tab stop; the arrows reach its row, Enter its link and dismiss, and dismissing it leaves the focus on the row before", async () => {
    render(<Owner />);
    await settle();
    const body = document.querySelector("[data-slot='grid-body']")!;
    const stops = () => stopsIn(body);
    expect(link()).toBeInTheDocument();
    expect(stops()).toEqual([document.querySelector("[data-row-index='0'][data-column-index='0']")]);

    // From the row before it, one Tab leaves the grid and one Shift+Tab comes back.
    fireEvent.click(cell(2));
    expect(cell(2)).toHaveFocus();
    tab();
    expect(after()).toHaveFocus();
    tab(true);
    expect(cell(2)).toHaveFocus();

    // The arrows move onto the promotion's row and off it; while it has the focus it is the grid's one stop.
    key("ArrowDown");
    expect(promotionRow()).toHaveFocus();
    expect(stops()).toEqual([promotionRow()]);
    key("ArrowDown");
    expect(cell(3)).toHaveFocus();
    key("ArrowUp");
    expect(promotionRow()).toHaveFocus();
    tab();
    expect(after()).toHaveFocus();
    tab(true);
    expect(promotionRow()).toHaveFocus();

    // Enter goes into its controls; Tab and Shift+Tab move between them, Tab from the last leaves the grid, Shift+Tab
    // from the first and Escape come back to the row.
    key("Enter");
    expect(link()).toHaveFocus();
    tab();
    expect(dismiss()).toHaveFocus();
    tab(true);
    expect(link()).toHaveFocus();
    tab(true);
    expect(promotionRow()).toHaveFocus();
    key("Enter");
    tab();
    tab();
    expect(after()).toHaveFocus();
    tab(true);
    expect(promotionRow()).toHaveFocus();
    key("Enter");
    key("Escape");
    expect(promotionRow()).toHaveFocus();
    key("ArrowUp");
    expect(cell(2)).toHaveFocus();

    // Dismissed from the keyboard: the focus goes to the row the promotion followed.
    key("ArrowDown");
    key("Enter");
    tab();
    expect(dismiss()).toHaveFocus();
    fireEvent.click(dismiss());
    await settle();
    expect(promotionRow()).toBeNull();
    expect(cell(2)).toHaveFocus();
    expect(stops()).toEqual([cell(2)]);
  });
});
