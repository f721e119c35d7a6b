import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createFakeArchive, FAKE_ACCOUNTS } from "../../../../tests/mock-core/fake-archive.js";
import { createMockCore, DEFAULT_PREFERENCES, sortedKeys } from "../../../../tests/mock-core/mock-core.js";
import { WorkspaceRoot, workspaceTestSession } from "../../../../tests/unit/workspace-root";
import { resizableWindow } from "@/kits/components/test-support";
import type { Filter } from "@/kits/kuery";
import { toast } from "@/notifications";
import { accountsRule, captionSearchRule, conjunction, publicationDatesGroup } from "../filter-conventions";
import { canonicalJson, hasUnsavedChanges, readSavedView, type SavedView, withSavedView } from "./model";

const installCore = workspaceTestSession();
afterEach(() => {
  toast.dismiss();
  vi.unstubAllGlobals();
});

/** A wide window for the media queries, so the results show as the grid. */
function wideWindow() {
  vi.stubGlobal("matchMedia", (query: string) => ({
    matches: query.includes(">="),
    media: query,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
  }));
}
const WORK = "1f0c6a52-3b7d-4e8a-9c21-5d3e7f9a0b01";
const IMAGES = { kind: "rule", id: "images", field: "mediaType", operator: "eq", value: "IMAGE" } as const;

const accounts = FAKE_ACCOUNTS.map((account) => ({
  ...account,
  displayName: null,
  connectedAt: "2026-01-02T00:00:00Z",
  permissions: ["threads_basic"],
  status: "connected",
}));

interface Seed {
  name: string;
  filter?: unknown;
  timezone?: string;
  sort?: "newest" | "oldest";
  mode?: "list" | "calendar";
  columnState?: unknown[];
}

/** The workspace over the fake archive with these stored views and preferences; `search` is the address. */
function setup(seeds: Seed[], options: { search?: string; selected?: number; folder?: unknown; posts?: number } = {}) {
  // No posts unless a test needs the grid: the views do not depend on them, and the grid is slow to draw here.
  const archive = createFakeArchive({ size: options.posts ?? 0 });
  const stored = seeds.map(
    (seed) =>
      archive.operations["saved_views.save"]!({
        filter: null,
        timezone: "UTC",
        sort: "newest",
        mode: "list",
        columnState: [],
        ...seed,
      }) as SavedView,
  );
  if (options.selected !== undefined || options.folder)
    archive.operations["preferences.save"]!({
      selectedViewId: options.selected === undefined ? null : stored[options.selected]!.id,
      folderSelection: options.folder ?? { kind: "all" },
    });
  const searches: { filter: unknown; sort: string; timezone: string }[] = [];
  const core = createMockCore({
    preferences: DEFAULT_PREFERENCES,
    appState: { accounts, syncJobs: [] },
    sidecar: {
      ...archive.operations,
      "archive.search": (payload) => {
        searches.push(payload as never);
        return archive.operations["archive.search"]!(payload);
      },
    },
    sidecarFallback: () => null,
  });
  window.history.replaceState(null, "", `/${options.search ?? ""}#/archive`);
  installCore(core);
  wideWindow();
  render(<WorkspaceRoot />);
  return { archive, core, searches, stored };
}

const address = () => new URLSearchParams(window.location.search);
const savedViewsNav = () => screen.getAllByRole("navigation", { name: "Saved views" })[0]!;
const entry = (name: string) => within(savedViewsNav()).getByRole("button", { name });
const pressedEntries = () =>
  within(savedViewsNav())
    .getAllByRole("button")
    .filter((button) => button.getAttribute("aria-pressed") === "true")
    .map((button) => button.textContent);
/** Opens the side panel's menu; returns its content. */
async function openMenu() {
  const panel = savedViewsNav().closest("section")!;
  fireEvent.click(within(panel).getByRole("button", { name: /^(Actions for .+|Save view)$/ }));
  await screen.findByLabelText("View name");
  return document.querySelector<HTMLElement>("[data-saved-views-menu]")!;
}
const toolbarSave = () => document.querySelector<HTMLElement>("[data-archive-save-view]")!;

describe("saved views at the start", () => {
  it("the stored view and folder apply when the address names nothing", async () => {
    const { searches } = setup([{ name: "Old first", sort: "oldest" }], {
      selected: 0,
      folder: { kind: "folder", folderId: WORK, includeSubfolders: false },
    });
    await waitFor(() => expect(searches.length).toBeGreaterThan(0));
    expect(searches[0]).toMatchObject({ sort: "oldest" });
    expect(JSON.stringify(searches[0]!.filter)).toContain(WORK);
    await waitFor(() => expect(pressedEntries()).toEqual(["Old first"]));
  });

  it("address keys win over the stored view and folder", async () => {
    const { searches } = setup([{ name: "Old first", sort: "oldest" }], {
      selected: 0,
      folder: { kind: "folder", folderId: WORK, includeSubfolders: false },
      search: "?sort=newest",
    });
    await waitFor(() => expect(searches.length).toBeGreaterThan(0));
    expect(searches.every((search) => search.sort === "newest" && search.filter === null)).toBe(true);
    expect(pressedEntries()).toEqual(["Default view"]);
    expect(address().get("view")).toBeNull();
  });

  it("the search waits for the saved views and preferences", async () => {
    let answer: (views: unknown) => void = () => {};
    const archive = createFakeArchive({ size: 5 });
    const searches: unknown[] = [];
    const core = createMockCore({
      preferences: DEFAULT_PREFERENCES,
      sidecar: {
        ...archive.operations,
        "saved_views.list": () => new Promise((resolve) => (answer = resolve)),
        "archive.search": (payload) => {
          searches.push(payload);
          return archive.operations["archive.search"]!(payload);
        },
      },
    });
    window.history.replaceState(null, "", "/#/archive");
    installCore(core);
    wideWindow();
    render(<WorkspaceRoot />);
    await screen.findAllByRole("navigation", { name: "Saved views" });
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(searches).toHaveLength(0);
    await act(async () => answer([]));
    await waitFor(() => expect(searches).toHaveLength(1));
  });
});

describe("selecting, saving and deleting views", () => {
  it("a view with a caption, two accounts and a range fills the three controls and leaves the rest to the builder", async () => {
    const range = { since: "2026-11-01", until: "2026-11-30" };
    const filter = conjunction(
      IMAGES,
      accountsRule(["acc-amy", "acc-bo"]),
      publicationDatesGroup(range, "Asia/Seoul"),
      captionSearchRule("coffee"),
    );
    const { searches } = setup([{ name: "Coffee", filter, timezone: "Asia/Seoul" }]);
    fireEvent.click(await waitFor(() => entry("Coffee")));
    await waitFor(() => expect(address().get("view")).not.toBeNull());
    expect(screen.getByRole("searchbox")).toHaveValue("coffee");
    expect(address().get("q")).toBe("coffee");
    expect(address().get("accounts")).toBe("acc-amy,acc-bo");
    expect([address().get("since"), address().get("until")]).toEqual([range.since, range.until]);
    expect(address().get("timezone")).toBe("Asia/Seoul");
    expect(JSON.parse(address().get("filter")!)).toEqual(IMAGES);
    expect(screen.getByRole("button", { name: /2 accounts/ })).toBeInTheDocument();
    // The search carries the same conditions again.
    await waitFor(() => expect(JSON.stringify(searches.at(-1)?.filter)).toContain("coffee"));
    expect(pressedEntries()).toEqual(["Coffee"]);
  });

  it("a view read back with sorted keys shows no changes and offers Rename, not Save changes", async () => {
    const filter = conjunction(IMAGES, captionSearchRule("walk"));
    const { archive } = setup([
      { name: "Walks", filter, columnState: [{ id: "text", visible: true, order: 0, width: 300 }] },
    ]);
    fireEvent.click(await waitFor(() => entry("Walks")));
    await waitFor(() => expect(pressedEntries()).toEqual(["Walks"]));
    // Nothing differs from the view as saved: the toolbar offers a new view, not changes.
    expect(toolbarSave()).toHaveTextContent("Save view");
    const menu = await openMenu();
    expect(within(menu).queryByRole("button", { name: "Save changes" })).toBeNull();
    expect(within(menu).queryByRole("button", { name: "Rename" })).toBeNull();
    fireEvent.change(within(menu).getByLabelText("View name"), { target: { value: "Long walks" } });
    fireEvent.click(within(menu).getByRole("button", { name: "Rename" }));
    await waitFor(() => expect(entry("Long walks")).toHaveAttribute("aria-pressed", "true"));
    const [record] = [...archive.views.values()];
    expect(JSON.parse(record!.text)).toMatchObject({ name: "Long walks", columnState: [{ id: "text", width: 300 }] });
  });

  it("duplicating Replies selects Replies copy, sorted in by name", async () => {
    const { archive } = setup([{ name: "Zed" }, { name: "Replies", sort: "oldest" }, { name: "Alpha" }]);
    fireEvent.click(await waitFor(() => entry("Replies")));
    await waitFor(() => expect(pressedEntries()).toEqual(["Replies"]));
    fireEvent.click(within(await openMenu()).getByRole("button", { name: "Duplicate" }));
    await waitFor(() => expect(pressedEntries()).toEqual(["Replies copy"]));
    const names = within(savedViewsNav())
      .getAllByRole("button")
      .map((button) => button.textContent);
    expect(names).toEqual(["Default view", "Alpha", "Replies", "Replies copy", "Zed"]);
    const copy = [...archive.views.values()]
      .map((record) => JSON.parse(record.text))
      .find((v) => v.name === "Replies copy");
    expect(copy).toMatchObject({ sort: "oldest" });
    expect(archive.preferences.selectedViewId).toBe(address().get("view"));
  });

  it("a column width change offers Save changes, and saving stores the new width", async () => {
    const { archive } = setup([{ name: "Wide" }], { posts: 3 });
    fireEvent.click(await waitFor(() => entry("Wide")));
    await screen.findByRole("separator", { name: "Resize: Published" });
    const menuBefore = await openMenu();
    expect(within(menuBefore).queryByRole("button", { name: "Save changes" })).toBeNull();
    fireEvent.keyDown(menuBefore, { key: "Escape" });
    await waitFor(() => expect(document.querySelector("[data-saved-views-menu]")).toBeNull());
    fireEvent.keyDown(screen.getByRole("separator", { name: "Resize: Published" }), { key: "ArrowRight" });
    const menu = await openMenu();
    fireEvent.click(await within(menu).findByRole("button", { name: "Save changes" }));
    await waitFor(() =>
      expect(JSON.parse([...archive.views.values()][0]!.text).columnState).toContainEqual(
        expect.objectContaining({ id: "publishedAt", width: 200 }),
      ),
    );
    await waitFor(() => expect(document.querySelector("[data-saved-views-menu]")).toBeNull());
    const after = await openMenu();
    expect(within(after).queryByRole("button", { name: "Save changes" })).toBeNull();
  });

  it("deleting the selected view returns to the default view: newest, list, the display zone", async () => {
    const { archive, searches } = setup([{ name: "Seoul", sort: "oldest", mode: "list", timezone: "Asia/Seoul" }]);
    fireEvent.click(await waitFor(() => entry("Seoul")));
    await waitFor(() => expect(address().get("timezone")).toBe("Asia/Seoul"));
    fireEvent.click(within(await openMenu()).getByRole("button", { name: "Delete view" }));
    const dialog = await screen.findByRole("dialog", { name: "Delete this saved view?" });
    expect(within(dialog).getByText(/“Seoul” will be removed/)).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete view" }));
    await waitFor(() => expect(pressedEntries()).toEqual(["Default view"]));
    expect(archive.views.size).toBe(0);
    expect([address().get("sort"), address().get("mode"), address().get("timezone"), address().get("view")]).toEqual([
      "newest",
      "list",
      "UTC",
      null,
    ]);
    expect(archive.preferences.selectedViewId).toBeNull();
    await waitFor(() => expect(searches.at(-1)).toMatchObject({ sort: "newest", timezone: "UTC" }));
  });

  it("a failed save shows the error and leaves the list and selection as they were", async () => {
    const { core } = setup([{ name: "Kept" }]);
    core.setSidecar("saved_views.save", () => {
      throw "archive.error.savedViewInvalid";
    });
    await waitFor(() => entry("Kept"));
    fireEvent.click(toolbarSave());
    fireEvent.change(await screen.findByLabelText("View name"), { target: { value: "New" } });
    fireEvent.submit(screen.getByRole("form", { name: "Save view" }));
    expect(
      await screen.findByText("The saved view is invalid. Review it and save the view again."),
    ).toBeInTheDocument();
    expect(pressedEntries()).toEqual(["Default view"]);
    expect(within(savedViewsNav()).queryByRole("button", { name: "New" })).toBeNull();
  });

  it("right after a save the toolbar offers a new view; a change to the saved view offers Save changes", async () => {
    const { archive } = setup([], { posts: 3 });
    await screen.findByRole("separator", { name: "Resize: Published" });
    fireEvent.click(toolbarSave());
    fireEvent.change(await screen.findByLabelText("View name"), { target: { value: "Mine" } });
    fireEvent.submit(screen.getByRole("form", { name: "Save view" }));
    await waitFor(() => expect(pressedEntries()).toEqual(["Mine"]));
    expect(toolbarSave()).toHaveTextContent("Save view");
    const sort = document.querySelector<HTMLSelectElement>("[data-archive-sort]")!;
    fireEvent.change(sort, { target: { value: "oldest" } });
    await waitFor(() => expect(toolbarSave()).toHaveTextContent("Save changes"));
    fireEvent.click(toolbarSave());
    fireEvent.submit(await screen.findByRole("form", { name: "Save changes" }));
    await waitFor(() => expect(toolbarSave()).toHaveTextContent("Save view"));
    // The changes went into the same view.
    expect([...archive.views.values()].map((record) => JSON.parse(record.text))).toMatchObject([
      { name: "Mine", sort: "oldest" },
    ]);
  });

  it("a sort change saved at once is stored with the new order, and stays the shown order", async () => {
    const { archive, searches } = setup([], { posts: 5 });
    await screen.findByRole("separator", { name: "Resize: Published" });
    const sort = document.querySelector<HTMLSelectElement>("[data-archive-sort]")!;
    fireEvent.change(sort, { target: { value: "oldest" } });
    fireEvent.click(toolbarSave());
    fireEvent.change(await screen.findByLabelText("View name"), { target: { value: "Oldest first" } });
    fireEvent.submit(screen.getByRole("form", { name: "Save view" }));
    await waitFor(() => expect(pressedEntries()).toEqual(["Oldest first"]));
    expect(JSON.parse([...archive.views.values()][0]!.text)).toMatchObject({ name: "Oldest first", sort: "oldest" });
    expect(address().get("sort")).toBe("oldest");
    expect(sort.value).toBe("oldest");
    await waitFor(() => expect(searches.at(-1)).toMatchObject({ sort: "oldest" }));
  });

  it("a folder change stores the folder selection with the selected view", async () => {
    const { archive, stored } = setup([{ name: "Mine" }]);
    fireEvent.click(await waitFor(() => entry("Mine")));
    await waitFor(() => expect(pressedEntries()).toEqual(["Mine"]));
    fireEvent.click(screen.getAllByRole("button", { name: "Unfiled" })[0]!);
    await waitFor(() =>
      expect(archive.preferences).toEqual({ selectedViewId: stored[0]!.id, folderSelection: { kind: "unfiled" } }),
    );
  });
});

// The list could not be read: its Try again goes with the failure once it is read. The window's width (the panel
// beside the results, or in the Folders dialog, where the dialog took the focus to its own box), where the focus must
// be, and where Tab and Shift+Tab take it.
it.each([
  ["beside the results", 1280],
  ["in the Folders dialog", 600],
])("Enter on the saved views' Try again %s: the first view read", async (_where, width) => {
  const archive = createFakeArchive({ size: 0 });
  for (const name of ["Alpha", "Walks"])
    archive.operations["saved_views.save"]!({
      filter: null,
      timezone: "UTC",
      sort: "newest",
      mode: "list",
      columnState: [],
      name,
    });
  let failures = 1;
  installCore(
    createMockCore({
      preferences: DEFAULT_PREFERENCES,
      appState: { accounts, syncJobs: [] },
      sidecar: {
        ...archive.operations,
        "saved_views.list": (payload) => {
          if (failures-- > 0) throw "archive.error.localDatabase";
          return archive.operations["saved_views.list"]!(payload);
        },
      },
      sidecarFallback: () => null,
    }),
  );
  vi.stubGlobal("matchMedia", resizableWindow(width).matchMedia);
  window.history.replaceState(null, "", "/#/archive");
  render(<WorkspaceRoot />);
  const user = userEvent.setup();
  if (width < 768) await user.click(await screen.findByRole("button", { name: "Folders" }));
  const views = await screen.findByRole("navigation", { name: "Saved views" });
  const retry = await within(views).findByRole("button", { name: "Try again" });
  act(() => retry.focus());
  await user.keyboard("{Enter}");
  const first = await within(views).findByRole("button", { name: "Alpha" });
  await waitFor(() => expect(document.activeElement).toBe(first));
  // The page's keeper has had its turn (a frame, then a task): the focus stays.
  await act(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
  expect(document.activeElement).toBe(first);
  await user.tab();
  expect(document.activeElement).toBe(within(views).getByRole("button", { name: "Walks" }));
  await user.tab({ shift: true });
  await user.tab({ shift: true });
  expect(document.activeElement).toBe(within(views).getByRole("button", { name: "Default view" }));
});

it("a stored filter on -0 reads as a filter on zero, with no unsaved change against one", () => {
  const stored = {
    id: "v1",
    name: "V",
    filter: { kind: "rule", id: "r1", field: "metric.likes", operator: "between", value: [-0, 5] },
    timezone: "UTC",
    sort: "newest",
    mode: "list",
    columnState: [],
  };
  const view = readSavedView(sortedKeys(stored))!;
  expect(view.filter).toEqual({ ...stored.filter, value: [0, 5] });
  expect(hasUnsavedChanges({ ...view, filter: { ...view.filter!, value: [-0, 5] } as Filter }, view)).toBe(false);
});

describe("unsaved changes", () => {
  const view = readSavedView(
    sortedKeys({
      id: "v1",
      name: "V",
      filter: conjunction(IMAGES, captionSearchRule("x")),
      timezone: "UTC",
      sort: "newest",
      mode: "list",
      columnState: [{ id: "text", visible: true, order: 0, width: null }],
    }),
  )!;
  const current = {
    filter: conjunction(IMAGES, captionSearchRule("x")),
    timezone: "UTC",
    sort: "newest" as const,
    mode: "list" as const,
    columnState: [{ id: "text", visible: true, order: 0, width: null }],
  };
  it.each([
    ["the same state in another key order", {}, false],
    ["another caption", { filter: conjunction(IMAGES, captionSearchRule("y")) }, true],
    ["another zone", { timezone: "Asia/Tokyo" }, true],
    ["another sort", { sort: "oldest" as const }, true],
    ["another mode", { mode: "calendar" as const }, true],
    ["another width", { columnState: [{ id: "text", visible: true, order: 0, width: 200 }] }, true],
    ["children in another order", { filter: conjunction(captionSearchRule("x"), IMAGES) }, true],
  ])("%s", (_name, change, changed) => {
    expect(hasUnsavedChanges({ ...current, ...change }, view)).toBe(changed);
  });

  it("canonical JSON sorts keys at every depth and keeps lists in order", () => {
    expect(canonicalJson({ b: [{ d: 1, c: 2 }], a: null })).toBe('{"a":null,"b":[{"c":2,"d":1}]}');
  });

  it("a stored view replaces its namesake by id or joins, then the list goes by name", () => {
    const make = (id: string, name: string) => ({ ...view, id, name });
    const list = [make("1", "b"), make("2", "C")];
    expect(withSavedView(list, make("2", "a"), "en").map((v) => v.name)).toEqual(["a", "b"]);
    expect(withSavedView(list, make("3", "B2"), "en").map((v) => v.name)).toEqual(["b", "B2", "C"]);
  });
});

// The side panel's two lists: one that could not be read says why beside a Try again that reads it again, instead
// of showing nothing (saved views) or its failure alone (folders).
describe("side panel lists that could not be read", () => {
  it.each([
    ["saved views", "saved_views.list", "Saved views"],
    ["folders", "archive.list_folders", "Folders organise archived posts into up to three levels."],
  ])("%s say why beside Try again, which reads them again", async (_list, operation, navigation) => {
    const archive = createFakeArchive({ size: 0 });
    archive.operations["saved_views.save"]!({
      name: "Replies",
      filter: null,
      timezone: "UTC",
      sort: "newest",
      mode: "list",
      columnState: [],
    });
    // The fake archive holds a folder "Work" of its own.
    let refuse = true;
    const core = createMockCore({
      preferences: DEFAULT_PREFERENCES,
      appState: { accounts, syncJobs: [] },
      sidecar: {
        ...archive.operations,
        [operation]: (payload: unknown) => {
          if (refuse) throw "archive.error.localDatabase";
          return archive.operations[operation]!(payload);
        },
      },
      sidecarFallback: () => null,
    });
    window.history.replaceState(null, "", "/#/archive");
    installCore(core);
    wideWindow();
    render(<WorkspaceRoot />);
    const nav = await waitFor(() => screen.getAllByRole("navigation", { name: navigation })[0]!);
    const unread = await waitFor(() => {
      const found = nav.querySelector<HTMLElement>("[data-list-unread]");
      expect(found).not.toBeNull();
      return found!;
    });
    const reason = "The local archive could not complete this request. Your saved posts remain unchanged.";
    expect(within(unread).getByRole("status")).toHaveTextContent(reason);
    refuse = false;
    fireEvent.click(within(unread).getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(nav.querySelector("[data-list-unread]")).toBeNull());
    expect(await within(nav).findByText(operation === "saved_views.list" ? "Replies" : "Work")).toBeInTheDocument();
  });
});
