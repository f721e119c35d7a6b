import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { accountSummary, createMockCore, DEFAULT_PREFERENCES } from "../../../tests/mock-core/mock-core.js";
import { WorkspaceRoot, workspaceTestSession } from "../../../tests/unit/workspace-root";
import { toast } from "@/notifications";
import { usePreferences } from "@/preferences";
import { SECTION_VIEWS } from "@/app/section-views";
import { hydratePresentation } from "@/boot/presentation";
import { filterShape } from "./archive-section";
import { taskProgress, undoneApply } from "../../../tests/unit/task-progress";
import { settleAfter } from "../../../tests/unit/worker-sessions";
import { resizableWindow } from "@/kits/components/test-support";
import type { MockCore } from "../../../tests/mock-core/mock-core.js";

const installCore = workspaceTestSession();
afterEach(() => {
  toast.dismiss();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  hydratePresentation([]);
});

const FOLDER = "1f0c6a52-3b7d-4e8a-9c21-5d3e7f9a0b01";
const GONE = "1f0c6a52-3b7d-4e8a-9c21-5d3e7f9a0b09";

const post = (id: string) => ({
  id,
  accountId: "acc-1",
  platform: "threads",
  text: `post ${id}`,
  publishedAt: "2026-01-02T10:00:00Z",
  observedAt: "2026-01-02T10:00:00Z",
  mediaType: null,
  mediaPreviewUrl: null,
  permalink: null,
  continuationCount: null,
  folderPath: null,
  metrics: [],
  repost: null,
});

function setup(search = "") {
  window.history.replaceState(null, "", `/${search}#/archive`);
  const searches: { filter: unknown; sort: string; timezone: string; page: number }[] = [];
  const core = createMockCore({
    preferences: DEFAULT_PREFERENCES,
    sidecar: {
      "archive.search": (payload) => {
        searches.push(payload as never);
        return { items: [post("p1"), post("p2")], total: 2, hasMore: false };
      },
      "archive.list_folders": () => [{ id: FOLDER, name: "Work", parentId: null, postCount: 1, childCount: 0 }],
    },
    sidecarFallback: () => null,
  });
  installCore(core);
  return { core, searches };
}

const captionOf = (filter: unknown) => JSON.stringify(filter).match(/"value":"([^"]*)"/)?.[1];

/** The folders and saved views panels of the narrow Folders dialog, apart from the notices it holds. */
const panelsIn = (dialog: HTMLElement) =>
  dialog.querySelector<HTMLElement>("[data-slot=folders-panel]")!.parentElement!;

describe("the archive section", () => {
  it("searches once when a word is typed and applied before the pause ends", async () => {
    const { searches } = setup();
    render(<WorkspaceRoot />);
    await waitFor(() => expect(searches).toHaveLength(1));
    const box = await screen.findByRole("searchbox");
    vi.useFakeTimers({ shouldAdvanceTime: true });
    fireEvent.change(box, { target: { value: "coffee" } });
    act(() => void vi.advanceTimersByTime(100));
    fireEvent.keyDown(box, { key: "Enter" });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    await waitFor(() => expect(searches).toHaveLength(2));
    expect(captionOf(searches[1]!.filter)).toBe("coffee");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    expect(searches).toHaveLength(2);
    expect(new URLSearchParams(window.location.search).get("q")).toBe("coffee");
  });

  it("a step back to another sort clears the selection and shows the notice", async () => {
    const { searches } = setup("?sort=newest&mode=list&folder=all&timezone=UTC");
    render(<WorkspaceRoot />);
    const tick = await screen.findAllByRole("checkbox", { name: /post p1/i });
    fireEvent.click(tick[0]!);
    window.history.pushState(null, "", "/?sort=oldest&mode=list&folder=all&timezone=UTC#/archive");
    act(() => void window.dispatchEvent(new PopStateEvent("popstate")));
    expect(await screen.findByText("Selection cleared because the results changed")).toBeVisible();
    await waitFor(() => expect(searches.at(-1)?.sort).toBe("oldest"));
  });

  it("a render that lands between the Sort choice and its change event keeps the choice", async () => {
    const { searches } = setup();
    const { rerender } = render(<WorkspaceRoot />);
    await waitFor(() => expect(searches).toHaveLength(1));
    const sort = document.querySelector<HTMLSelectElement>("[data-archive-sort]")!;
    sort.value = "oldest";
    rerender(<WorkspaceRoot />);
    fireEvent.change(sort);
    await waitFor(() => expect(searches.at(-1)?.sort).toBe("oldest"));
    expect(new URLSearchParams(window.location.search).get("sort")).toBe("oldest");
    expect(sort.value).toBe("oldest");
    // An order applied from elsewhere still shows in the select.
    window.history.pushState(null, "", "/?sort=newest&mode=list&folder=all&timezone=UTC#/archive");
    act(() => void window.dispatchEvent(new PopStateEvent("popstate")));
    await waitFor(() => expect(sort.value).toBe("newest"));
  });

  it("a missing folder warns and does not search", async () => {
    const { searches } = setup(`?folder=${GONE}:exact`);
    render(<WorkspaceRoot />);
    expect(await screen.findByText("The selected folder no longer exists.")).toBeInTheDocument();
    expect(searches).toHaveLength(0);
  });

  it("an address with invalid keys warns and does not search until cleared", async () => {
    const { searches } = setup("?sort=likes&debug=1");
    render(<WorkspaceRoot />);
    expect(await screen.findByText("Part of this link could not be read", { exact: false })).toBeInTheDocument();
    expect(searches).toHaveLength(0);
    fireEvent.click(screen.getAllByRole("button", { name: "Clear filters" }).at(-1)!);
    await waitFor(() => expect(searches).toHaveLength(1));
    expect(window.location.search).toBe("?sort=newest&mode=list&folder=all&timezone=UTC&debug=1");
  });
});

describe("the lists follow what the worker took away", () => {
  /**
   * An archive of three posts, the last two in the folder Work, with a saved view; `undo` takes away
   * what an import or a restore had added (the last two posts and the view), as the worker's undo does.
   */
  function archiveWithImport(search = "") {
    window.history.replaceState(null, "", `/${search}#/archive`);
    let held = [post("p1"), post("p2"), post("p3")];
    let views = [
      {
        id: "view-restored",
        name: "Restored view",
        filter: null,
        timezone: "UTC",
        sort: "newest",
        mode: "list",
        columnState: [],
      },
    ];
    const searches: { filter: unknown }[] = [];
    const core = createMockCore({
      preferences: DEFAULT_PREFERENCES,
      sidecar: {
        "archive.search": (payload) => {
          searches.push(payload as never);
          return { items: held, total: held.length, hasMore: false };
        },
        "archive.list_folders": () => [
          { id: FOLDER, name: "Work", parentId: null, postCount: held.length - 1, childCount: 0, path: "Work" },
        ],
        "saved_views.list": () => views,
      },
      sidecarFallback: () => null,
    });
    installCore(core);
    const undo = () => {
      held = [post("p1")];
      views = [];
    };
    return { core, searches, undo };
  }

  const folderCount = () => document.querySelector("[data-slot=folder-count]")?.textContent;

  it.each<[string, (core: MockCore) => Promise<unknown>]>([
    [
      "the start's report of a CSV import a kill left unfinished",
      (core) => core.emit("task-progress", undoneApply("csv-import", "0f6c")),
    ],
    [
      "the start's report of a restore a kill left unfinished",
      (core) => core.emit("task-progress", undoneApply("backup-import", "r1")),
    ],
    ["the end of the worker session that answered them", (core) => core.endWorkerSession()],
  ])("grid, count, folders and saved views are read again after %s", async (_name, report) => {
    const { core, undo } = archiveWithImport();
    render(<WorkspaceRoot />);
    expect(await screen.findByText("3 posts")).toBeInTheDocument();
    expect(screen.getAllByRole("checkbox", { name: /post p3/i }).length).toBeGreaterThan(0);
    // A narrow window: the folders and saved views are in their dialog, left open.
    fireEvent.click(screen.getByRole("button", { name: "Folders" }));
    await waitFor(() => expect(folderCount()).toBe("2"));
    expect(await screen.findByText("Restored view")).toBeInTheDocument();
    undo();
    await act(() => report(core));
    expect(await screen.findByText("1 post")).toBeInTheDocument();
    expect(screen.queryAllByRole("checkbox", { name: /post p[23]/i })).toEqual([]);
    await waitFor(() => expect(folderCount()).toBe("0"));
    await waitFor(() => expect(screen.queryByText("Restored view")).toBeNull());
  });

  it("the calendar reads its month again", async () => {
    const { core, searches, undo } = archiveWithImport("?mode=calendar&calendarDate=2026-01-01");
    render(<WorkspaceRoot />);
    expect(await screen.findByRole("button", { name: "Threads: post p3" })).toBeInTheDocument();
    undo();
    const before = searches.length;
    await act(() => core.emit("task-progress", undoneApply("csv-import", "0f6c")));
    await waitFor(() => expect(screen.queryByRole("button", { name: "Threads: post p3" })).toBeNull());
    expect(screen.getByRole("button", { name: "Threads: post p1" })).toBeInTheDocument();
    expect(searches.slice(before).some((payload) => JSON.stringify(payload.filter).includes("publishedAt"))).toBe(true);
  });

  it("a preview that completed, or one that failed before applying, reads nothing again", async () => {
    const { core, searches } = archiveWithImport();
    render(<WorkspaceRoot />);
    expect(await screen.findByText("3 posts")).toBeInTheDocument();
    const folderLists = () =>
      core.callsOf("sidecar_request").filter((c) => c.args.operation === "archive.list_folders");
    const lists = folderLists().length;
    const before = searches.length;
    for (const [id, phase, sequence] of [
      ["pv", "reading", 1],
      ["pv", "completed", 2],
      ["pf", "reading", 1],
      ["pf", "failed", 2],
    ] as const)
      await act(() => core.emit("task-progress", taskProgress("csv-import", id, phase, sequence)));
    expect(folderLists()).toHaveLength(lists);
    expect(searches).toHaveLength(before);
    // An undone import, reported the same way, does read them again.
    await act(() => core.emit("task-progress", undoneApply("csv-import", "0f6c")));
    await waitFor(() => expect(folderLists()).toHaveLength(lists + 1));
    await waitFor(() => expect(searches.length).toBeGreaterThan(before));
  });
});

describe("Try again on the results", () => {
  it.each([
    ["wide", true],
    ["narrow", false],
  ])("%s: answered with no posts, the empty state takes the focus", async (_name, wide) => {
    vi.stubGlobal("matchMedia", (query: string) => ({
      matches: query.includes(">=") ? wide : !wide,
      media: query,
      addEventListener: () => undefined,
      removeEventListener: () => undefined,
    }));
    window.history.replaceState(null, "", "/#/archive");
    let fails = true;
    installCore(
      createMockCore({
        preferences: DEFAULT_PREFERENCES,
        sidecar: {
          "archive.search": () => {
            if (fails) throw "common.error.unexpected";
            return { items: [], total: 0, hasMore: false };
          },
        },
        sidecarFallback: () => null,
      }),
    );
    render(<WorkspaceRoot />);
    const results = () => document.querySelector<HTMLElement>("[data-archive-results]")!;
    const tryAgain = await waitFor(() => within(results()).getByRole("button", { name: "Try again" }));
    fails = false;
    act(() => tryAgain.focus());
    await userEvent.setup().keyboard("{Enter}");
    // The button goes while the list is read again; the list's place, the empty state, takes the focus.
    await waitFor(() => expect(document.activeElement).toBe(results().querySelector("[data-archive-empty]")));
  });
});

describe("a worker that keeps ending is not started again and again by the lists", () => {
  const UNAVAILABLE = "The local archive service is unavailable. Try again shortly.";
  // The side panel's two lists, each of which says on its own when it could not be read.
  const foldersOf = (panel: HTMLElement) => panel.querySelector<HTMLElement>('[data-slot="folders-panel"]')!;
  const savedViewsOf = (panel: HTMLElement) => panel.querySelector<HTMLElement>('[data-slot="saved-views-panel"]')!;
  const resultsTryAgain = () =>
    within(document.querySelector<HTMLElement>("[data-archive-results]")!).getByRole("button", { name: "Try again" });
  /** The archive shows itself unavailable, with the results' Try again, and nothing loading. */
  async function shownUnavailable() {
    expect((await screen.findAllByText(UNAVAILABLE)).length).toBeGreaterThan(0);
    expect(resultsTryAgain()).toBeVisible();
    expect(screen.queryByText("Loading posts…")).toBeNull();
  }

  // A read of every list can start two such workers: one for the lists, and one for the search, which
  // waits for the folder list (its first answer may have ended the first worker).
  it("one that ends after its first answer: the lists read again once, then wait for the person", async () => {
    const { core, searches } = setup();
    render(<WorkspaceRoot />);
    expect(await screen.findByText("2 posts")).toBeInTheDocument();
    core.workerDies("after-first-answer");
    // The worker that answered the lists on screen ends; so does each one started after it.
    await settleAfter(core, 2, () => core.endWorkerSession());
    await shownUnavailable();
    // The folder list, which the last worker answered, says so too (a narrow window: in its dialog).
    fireEvent.click(screen.getByRole("button", { name: "Folders" }));
    const folders = await screen.findByRole("dialog", { name: "Folders" });
    expect(within(foldersOf(folders)).getByText(UNAVAILABLE)).toBeVisible();
    fireEvent.keyDown(folders, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());

    // Try again reads every list again, and the lists may read again once more by themselves.
    const folderLists = () =>
      core.callsOf("sidecar_request").filter((c) => c.args.operation === "archive.list_folders");
    const lists = folderLists().length;
    expect(await settleAfter(core, 4, () => fireEvent.click(resultsTryAgain()))).toBeGreaterThanOrEqual(2);
    expect(folderLists().length).toBeGreaterThanOrEqual(lists + 2);
    await shownUnavailable();

    // A search the person types is sent, and its worker's end has the lists read again once.
    const box = screen.getByRole("searchbox");
    const typed = await settleAfter(core, 3, () => {
      fireEvent.keyDown(box, { key: "t" });
      fireEvent.change(box, { target: { value: "tea" } });
      fireEvent.keyDown(box, { key: "Enter" });
    });
    expect(typed).toBeGreaterThanOrEqual(2);
    expect(captionOf(searches.at(-1)?.filter)).toBe("tea");
    await shownUnavailable();
  });

  /** A window as wide as asked: the side panel beside the results, or the folders in their dialog. */
  function windowWide(wide: boolean) {
    vi.stubGlobal("matchMedia", (query: string) => ({
      matches: query.includes(">=") ? wide : !wide,
      media: query,
      addEventListener: () => undefined,
      removeEventListener: () => undefined,
    }));
  }
  const statusRow = () => document.querySelector<HTMLElement>("[data-archive-status-row]");
  /** The texts of the notices showing. */
  const notices = () =>
    [...document.querySelectorAll('[data-sonner-toast]:not([data-removed="true"])')].map(
      (notice) => notice.querySelector("[data-description]")?.textContent,
    );
  /**
   * The folders panel: beside the results on a wide window, in its dialog (opened) on a narrow one, where the
   * dialog also holds the notices raised while it is open.
   */
  async function foldersPanel(wide: boolean) {
    if (wide) return screen.getByRole("complementary", { name: /Folders organise/ });
    if (!screen.queryByRole("dialog", { name: "Folders" }))
      fireEvent.click(screen.getByRole("button", { name: "Folders" }));
    return panelsIn(await screen.findByRole("dialog", { name: "Folders" }));
  }

  /** The workspace on a wide or narrow window, shown unavailable after two worker sessions ended unasked. */
  async function shownUnavailableOn(wide: boolean) {
    windowWide(wide);
    const { core } = setup();
    render(<WorkspaceRoot />);
    expect(await screen.findByText("2 posts")).toBeInTheDocument();
    core.workerDies("after-first-answer");
    await settleAfter(core, 2, () => core.endWorkerSession());
    await shownUnavailable();
    return core;
  }

  it.each([
    ["narrow", false],
    ["wide", true],
  ])(
    "shown unavailable on a %s window, the count line gives the reason beside Try again, in list and calendar",
    async (_name, wide) => {
      await shownUnavailableOn(wide);
      // The notice fades; the page still says why.
      act(() => void toast.dismiss());
      for (const mode of ["list", "calendar"]) {
        if (mode === "calendar")
          if (wide) fireEvent.click(screen.getByRole("button", { name: "Calendar" }));
          else fireEvent.change(screen.getByRole("combobox", { name: "View" }), { target: { value: "calendar" } });
        await waitFor(() => expect(new URLSearchParams(window.location.search).get("mode") ?? "list").toBe(mode));
        const row = statusRow()!;
        expect(row, mode).toHaveTextContent(UNAVAILABLE);
        expect(row, mode).not.toHaveTextContent(/\bposts?\b/);
        expect(within(row).getByRole("status")).toHaveTextContent(UNAVAILABLE);
        expect(within(row).getByRole("button", { name: "Try again" })).toBeVisible();
      }
    },
  );

  it.each([
    ["narrow", false],
    ["wide", true],
  ])(
    "on a %s window, a folder chosen once it is shown unavailable brings every list back, and the notices go",
    async (_name, wide) => {
      const core = await shownUnavailableOn(wide);
      expect(within(foldersOf(await foldersPanel(wide))).getByText(UNAVAILABLE)).toBeVisible();
      expect(notices()).toContain(UNAVAILABLE);

      // The worker now keeps going; choosing a folder searches, and the worker answers.
      core.workerDies(null);
      const withdrawn = vi.spyOn(toast, "dismiss");
      const panel = await foldersPanel(wide);
      fireEvent.click(within(panel).getByRole("button", { name: "Unfiled" }));
      await waitFor(() => expect(statusRow()?.textContent ?? "").not.toContain(UNAVAILABLE));
      const shown = await foldersPanel(wide);
      await waitFor(() => expect(within(shown).queryByText(UNAVAILABLE)).toBeNull());
      expect(within(shown).getByText("Work")).toBeVisible();
      // Withdrawn, not left to fade.
      await waitFor(() => expect(withdrawn).toHaveBeenCalledWith("archive-search-error"));
      withdrawn.mockRestore();
      await waitFor(() => expect(notices()).not.toContain(UNAVAILABLE));
    },
  );

  it("a folder list and saved views that could not be read with the worker gone are read again once it answers", async () => {
    window.history.replaceState(null, "", "/#/archive");
    let views: unknown[] = [];
    const core = createMockCore({
      preferences: DEFAULT_PREFERENCES,
      sidecar: {
        "archive.search": () => ({ items: [post("p1")], total: 1, hasMore: false }),
        "archive.list_folders": () => [{ id: FOLDER, name: "Work", parentId: null, postCount: 1, childCount: 0 }],
        "saved_views.list": () => views,
      },
      sidecarFallback: () => null,
    });
    installCore(core);
    // Each worker ends before it answers anything: every list fails with it gone.
    core.workerDies("at-start");
    render(<WorkspaceRoot />);
    await waitFor(() => expect(statusRow()).toHaveTextContent(UNAVAILABLE));
    await settleAfter(core, 3);
    const before = await foldersPanel(false);
    // Both lists of the panel say why, each beside its Try again.
    expect(within(foldersOf(before)).getByText(UNAVAILABLE)).toBeVisible();
    expect(within(savedViewsOf(before)).getByText(UNAVAILABLE)).toBeVisible();
    expect(within(before).queryByText("Work")).toBeNull();
    views = [
      { id: "v1", name: "Morning view", filter: null, timezone: "UTC", sort: "newest", mode: "list", columnState: [] },
    ];
    expect(notices()).toContain(UNAVAILABLE);

    core.workerDies(null);
    const withdrawn = vi.spyOn(toast, "dismiss");
    fireEvent.click(within(before).getByRole("button", { name: "Unfiled" }));
    expect(await screen.findByText("1 post")).toBeInTheDocument();
    const after = await foldersPanel(false);
    await waitFor(() => expect(within(after).queryByText(UNAVAILABLE)).toBeNull());
    expect(within(after).getByText("Work")).toBeVisible();
    expect(within(after).getByRole("button", { name: "Morning view" })).toBeVisible();
    // Each list's notice is withdrawn, not left to fade.
    for (const id of ["archive-search-error", "archive-folders-load-error", "archive-saved-views-load-error"])
      await waitFor(() => expect(withdrawn).toHaveBeenCalledWith(id));
    withdrawn.mockRestore();
    await waitFor(() => expect(notices()).not.toContain(UNAVAILABLE));
  });

  it("a turn of the wheel between two ends is the person reading: the lists read again for the second", async () => {
    const { core } = setup();
    render(<WorkspaceRoot />);
    expect(await screen.findByText("2 posts")).toBeInTheDocument();
    const folderLists = () =>
      core.callsOf("sidecar_request").filter((c) => c.args.operation === "archive.list_folders").length;
    // The worker keeps going until it is ended here.
    const lists = folderLists();
    await act(() => core.endWorkerSession());
    await waitFor(() => expect(folderLists()).toBe(lists + 1));
    expect(await screen.findByText("2 posts")).toBeInTheDocument();
    fireEvent.wheel(document.querySelector("[data-archive-results]")!, { deltaY: 120 });
    await act(() => core.endWorkerSession());
    await waitFor(() => expect(folderLists()).toBe(lists + 2));
    expect(await screen.findByText("2 posts")).toBeInTheDocument();
    expect(screen.queryByText(UNAVAILABLE)).toBeNull();
  });

  it("one that ends at every start: nothing is read again for it, and the archive shows unavailable", async () => {
    const { core } = setup();
    render(<WorkspaceRoot />);
    expect(await screen.findByText("2 posts")).toBeInTheDocument();
    core.workerDies("at-start");
    await settleAfter(core, 2, () => core.endWorkerSession());
    await shownUnavailable();
    expect(await settleAfter(core, 2, () => fireEvent.click(resultsTryAgain()))).toBeGreaterThan(0);
    await shownUnavailable();
  });
});

/** The archive with a button beside it that moves the display zone to Tokyo. */
function ZoneButton() {
  const { updatePreferences } = usePreferences();
  return (
    <button
      type="button"
      onClick={() => void updatePreferences({ timezone: "Asia/Tokyo", followsDeviceTimezone: false })}
    >
      Tokyo
    </button>
  );
}
const WITH_ZONE_BUTTON = {
  ...SECTION_VIEWS,
  archive: () => (
    <>
      <SECTION_VIEWS.archive />
      <ZoneButton />
    </>
  ),
};

describe("the view's time zone and columns", () => {
  it.each([
    ["no range: the view's zone follows the display zone", "?sort=newest", "Asia/Tokyo"],
    ["a range: the view keeps its zone", "?since=2026-01-01&until=2026-01-31", "UTC"],
    ["a selected view: the view keeps its zone", "?view=mine", "UTC"],
  ])("%s", async (_name, search, zone) => {
    const { searches } = setup(search);
    render(<WorkspaceRoot views={WITH_ZONE_BUTTON} />);
    await waitFor(() => expect(searches).toHaveLength(1));
    fireEvent.click(screen.getByRole("button", { name: "Tokyo" }));
    await waitFor(() => expect(searches.length).toBeGreaterThan(zone === "UTC" ? 0 : 1));
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(new URLSearchParams(window.location.search).get("timezone") ?? "UTC").toBe(zone);
    expect(searches.at(-1)?.timezone).toBe(zone);
  });

  // The stored default layout hides the Account column.
  const layout = {
    version: 2,
    viewId: null,
    viewName: null,
    savedAt: "2026-01-01T00:00:00Z",
    state: { columnOrder: [], columnVisibility: { accountId: false }, columnSizing: {}, columnPinning: {} },
  };
  it.each([
    ["the default view applies its stored layout", "", false],
    ["an id of a view that no longer exists marks no entry and shows the default columns", "?view=gone", true],
  ])("%s", async (_name, search, accountShown) => {
    vi.stubGlobal("matchMedia", (query: string) => ({
      matches: query.includes(">="),
      media: query,
      addEventListener: () => undefined,
      removeEventListener: () => undefined,
    }));
    hydratePresentation([{ key: "vaultnest:column-layout:v1:all", value: JSON.stringify(layout) }]);
    setup(search);
    render(<WorkspaceRoot />);
    await screen.findByRole("separator", { name: "Resize: Published" });
    expect(screen.queryAllByRole("separator", { name: "Resize: Account" }).length > 0).toBe(accountShown);
    const nav = screen.getAllByRole("navigation", { name: "Saved views" })[0]!;
    const pressed = within(nav)
      .getAllByRole("button")
      .filter((button) => button.getAttribute("aria-pressed") === "true");
    expect(pressed.map((button) => button.textContent)).toEqual(search === "" ? ["Default view"] : []);
    if (search !== "") expect(new URLSearchParams(window.location.search).get("view") ?? "gone").toBe("gone");
  });
});

describe("layout", () => {
  it.each([
    ["wide: a button group and a collapsible side panel", true],
    ["narrow: a select and the folders in a dialog", false],
  ])("%s", async (_name, wide) => {
    vi.stubGlobal("matchMedia", (query: string) => ({
      matches: query.includes(">=") ? wide : !wide,
      media: query,
      addEventListener: () => undefined,
      removeEventListener: () => undefined,
    }));
    const { searches } = setup("?mode=list");
    render(<WorkspaceRoot />);
    await waitFor(() => expect(searches).toHaveLength(1));
    if (wide) {
      fireEvent.click(screen.getByRole("button", { name: "Calendar" }));
      const toggle = screen.getByRole("button", { name: "Folders", expanded: true });
      expect(screen.getByRole("complementary", { name: /Folders organise/ })).toBeVisible();
      fireEvent.click(toggle);
      expect(screen.queryByRole("complementary", { name: /Folders organise/ })).toBeNull();
      expect(toggle).toHaveAttribute("aria-expanded", "false");
    } else {
      fireEvent.change(screen.getByRole("combobox", { name: "View" }), { target: { value: "calendar" } });
      expect(screen.queryByRole("complementary", { name: /Folders organise/ })).toBeNull();
      fireEvent.click(screen.getByRole("button", { name: "Folders" }));
      const dialog = await screen.findByRole("dialog", { name: "Folders" });
      expect(within(dialog).getByRole("navigation", { name: "Saved views" })).toBeInTheDocument();
    }
    await waitFor(() => expect(new URLSearchParams(window.location.search).get("mode")).toBe("calendar"));
  });
});

describe("the side panel's dialogs and menus as the window narrows past it", () => {
  // Each surface: how it opens, whether it has a field a name is typed in (its text must be kept), and whether it
  // goes on inside the Folders dialog (a menu of the panel) rather than over the page.
  const cases = {
    // The header's button opens the dialog over the page; the name typed stays in its field.
    "the create dialog": {
      open: async (panel: HTMLElement) => {
        fireEvent.click(within(panel).getByRole("button", { name: "Create folder" }));
        return screen.findByRole("dialog", { name: "New folder" });
      },
      typed: true,
      inFolders: false,
    },
    // The saved views' menu anchors on its button in the panel: the Folders dialog takes the panel over.
    "the saved views menu": {
      open: async (panel: HTMLElement) => {
        fireEvent.click(within(panel).getByRole("button", { name: "Save view" }));
        return (await screen.findByLabelText("View name")).closest<HTMLElement>("[data-saved-views-menu]")!;
      },
      typed: true,
      inFolders: true,
    },
    "a folder's actions menu": {
      open: async (panel: HTMLElement) => {
        const actions = await within(panel).findByRole("button", { name: "Actions for Work" });
        fireEvent.keyDown(actions, { key: "Enter" });
        return screen.findByRole("menu");
      },
      typed: false,
      inFolders: true,
    },
  } as const;

  it.each(Object.keys(cases) as (keyof typeof cases)[])(
    "%s open at 800 px stays open at 767 px with its text and the focus",
    async (name) => {
      const { open, typed, inFolders } = cases[name];
      const shell = resizableWindow(800);
      vi.stubGlobal("matchMedia", shell.matchMedia);
      const { searches } = setup("?mode=list");
      render(<WorkspaceRoot />);
      await waitFor(() => expect(searches).toHaveLength(1));
      const panel = screen.getByRole("complementary", { name: /Folders organise/ });
      const surface = await open(panel);
      if (typed) {
        const field = within(surface).getByRole("textbox");
        fireEvent.change(field, { target: { value: "Holiday receipts 2025" } });
        act(() => field.focus());
      } else {
        expect(within(surface).queryByRole("textbox")).toBeNull();
      }
      await waitFor(() => expect(surface).toContainElement(document.activeElement as HTMLElement));

      act(() => shell.resize(767));
      expect(screen.queryByRole("complementary", { name: /Folders organise/ })).toBeNull();
      const now = await waitFor(() => {
        const focused = document.activeElement as HTMLElement;
        const again = focused.closest<HTMLElement>('[role="dialog"], [role="menu"], [data-saved-views-menu]');
        expect(again).not.toBeNull();
        return again!;
      });
      expect(now).toHaveAttribute("role", surface.getAttribute("role"));
      if (typed) expect(within(now).getByRole("textbox")).toHaveValue("Holiday receipts 2025");
      // A menu of the panel goes on inside the Folders dialog, the panel's place on a narrow window (named by its
      // title; a modal menu hides the dialog from the accessibility tree).
      const dialogTitles = [...document.querySelectorAll('[role="dialog"]')].map(
        (dialog) => document.getElementById(dialog.getAttribute("aria-labelledby") ?? "")?.textContent,
      );
      if (inFolders) expect(dialogTitles).toContain("Folders");
      else expect(dialogTitles).not.toContain("Folders");
    },
  );
});

describe("filter comparison", () => {
  it.each([
    [
      "ids and child order do not count",
      {
        kind: "group",
        id: "a",
        combinator: "and",
        children: [
          { kind: "rule", id: "x", field: "f", operator: "eq", value: 1 },
          { kind: "rule", id: "y", field: "g", operator: "eq", value: 2 },
        ],
      },
      {
        combinator: "and",
        children: [
          { value: 2, operator: "eq", field: "g", id: "q", kind: "rule" },
          { kind: "rule", id: "z", field: "f", operator: "eq", value: 1 },
        ],
        kind: "group",
        id: "b",
      },
      true,
    ],
    [
      "a different value counts",
      { kind: "rule", id: "a", field: "f", operator: "eq", value: 1 },
      { kind: "rule", id: "a", field: "f", operator: "eq", value: 2 },
      false,
    ],
  ])("%s", (_name, a, b, same) => {
    expect(filterShape(a) === filterShape(b)).toBe(same);
  });
});

describe("keys that take away the control they were pressed on", () => {
  /** The archive of three posts of one account that may delete them, at a window this wide; `search` is the address. */
  function archiveOfThree(search: string, width: number) {
    vi.stubGlobal("matchMedia", resizableWindow(width).matchMedia);
    window.history.replaceState(null, "", `/${search}#/archive`);
    let ids = ["p1", "p2", "p3"];
    installCore(
      createMockCore({
        preferences: DEFAULT_PREFERENCES,
        appState: {
          accounts: [accountSummary("acc-1", { permissions: ["threads_basic", "threads_delete"] })],
          syncJobs: [],
        },
        sidecar: {
          "archive.search": () => ({ items: ids.map(post), total: ids.length, hasMore: false }),
          "archive.list_folders": () => [],
          "archive.get_post": (payload) => ({
            ...post((payload as { postId: string }).postId),
            insightHistory: [],
            continuations: [],
          }),
          "social.delete_post": (payload) => {
            ids = ids.filter((id) => id !== (payload as { postId: string }).postId);
            return {};
          },
        },
        sidecarFallback: () => null,
      }),
    );
    render(<WorkspaceRoot />);
  }
  const element = (selector: string) => () => document.querySelector<HTMLElement>(selector);
  const cell = (post: string) => element(`[role="gridcell"][data-row-key="${post}"][data-column-id="text"]`);
  const summary = (post: string) => element(`[data-archive-results] button[data-post-id="${post}"]`);
  const dayEntry = (post: string) => element(`[data-slot="calendar-day-list"] button[data-post-id="${post}"]`);
  const monthItem = (post: string) => element(`[data-slot="archive-calendar"] [data-item-id="${post}"]`);
  const CALENDAR = "?mode=calendar&calendarDate=2026-01-01&calendarDay=2026-01-02";

  /** Opens the post from its control by Enter, deletes it with Enter on Delete from Threads and on Delete post. */
  const deleteFrom = (opener: () => HTMLElement | null) => async (user: ReturnType<typeof userEvent.setup>) => {
    const control = await waitFor(() => {
      expect(opener()).not.toBeNull();
      return opener()!;
    });
    act(() => control.focus());
    await user.keyboard("{Enter}");
    const remove = await screen.findByRole("button", { name: "Delete from Threads" });
    act(() => remove.focus());
    await user.keyboard("{Enter}");
    const confirm = await screen.findByRole("button", { name: "Delete post" });
    act(() => confirm.focus());
    await user.keyboard("{Enter}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await waitFor(() => expect(opener()).toBeNull());
  };

  /** Enter on a notice's action; the notice goes with it. */
  const noticeAction = (name: string) => async (user: ReturnType<typeof userEvent.setup>) => {
    const action = await waitFor(() => {
      const found = screen.getAllByRole("button", { name }).find((button) => button.closest("[data-sonner-toast]"));
      expect(found).toBeDefined();
      return found!;
    });
    act(() => action.focus());
    await user.keyboard("{Enter}");
    await waitFor(() => expect(action.isConnected).toBe(false));
  };

  // The case: the address, the window's width, what the keys do, where the focus must then be, and where the next
  // key takes it from there.
  const cases: Record<
    string,
    [
      string,
      number,
      (user: ReturnType<typeof userEvent.setup>) => Promise<void>,
      () => HTMLElement | null,
      string,
      () => HTMLElement | null,
    ]
  > = {
    // The button goes with the conditions it clears; the control now where it stood, the order's select, takes the
    // focus, and Shift+Tab goes back to Filters.
    "Enter on Clear filters: the order's select, and Shift+Tab goes back to Filters": [
      "?q=tea&sort=oldest",
      1280,
      async (user) => {
        const clear = await screen.findByRole("button", { name: "Clear filters" });
        act(() => clear.focus());
        await user.keyboard("{Enter}");
        await waitFor(() => expect(screen.queryByRole("button", { name: "Clear filters" })).toBeNull());
      },
      element("[data-archive-sort]"),
      "{Shift>}{Tab}{/Shift}",
      () => screen.getByRole("button", { name: "Filters" }),
    ],
    // The notices are drawn apart from the page: left to it, the focus went to the last control of the page, the
    // grid's last column header.
    "Enter on Clear filters of the unread link's notice: Filters": [
      "?sort=likes&debug=1",
      1280,
      noticeAction("Clear filters"),
      () => screen.getByRole("button", { name: "Filters" }),
      "{Tab}",
      element("[data-archive-sort]"),
    ],
    "Enter on All posts of the gone folder's notice, beside the results: All posts, and Tab goes on to Unfiled": [
      `?folder=${GONE}:exact`,
      1280,
      noticeAction("All posts"),
      element('[data-archive-side-panel] [data-folder-entry="all"]'),
      "{Tab}",
      element('[data-archive-side-panel] [data-folder-entry="unfiled"]'),
    ],
    "Enter on All posts of the gone folder's notice, on a narrow window: the Folders button that shows them": [
      `?folder=${GONE}:exact`,
      600,
      noticeAction("All posts"),
      () => screen.getByRole("button", { name: "Folders" }),
      "{Tab}",
      () => screen.getByRole("combobox", { name: "View" }),
    ],
    // Left to the grid, the focus went to its first cell, the first post's check box.
    "a post deleted from the grid: the next post's cell, and ArrowUp goes to the post before": [
      "?mode=list",
      1280,
      deleteFrom(cell("p2")),
      cell("p3"),
      "{ArrowUp}",
      cell("p1"),
    ],
    // Left to the page, the focus fell to its body.
    "a post deleted from the cards: the next post, whose check box is before it": [
      "?mode=list",
      600,
      deleteFrom(summary("p2")),
      summary("p3"),
      "{Shift>}{Tab}{/Shift}",
      () => screen.getByRole("checkbox", { name: "Select post: post p3" }),
    ],
    "the last post deleted from the cards: the post before it": [
      "?mode=list",
      600,
      deleteFrom(summary("p3")),
      summary("p2"),
      "{Shift>}{Tab}{/Shift}",
      () => screen.getByRole("checkbox", { name: "Select post: post p2" }),
    ],
    "a post deleted from the calendar's day list: the next post of the day": [
      CALENDAR,
      1280,
      deleteFrom(dayEntry("p2")),
      dayEntry("p3"),
      "{Shift>}{Tab}{/Shift}",
      dayEntry("p1"),
    ],
    "a post deleted from its day in the month: the day's next post": [
      CALENDAR,
      1280,
      deleteFrom(monthItem("p2")),
      monthItem("p3"),
      "{ArrowUp}",
      monthItem("p1"),
    ],
  };

  it.each(Object.keys(cases))("%s", async (name) => {
    const [search, width, keys, landing, nextKey, next] = cases[name]!;
    archiveOfThree(search, width);
    const user = userEvent.setup();
    await keys(user);
    await waitFor(() => expect(document.activeElement).toBe(landing()));
    // The page's keeper has had its turn (a frame, then a task): the focus stays.
    await act(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
    expect(document.activeElement).toBe(landing());
    await user.keyboard(nextKey);
    await waitFor(() => expect(document.activeElement).toBe(next()));
  });
});
