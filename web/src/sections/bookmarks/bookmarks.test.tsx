import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { createFakeBookmarks, type FakeBookmarks } from "../../../tests/mock-core/fake-bookmarks.js";
import { createMockCore, DEFAULT_PREFERENCES, type MockCore } from "../../../tests/mock-core/mock-core.js";
import { renderWorkspace, workspaceTestSession } from "../../../tests/unit/workspace-root";
import { SaveButton } from "@/bookmarking";
import { workerRequest } from "@/client";
import { toast } from "@/notifications";
import { undoneApply } from "../../../tests/unit/task-progress";

const installCore = workspaceTestSession();

const post = (n: number, extra: Record<string, unknown> = {}) => ({
  id: `p${n}`,
  platform: "threads",
  profileId: `threads:user${n}`,
  text: `saved ${n}`,
  publishedAt: "2026-03-01T09:30:00Z",
  permalink: `https://www.threads.net/@user${n}/post/${n}`,
  ...extra,
});

function show(seed: Parameters<typeof createFakeBookmarks>[0] = {}): { core: MockCore; fake: FakeBookmarks } {
  const fake = createFakeBookmarks(seed);
  const core = createMockCore({
    preferences: DEFAULT_PREFERENCES,
    appState: { accounts: [], syncJobs: [] },
    sidecar: { ...fake.operations },
  });
  installCore(core);
  renderWorkspace("bookmarks");
  return { core, fake };
}

const operations = (core: MockCore, name: string) =>
  core.callsOf("sidecar_request").filter((call) => call.args.operation === name);

const entries = () => screen.queryAllByText(/^saved \d+$/).map((node) => node.textContent);

// The section must be there first: while the application state loads, there
// is no loading line either.
async function loaded() {
  await waitFor(() => expect(document.querySelector("[data-slot=bookmarks]")).not.toBeNull());
  await waitFor(() => expect(screen.queryByText("Loading saved posts…")).toBeNull());
}

/** A worker operation that waits until released; its payloads in order. */
function hold(core: MockCore, name: string, answer: (payload: unknown) => unknown) {
  const waiting: Array<() => void> = [];
  core.setSidecar(
    name,
    (payload) =>
      new Promise((resolve, reject) =>
        waiting.push(() => {
          try {
            resolve(answer(payload));
          } catch (error) {
            reject(error);
          }
        }),
      ),
  );
  return waiting;
}

const bookmarkOf = (text: string) => screen.getByText(text).closest("li")!;
// Found by text: role queries over a full page of entries are slow in jsdom.
const button = (label: string) => screen.getByText<HTMLButtonElement>(label, { selector: "button" });

describe("bookmarks section", () => {
  it.each([
    [1, "1 saved post"],
    [2, "2 saved posts"],
  ])("counts %i saved posts in the plural form of the count", async (count, text) => {
    show({ bookmarks: Array.from({ length: count }, (_, i) => ({ post: post(i) })) });
    await loaded();
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it("reads the list again when the worker reports a restore it undid", async () => {
    const { core, fake } = show({ bookmarks: [{ post: post(1) }, { post: post(2) }] });
    await loaded();
    expect(entries()).toEqual(["saved 2", "saved 1"]);
    // What the restore had added is gone, as the worker's undo leaves the archive.
    const restored = fake.all().items[0]!.id;
    fake.operations["bookmarks.remove"]!({ bookmarkId: restored });
    await act(() => core.emit("task-progress", undoneApply("backup-import", "r1")));
    await waitFor(() => expect(entries()).toEqual(["saved 1"]));
    expect(screen.getByText("1 saved post")).toBeInTheDocument();
  });

  it("reads the list again when its worker's session ends, but not for the next one: it shows the archive unavailable", async () => {
    const { core } = show({ bookmarks: [{ post: post(1) }] });
    await loaded();
    const searches = () => operations(core, "bookmarks.search").length;
    const read = searches();
    await act(() => core.endWorkerSession());
    await waitFor(() => expect(searches()).toBe(read + 1));
    await loaded();
    // The worker that answered the reading ends too, with nothing done on the page since.
    await act(() => core.endWorkerSession());
    const section = document.querySelector<HTMLElement>("[data-section=bookmarks]")!;
    expect(await within(section).findByRole("button", { name: "Try again" })).toBeVisible();
    expect(screen.queryByText("saved 1")).toBeNull();
    expect(searches()).toBe(read + 1);
    // Try again reads it again.
    fireEvent.click(within(section).getByRole("button", { name: "Try again" }));
    expect(await screen.findByText("saved 1")).toBeInTheDocument();
    expect(searches()).toBe(read + 2);
  });

  it("shown unavailable, the list loads again once the worker answers anything, and its notice goes", async () => {
    // A worker that answers the archive too (with nothing), so that the notices left are the bookmarks' own.
    const fake = createFakeBookmarks({ bookmarks: [{ post: post(1) }] });
    const core = createMockCore({
      preferences: DEFAULT_PREFERENCES,
      appState: { accounts: [], syncJobs: [] },
      sidecar: { ...fake.operations },
      sidecarFallback: () => null,
    });
    installCore(core);
    renderWorkspace("bookmarks");
    await loaded();
    await act(() => core.endWorkerSession());
    await loaded();
    await act(() => core.endWorkerSession());
    const section = document.querySelector<HTMLElement>("[data-section=bookmarks]")!;
    expect(await within(section).findByRole("button", { name: "Try again" })).toBeVisible();
    const unavailable = "The local archive service is unavailable. Try again shortly.";
    const notices = () =>
      [...document.querySelectorAll('[data-sonner-toast]:not([data-removed="true"])')].map(
        (notice) => notice.querySelector("[data-description]")?.textContent,
      );
    expect(notices()).toContain(unavailable);
    const withdrawn = vi.spyOn(toast, "dismiss");
    // The person does something elsewhere on the page that the worker answers.
    fireEvent.pointerDown(document.body);
    await act(() => workerRequest("bookmarks.collections", null));
    expect(await screen.findByText("saved 1")).toBeInTheDocument();
    expect(within(section).queryByRole("button", { name: "Try again" })).toBeNull();
    // Withdrawn, not left to fade.
    expect(withdrawn).toHaveBeenCalledWith("bookmarks-load");
    withdrawn.mockRestore();
    await waitFor(() => expect(notices()).not.toContain(unavailable));
  });

  // Eleven saved posts, three of them in a collection: a list that could not be read says why beside Try again, in
  // the collections column and in place of the saved posts, and shows no count of what it could not read.
  it.each([
    [
      "the worker gone twice with the page left alone",
      "The local archive service is unavailable. Try again shortly.",
      async (core: MockCore) => {
        await act(() => core.endWorkerSession());
        await loaded();
        await act(() => core.endWorkerSession());
      },
    ],
    [
      "the collections' read refused",
      "A saved post or collection is invalid.",
      async (core: MockCore) => {
        core.setSidecar("bookmarks.collections", () => {
          throw "archive.error.bookmarkInvalid";
        });
        await userEvent.click(screen.getByRole("button", { name: "Uncollected" }));
      },
    ],
  ])("with %s, the page says why beside Try again and counts nothing", async (_case, reason, fail) => {
    const { core, fake } = show({
      collections: [{ name: "Trips" }],
      bookmarks: Array.from({ length: 11 }, (_, i) => ({ post: post(i), ...(i < 3 ? { collection: "Trips" } : {}) })),
    });
    await loaded();
    expect(screen.getByText("11 saved posts")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Trips/ })).toHaveTextContent("3");
    await fail(core);
    const section = document.querySelector<HTMLElement>("[data-section=bookmarks]")!;
    await waitFor(() => expect(section.querySelectorAll("[data-list-unread]")).toHaveLength(2));
    const [column, list] = [...section.querySelectorAll<HTMLElement>("[data-list-unread]")];
    expect(within(section).getByRole("navigation", { name: "Collections" })).toContainElement(column!);
    for (const place of [column!, list!]) expect(within(place).getByRole("status")).toHaveTextContent(reason);
    // One read, one Try again: beside the saved posts, described by the reason.
    expect(within(section).getByRole("button", { name: "Try again" })).toHaveAccessibleDescription(reason);
    expect(list).toContainElement(within(section).getByRole("button", { name: "Try again" }));
    expect(entries()).toEqual([]);
    expect(within(section).queryByText(/^\d+ saved posts?$/)).toBeNull();
    expect(screen.getByRole("button", { name: /Trips/ })).toHaveTextContent(/^Trips$/);
    // Try again reads both again.
    core.setSidecar("bookmarks.collections", fake.operations["bookmarks.collections"]!);
    await userEvent.click(within(list!).getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(entries()).not.toEqual([]));
    expect(section.querySelector("[data-list-unread]")).toBeNull();
    expect(screen.getByRole("button", { name: /Trips/ })).toHaveTextContent("3");
  });

  it("names each bookmark's controls after its post: its author and the start of its text, else its date", async () => {
    const long = "A long walk by the river at dawn, then breakfast with friends at the market";
    show({
      bookmarks: [
        { post: post(1, { text: long }) },
        { post: post(2, { text: "   " }) },
        { post: post(3, { profileId: "threads:ana", text: "Quiet\nmorning" }) },
      ],
    });
    await loaded();
    const names = [...document.querySelectorAll("[data-slot=bookmark]")].map((entry) =>
      [...entry.querySelectorAll("button, select")].map((control) => control.getAttribute("aria-label")),
    );
    const start = "A long walk by the river at dawn, then b…";
    expect(names).toEqual([
      [
        `Collection: @ana, Quiet morning`,
        "Open on Threads: @ana, Quiet morning",
        "Remove bookmark: @ana, Quiet morning",
      ],
      [
        "Collection: @user2, Mar 1, 2026, 9:30 AM",
        "Open on Threads: @user2, Mar 1, 2026, 9:30 AM",
        "Remove bookmark: @user2, Mar 1, 2026, 9:30 AM",
      ],
      [`Collection: @user1, ${start}`, `Open on Threads: @user1, ${start}`, `Remove bookmark: @user1, ${start}`],
    ]);
  });

  it("lists saved posts newest first, 25 a page, with the count and paging", async () => {
    show({ bookmarks: Array.from({ length: 30 }, (_, i) => ({ post: post(i) })) });
    await loaded();
    expect(entries()).toHaveLength(25);
    expect(entries()[0]).toBe("saved 29");
    expect(screen.getByText("30 saved posts")).toBeInTheDocument();
    expect(button("Previous")).toBeDisabled();
    await userEvent.click(button("Next"));
    await loaded();
    expect(entries()).toEqual(["saved 4", "saved 3", "saved 2", "saved 1", "saved 0"]);
    expect(button("Next")).toBeDisabled();
    expect(screen.getByText("@user4")).toBeInTheDocument();
  });

  it("removing the last entry of the last page loads the previous page", async () => {
    const { core } = show({ bookmarks: Array.from({ length: 26 }, (_, i) => ({ post: post(i) })) });
    await loaded();
    await userEvent.click(button("Next"));
    await loaded();
    expect(entries()).toEqual(["saved 0"]);
    await userEvent.click(
      within(bookmarkOf("saved 0")).getByRole("button", { name: "Remove bookmark: @user0, saved 0" }),
    );
    await waitFor(() => expect(entries()).toHaveLength(25));
    expect(screen.queryByText("No saved posts here")).toBeNull();
    expect(operations(core, "bookmarks.search").map((call) => call.args.payload.offset)).toEqual([0, 25, 25, 0]);
  });

  it.each([
    ["the same text on the first page", "", "", 1],
    ["another text", "", "user1", 2],
  ])("submitting the search with %s", async (_case, first, second, loads) => {
    const { core } = show({ bookmarks: [{ post: post(1) }, { post: post(2) }] });
    await loaded();
    const field = screen.getByRole("searchbox", { name: "Search saved posts" });
    if (first) await userEvent.type(field, first);
    await userEvent.clear(field);
    if (second) await userEvent.type(field, second);
    await userEvent.click(screen.getByRole("button", { name: "Search saved posts" }));
    await loaded();
    expect(operations(core, "bookmarks.search")).toHaveLength(loads);
    if (second) expect(entries()).toEqual(["saved 1"]);
  });

  it("the search text goes to the worker exactly as typed", async () => {
    const { core } = show({ bookmarks: [{ post: post(1) }] });
    await loaded();
    await userEvent.type(screen.getByRole("searchbox", { name: "Search saved posts" }), "  Saved 1 ");
    await userEvent.click(screen.getByRole("button", { name: "Search saved posts" }));
    await loaded();
    expect(operations(core, "bookmarks.search").at(-1)!.args.payload).toEqual({
      selection: { kind: "all" },
      query: "  Saved 1 ",
      offset: 0,
      limit: 25,
    });
  });

  it("choosing another list during a load cancels that load's requests", async () => {
    const { core, fake } = show({ bookmarks: [{ post: post(1) }] });
    const waiting = hold(core, "bookmarks.search", fake.operations["bookmarks.search"]!);
    await waitFor(() => expect(waiting).toHaveLength(1));
    const [search] = operations(core, "bookmarks.search");
    core.setSidecar("bookmarks.search", fake.operations["bookmarks.search"]!);
    await userEvent.click(screen.getByRole("button", { name: "Uncollected" }));
    // The bookmarks' own requests: the archive, mounted beside them, has its own (this worker has no archive).
    const own = () =>
      new Set(
        core
          .callsOf("sidecar_request")
          .filter((call) => String(call.args.operation).startsWith("bookmarks."))
          .map((call) => call.args.requestId),
      );
    const cancelled = () =>
      core
        .callsOf("cancel_sidecar_request")
        .map((call) => call.args.requestId)
        .filter((id) => own().has(id));
    await waitFor(() => expect(cancelled()).toEqual([search!.args.requestId]));
    await loaded();
    await act(async () => waiting[0]!());
    expect(screen.getByRole("heading", { level: 2, name: "Uncollected" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Uncollected" })).toHaveAttribute("aria-current", "page");
    expect(operations(core, "bookmarks.search").at(-1)!.args.payload.selection).toEqual({ kind: "uncollected" });
  });

  it("a collection chooser moves its post only on a choice, never as the keys look through the collections", async () => {
    const { core, fake } = show({
      collections: [{ name: "Gardens" }, { name: "Rivers" }],
      bookmarks: [
        { post: post(1), collection: "Gardens" },
        { post: post(2), collection: "Gardens" },
      ],
    });
    await loaded();
    const chooser = within(bookmarkOf("saved 1")).getByRole("combobox", { name: "Collection: @user1, saved 1" });
    chooser.focus();
    // Each would choose another collection in place on a closed select: the page keeps the engine from it.
    for (const key of ["ArrowDown", "ArrowUp", "Home", "End", "PageDown", "r"])
      expect(fireEvent.keyDown(chooser, { key }), key).toBe(false);
    expect(operations(core, "bookmarks.move")).toEqual([]);
    expect(chooser).toHaveValue(fake.collectionNamed("Gardens")!.id);
    // Space and Enter open the list.
    expect(fireEvent.keyDown(chooser, { key: " " })).toBe(true);
    expect(fireEvent.keyDown(chooser, { key: "Enter" })).toBe(true);
    // The choice made in it moves the post.
    const rivers = fake.collectionNamed("Rivers")!.id;
    await userEvent.selectOptions(chooser, rivers);
    await waitFor(() => expect(screen.getByRole("button", { name: /Rivers/ })).toHaveTextContent("1"));
    expect(operations(core, "bookmarks.move").map((call) => call.args.payload)).toEqual([
      { bookmarkId: expect.any(String), collectionId: rivers },
    ]);
  });

  it("a second change while one runs sends nothing", async () => {
    const { core, fake } = show({
      collections: [{ name: "Trips" }],
      bookmarks: [{ post: post(1) }, { post: post(2) }],
    });
    await loaded();
    const waiting = hold(core, "bookmarks.move", fake.operations["bookmarks.move"]!);
    const trips = fake.collectionNamed("Trips")!.id;
    await userEvent.selectOptions(
      within(bookmarkOf("saved 1")).getByRole("combobox", { name: "Collection: @user1, saved 1" }),
      trips,
    );
    await userEvent.selectOptions(
      within(bookmarkOf("saved 2")).getByRole("combobox", { name: "Collection: @user2, saved 2" }),
      trips,
    );
    await userEvent.click(
      within(bookmarkOf("saved 2")).getByRole("button", { name: "Remove bookmark: @user2, saved 2" }),
    );
    expect(operations(core, "bookmarks.move").map((call) => call.args.payload.bookmarkId)).toHaveLength(1);
    expect(operations(core, "bookmarks.remove")).toEqual([]);
    await act(async () => waiting[0]!());
    await waitFor(() => expect(screen.getByRole("button", { name: /Trips/ })).toHaveTextContent("1"));
    expect(within(bookmarkOf("saved 2")).getByRole("combobox", { name: "Collection: @user2, saved 2" })).toHaveValue(
      "",
    );
  });

  it("rename is off for the same name or blanks; the renamed collection heads the list", async () => {
    const { core } = show({ collections: [{ name: "Trips" }] });
    await loaded();
    await userEvent.click(screen.getByRole("button", { name: /Trips/ }));
    const renameField = await screen.findByDisplayValue("Trips");
    expect(button("Rename")).toBeDisabled();
    await userEvent.clear(renameField);
    await userEvent.type(renameField, "   ");
    expect(button("Rename")).toBeDisabled();
    await userEvent.clear(renameField);
    await userEvent.type(renameField, "Travel");
    await userEvent.click(button("Rename"));
    expect(await screen.findByRole("heading", { level: 2, name: "Travel" })).toBeInTheDocument();
    expect(operations(core, "bookmarks.rename_collection").map((call) => call.args.payload.name)).toEqual(["Travel"]);
  });

  it("a collection holding posts cannot be deleted until they are moved out; then the list shows all", async () => {
    const { core } = show({ collections: [{ name: "Trips" }], bookmarks: [{ post: post(1), collection: "Trips" }] });
    await loaded();
    await userEvent.click(screen.getByRole("button", { name: /Trips/ }));
    await loaded();
    expect(button("Delete collection")).toBeDisabled();
    await userEvent.selectOptions(
      within(bookmarkOf("saved 1")).getByRole("combobox", { name: "Collection: @user1, saved 1" }),
      "",
    );
    await waitFor(() => expect(button("Delete collection")).toBeEnabled());
    await userEvent.click(button("Delete collection"));
    expect(await screen.findByRole("heading", { level: 2, name: "All saved posts" })).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByRole("button", { name: /Trips/ })).toBeNull());
    expect(operations(core, "bookmarks.delete_collection")).toHaveLength(1);
  });

  it.each([
    ["Trips", ["Alpha", "Trips", "Zed"], /^Zed/, "Collection name"],
    ["Zed", ["Alpha", "Trips", "Zed"], /^Trips/, "Collection name"],
    ["Solo", ["Solo"], /^All saved posts/, /^Uncollected/],
  ])(
    "%s of %j deleted by keyboard: the focus goes to the entry beside it in the list (%s), and Tab on from there",
    async (deleted, names, lands, tabbed) => {
      show({ collections: names.map((name) => ({ name })) });
      await loaded();
      screen.getByRole("button", { name: new RegExp(`^${deleted}`) }).focus();
      await userEvent.keyboard("{Enter}");
      await loaded();
      button("Delete collection").focus();
      await userEvent.keyboard("{Enter}");
      await waitFor(() => expect(screen.queryByRole("button", { name: new RegExp(`^${deleted}`) })).toBeNull());
      await waitFor(() => expect(screen.getByRole("button", { name: lands })).toHaveFocus());
      expect(screen.getByRole("heading", { level: 2, name: "All saved posts" })).toBeInTheDocument();
      await userEvent.tab();
      expect(
        typeof tabbed === "string" ? screen.getByPlaceholderText(tabbed) : screen.getByRole("button", { name: tabbed }),
      ).toHaveFocus();
    },
  );

  it("creating a collection empties the field; a name taken in another case is refused with the worker's text", async () => {
    const { core } = show({ collections: [{ name: "Trips" }] });
    await loaded();
    const field = screen.getByPlaceholderText("Collection name");
    const create = screen.getByRole("button", { name: "Create collection" });
    await userEvent.type(field, "   ");
    expect(create).toBeDisabled();
    await userEvent.clear(field);
    await userEvent.type(field, " Recipes ");
    await userEvent.click(create);
    await waitFor(() => expect(field).toHaveValue(""));
    expect(operations(core, "bookmarks.create_collection").map((call) => call.args.payload)).toEqual([
      { name: " Recipes " },
    ]);
    expect(await screen.findByRole("button", { name: /Recipes/ })).toBeInTheDocument();
    await userEvent.type(field, "TRIPS");
    await userEvent.click(create);
    expect(await screen.findByText("A collection with this name already exists.")).toBeInTheDocument();
    expect(field).toHaveValue("TRIPS");
  });

  it("a failed load offers a retry and shows its notice; the retry loads again", async () => {
    const { core, fake } = show({ bookmarks: [{ post: post(1) }] });
    core.setSidecar("bookmarks.collections", () => {
      throw "archive.error.bookmarkInvalid";
    });
    // Told in the notice, and in the page beside its Try again.
    await waitFor(() => expect(screen.getAllByText("A saved post or collection is invalid.")).toHaveLength(3));
    const section = document.querySelector<HTMLElement>("[data-section=bookmarks]")!;
    expect(within(section).getAllByText("A saved post or collection is invalid.")).toHaveLength(2);
    core.setSidecar("bookmarks.collections", fake.operations["bookmarks.collections"]!);
    await userEvent.click(await within(section).findByRole("button", { name: "Try again" }));
    expect(await screen.findByText("saved 1")).toBeInTheDocument();
  });

  it("the list drawn again keeps the keyboard's place: after a removal, a move and a retry", async () => {
    const { core, fake } = show({
      collections: [{ name: "Trips" }],
      bookmarks: [{ post: post(1) }, { post: post(2) }, { post: post(3) }],
    });
    await loaded();
    const [first, second] = entries() as [string, string];
    const remove = (text: string) => within(bookmarkOf(text)).getByRole("button", { name: /^Remove bookmark/ });
    const select = (text: string) => within(bookmarkOf(text)).getByRole("combobox", { name: /^Collection/ });
    // Removed: the Remove of the bookmark now in its place.
    remove(first).focus();
    await userEvent.keyboard("{Enter}");
    await waitFor(() => expect(entries()).toHaveLength(2));
    await waitFor(() => expect(remove(second)).toHaveFocus());
    // Moved to a collection (a choice in its list): its own select again.
    select(second).focus();
    fireEvent.change(select(second), { target: { value: fake.collectionNamed("Trips")!.id } });
    await waitFor(() => expect(screen.getByRole("button", { name: /Trips/ })).toHaveTextContent("1"));
    await waitFor(() => expect(select(second)).toHaveFocus());
    // A failed reload, then Try again: the list's first bookmark.
    core.setSidecar("bookmarks.collections", () => {
      throw "archive.error.bookmarkInvalid";
    });
    fireEvent.change(select(second), { target: { value: "" } });
    const section = document.querySelector<HTMLElement>("[data-section=bookmarks]")!;
    const retry = await within(section).findByRole("button", { name: "Try again" });
    core.setSidecar("bookmarks.collections", fake.operations["bookmarks.collections"]!);
    retry.focus();
    await userEvent.keyboard("{Enter}");
    await waitFor(() => expect(select(second)).toHaveFocus());
  });

  it("opens a saved post's page through the core, and shows the empty list's hint", async () => {
    const { core } = show({ bookmarks: [{ post: post(1) }] });
    await loaded();
    await userEvent.click(
      within(bookmarkOf("saved 1")).getByRole("button", { name: "Open on Threads: @user1, saved 1" }),
    );
    await waitFor(() => expect(core.state.opened).toEqual(["https://www.threads.net/@user1/post/1"]));
    await userEvent.click(
      within(bookmarkOf("saved 1")).getByRole("button", { name: "Remove bookmark: @user1, saved 1" }),
    );
    expect(await screen.findByText("No saved posts here")).toBeInTheDocument();
    expect(screen.getByText("Save a public search result to find it here.")).toBeInTheDocument();
  });
});

describe("save button", () => {
  function renderButton(core: MockCore) {
    installCore(core);
    const none = () => null;
    renderWorkspace("bookmarks", {
      archive: none,
      discovery: none,
      accounts: none,
      settings: none,
      bookmarks: () => <SaveButton post={post(7)} />,
    });
  }

  it.each([
    ["a save", null, "saved", "Saved", 1],
    ["a failed save", "archive.error.bookmarkInvalid", "idle", "Save post", 1],
  ])("%s: saving, then its end state; a double press sends one request", async (_case, failure, end, label, sent) => {
    const fake = createFakeBookmarks();
    const core = createMockCore({ preferences: DEFAULT_PREFERENCES, sidecar: { ...fake.operations } });
    const waiting = hold(core, "bookmarks.save", (payload) => {
      if (failure) throw failure;
      return fake.operations["bookmarks.save"]!(payload);
    });
    renderButton(core);
    const button = await screen.findByRole("button", { name: "Save post: @user7, saved 7" });
    expect(button).toHaveAttribute("data-save-state", "idle");
    await userEvent.dblClick(button);
    expect(button).toHaveAttribute("data-save-state", "saving");
    expect(button).toHaveAttribute("aria-busy", "true");
    await act(async () => waiting.forEach((release) => release()));
    await waitFor(() => expect(button).toHaveAttribute("data-save-state", end));
    expect(button).toHaveTextContent(label);
    expect(button).toHaveAccessibleName(`${label}: @user7, saved 7`);
    expect(button).toHaveProperty("disabled", end === "saved");
    const saves = operations(core, "bookmarks.save");
    expect(saves).toHaveLength(sent);
    expect(saves[0]!.args.payload).toEqual({ post: post(7), collectionId: null });
    if (failure) expect(await screen.findAllByText("A saved post or collection is invalid.")).not.toEqual([]);
    else expect(fake.all().items.map((item) => item.post.id)).toEqual(["p7"]);
  });
});
