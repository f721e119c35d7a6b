import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { I18nProvider } from "@/i18n";
import { ZadodadToastHostProvider } from "@/notifications";
import { EMPTY_SELECTION } from "@/sections/archive/selection";
import { ArchiveResultsView, INITIAL_RESULTS, type ResultsState } from "./index";

// Without the animation player (it fails to load) the empty states keep their
// outline icon and everything else.
const loader = vi.hoisted(() => ({ load: vi.fn(() => Promise.reject(new Error("no player"))) }));
vi.mock("@/kits/lazy", () => ({ loadAnimationPlayer: loader.load }));

// Every artwork reports itself fully in view at once.
class InViewObserver {
  constructor(private callback: IntersectionObserverCallback) {}
  observe(target: Element) {
    this.callback(
      [{ target, intersectionRatio: 1 } as unknown as IntersectionObserverEntry],
      this as unknown as IntersectionObserver,
    );
  }
  disconnect() {}
}

afterEach(() => vi.unstubAllGlobals());

const ready = (total: number): ResultsState => ({ ...INITIAL_RESULTS, status: "ready", total });
const amy = { id: "acc-amy", platform: "threads", username: "amy" } as const;

function show(
  state: ResultsState,
  options: { accounts: (typeof amy)[]; unfiltered: boolean; mode?: "list" | "calendar" },
) {
  const onOpenAccounts = vi.fn();
  const view = render(
    <I18nProvider locale="en" timezone="UTC">
      <ZadodadToastHostProvider>
        <ArchiveResultsView
          controls={{ state, reportRendered: () => undefined, retry: () => undefined, retryNextPage: () => undefined }}
          mode={options.mode ?? "list"}
          sort="newest"
          accounts={options.accounts}
          unfiltered={options.unfiltered}
          rangeChosen={false}
          columnState={[]}
          initialLayout={null}
          selection={EMPTY_SELECTION}
          selectionRevision={0}
          onOpenPost={() => undefined}
          onOpenOriginal={() => undefined}
          onOpenAccounts={onOpenAccounts}
          onSortChange={() => undefined}
          onColumnStateChange={() => undefined}
          onSaveLayout={() => Promise.resolve(true)}
          onSelectionChange={() => undefined}
        />
      </ZadodadToastHostProvider>
    </I18nProvider>,
  );
  return { ...view, onOpenAccounts };
}

describe("archive empty states", () => {
  const uncollected = { panel: "uncollected", icon: "disconnected", title: "Your archive is empty" } as const;
  const filtered = { panel: "filtered", icon: "search", title: "No posts match" } as const;
  test.each([
    { name: "no accounts, nothing filters", accounts: [], unfiltered: true, mode: "list", ...uncollected },
    { name: "no accounts, in the calendar", accounts: [], unfiltered: true, mode: "calendar", ...uncollected },
    { name: "no accounts, a filter applies", accounts: [], unfiltered: false, mode: "list", ...filtered },
    { name: "an account, nothing filters", accounts: [amy], unfiltered: true, mode: "list", ...filtered },
    {
      name: "an account and a filter, in the calendar",
      accounts: [amy],
      unfiltered: false,
      mode: "calendar",
      ...filtered,
    },
  ] as const)(
    "$name: the $panel panel with the $icon artwork",
    async ({ accounts, unfiltered, mode, panel, icon, title }) => {
      vi.stubGlobal("IntersectionObserver", InViewObserver);
      const { container, onOpenAccounts } = show(ready(0), { accounts: [...accounts], unfiltered, mode });
      // The player is asked for and fails; nothing else changes.
      await act(async () => {});
      expect(loader.load).toHaveBeenCalled();
      const empty = container.querySelector<HTMLElement>("[data-archive-empty]")!;
      expect(empty.dataset.archiveEmpty).toBe(panel);
      const artwork = empty.querySelectorAll<HTMLElement>("[data-archive-feedback-artwork]");
      expect([...artwork].map((element) => element.dataset.archiveFeedbackArtwork)).toEqual([icon]);
      expect(artwork[0]!.dataset.phase).toBe("still");
      expect(artwork[0]!.querySelector("svg")).not.toBeNull();
      expect(screen.getByRole("heading", { name: title })).toBeInTheDocument();
      if (panel === "uncollected") {
        fireEvent.click(screen.getByRole("button", { name: "Integrations" }));
        expect(onOpenAccounts).toHaveBeenCalledTimes(1);
      }
    },
  );

  test.each<[string, ResultsState]>([
    ["still loading", INITIAL_RESULTS],
    ["failed", { ...INITIAL_RESULTS, status: "error", error: "archive.loadError" }],
  ])("no empty state or artwork while %s", (_name, state) => {
    const { container } = show(state, { accounts: [], unfiltered: true });
    expect(container.querySelector("[data-archive-empty], [data-archive-feedback-artwork]")).toBeNull();
  });
});
