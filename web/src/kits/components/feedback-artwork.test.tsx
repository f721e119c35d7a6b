import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { FeedbackArtwork } from "./feedback-artwork";

// A stand-in for the animation player: records what the artwork asks of it
// and lets the test fire its events.
class FakePlayer {
  static made: FakePlayer[] = [];
  calls: string[] = [];
  config: { data: ArrayBuffer; loop: boolean; autoplay: boolean };
  private listeners = new Map<string, () => void>();
  constructor(config: FakePlayer["config"]) {
    this.config = config;
    FakePlayer.made.push(this);
  }
  addEventListener(name: string, listener: () => void) {
    this.listeners.set(name, listener);
  }
  fire(name: string) {
    act(() => this.listeners.get(name)?.());
  }
  play() {
    this.calls.push("play");
  }
  pause() {
    this.calls.push("pause");
  }
  destroy() {
    this.calls.push("destroy");
  }
}

const loader = vi.hoisted(() => ({ load: vi.fn() }));
vi.mock("@/kits/lazy", () => ({ loadAnimationPlayer: loader.load }));

// The artwork's observer, with the visible share of its box set by the test.
let seen: ((ratio: number) => void) | null = null;
class FakeObserver {
  constructor(private callback: IntersectionObserverCallback) {
    seen = (ratio) =>
      this.callback(
        [{ intersectionRatio: ratio } as IntersectionObserverEntry],
        this as unknown as IntersectionObserver,
      );
  }
  observe() {}
  disconnect() {
    seen = null;
  }
}

let visibility: DocumentVisibilityState = "visible";
function setVisibility(state: DocumentVisibilityState) {
  visibility = state;
  act(() => void document.dispatchEvent(new Event("visibilitychange")));
}

function reducedMotion(reduce: boolean) {
  vi.stubGlobal("matchMedia", (query: string) => ({
    matches: reduce && query.includes("reduce"),
    media: query,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
  }));
}

const phase = (container: HTMLElement) =>
  container.querySelector("[data-archive-feedback-artwork]")!.getAttribute("data-phase");

async function showShare(ratio: number) {
  await act(async () => seen?.(ratio));
}

beforeEach(() => {
  FakePlayer.made = [];
  loader.load.mockReset();
  loader.load.mockResolvedValue({ DotLottie: FakePlayer });
  vi.stubGlobal("IntersectionObserver", FakeObserver);
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
  visibility = "visible";
  reducedMotion(false);
});
afterEach(() => {
  vi.unstubAllGlobals();
  seen = null;
});

describe("feedback artwork", () => {
  test.each([
    ["less than half in view", false, 0.49, false],
    ["half in view", false, 0.5, true],
    ["all in view under reduced motion", true, 1, false],
  ])("%s: the player is loaded: %s", async (_name, reduce, ratio, loads) => {
    reducedMotion(reduce);
    const { container } = render(<FeedbackArtwork icon="search" />);
    await showShare(ratio);
    expect(loader.load).toHaveBeenCalledTimes(loads ? 1 : 0);
    expect(FakePlayer.made).toHaveLength(loads ? 1 : 0);
    expect(phase(container)).toBe(loads ? "loading" : "still");
    // The outline icon is there either way.
    expect(container.querySelector("svg")).not.toBeNull();
  });

  test("plays once, only while the document is visible, not again after it completed; leaving destroys it", async () => {
    visibility = "hidden";
    const { container, unmount } = render(<FeedbackArtwork icon="disconnected" />);
    await showShare(1);
    await showShare(1);
    expect(FakePlayer.made).toHaveLength(1);
    const [player] = FakePlayer.made;
    expect(player!.config).toMatchObject({ loop: false, autoplay: false });
    expect(player!.config.data.byteLength).toBeGreaterThan(0);

    player!.fire("load");
    expect(phase(container)).toBe("playing");
    expect(player!.calls).toEqual([]);
    setVisibility("visible");
    setVisibility("hidden");
    setVisibility("visible");
    expect(player!.calls).toEqual(["play", "pause", "play"]);

    player!.fire("complete");
    expect(phase(container)).toBe("done");
    setVisibility("hidden");
    setVisibility("visible");
    expect(player!.calls).toEqual(["play", "pause", "play"]);

    unmount();
    expect(player!.calls.at(-1)).toBe("destroy");
  });

  test.each([
    ["the player cannot be loaded", () => loader.load.mockRejectedValue(new Error("offline")), false],
    ["the animation cannot be read", () => undefined, true],
  ])("%s: the outline icon stays, silently", async (_name, arrange, loadError) => {
    arrange();
    const { container } = render(<FeedbackArtwork icon="search" />);
    await showShare(1);
    if (loadError) FakePlayer.made[0]!.fire("loadError");
    expect(phase(container)).toBe("still");
    expect(container.querySelector("svg")!.getAttribute("class")).not.toContain("opacity-0");
    expect(container.querySelector("canvas")!.getAttribute("class")).toContain("invisible");
  });
});
