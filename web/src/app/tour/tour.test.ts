import { afterEach, describe, expect, it } from "vitest";
import {
  holdsStart,
  INVALID_TOUR_STATE,
  parseStoredTourState,
  type TourEvent,
  type TourState,
  transition,
} from "./machine";
import { stickyHeaderBottom, TARGET_POLL_MS, TARGET_WAIT_MS, type TargetWaitDeps, waitForTarget } from "./targets";

const waiting: TourState = { kind: "waiting" };
const offer: TourState = { kind: "offer" };
const settled: TourState = { kind: "settled" };
const active = (step: number, isReplay = false, targetFallback = false): TourState => ({
  kind: "active",
  step,
  isReplay,
  targetFallback,
});
const saving = (status: "completed" | "dismissed", step: number | null, isReplay = false): TourState => ({
  kind: "saving",
  status,
  step,
  isReplay,
  targetFallback: false,
});
const loadError: TourState = { kind: "error", reason: "load", step: null, isReplay: false };
const driverError = (step: number, isReplay = false): TourState => ({
  kind: "error",
  reason: "driver",
  step,
  isReplay,
});
const saveError = (status: "completed" | "dismissed", step: number | null): TourState => ({
  kind: "error",
  reason: "save",
  step,
  isReplay: false,
  status,
});

const NEXT: TourEvent = { type: "move", by: 1 };
const PREVIOUS: TourEvent = { type: "move", by: -1 };
const DISMISS: TourEvent = { type: "store", status: "dismissed" };

describe("the tour's transitions", () => {
  it.each<[string, TourState, TourEvent, TourState]>([
    ["a stored state settles", waiting, { type: "loaded", stored: true }, settled],
    ["no stored state offers", waiting, { type: "loaded", stored: false }, offer],
    ["a failed read is a load error", waiting, { type: "loadFailed" }, loadError],
    ["offer.start opens step 1", offer, { type: "start", isReplay: false }, active(1)],
    ["offer.skip stores dismissed", offer, DISMISS, saving("dismissed", null)],
    ["next moves on", active(1), NEXT, active(2)],
    ["next clears an earlier fallback", active(2, false, true), NEXT, active(3)],
    ["previous moves back", active(3), PREVIOUS, active(2)],
    ["previous on step 1 stays", active(1), PREVIOUS, active(1)],
    ["next on step 4 stores completed", active(4), NEXT, saving("completed", 4)],
    ["skip on a step stores dismissed with it", active(2, true), DISMISS, saving("dismissed", 2, true)],
    ["the library failing is a driver error", active(3, true), { type: "driverFailed" }, driverError(3, true)],
    ["stored settles", saving("completed", 4), { type: "stored" }, settled],
    ["a failed store is a save error", saving("dismissed", 2), { type: "storeFailed" }, saveError("dismissed", 2)],
    ["retry after a load error waits again", loadError, { type: "retry" }, waiting],
    ["retry after a driver error starts at its step", driverError(3, true), { type: "retry" }, active(3, true)],
    ["retry after a save error stores again", saveError("completed", 4), { type: "retry" }, saving("completed", 4)],
    ["error.start opens step 1", driverError(3), { type: "start", isReplay: false }, active(1)],
    ["error.continue settles without storing", saveError("dismissed", null), { type: "continue" }, settled],
    ["settings.replay opens step 1 as a replay", settled, { type: "start", isReplay: true }, active(1, true)],
    ["a missing target marks the fallback", active(3), { type: "target", fallback: true }, active(3, false, true)],
  ])("%s", (_name, from, event, to) => {
    expect(transition(from, event)).toEqual(to);
  });

  it.each<[string, TourState, TourEvent]>([
    ["no start while waiting", waiting, { type: "start", isReplay: false }],
    ["no start while a step shows", active(2), { type: "start", isReplay: true }],
    ["no second store while saving", saving("dismissed", 2), { type: "store", status: "completed" }],
    ["no store once settled", settled, DISMISS],
    ["no store while waiting", waiting, DISMISS],
    ["no move from the offer", offer, NEXT],
    ["a late load reply is ignored", settled, { type: "loaded", stored: false }],
    ["continue only from an error", active(1), { type: "continue" }],
  ])("%s", (_name, from, event) => {
    expect(transition(from, event)).toBe(from);
  });

  it("holds the start while it waits, offers, shows or saves", () => {
    expect([waiting, offer, active(1), saving("dismissed", null), loadError, settled].map(holdsStart)).toEqual([
      true,
      true,
      true,
      true,
      false,
      false,
    ]);
  });
});

describe("the stored state", () => {
  const valid = { schemaVersion: 1, tourVersion: 1, status: "completed", updatedAt: "2026-03-01T10:00:00.123Z" };
  it.each<[string, unknown]>([
    ["none yet", null],
    ["as the core writes it", valid],
    ["of a later tour version", { ...valid, tourVersion: 7, status: "dismissed" }],
  ])("reads %s", (_name, value) => {
    expect(parseStoredTourState(value)).toEqual(value);
  });

  it.each<[string, unknown]>([
    ["a list", []],
    ["another schema", { ...valid, schemaVersion: 2 }],
    ["tour version 0", { ...valid, tourVersion: 0 }],
    ["a fractional version", { ...valid, tourVersion: 1.5 }],
    ["an unknown status", { ...valid, status: "skipped" }],
    ["an offset other than Z", { ...valid, updatedAt: "2026-03-01T10:00:00+09:00" }],
    ["no time", { ...valid, updatedAt: "2026-03-01" }],
    ["an impossible date", { ...valid, updatedAt: "2026-13-45T10:00:00Z" }],
  ])("refuses %s", (_name, value) => {
    expect(() => parseStoredTourState(value)).toThrow(INVALID_TOUR_STATE);
  });
});

describe("waiting for a target", () => {
  afterEach(() => {
    document.body.innerHTML = "";
    delete (HTMLElement.prototype as { scrollIntoView?: unknown }).scrollIntoView;
  });

  // A clock that moves only when the wait sleeps.
  function steppedClock(onTick?: (now: number) => void): TargetWaitDeps & { slept: number[] } {
    let now = 0;
    const slept: number[] = [];
    return {
      slept,
      now: () => now,
      sleep: async (ms) => {
        slept.push(ms);
        now += ms;
        onTick?.(now);
      },
    };
  }

  function sized(element: HTMLElement, box = { left: 10, top: 10, width: 100, height: 40 }) {
    element.getBoundingClientRect = () =>
      ({ ...box, x: box.left, y: box.top, right: box.left + box.width, bottom: box.top + box.height }) as DOMRect;
    return element;
  }

  it("gives up after 1,600 ms of 40 ms polls", async () => {
    const clock = steppedClock();
    const found = await waitForTarget({ selector: "#nothing", scope: "element" }, new AbortController().signal, clock);
    expect(found).toBeNull();
    expect(clock.slept.every((ms) => ms === TARGET_POLL_MS)).toBe(true);
    expect(clock.slept.length * TARGET_POLL_MS).toBe(TARGET_WAIT_MS);
  });

  it("finds a target that appears late, scrolled into the middle, and the section around a titled step", async () => {
    const clock = steppedClock((now) => {
      if (now !== 400) return;
      const section = sized(document.createElement("section"));
      const title = sized(document.createElement("h2"));
      title.id = "accounts-title";
      section.append(title);
      document.body.append(section);
    });
    let scrolled: unknown = null;
    HTMLElement.prototype.scrollIntoView = function (options) {
      scrolled = options;
    };
    const found = await waitForTarget(
      { selector: "#accounts-title", scope: "section" },
      new AbortController().signal,
      clock,
    );
    expect(found?.tagName).toBe("SECTION");
    expect(scrolled).toMatchObject({ block: "center" });
  });

  it.each([
    { case: "taller than the room below the header: its top just below it", height: 900, block: "start" },
    { case: "fitting below the header: in the middle of that room", height: 200, block: "center" },
  ])("a target under a sticky header is scrolled clear of it, $case", async ({ height, block }) => {
    const header = sized(document.createElement("header"), { left: 0, top: 0, width: 700, height: 56 });
    header.dataset.slot = "app-shell-header";
    header.style.position = "sticky";
    header.style.top = "0px";
    const section = sized(document.createElement("section"), { left: 0, top: 0, width: 700, height });
    const title = document.createElement("h2");
    title.id = "accounts-title";
    section.append(title);
    document.body.append(header, section);
    let scrolled: { options: unknown; margin: string } | null = null;
    HTMLElement.prototype.scrollIntoView = function (this: HTMLElement, options) {
      scrolled = { options, margin: this.style.scrollMarginTop };
    };
    const found = await waitForTarget(
      { selector: "#accounts-title", scope: "section" },
      new AbortController().signal,
      steppedClock(),
    );
    expect(found).toBe(section);
    // While it scrolls, the target keeps the header's height and the highlight's padding clear above it.
    expect(scrolled).toEqual({ options: expect.objectContaining({ block }), margin: "64px" });
    expect(section.style.scrollMarginTop).toBe("");
    expect(stickyHeaderBottom()).toBe(56);
  });

  it("stops when cancelled", async () => {
    const abort = new AbortController();
    const clock = steppedClock((now) => {
      if (now === 80) abort.abort(new Error("gone"));
    });
    await expect(waitForTarget({ selector: "#nothing", scope: "element" }, abort.signal, clock)).rejects.toThrow(
      "gone",
    );
  });
});
