import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, test, vi } from "vitest";
import { I18nProvider } from "@/i18n";
import { toast, ZadodadToastHostProvider } from "@/notifications";
import type { FolderSelection } from "../filter-conventions";
import {
  canHoldChild,
  type FolderEntry,
  folderHeight,
  folderTree,
  FoldersPanel,
  moveTargets,
  neighbourAfterDelete,
  useFolderList,
} from "./index";

const id = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`;
const folder = (n: number, name: string, parent: number | null, extra: Partial<FolderEntry> = {}): FolderEntry => ({
  id: id(n),
  name,
  parentId: parent === null ? null : id(parent),
  postCount: 0,
  childCount: 0,
  path: name,
  ...extra,
});

// Work ⟶ Projects ⟶ Alpha (three levels); Home (alone); Notes ⟶ Drafts (two levels); Loop A ⇄ Loop B.
const FOLDERS = [
  folder(1, "Work", null, { childCount: 1 }),
  folder(2, "Projects", 1, { path: "Work/Projects", childCount: 1 }),
  folder(3, "Alpha", 2, { path: "Work/Projects/Alpha" }),
  folder(4, "Home", null, { postCount: 2 }),
  folder(5, "Notes", null, { childCount: 1 }),
  folder(6, "Drafts", 5, { path: "Notes/Drafts" }),
  folder(7, "Loop A", 8),
  folder(8, "Loop B", 7),
];

describe("the folder tree", () => {
  test.each([
    // A top-level folder of height 3 can go nowhere but the top level.
    ["Work", []],
    // A leaf goes under depth 1 or 2, never under depth 3 or a looping chain.
    ["Home", ["Work", "Projects", "Notes", "Drafts"]],
    ["Alpha", ["Work", "Projects", "Home", "Notes", "Drafts"]],
    // Height 2: only under top-level folders other than itself.
    ["Notes", ["Work", "Home"]],
    // Its own parent stays a choice (the button waits for a different one).
    ["Projects", ["Work", "Home", "Notes"]],
  ])("%s may move under %j", (folderName, targets) => {
    const moved = FOLDERS.find((entry) => entry.name === folderName)!;
    expect(moveTargets(FOLDERS, moved.id).map((entry) => entry.name)).toEqual(targets);
  });

  test.each([
    ["Home", "Notes", "the next sibling"],
    ["Notes", "Home", "the one before, for the last"],
    ["Drafts", "Notes", "the parent, for an only child"],
    ["Alpha", "Projects", "the parent, two levels down"],
  ])("deleting %s hands the focus to %s (%s)", (deleted, expected) => {
    const byName = (name: string) => FOLDERS.find((entry) => entry.name === name)!.id;
    expect(neighbourAfterDelete(FOLDERS, byName(deleted))).toBe(byName(expected));
  });

  test("a lone top-level folder, or one not in the list, has no neighbour", () => {
    expect(neighbourAfterDelete([folder(1, "Solo", null)], id(1))).toBeNull();
    expect(neighbourAfterDelete(FOLDERS, id(42))).toBeNull();
  });

  test("heights, parents for new folders and the tree without the looping chain", () => {
    expect([id(1), id(2), id(3), id(4)].map((entry) => folderHeight(FOLDERS, entry))).toEqual([3, 2, 1, 1]);
    expect(FOLDERS.filter((entry) => canHoldChild(FOLDERS, entry.id)).map((entry) => entry.name)).toEqual([
      "Work",
      "Projects",
      "Home",
      "Notes",
      "Drafts",
    ]);
    const shape = (nodes: ReturnType<typeof folderTree>): unknown =>
      nodes.map((node) => (node.children.length ? [node.folder.name, shape(node.children)] : node.folder.name));
    expect(shape(folderTree(FOLDERS))).toEqual([["Work", [["Projects", ["Alpha"]]]], "Home", ["Notes", ["Drafts"]]]);
  });
});

function operations() {
  return {
    createFolder: vi.fn(async ({ name: created, parentId }: { name: string; parentId: string | null }) => ({
      id: id(99),
      name: created,
      parentId,
    })),
    renameFolder: vi.fn(async ({ name: renamed }: { folderId: string; name: string }) => ({ name: renamed })),
    moveFolder: vi.fn(async () => null),
    deleteFolder: vi.fn(async () => null),
  };
}

function Panel(props: {
  gateway: ReturnType<typeof operations>;
  onChanged?: () => void;
  initial?: FolderSelection;
  locale?: string;
}) {
  const [selection, setSelection] = useState<FolderSelection>(props.initial ?? { kind: "all" });
  return (
    <I18nProvider locale={props.locale ?? "en"} timezone="UTC">
      <ZadodadToastHostProvider>
        <FoldersPanel
          folders={FOLDERS}
          loading={false}
          busy={false}
          loadError={null}
          selection={selection}
          gateway={props.gateway}
          onSelectionChange={setSelection}
          onFoldersChanged={props.onChanged ?? (() => {})}
        />
        <output data-testid="selection">{JSON.stringify(selection)}</output>
      </ZadodadToastHostProvider>
    </I18nProvider>
  );
}

// The notices shown: one leaving (its exit running, data-removed) is gone. A
// notice raised again as the earlier one of its id leaves appears beside it for
// the length of that exit.
const notices = () =>
  [...document.querySelectorAll('[data-sonner-toast]:not([data-removed="true"])')].map((notice) => notice.textContent);
const selectionShown = () => JSON.parse(screen.getByTestId("selection").textContent) as FolderSelection;

async function openMenu(folderName: string) {
  fireEvent.keyDown(screen.getByRole("button", { name: `Actions for ${folderName}` }), { key: "Enter" });
  return screen.findByRole("menu");
}
const type = (field: HTMLElement, value: string) => fireEvent.change(field, { target: { value } });
const choose = (field: HTMLElement, value: string) => fireEvent.change(field, { target: { value } });

describe("the panel", () => {
  test("a depth-3 folder offers no enabled new subfolder and is a disabled parent; choosing a folder opens its ancestors", async () => {
    render(<Panel gateway={operations()} initial={{ kind: "folder", folderId: id(3), includeSubfolders: true }} />);
    expect(document.querySelector('[data-zadodad-tour="archive-folders"]')).not.toBeNull();
    // Alpha is shown: Work and Projects were expanded for it.
    const alpha = screen.getByRole("treeitem", { name: /Alpha/ });
    expect(alpha).toHaveAttribute("aria-selected", "true");
    expect(screen.queryByRole("treeitem", { name: /Loop/ })).toBeNull();
    const menu = await openMenu("Alpha");
    expect(within(menu).getByRole("menuitem", { name: "New subfolder" })).toHaveAttribute("aria-disabled", "true");
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    await openMenu("Projects");
    fireEvent.click(screen.getByRole("menuitem", { name: "New subfolder" }));
    const dialog = await screen.findByRole("dialog", { name: "New folder" });
    const parent = within(dialog).getByLabelText<HTMLSelectElement>("Location");
    expect(parent.value).toBe(id(2));
    const disabled = [...parent.options].filter((option) => option.disabled).map((option) => option.text);
    expect(disabled).toEqual(["Work/Projects/Alpha", "Loop A", "Loop B"]);
  });

  test("the keyboard alone reaches a folder's actions: Tab from the node to its button, or Shift+F10 and the menu key on the node", async () => {
    const user = userEvent.setup();
    render(<Panel gateway={operations()} />);
    const actions = (name: string) => screen.getByRole("button", { name: `Actions for ${name}` });
    await user.tab(); // the create button
    await user.tab(); // all posts
    await user.tab(); // unfiled
    await user.tab();
    expect(screen.getByRole("treeitem", { name: /Work/ })).toHaveFocus();
    expect(actions("Work")).toHaveAttribute("tabindex", "0");
    expect(actions("Home")).toHaveAttribute("tabindex", "-1");
    await user.tab();
    expect(actions("Work")).toHaveFocus();
    await user.keyboard("{Enter}");
    const menu = await screen.findByRole("menu");
    expect(
      within(menu)
        .getAllByRole("menuitem")
        .map((item) => item.textContent),
    ).toEqual(["New subfolder", "Only this folder", "This folder and its subfolders", "Rename, move or delete"]);
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
    await user.tab({ shift: true });
    expect(screen.getByRole("treeitem", { name: /Work/ })).toHaveFocus();
    await user.keyboard("{ArrowDown}{ArrowDown}");
    expect(screen.getByRole("treeitem", { name: /Notes/ })).toHaveFocus();
    expect(actions("Notes")).toHaveAttribute("tabindex", "0");
    for (const keys of ["{Shift>}{F10}{/Shift}", "{ContextMenu}"]) {
      await user.keyboard(keys);
      const opened = await screen.findByRole("menu");
      await user.keyboard("{ArrowDown}{ArrowDown}{ArrowDown}{ArrowDown}{Enter}");
      if (keys === "{ContextMenu}") break;
      expect(await screen.findByRole("dialog", { name: "Manage “Notes”" })).toBeInTheDocument();
      expect(opened).not.toBeInTheDocument();
      await user.keyboard("{Escape}");
      await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
      // The focus is back on the button of the menu that opened the dialog.
      await waitFor(() => expect(actions("Notes")).toHaveFocus());
      screen.getByRole("treeitem", { name: /Notes/ }).focus();
    }
  });

  test("creating a folder under another selects it, reports it and reloads", async () => {
    const gateway = operations();
    const onChanged = vi.fn();
    render(<Panel gateway={gateway} onChanged={onChanged} />);
    fireEvent.click(screen.getByRole("button", { name: "Create folder" }));
    const dialog = await screen.findByRole("dialog", { name: "New folder" });
    const submit = within(dialog).getByRole("button", { name: "Create folder" });
    type(within(dialog).getByLabelText("Folder name"), "   ");
    // Inactive rather than disabled (a disabled button drops the focus): pressing it sends nothing.
    expect(submit).toHaveAttribute("aria-disabled", "true");
    fireEvent.click(submit);
    expect(gateway.createFolder).not.toHaveBeenCalled();
    type(within(dialog).getByLabelText("Folder name"), "Recipes  ");
    choose(within(dialog).getByLabelText("Location"), id(4));
    fireEvent.click(submit);
    expect(gateway.createFolder).toHaveBeenCalledWith({ name: "Recipes", parentId: id(4) });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(selectionShown()).toEqual({ kind: "folder", folderId: id(99), includeSubfolders: true });
    expect(document.querySelector('[data-slot="folders-status"]')).toHaveTextContent("Folder “Recipes” created.");
    expect(onChanged).toHaveBeenCalledTimes(1);
  });

  test("a folder with 2 posts and 1 subfolder cannot be deleted; rename, move and delete go to the worker", async () => {
    const gateway = operations();
    render(<Panel gateway={gateway} />);
    await openMenu("Home");
    fireEvent.click(screen.getByRole("menuitem", { name: "Rename, move or delete" }));
    let dialog = await screen.findByRole("dialog", { name: "Manage “Home”" });
    // Inactive rather than disabled: a pressed button keeps the focus.
    expect(within(dialog).getByRole("button", { name: "Delete empty folder" })).toHaveAttribute(
      "aria-disabled",
      "true",
    );
    expect(dialog).toHaveTextContent("This folder holds 2 posts and 0 subfolders.");
    expect(within(dialog).getByRole("button", { name: "Move" })).toHaveAttribute("aria-disabled", "true");
    choose(within(dialog).getByLabelText("Move to"), id(2));
    fireEvent.click(within(dialog).getByRole("button", { name: "Move" }));
    expect(gateway.moveFolder).toHaveBeenCalledWith({ folderId: id(4), parentId: id(2) });
    await waitFor(() =>
      expect(document.querySelector('[data-slot="folders-status"]')).toHaveTextContent("Folder moved."),
    );
    const rename = within(dialog).getByLabelText("New name");
    type(rename, " House ");
    fireEvent.click(within(dialog).getByRole("button", { name: "Rename" }));
    expect(gateway.renameFolder).toHaveBeenCalledWith({ folderId: id(4), name: "House" });
    expect(await screen.findByText("Folder renamed to “House”.")).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole("button", { name: "Close" }));

    await openMenu("Work");
    fireEvent.click(screen.getByRole("menuitem", { name: "Rename, move or delete" }));
    dialog = await screen.findByRole("dialog", { name: "Manage “Work”" });
    expect(dialog).toHaveTextContent("This folder holds 0 posts and 1 subfolders.");
    fireEvent.click(within(dialog).getByRole("button", { name: "Close" }));
  });

  test("deleting an empty folder returns to all posts; worker keys show their own text", async () => {
    const gateway = operations();
    gateway.moveFolder.mockRejectedValueOnce("archive.error.folderCycle");
    gateway.renameFolder.mockRejectedValueOnce(new Error("boom"));
    render(<Panel gateway={gateway} initial={{ kind: "folder", folderId: id(6), includeSubfolders: false }} />);
    await openMenu("Drafts");
    fireEvent.click(screen.getByRole("menuitem", { name: "Rename, move or delete" }));
    const dialog = await screen.findByRole("dialog", { name: "Manage “Drafts”" });
    choose(within(dialog).getByLabelText("Move to"), ROOT_OPTION);
    fireEvent.click(within(dialog).getByRole("button", { name: "Move" }));
    // Shown in the notice (the refused field also names the text, for screen readers).
    await waitFor(() =>
      expect(notices()).toContainEqual(
        expect.stringContaining("A folder cannot be moved inside itself or one of its subfolders."),
      ),
    );
    fireEvent.click(within(dialog).getByRole("button", { name: "Rename" }));
    await waitFor(() => expect(notices()).toContainEqual(expect.stringContaining("The folder could not be changed.")));
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete empty folder" }));
    expect(gateway.deleteFolder).toHaveBeenCalledWith({ folderId: id(6) });
    await waitFor(() => expect(selectionShown()).toEqual({ kind: "all" }));
    expect(document.querySelector('[data-slot="folders-status"]')).toHaveTextContent("Folder “Drafts” deleted.");
  });

  test("the status line follows a change of language", async () => {
    const gateway = operations();
    const initial = { kind: "folder", folderId: id(6), includeSubfolders: false } as const;
    const view = render(<Panel gateway={gateway} initial={initial} />);
    await openMenu("Drafts");
    fireEvent.click(screen.getByRole("menuitem", { name: "Rename, move or delete" }));
    const dialog = await screen.findByRole("dialog", { name: "Manage “Drafts”" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete empty folder" }));
    const status = document.querySelector('[data-slot="folders-status"]');
    await waitFor(() => expect(status).toHaveTextContent("Folder “Drafts” deleted."));
    view.rerender(<Panel gateway={gateway} initial={initial} locale="ja" />);
    expect(status).toHaveTextContent("フォルダー「Drafts」を削除しました。");
  });
});

/**
 * The panel over a worker that keeps its folders, read again after each change as the archive section does:
 * loading (the tree inert), then the new list.
 */
function ReloadingPanel({ start }: { start: FolderEntry[] }) {
  const [worker] = useState(() => {
    let stored = [...start];
    const gateway = {
      ...operations(),
      createFolder: async ({ name, parentId }: { name: string; parentId: string | null }) => {
        const created = folder(90 + stored.length, name, null, { parentId });
        stored = [...stored, created];
        return created;
      },
      deleteFolder: async ({ folderId }: { folderId: string }) => {
        stored = stored.filter((entry) => entry.id !== folderId);
        return null;
      },
      moveFolder: async ({ folderId, parentId }: { folderId: string; parentId: string | null }) => {
        stored = stored.map((entry) => (entry.id === folderId ? { ...entry, parentId } : entry));
        return null;
      },
    };
    return { gateway, list: () => stored };
  });
  const [folders, setFolders] = useState(start);
  const [loading, setLoading] = useState(false);
  const [selection, setSelection] = useState<FolderSelection>({ kind: "all" });
  return (
    <I18nProvider locale="en" timezone="UTC">
      <ZadodadToastHostProvider>
        <FoldersPanel
          folders={folders}
          loading={loading}
          busy={loading}
          loadError={null}
          selection={selection}
          gateway={worker.gateway}
          onSelectionChange={setSelection}
          onFoldersChanged={() => {
            setLoading(true);
            void Promise.resolve().then(() => {
              setFolders(worker.list());
              setLoading(false);
            });
          }}
        />
      </ZadodadToastHostProvider>
    </I18nProvider>
  );
}

describe("failures and focus", () => {
  test("a refused name: one notice however often it is sent, the field marked invalid and focused until edited", async () => {
    const user = userEvent.setup();
    const gateway = operations();
    gateway.createFolder.mockRejectedValue("archive.error.folderConflict");
    render(<Panel gateway={gateway} />);
    await user.click(screen.getByRole("button", { name: "Create folder" }));
    const dialog = await screen.findByRole("dialog", { name: "New folder" });
    const name = within(dialog).getByLabelText("Folder name");
    await user.type(name, "Work");
    const refused = "A folder with that name already exists at this level.";
    // Pressed with the pointer, then Enter twice in the field.
    await user.click(within(dialog).getByRole("button", { name: "Create folder" }));
    await waitFor(() => expect(notices()).toEqual([expect.stringContaining(refused)]));
    expect(name).toHaveFocus();
    for (const attempt of [2, 3]) {
      await user.keyboard("{Enter}");
      await waitFor(() => expect(gateway.createFolder).toHaveBeenCalledTimes(attempt));
      await waitFor(() =>
        expect(within(dialog).getByRole("button", { name: "Create folder" })).not.toHaveAttribute("aria-disabled"),
      );
      // Never a second notice beside the first. The refusal's notice may show
      // a moment after the button comes back, and on a loaded machine the
      // one before may have run out its 9 s meanwhile: wait for it.
      expect(notices().length).toBeLessThanOrEqual(1);
      await waitFor(() => expect(notices()).toEqual([expect.stringContaining(refused)]));
    }
    expect(name).toHaveAttribute("aria-invalid", "true");
    expect(document.getElementById(name.getAttribute("aria-describedby")!)).toHaveTextContent(refused);
    await user.type(name, "shop");
    expect(name).not.toHaveAttribute("aria-invalid");
    expect(name).not.toHaveAttribute("aria-describedby");
    // Once it goes through, the notice of the refusal goes too.
    gateway.createFolder.mockResolvedValueOnce({ id: id(99), name: "Workshop", parentId: null });
    await user.keyboard("{Enter}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await waitFor(() => expect(notices()).toEqual([]));
  });

  test("a refused rename and a refused move mark their own field, each with a notice of its own", async () => {
    const gateway = operations();
    gateway.renameFolder.mockRejectedValue("archive.error.folderInvalid");
    gateway.moveFolder.mockRejectedValue("archive.error.folderNotFound");
    render(<Panel gateway={gateway} />);
    await openMenu("Home");
    fireEvent.click(screen.getByRole("menuitem", { name: "Rename, move or delete" }));
    const dialog = await screen.findByRole("dialog", { name: "Manage “Home”" });
    const rename = within(dialog).getByLabelText("New name");
    const move = within(dialog).getByLabelText("Move to");
    for (let attempt = 0; attempt < 2; attempt += 1) {
      fireEvent.click(within(dialog).getByRole("button", { name: "Rename" }));
      await waitFor(() => expect(rename).toHaveAttribute("aria-invalid", "true"));
    }
    expect(rename).toHaveFocus();
    expect(document.getElementById(rename.getAttribute("aria-describedby")!)).toHaveTextContent(
      "This folder name or location is not valid.",
    );
    choose(move, id(1));
    fireEvent.click(within(dialog).getByRole("button", { name: "Move" }));
    await waitFor(() => expect(move).toHaveAttribute("aria-invalid", "true"));
    expect(move).toHaveFocus();
    expect(rename).not.toHaveAttribute("aria-invalid");
    expect(notices()).toHaveLength(2);
    expect(notices()).toEqual(
      expect.arrayContaining([
        expect.stringContaining("This folder name or location is not valid."),
        expect.stringContaining("The selected folder could not be found."),
      ]),
    );
    act(() => void toast.dismiss());
  });

  const top = (n: number, name: string) => folder(n, name, null);
  test.each([
    ["Home", [top(1, "Work"), folder(2, "Drafts", 1), top(3, "Home"), top(4, "Notes")], "treeitem:Notes"],
    ["Drafts", [top(1, "Work"), folder(2, "Drafts", 1), top(3, "Home")], "treeitem:Work"],
    ["Solo", [top(1, "Solo")], "button:All posts"],
  ])(
    "after deleting %s the focus goes to the tree's next place once the list is read again",
    async (name, start, expected) => {
      render(<ReloadingPanel start={start} />);
      if (name === "Drafts") fireEvent.click(screen.getByRole("button", { name: "Show or hide subfolders of Work" }));
      await openMenu(name);
      fireEvent.click(screen.getByRole("menuitem", { name: "Rename, move or delete" }));
      const dialog = await screen.findByRole("dialog", { name: `Manage “${name}”` });
      fireEvent.click(within(dialog).getByRole("button", { name: "Delete empty folder" }));
      await waitFor(() => expect(screen.queryByRole("treeitem", { name: new RegExp(name) })).toBeNull());
      const [role, label] = expected.split(":") as [string, string];
      await waitFor(() => expect(screen.getByRole(role, { name: new RegExp(`^${label}`) })).toHaveFocus());
    },
  );

  test.each([
    ["Escape", "{Escape}"],
    ["a choice", "{ArrowDown}{Enter}"],
  ])(
    "a folder's menu closed by %s gives the focus to its button, shown as it takes it (it shows on focus only)",
    async (_, keys) => {
      const user = userEvent.setup();
      render(<Panel gateway={operations()} />);
      const actions = screen.getByRole("button", { name: "Actions for Home" });
      // Whether the button was drawn when the focus came: an element the engine does not draw takes none.
      const shownOnFocus: boolean[] = [];
      actions.addEventListener("focus", () =>
        shownOnFocus.push(actions.classList.contains("inline-flex") && !actions.classList.contains("hidden")),
      );
      await openMenu("Home");
      await user.keyboard(keys);
      await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
      await waitFor(() => expect(actions).toHaveFocus());
      expect(shownOnFocus).toEqual([true]);
    },
  );

  // Home moved under Work (or to the top level of Notes' tree); Work open or closed; the dialog closed by keys or
  // by its button. A folder no longer drawn has its new parent stand for it.
  test.each([
    ["a closed folder", "Escape", false, "treeitem:Work"],
    ["a closed folder", "Close", false, "treeitem:Work"],
    ["an open folder", "Escape", true, "button:Actions for Home"],
    ["an open folder", "Close", true, "button:Actions for Home"],
  ])(
    "moved into %s, the dialog closed by %s gives the focus to the folder's place in the tree",
    async (_, close, open, expected) => {
      const user = userEvent.setup();
      // Inbox first: the tree's tab stop once Home goes is not where Home went.
      render(<ReloadingPanel start={[top(5, "Inbox"), top(1, "Work"), folder(2, "Drafts", 1), top(3, "Home")]} />);
      if (open) fireEvent.click(screen.getByRole("button", { name: "Show or hide subfolders of Work" }));
      await openMenu("Home");
      screen.getByRole("menuitem", { name: "Rename, move or delete" }).focus();
      await user.keyboard("{Enter}");
      const dialog = await screen.findByRole("dialog", { name: "Manage “Home”" });
      choose(within(dialog).getByLabelText("Move to"), id(1));
      within(dialog).getByRole("button", { name: "Move" }).focus();
      await user.keyboard("{Enter}");
      await waitFor(() =>
        expect(document.querySelector('[data-slot="folders-status"]')).toHaveTextContent("Folder moved."),
      );
      await waitFor(() =>
        expect(screen.queryAllByRole("treeitem", { name: /^Home/, hidden: true })).toHaveLength(open ? 1 : 0),
      );
      if (close === "Escape") await user.keyboard("{Escape}");
      else {
        within(dialog).getByRole("button", { name: "Close" }).focus();
        await user.keyboard("{Enter}");
      }
      await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
      const [role, label] = expected.split(":") as [string, string];
      await waitFor(() => expect(screen.getByRole(role, { name: new RegExp(`^${label}`) })).toHaveFocus());
      // The next key goes on from there, within the panel, not from the top of the page.
      await user.tab({ shift: true });
      expect(document.querySelector('[data-zadodad-tour="archive-folders"]')).toContainElement(
        document.activeElement as HTMLElement,
      );
    },
  );

  test("the dialog opened from New subfolder gives the focus back to that folder's actions, when closed and after a create", async () => {
    const user = userEvent.setup();
    render(<ReloadingPanel start={[top(1, "Work"), top(2, "Home")]} />);
    const actions = () => screen.getByRole("button", { name: "Actions for Home" });
    for (const close of ["{Escape}", "create"]) {
      await openMenu("Home");
      fireEvent.click(screen.getByRole("menuitem", { name: "New subfolder" }));
      const dialog = await screen.findByRole("dialog", { name: "New folder" });
      if (close === "create") {
        await user.type(within(dialog).getByLabelText("Folder name"), "Garden{Enter}");
        await screen.findByRole("treeitem", { name: /Garden/ });
      } else await user.keyboard(close);
      await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
      await waitFor(() => expect(actions()).toHaveFocus());
    }
  });
});

describe("the folder list", () => {
  test("a load error follows a change of language", async () => {
    const listFolders = vi.fn(async () => Promise.reject(new Error("offline")));
    function List() {
      return <output data-testid="error">{useFolderList(listFolders, 0).error}</output>;
    }
    const wrap = (locale: string) => (
      <I18nProvider locale={locale} timezone="UTC">
        <ZadodadToastHostProvider>
          <List />
        </ZadodadToastHostProvider>
      </I18nProvider>
    );
    const view = render(wrap("en"));
    await waitFor(() => expect(screen.getByTestId("error")).toHaveTextContent("Folders could not be loaded."));
    view.rerender(wrap("ja"));
    expect(screen.getByTestId("error")).toHaveTextContent("フォルダーを読み込めませんでした。");
    expect(listFolders).toHaveBeenCalledTimes(1);
  });
});

const ROOT_OPTION = "";
