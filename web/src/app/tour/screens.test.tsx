import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { createMockCore, type MockCore } from "../../../tests/mock-core/mock-core.js";
import { installMockCore } from "../../../tests/mock-core/install";
import { renderWorkspace } from "../../../tests/unit/workspace-root";
import { I18nProvider } from "@/i18n";
import { installDomShims } from "@/kits/components/test-support";
import { loadTourLibrary } from "@/kits/lazy";
import { toast, ZadodadToastHostProvider } from "@/notifications";
import type { Section } from "../routes";
import { type TargetWaitDeps } from "./targets";
import { useFirstUseTour } from "./context";
import { FirstUseTourProvider } from "./tour-provider";
import { TourCard } from "./tour-screens";

beforeAll(installDomShims);

let uninstall: (() => void) | null = null;
afterEach(() => {
  uninstall?.();
  uninstall = null;
  toast.dismiss();
  window.location.hash = "";
});

function nativeCore(options: Parameters<typeof createMockCore>[0] = {}): MockCore {
  const core = createMockCore(options);
  uninstall = installMockCore(core);
  return core;
}

describe("the tour in the workspace", () => {
  it("offers itself with no stored outcome and holds the installer offer back until it is skipped", async () => {
    const core = nativeCore({ firstUseTour: null, preferences: null });
    renderWorkspace("archive");
    const offer = await screen.findByRole("dialog", { name: "Take a quick tour" });
    expect(core.callsOf("offer_installer_cleanup")).toHaveLength(0);
    await userEvent.click(within(offer).getByRole("button", { name: "Skip tour" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Take a quick tour" })).toBeNull());
    expect(core.callsOf("save_first_use_tour_state").map((call) => call.args)).toEqual([{ status: "dismissed" }]);
    await waitFor(() => expect(core.callsOf("offer_installer_cleanup")).toHaveLength(1));
    const copy = (core.callsOf("offer_installer_cleanup")[0]!.args as { copy: Record<string, string> }).copy;
    expect(copy.title).toBe("Move the installer to the Trash?");
    expect(Object.keys(copy).sort()).toEqual([
      "acknowledge",
      "keep",
      "message",
      "moveToTrash",
      "runningFromImageMessage",
      "runningFromImageTitle",
      "title",
    ]);
  });

  it("with a stored outcome shows no offer, and the settings card replays the tour from step 1", async () => {
    const core = nativeCore();
    renderWorkspace("settings");
    const replay = await screen.findByRole("button", { name: "Replay tour" });
    await waitFor(() => expect(replay.hasAttribute("disabled")).toBe(false));
    expect(screen.queryByRole("dialog", { name: "Take a quick tour" })).toBeNull();
    await userEvent.click(replay);
    // Step 1 is on the accounts section (the popover itself is shown in the page tests).
    await waitFor(() => expect(window.location.hash).toBe("#/accounts"));
    expect(core.callsOf("save_first_use_tour_state")).toHaveLength(0);
  });
});

// The provider alone, over the real library, with targets that jsdom can measure
// and a wait whose clock moves only when it sleeps.
const instantWait: TargetWaitDeps = (() => {
  let now = 0;
  return { now: () => now, sleep: async (ms: number) => void (now += ms) };
})();

function measured(element: HTMLElement | null) {
  if (!element) return;
  element.getBoundingClientRect = () =>
    ({ left: 20, top: 20, right: 220, bottom: 60, width: 200, height: 40, x: 20, y: 20 }) as DOMRect;
}

function Sections({ section, busy }: { section: Section; busy: boolean }) {
  const tour = useFirstUseTour();
  return (
    <div>
      {section === "accounts" ? (
        <section ref={measured}>
          <h2 id="accounts-title" ref={measured}>
            Integrations
          </h2>
          <button type="button">Connect</button>
        </section>
      ) : null}
      {section === "archive" ? (
        <>
          <input aria-label="Search" data-zadodad-tour="archive-search" ref={measured} />
          <div data-zadodad-tour="archive-folders" hidden>
            Folders
          </div>
        </>
      ) : null}
      <p data-testid="kind">{tour.state.kind}</p>
      <p data-testid="busy">{String(busy)}</p>
      <TourCard />
    </div>
  );
}

function Harness({
  deps,
  initialBusy = false,
}: {
  deps: Parameters<typeof FirstUseTourProvider>[0]["deps"];
  initialBusy?: boolean;
}) {
  const [section, setSection] = useState<Section>("archive");
  const [busy, setBusy] = useState(initialBusy);
  return (
    <I18nProvider locale="en" timezone="UTC">
      <ZadodadToastHostProvider>
        <FirstUseTourProvider agreementAccepted workspaceReady busy={busy} setSection={setSection} deps={deps}>
          <button type="button" onClick={() => setBusy((value) => !value)}>
            toggle busy
          </button>
          <Sections section={section} busy={busy} />
        </FirstUseTourProvider>
      </ZadodadToastHostProvider>
    </I18nProvider>
  );
}

const kind = () => screen.getByTestId("kind").textContent;

describe("the tour's steps", () => {
  it("walks the steps; a hidden target shows the fallback; Escape stores dismissed and returns the focus", async () => {
    const saved: string[] = [];
    render(
      <Harness
        deps={{
          getState: async () => null,
          saveState: async (status) => void saved.push(status),
          wait: instantWait,
        }}
      />,
    );
    await userEvent.click(await screen.findByRole("button", { name: "Start tour" }));
    let popover = await screen.findByRole("dialog", { name: "Zadodad tour" });
    // The step's own panel is drawn a render after the library's popover appears.
    await within(popover).findByText("Step 1 of 4");
    expect(within(popover).getByRole<HTMLButtonElement>("button", { name: "Previous step" }).disabled).toBe(true);
    await userEvent.click(within(popover).getByRole("button", { name: "Next step" }));
    popover = await screen.findByRole("dialog", { name: "Zadodad tour" });
    await within(popover).findByText("Step 2 of 4");
    const search = screen.getByRole("textbox", { name: "Search" });
    // The library's own attributes do not stay on the highlighted element.
    await waitFor(() => expect(search.classList.contains("driver-active-element")).toBe(true));
    expect(search.hasAttribute("aria-haspopup")).toBe(false);
    expect(search.hasAttribute("aria-expanded")).toBe(false);
    await userEvent.click(within(popover).getByRole("button", { name: "Next step" }));
    await screen.findByText(
      "This part isn't visible right now. You can keep going, or replay the tour later in Settings.",
    );
    await userEvent.click(screen.getByRole("button", { name: "Previous step" }));
    await within(screen.getByRole("dialog", { name: "Zadodad tour" })).findByText("Step 2 of 4");
    await waitFor(() =>
      expect(screen.getByRole("dialog", { name: "Zadodad tour" }).contains(document.activeElement)).toBe(true),
    );
    await userEvent.keyboard("{Escape}");
    await waitFor(() => expect(kind()).toBe("settled"));
    expect(saved).toEqual(["dismissed"]);
    expect(screen.queryByRole("dialog", { name: "Zadodad tour" })).toBeNull();
    expect(document.activeElement).toBe(search);
  });

  it("hides while busy and comes back at the same step", async () => {
    render(<Harness deps={{ getState: async () => null, saveState: async () => undefined, wait: instantWait }} />);
    await userEvent.click(await screen.findByRole("button", { name: "Start tour" }));
    await userEvent.click(await screen.findByRole("button", { name: "Next step" }));
    await within(await screen.findByRole("dialog", { name: "Zadodad tour" })).findByText("Step 2 of 4");
    await act(async () => screen.getByRole("button", { name: "toggle busy" }).click());
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Zadodad tour" })).toBeNull());
    expect(kind()).toBe("active");
    await act(async () => screen.getByRole("button", { name: "toggle busy" }).click());
    await within(await screen.findByRole("dialog", { name: "Zadodad tour" })).findByText("Step 2 of 4");
  });

  it.each([
    [
      "a failed load: Retry reads again and offers",
      "load",
      "Zadodad is ready to use. Retry, start the tour, or continue.",
    ],
    [
      "a failed save: no Start; Continue settles without storing",
      "save",
      "Your choice wasn't saved. Retry, or continue using Zadodad.",
    ],
    [
      "a library that cannot load: Retry starts at the step",
      "driver",
      "The tour couldn't start. Retry, or continue using Zadodad.",
    ],
  ])("%s", async (_name, reason, text) => {
    let reads = 0;
    const saved: string[] = [];
    render(
      <Harness
        deps={{
          getState: async () => {
            reads += 1;
            if (reason === "load" && reads === 1) throw new Error("firstUseTour.error.storageUnavailable");
            return null;
          },
          saveState: async (status) => {
            saved.push(status);
            if (reason === "save") throw new Error("firstUseTour.error.storageUnavailable");
          },
          loadLibrary: reason === "driver" ? () => Promise.reject(new Error("chunk")) : loadTourLibrary,
          wait: instantWait,
        }}
      />,
    );
    if (reason === "save") await userEvent.click(await screen.findByRole("button", { name: "Skip tour" }));
    if (reason === "driver") await userEvent.click(await screen.findByRole("button", { name: "Start tour" }));
    const panel = await screen.findByRole("status", { name: "The tour couldn't be loaded" });
    expect(within(panel).getByText(text)).toBeTruthy();
    expect(within(panel).queryByRole("button", { name: "Start tour" }) === null).toBe(reason === "save");
    if (reason === "load") {
      await userEvent.click(within(panel).getByRole("button", { name: "Retry" }));
      await screen.findByRole("dialog", { name: "Take a quick tour" });
      expect(reads).toBe(2);
    } else if (reason === "save") {
      await userEvent.click(within(panel).getByRole("button", { name: "Continue" }));
      await waitFor(() => expect(kind()).toBe("settled"));
      expect(saved).toEqual(["dismissed"]);
    } else {
      await userEvent.click(within(panel).getByRole("button", { name: "Retry" }));
      await waitFor(() => expect(kind()).toBe("error"));
      expect(screen.getByText(text)).toBeTruthy();
    }
  });
});

// The sections as the workspace shows them: one at a time, settings holding the replay card above the backup.
function OneSectionAtATime() {
  const [section, setSection] = useState<Section>("settings");
  return (
    <I18nProvider locale="en" timezone="UTC">
      <ZadodadToastHostProvider>
        <FirstUseTourProvider
          agreementAccepted
          workspaceReady
          busy={false}
          setSection={setSection}
          deps={{ getState: async () => ({}) as never, saveState: async () => undefined, wait: instantWait }}
        >
          {section === "accounts" ? (
            <section ref={measured}>
              <h2 id="accounts-title" ref={measured}>
                Integrations
              </h2>
              <button type="button">Connect</button>
            </section>
          ) : null}
          {section === "archive" ? (
            <>
              <input aria-label="Search" data-zadodad-tour="archive-search" ref={measured} />
              <div data-zadodad-tour="archive-folders" ref={measured}>
                <button type="button">Folders</button>
              </div>
            </>
          ) : null}
          {section === "settings" ? (
            <div>
              <TourCard />
              <section ref={measured}>
                <h2 id="archive-backup-title" ref={measured}>
                  Backup
                </h2>
                <button type="button">Export</button>
              </section>
            </div>
          ) : null}
        </FirstUseTourProvider>
      </ZadodadToastHostProvider>
    </I18nProvider>
  );
}

describe("the tour's controls pressed by keyboard", () => {
  // Drawn unless hidden: the library's own Tab keeps to what has a box (jsdom draws nothing).
  beforeEach(() => {
    const drawn = (element: Element) => {
      for (let node: Element | null = element; node; node = node.parentElement)
        if (node.hasAttribute("hidden") || getComputedStyle(node).display === "none") return false;
      return true;
    };
    vi.spyOn(Element.prototype, "getClientRects").mockImplementation(function (this: Element) {
      return (drawn(this) ? [{}] : []) as never;
    });
  });
  afterEach(() => vi.restoreAllMocks());
  const popover = () => screen.queryByRole("dialog", { name: "Zadodad tour" });
  const inPopover = (name: string) => within(popover()!).getByRole("button", { name });
  /** Replays the tour from the card by keyboard, and walks on to `step` with Next. */
  async function replayTo(step: number) {
    render(<OneSectionAtATime />);
    const replay = await screen.findByRole("button", { name: "Replay tour" });
    await waitFor(() => expect(replay).toBeEnabled());
    replay.focus();
    await userEvent.keyboard("{Enter}");
    await within(await screen.findByRole("dialog", { name: "Zadodad tour" })).findByText("Step 1 of 4");
    for (let shown = 1; shown < step; shown += 1) {
      inPopover("Next step").focus();
      await userEvent.keyboard("{Enter}");
      await waitFor(() => expect(within(popover()!).getByText(`Step ${shown + 1} of 4`)).toBeTruthy());
    }
  }

  it.each<[string, number, string, string, string, string]>([
    ["Next step", 1, "Step 2 of 4", "Next step", "{Shift>}{Tab}{/Shift}", "Previous step"],
    ["Next step", 3, "Step 4 of 4", "Finish tour", "{Shift>}{Tab}{/Shift}", "Previous step"],
    ["Previous step", 3, "Step 2 of 4", "Previous step", "{Tab}", "Next step"],
    // Previous is off on the first step: Next, beside it.
    ["Previous step", 2, "Step 1 of 4", "Next step", "{Shift>}{Tab}{/Shift}", "Skip tour"],
  ])(
    "%s on step %i shows %s in a popover drawn anew, with the focus on %s; %s then reaches %s",
    async (pressed, step, shown, lands, key, then) => {
      await replayTo(step);
      inPopover(pressed).focus();
      await userEvent.keyboard("{Enter}");
      await waitFor(() => expect(within(popover()!).getByText(shown)).toBeTruthy());
      await waitFor(() => expect(inPopover(lands)).toHaveFocus());
      await userEvent.keyboard(key);
      expect(inPopover(then)).toHaveFocus();
    },
  );

  it.each<[string, number, string, string]>([
    // The card's section is shown again for the last step: its Replay tour, drawn anew.
    ["Finish tour", 4, "Replay tour", "Export"],
    // Ended elsewhere, the card is not on screen: the step's target.
    ["Skip tour", 2, "Search", "Folders"],
  ])("%s on step %i of a replay: the focus is on %s, and Tab goes on", async (pressed, step, lands, then) => {
    await replayTo(step);
    inPopover(pressed).focus();
    await userEvent.keyboard("{Enter}");
    await waitFor(() => expect(popover()).toBeNull());
    const landing = () => screen.queryByRole("button", { name: lands }) ?? screen.getByRole("textbox", { name: lands });
    await waitFor(() => expect(landing()).toHaveFocus());
    await userEvent.tab();
    expect(screen.getByRole("button", { name: then })).toHaveFocus();
  });
});
