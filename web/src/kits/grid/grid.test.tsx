import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createRef } from "react";
import { useFocusNote } from "@/kits/components";
import { installFocusKeeper } from "@/kits/components/focus-return";
import { afterEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { LayoutInsetsProvider } from "@/kits/overlay";
import {
  type DirozuvoGridHandle,
  DirozuvoGrid,
  type DirozuvoGridProps,
  type GridCellProps,
  type GridFocusNote,
} from "./grid";
import { PanelBody } from "./settings-panel";
import { createGridStore } from "./state";
import type { GridColumn, SelectionValue } from "./types";

interface Post {
  id: string;
  text: string;
  likes: number;
}

const posts: Post[] = Array.from({ length: 8 }, (_, i) => ({ id: `p${i}`, text: `post ${i}`, likes: i * 10 }));
const schema: GridColumn[] = [
  { itemSelector: "text", header: "Text" },
  { itemSelector: "likes", header: "Likes" },
];

function renderGrid(overrides: Partial<DirozuvoGridProps<Post>> = {}) {
  const ref = createRef<DirozuvoGridHandle>();
  const selections: SelectionValue[] = [];
  const utils = render(
    <DirozuvoGrid<Post>
      ref={ref}
      initialItems={posts}
      getRowId={(post) => post.id}
      initialSchema={schema}
      overScanRowCount={20}
      onSelectionChange={(value) => selections.push(value)}
      {...overrides}
    />,
  );
  const cellAt = (row: number, column: number) =>
    utils.container.querySelector<HTMLElement>(`[data-row-index="${row}"][data-column-index="${column}"]`)!;
  return { ...utils, ref, selections, cellAt, last: () => selections.at(-1) };
}

describe("row selection", () => {
  it("a plain click in the idle phase opens the row without selecting; after selection.enter it toggles", async () => {
    const onRowActivate = vi.fn();
    const grid = renderGrid({ selectionMode: "row", onRowActivate });
    fireEvent.click(grid.cellAt(2, 1));
    expect(onRowActivate).toHaveBeenCalledWith("p2");
    expect(grid.selections).toEqual([]);
    expect(grid.cellAt(2, 1)).toHaveFocus();
    await act(() => grid.ref.current!.executeCommand("selection.enter"));
    fireEvent.click(grid.cellAt(2, 1));
    expect(onRowActivate).toHaveBeenCalledTimes(1);
    expect(grid.last()).toEqual({ mode: "row", base: "none", rowIds: ["p2"], excludedRowIds: [] });
    fireEvent.click(grid.cellAt(2, 1));
    expect(grid.last()).toEqual({ mode: "row", base: "none", rowIds: [], excludedRowIds: [] });
  });

  it("the header check box moves between all matching, mixed and none", () => {
    const grid = renderGrid({ selectionMode: "row", matchCount: 5000 });
    const header = screen.getByRole("checkbox", { name: "Select all rows" });
    fireEvent.click(header);
    expect(grid.last()).toEqual({ mode: "row", base: "all-matching", rowIds: [], excludedRowIds: [] });
    expect(header).toBeChecked();
    const rowBoxes = screen.getAllByRole("checkbox", { name: "Select row" });
    fireEvent.click(rowBoxes[3]!);
    expect(grid.last()).toEqual({ mode: "row", base: "all-matching", rowIds: [], excludedRowIds: ["p3"] });
    expect(header).toHaveAttribute("aria-checked", "mixed");
    expect((header as HTMLInputElement).indeterminate).toBe(true);
    fireEvent.click(header);
    expect(grid.last()).toEqual({ mode: "row", base: "all-matching", rowIds: [], excludedRowIds: [] });
    fireEvent.click(header);
    expect(grid.last()).toEqual({ mode: "row", base: "none", rowIds: [], excludedRowIds: [] });
  });

  it("the base menu chooses all matching, loaded or no rows by pointer and keyboard, and Escape or an outside press closes it", async () => {
    const user = userEvent.setup();
    const grid = renderGrid({ selectionMode: "row", matchCount: 5000, theme: { colorTheme: "matcha" } });
    const trigger = screen.getByRole("button", { name: "Choose what to select" });
    expect(trigger).toHaveAttribute("aria-expanded", "false");
    await user.click(trigger);
    const menu = await screen.findByRole("menu", { name: "Choose what to select" });
    expect(trigger).toHaveAttribute("aria-expanded", "true");
    expect(menu).toHaveAttribute("data-color-theme", "matcha");
    expect(
      within(menu)
        .getAllByRole("menuitem")
        .map((item) => item.firstElementChild!.firstElementChild!.textContent),
    ).toEqual(["All matching rows (5,000)", "Loaded rows (8)", "None"]);
    await user.click(within(menu).getByRole("menuitem", { name: /Loaded rows/ }));
    expect(grid.last()).toEqual({
      mode: "row",
      base: "none",
      rowIds: posts.map((post) => post.id),
      excludedRowIds: [],
    });
    expect(screen.queryByRole("menu")).toBeNull();

    // Keyboard: Enter opens on the first choice, arrows move (wrapping), Enter chooses, focus returns to the button.
    trigger.focus();
    await user.keyboard("{Enter}");
    await waitFor(() => expect(screen.getByRole("menuitem", { name: /All matching rows/ })).toHaveFocus());
    await user.keyboard("{ArrowUp}");
    expect(screen.getByRole("menuitem", { name: /None/ })).toHaveFocus();
    await user.keyboard("{ArrowDown}{Enter}");
    expect(grid.last()).toEqual({ mode: "row", base: "all-matching", rowIds: [], excludedRowIds: [] });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(trigger).toHaveFocus();

    await user.click(trigger);
    await screen.findByRole("menu");
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(trigger).toHaveFocus();
    await user.click(trigger);
    await screen.findByRole("menu");
    await user.click(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
    expect(grid.last()).toEqual({ mode: "row", base: "all-matching", rowIds: [], excludedRowIds: [] });
  });

  it("the base menu opens on a press that no pointer or focus came before (a screen reader's)", async () => {
    const grid = renderGrid({ selectionMode: "row", matchCount: 5000 });
    const trigger = screen.getByRole("button", { name: "Choose what to select" });
    fireEvent.click(trigger);
    const menu = await screen.findByRole("menu", { name: "Choose what to select" });
    expect(trigger).toHaveAttribute("aria-expanded", "true");
    expect(trigger).toHaveAttribute("aria-controls", menu.id);
    fireEvent.click(within(menu).getByRole("menuitem", { name: /All matching rows/ }));
    expect(grid.last()).toEqual({ mode: "row", base: "all-matching", rowIds: [], excludedRowIds: [] });
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
    expect(trigger).toHaveAttribute("aria-expanded", "false");
  });

  it("refuses row selection without ids, duplicate ids and a selection of another mode", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<DirozuvoGrid initialItems={posts} initialSchema={schema} selectionMode="row" />)).toThrow(
      "Row selection requires getRowId with a stable unique record ID.",
    );
    expect(() => render(<DirozuvoGrid initialItems={posts} initialSchema={schema} getRowId={() => "same"} />)).toThrow(
      "getRowId must return a non-empty unique ID for every record.",
    );
    expect(() => render(<DirozuvoGrid initialItems={posts} initialSchema={[schema[0]!, schema[0]!]} />)).toThrow(
      "Grid column IDs must be unique.",
    );
    const grid = renderGrid({ selectionMode: "row" });
    expect(() => grid.ref.current!.setSelection({ mode: "cell", ranges: [] })).toThrow(
      "Selection mode must match the grid selectionMode prop.",
    );
  });
});

describe("keyboard", () => {
  it("in row mode the keyboard reaches what a click reaches: Space ticks a row's box, Enter opens a row", () => {
    const onRowActivate = vi.fn();
    const grid = renderGrid({ selectionMode: "row", onRowActivate });
    // Column 0 is the selection column: Tab lands on its first cell.
    expect(grid.cellAt(0, 0)).toHaveAttribute("tabindex", "0");
    fireEvent.keyDown(grid.cellAt(0, 0), { key: "ArrowDown" });
    expect(grid.cellAt(1, 0)).toHaveFocus();
    fireEvent.keyDown(grid.cellAt(1, 0), { key: " " });
    expect(grid.last()).toEqual({ mode: "row", base: "none", rowIds: ["p1"], excludedRowIds: [] });
    expect(within(grid.cellAt(1, 0)).getByRole("checkbox")).toBeChecked();
    fireEvent.keyDown(grid.cellAt(1, 0), { key: " " });
    expect(grid.last()).toEqual({ mode: "row", base: "none", rowIds: [], excludedRowIds: [] });
    // Enter on the check box's cell opens nothing.
    fireEvent.keyDown(grid.cellAt(1, 0), { key: "Enter" });
    expect(onRowActivate).not.toHaveBeenCalled();
  });

  it.each([
    ["Enter opens the row", "Enter", ["p3"]],
    ["Space only makes the cell active", " ", []],
  ])("in the idle phase on a data cell, %s", (_name, key, opened) => {
    const onRowActivate = vi.fn();
    const grid = renderGrid({ selectionMode: "row", onRowActivate });
    fireEvent.keyDown(grid.cellAt(0, 0), { key: "ArrowDown", ctrlKey: true });
    fireEvent.keyDown(grid.cellAt(7, 0), { key: "Home" });
    fireEvent.keyDown(grid.cellAt(7, 0), { key: "ArrowRight" });
    for (let i = 0; i < 4; i += 1) fireEvent.keyDown(document.activeElement!, { key: "ArrowUp" });
    expect(grid.cellAt(3, 1)).toHaveFocus();
    fireEvent.keyDown(grid.cellAt(3, 1), { key });
    expect(onRowActivate.mock.calls.map(([id]) => id)).toEqual(opened);
    expect(grid.selections).toEqual([]);
  });

  it("the focus given to a control inside a cell makes that cell the grid's one tab stop", () => {
    const grid = renderGrid({
      selectionMode: "row",
      renderCell: (cell) =>
        cell.itemSelector === "text" ? (
          <button type="button" tabIndex={-1} data-open={cell.rowKey}>
            {String(cell.itemValue)}
          </button>
        ) : (
          String(cell.itemValue)
        ),
    });
    const stops = () =>
      [...grid.container.querySelectorAll<HTMLElement>("[data-slot='grid-body'] [tabindex]")]
        .filter((element) => element.tabIndex >= 0)
        .map((element) => `${element.dataset.rowIndex}:${element.dataset.columnIndex}`);
    expect(stops()).toEqual(["0:0"]);
    act(() => grid.container.querySelector<HTMLElement>("[data-open='p5']")!.focus());
    expect(stops()).toEqual(["5:1"]);
    // The keys go on from that cell.
    fireEvent.keyDown(grid.cellAt(5, 1), { key: "ArrowUp" });
    expect(grid.cellAt(4, 1)).toHaveFocus();
    expect(stops()).toEqual(["4:1"]);
  });

  it("arrows navigate, Shift extends from the anchor, mod+A selects all and Escape clears", () => {
    const grid = renderGrid();
    fireEvent.click(grid.cellAt(1, 0));
    expect(grid.last()).toEqual({ mode: "cell", ranges: [{ rowIds: ["p1"], columnIds: ["text"] }] });
    fireEvent.keyDown(grid.cellAt(1, 0), { key: "ArrowDown" });
    expect(grid.cellAt(2, 0)).toHaveFocus();
    expect(grid.selections).toHaveLength(1);
    fireEvent.keyDown(grid.cellAt(2, 0), { key: "ArrowRight", shiftKey: true });
    expect(grid.last()).toEqual({ mode: "cell", ranges: [{ rowIds: ["p2"], columnIds: ["text", "likes"] }] });
    fireEvent.keyDown(grid.cellAt(2, 1), { key: "End", ctrlKey: true });
    expect(grid.cellAt(7, 1)).toHaveFocus();
    expect(grid.cellAt(7, 1)).toHaveAttribute("tabindex", "0");
    expect(grid.cellAt(2, 1)).toHaveAttribute("tabindex", "-1");
    fireEvent.keyDown(grid.cellAt(7, 1), { key: "a", metaKey: true });
    expect(grid.last()).toEqual({
      mode: "cell",
      ranges: [{ rowIds: posts.map((post) => post.id), columnIds: ["text", "likes"] }],
    });
    fireEvent.keyDown(grid.cellAt(7, 1), { key: "Escape" });
    expect(grid.last()).toEqual({ mode: "cell", ranges: [] });
  });

  it("the owner's key handler comes first, and a throwing command shows in the alert strip", async () => {
    const onCommandError = vi.fn();
    const grid = renderGrid({
      onKeyDown: (event) => {
        if (event.key === "a") event.preventDefault();
      },
      commands: [
        {
          id: "boom",
          label: "Boom",
          shortcut: { key: "b" },
          execute: () => {
            throw new Error("Could not do it");
          },
        },
      ],
      onCommandError,
    });
    fireEvent.click(grid.cellAt(0, 0));
    fireEvent.keyDown(grid.cellAt(0, 0), { key: "a", ctrlKey: true });
    expect(grid.selections).toHaveLength(1);
    await act(async () => {
      fireEvent.keyDown(grid.cellAt(0, 0), { key: "b" });
      await Promise.resolve();
    });
    expect(screen.getByRole("alert")).toHaveTextContent("Could not do it");
    expect(onCommandError).toHaveBeenCalledWith(expect.any(Error), "boom");
  });

  it("a resize by keyboard never goes below 20 pixels", () => {
    const layouts: unknown[] = [];
    renderGrid({
      initialSchema: [{ itemSelector: "text", columnWidth: 35 }],
      onColumnStateChange: (l) => layouts.push(l),
    });
    const handle = screen.getByRole("separator", { name: "Resize: text" });
    fireEvent.keyDown(handle, { key: "ArrowLeft" });
    fireEvent.keyDown(handle, { key: "ArrowLeft" });
    expect(layouts.at(-1)).toMatchObject({ columnSizing: { text: 20 } });
    fireEvent.keyDown(handle, { key: "ArrowRight" });
    expect(layouts.at(-1)).toMatchObject({ columnSizing: { text: 30 } });
  });

  it("a drag resize shorter than 6 pixels changes nothing; a longer one commits once", () => {
    const layouts: unknown[] = [];
    renderGrid({ onColumnStateChange: (l) => layouts.push(l) });
    const handle = screen.getByRole("separator", { name: "Resize: Text" });
    fireEvent.pointerDown(handle, { button: 0, clientX: 100, pointerId: 1 });
    fireEvent.pointerMove(window, { clientX: 104 });
    fireEvent.pointerUp(window, { clientX: 104 });
    expect(layouts).toEqual([]);
    fireEvent.pointerDown(handle, { button: 0, clientX: 100, pointerId: 1 });
    fireEvent.pointerMove(window, { clientX: 140 });
    fireEvent.pointerUp(window, { clientX: 140 });
    expect(layouts).toEqual([expect.objectContaining({ columnSizing: { text: 190 } })]);
  });

  it("previews a drag on the header and the body cells, touching the store only at release", async () => {
    const layouts: unknown[] = [];
    const grid = renderGrid({ onColumnStateChange: (l) => layouts.push(l) });
    const frame = () => act(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    fireEvent.pointerDown(screen.getByRole("separator", { name: "Resize: Text" }), {
      button: 0,
      clientX: 100,
      pointerId: 1,
    });
    fireEvent.pointerMove(window, { clientX: 140 });
    await frame();
    expect(grid.cellAt(3, 0).style.width).toBe("190px");
    expect(screen.getByRole("columnheader", { name: /Text/ }).style.width).toBe("190px");
    expect(grid.cellAt(3, 1).style.transform).toBe("translateX(40px)");
    expect(layouts).toEqual([]);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(grid.cellAt(3, 0).style.width).toBe("150px");
    expect(grid.cellAt(3, 1).style.transform).toBe("");
    fireEvent.pointerUp(window, { clientX: 140 });
    expect(layouts).toEqual([]);
    // A reorder drag carries the column's cells along with its header.
    fireEvent.pointerDown(screen.getByRole("button", { name: /Text/ }), { button: 0, clientX: 50, pointerId: 1 });
    fireEvent.pointerMove(window, { clientX: 90 });
    await frame();
    expect(grid.cellAt(3, 0).style.transform).toBe("translateX(40px)");
    expect(grid.cellAt(3, 0).style.opacity).toBe("0.9");
    expect(grid.cellAt(3, 1).style.transform).toBe("");
    fireEvent.pointerUp(window, { clientX: 90 });
    expect(grid.cellAt(3, 0).style.transform).toBe("");
    expect(grid.cellAt(3, 0).style.opacity).toBe("");
  });

  it("Escape during a drag resize cancels it", () => {
    const layouts: unknown[] = [];
    renderGrid({ onColumnStateChange: (l) => layouts.push(l) });
    const handle = screen.getByRole("separator", { name: "Resize: Text" });
    fireEvent.pointerDown(handle, { button: 0, clientX: 100, pointerId: 1 });
    fireEvent.pointerMove(window, { clientX: 160 });
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.pointerUp(window, { clientX: 160 });
    expect(layouts).toEqual([]);
  });
});

describe("painting a selection by dragging", () => {
  // jsdom lays nothing out: the body's box sits at 0,0, so a point is its content offset (rows 50 px high).
  const rowY = (row: number) => row * 50 + 10;
  const drag = (start: HTMLElement, points: [number, number][], init: Record<string, unknown> = {}) => {
    fireEvent.pointerDown(start, { button: 0, pointerId: 1, pointerType: "mouse", clientX: 100, clientY: 10, ...init });
    for (const [x, y] of points) fireEvent.pointerMove(window, { pointerId: 1, clientX: x, clientY: y });
    const [x, y] = points.at(-1)!;
    fireEvent.pointerUp(window, { pointerId: 1, clientX: x, clientY: y });
    fireEvent.click(start);
  };

  it("a mouse drag in the idle phase selects the rows it covers, enters selecting and swallows its click", () => {
    const onRowActivate = vi.fn();
    const grid = renderGrid({ selectionMode: "row", onRowActivate });
    drag(
      grid.cellAt(1, 1),
      [
        [100, rowY(1) + 4], // under 6 px: still a press
        [100, rowY(3)],
      ],
      { clientY: rowY(1) },
    );
    expect(grid.last()).toEqual({ mode: "row", base: "none", rowIds: ["p1", "p2", "p3"], excludedRowIds: [] });
    expect(onRowActivate).not.toHaveBeenCalled();
    expect(grid.cellAt(3, 1)).toHaveFocus();
    // The phase is now "selecting": a plain click toggles a row instead of opening it.
    fireEvent.click(grid.cellAt(5, 1));
    expect(grid.last()).toMatchObject({ rowIds: ["p1", "p2", "p3", "p5"] });
    // Dragging from a selected row takes the rows out again.
    drag(grid.cellAt(2, 1), [[100, rowY(1)]], { clientY: rowY(2) });
    expect(grid.last()).toMatchObject({ rowIds: ["p3", "p5"] });
  });

  it("a mouse released outside the window ends the painting at the first move without a button", () => {
    const grid = renderGrid({ selectionMode: "row" });
    const mouse = { pointerId: 1, pointerType: "mouse", clientX: 100 };
    fireEvent.pointerDown(grid.cellAt(1, 1), { ...mouse, button: 0, buttons: 1, clientY: rowY(1) });
    fireEvent.pointerMove(window, { ...mouse, buttons: 1, clientY: rowY(2) });
    fireEvent.pointerMove(window, { ...mouse, buttons: 0, clientY: rowY(4) });
    expect(grid.last()).toEqual({ mode: "row", base: "none", rowIds: ["p1", "p2", "p3", "p4"], excludedRowIds: [] });
    fireEvent.pointerMove(window, { ...mouse, buttons: 0, clientY: rowY(6) });
    fireEvent.pointerUp(window, { ...mouse, clientY: rowY(6) });
    expect(grid.selections).toHaveLength(1);
  });

  it("a press that travels less than 6 pixels stays a click", () => {
    const onRowActivate = vi.fn();
    const grid = renderGrid({ selectionMode: "row", onRowActivate });
    drag(grid.cellAt(1, 1), [[103, rowY(1) + 4]], { clientY: rowY(1) });
    expect(onRowActivate).toHaveBeenCalledWith("p1");
    expect(grid.selections).toEqual([]);
  });

  it("previews the range while dragging, and Escape cancels it together with its click", async () => {
    const grid = renderGrid();
    fireEvent.pointerDown(grid.cellAt(0, 0), { button: 0, pointerId: 1, clientX: 10, clientY: rowY(0) });
    fireEvent.pointerMove(window, { pointerId: 1, clientX: 160, clientY: rowY(2) });
    await act(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    expect(grid.cellAt(2, 1)).toHaveAttribute("data-selected");
    expect(grid.cellAt(3, 1)).not.toHaveAttribute("data-selected");
    expect(grid.selections).toEqual([]);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(grid.cellAt(2, 1)).not.toHaveAttribute("data-selected");
    fireEvent.pointerUp(window, { pointerId: 1, clientX: 160, clientY: rowY(2) });
    fireEvent.click(grid.cellAt(2, 1));
    expect(grid.selections).toEqual([]);
    // The next press is the user's again.
    fireEvent.pointerDown(grid.cellAt(4, 0), { button: 0, pointerId: 2, clientX: 10, clientY: rowY(4) });
    fireEvent.pointerUp(window, { pointerId: 2, clientX: 10, clientY: rowY(4) });
    fireEvent.click(grid.cellAt(4, 0));
    expect(grid.last()).toEqual({ mode: "cell", ranges: [{ rowIds: ["p4"], columnIds: ["text"] }] });
  });

  it("in cell mode paints a rectangle; with mod held it adds a second one", () => {
    const grid = renderGrid();
    drag(grid.cellAt(0, 0), [[160, rowY(2)]], { clientX: 10, clientY: rowY(0) });
    expect(grid.last()).toEqual({
      mode: "cell",
      ranges: [{ rowIds: ["p0", "p1", "p2"], columnIds: ["text", "likes"] }],
    });
    drag(grid.cellAt(5, 1), [[160, rowY(6)]], { clientX: 160, clientY: rowY(5), ctrlKey: true });
    expect(grid.last()).toEqual({
      mode: "cell",
      ranges: [
        { rowIds: ["p0", "p1", "p2"], columnIds: ["text", "likes"] },
        { rowIds: ["p5", "p6"], columnIds: ["likes"] },
      ],
    });
  });

  it("a touch paints only after a 350 ms hold; moving earlier leaves it to scroll; a second touch cancels", () => {
    vi.useFakeTimers();
    try {
      const grid = renderGrid({ selectionMode: "row" });
      const touch = { pointerId: 7, pointerType: "touch", clientX: 100 };
      fireEvent.pointerDown(grid.cellAt(1, 1), { ...touch, clientY: rowY(1) });
      fireEvent.pointerMove(window, { ...touch, clientY: rowY(1) + 8 });
      act(() => {
        vi.advanceTimersByTime(400);
      });
      fireEvent.pointerUp(window, { ...touch, clientY: rowY(3) });
      expect(grid.selections).toEqual([]);

      fireEvent.pointerDown(grid.cellAt(1, 1), { ...touch, clientY: rowY(1) });
      act(() => {
        vi.advanceTimersByTime(349);
      });
      fireEvent.pointerDown(grid.cellAt(4, 1), { ...touch, pointerId: 8, clientY: rowY(4) });
      act(() => {
        vi.advanceTimersByTime(10);
      });
      fireEvent.pointerUp(window, { ...touch, clientY: rowY(3) });
      expect(grid.selections).toEqual([]);

      fireEvent.pointerDown(grid.cellAt(1, 1), { ...touch, clientY: rowY(1) });
      act(() => {
        vi.advanceTimersByTime(350);
      });
      fireEvent.pointerMove(window, { ...touch, clientY: rowY(3) });
      fireEvent.pointerUp(window, { ...touch, clientY: rowY(3) });
      expect(grid.last()).toEqual({ mode: "row", base: "none", rowIds: ["p1", "p2", "p3"], excludedRowIds: [] });
    } finally {
      vi.useRealTimers();
    }
  });

  it("scrolls the view near its bottom edge and paints the rows brought in", async () => {
    const many = Array.from({ length: 40 }, (_, i) => ({ id: `p${i}`, text: `post ${i}`, likes: i }));
    const grid = renderGrid({ initialItems: many, height: 200 });
    const body = grid.container.querySelector<HTMLElement>('[data-slot="grid-body"]')!;
    vi.spyOn(body, "getBoundingClientRect").mockReturnValue(new DOMRect(0, 0, 300, 200));
    Object.defineProperty(body, "scrollHeight", { configurable: true, value: 2000 });
    fireEvent.pointerDown(grid.cellAt(0, 0), { button: 0, pointerId: 1, clientX: 10, clientY: 10 });
    fireEvent.pointerMove(window, { pointerId: 1, clientX: 10, clientY: 199 });
    await act(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    await act(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    // Deep in the margin: close to the full 18 px per frame.
    expect(body.scrollTop).toBeGreaterThanOrEqual(30);
    expect(body.scrollTop).toBeLessThanOrEqual(36);
    fireEvent.pointerUp(window, { pointerId: 1, clientX: 10, clientY: 199 });
    const painted = grid.last();
    expect(painted).toMatchObject({ mode: "cell" });
    const rows = painted?.mode === "cell" ? painted.ranges[0]!.rowIds : [];
    expect(rows.at(-1)).toBe(`p${Math.floor((199 + body.scrollTop) / 50)}`);
  });
});

describe("cell editing", () => {
  const editable: GridColumn[] = [
    { itemSelector: "text", header: "Text", editable: true },
    { itemSelector: "likes", header: "Likes", editable: true },
    { itemSelector: "id", header: "Id" },
  ];
  const editor = () => screen.queryByRole("textbox");
  const type = (text: string, key: string) => {
    fireEvent.change(editor()!, { target: { value: text } });
    fireEvent.keyDown(editor()!, { key });
  };

  it("Enter edits, the commit is pending until the owner resolves, and a pending cell cannot be edited again", async () => {
    let resolve!: () => void;
    const commits: unknown[] = [];
    const grid = renderGrid({
      initialSchema: editable,
      onCellCommit: (change) => {
        commits.push(change);
        return new Promise<void>((done) => (resolve = done));
      },
    });
    fireEvent.click(grid.cellAt(1, 1));
    fireEvent.keyDown(grid.cellAt(1, 1), { key: "Enter" });
    expect(editor()).toHaveValue("10");
    expect(editor()).toHaveFocus();
    type("12", "Enter");
    expect(commits).toEqual([{ rowId: "p1", columnId: "likes", value: 12, previousValue: 10 }]);
    expect(grid.cellAt(1, 1)).toHaveAttribute("data-edit-status", "pending");
    expect(grid.cellAt(1, 1)).toHaveAttribute("aria-busy", "true");
    expect(grid.cellAt(1, 1)).toHaveTextContent("12");
    expect(grid.cellAt(1, 1)).toHaveFocus();
    fireEvent.keyDown(grid.cellAt(1, 1), { key: "Enter" });
    expect(editor()).toBeNull();
    await act(async () => resolve());
    expect(grid.cellAt(1, 1)).not.toHaveAttribute("data-edit-status");
    // Success drops the grid's own copy: the owner's records show again.
    expect(grid.cellAt(1, 1)).toHaveTextContent("10");
    // A column that is not editable opens nothing.
    fireEvent.click(grid.cellAt(1, 2));
    fireEvent.keyDown(grid.cellAt(1, 2), { key: "Enter" });
    expect(editor()).toBeNull();
  });

  it("a failed commit keeps the value, marked with the message, until Escape or the mark dismisses it", async () => {
    const grid = renderGrid({
      initialSchema: editable,
      onCellCommit: () => Promise.reject(new Error("The archive is read-only.")),
    });
    for (const dismiss of ["Escape", "button"]) {
      fireEvent.click(grid.cellAt(2, 0));
      fireEvent.keyDown(grid.cellAt(2, 0), { key: "Enter" });
      type("renamed", "Enter");
      await act(async () => {});
      const cell = grid.cellAt(2, 0);
      expect(cell).toHaveAttribute("data-edit-status", "error");
      expect(cell).toHaveAttribute("aria-invalid", "true");
      expect(cell).toHaveAttribute("title", "The archive is read-only.");
      expect(cell).toHaveTextContent("renamed");
      if (dismiss === "Escape") fireEvent.keyDown(cell, { key: "Escape" });
      else fireEvent.click(within(cell).getByRole("button", { name: "Dismiss: The archive is read-only." }));
      expect(grid.cellAt(2, 0)).not.toHaveAttribute("data-edit-status");
      expect(grid.cellAt(2, 0)).toHaveTextContent("post 2");
    }
  });

  it("Escape and an unchanged value commit nothing; without a handler the edit stays as a changed value", () => {
    const onCellCommit = vi.fn();
    const grid = renderGrid({ initialSchema: editable, onCellCommit });
    fireEvent.click(grid.cellAt(0, 0));
    fireEvent.keyDown(grid.cellAt(0, 0), { key: "Enter" });
    type("something else", "Escape");
    expect(editor()).toBeNull();
    expect(grid.cellAt(0, 0)).toHaveFocus();
    fireEvent.keyDown(grid.cellAt(0, 0), { key: "Enter" });
    type("post 0", "Enter");
    expect(onCellCommit).not.toHaveBeenCalled();
    expect(grid.cellAt(0, 0)).not.toHaveAttribute("data-edit-status");
    grid.unmount();

    const changed: boolean[] = [];
    const local = renderGrid({
      initialSchema: editable,
      renderCell: (cell) => {
        if (cell.rowKey === "p0" && cell.itemSelector === "text") {
          changed.push(cell.isChanged);
          // The record stays as given; the edited value comes as the cell's value.
          expect(cell.item).toBe(posts[0]);
        }
        return String(cell.itemValue);
      },
    });
    fireEvent.click(local.cellAt(0, 0));
    fireEvent.keyDown(local.cellAt(0, 0), { key: "Enter" });
    type("first, edited", "Enter");
    expect(local.cellAt(0, 0)).toHaveTextContent("first, edited");
    expect(changed.at(-1)).toBe(true);
    expect(local.ref.current!.getCsv().split("\r\n")[1]).toBe('"first, edited",0,p0');
  });
});

describe("header", () => {
  it("takes Tab in the order it is drawn: the frozen select-all column first, then the columns left to right", () => {
    const grid = renderGrid({ selectionMode: "row", useFreezing: true, freezingColumnCount: 1 });
    const header = grid.container.querySelector<HTMLElement>("[data-slot='grid-header']")!;
    // Tab's order among stops alike (tabindex 0) is the document's.
    const order = [...header.querySelectorAll<HTMLElement>("button, input, [tabindex]")]
      .filter((element) => element.tabIndex >= 0)
      .map((element) => element.getAttribute("aria-label") ?? element.getAttribute("title"));
    expect(order).toEqual([
      "Select all rows",
      "Choose what to select",
      "Sort: Text",
      "Resize: Text",
      "Sort: Likes",
      "Resize: Likes",
    ]);
  });
});

describe("supplemental rows", () => {
  it("a row spanning 4 positions pushes the following data rows down by 4 row heights", () => {
    const ranges: unknown[] = [];
    const grid = renderGrid({
      cellHeight: 50,
      supplementalRows: [{ id: "promo", afterRowId: "p1", rowSpan: 4, content: <span>Promotion</span> }],
      onItemsRendered: (range) => ranges.push(range),
    });
    const rowTop = (id: string) =>
      grid.container.querySelector<HTMLElement>(`[data-grid-row][data-row-key="${id}"]`)!.style.top;
    expect(rowTop("p1")).toBe("50px");
    expect(rowTop("p2")).toBe("300px");
    expect(screen.getByText("Promotion").closest("[data-supplemental-row]")).toHaveStyle({
      top: "100px",
      height: "200px",
    });
    expect(ranges.at(-1)).toMatchObject({ overscanStartIndex: 0, overscanStopIndex: 7 });
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() =>
      renderGrid({
        supplementalRows: [
          { id: "x", afterRowId: "p1", content: null },
          { id: "x", afterRowId: "p2", content: null },
        ],
      }),
    ).toThrow("Supplemental grid row IDs must be unique.");
  });
});

describe("windowing", () => {
  it("renders only the window of a long list and reports the ARIA counts", () => {
    const many = Array.from({ length: 10_000 }, (_, i) => ({ id: `r${i}`, text: `row ${i}`, likes: i }));
    const { container } = render(
      <DirozuvoGrid
        initialItems={many}
        getRowId={(r) => r.id}
        initialSchema={schema}
        overScanRowCount={3}
        totalRowCount={12_345}
      />,
    );
    expect(container.querySelectorAll("[data-grid-row]").length).toBeLessThan(20);
    const grid = screen.getByRole("grid");
    expect(grid).toHaveAttribute("aria-rowcount", String(12_345 + 1));
    expect(grid).toHaveAttribute("aria-colcount", "2");
    expect(container.querySelector('[data-grid-row][data-row-key="r0"]')).toHaveAttribute("aria-rowindex", "2");
  });

  it("sorts on the header with the engine in client processing and reports the query in server processing", () => {
    const grid = renderGrid();
    // Numbers sort descending first, as the engine does.
    fireEvent.click(screen.getByRole("button", { name: /Likes/ }));
    expect(screen.getByRole("columnheader", { name: /Likes/ })).toHaveAttribute("aria-sort", "descending");
    expect(grid.cellAt(0, 1)).toHaveAttribute("data-row-key", "p7");
    fireEvent.click(screen.getByRole("button", { name: /Likes/ }));
    expect(screen.getByRole("columnheader", { name: /Likes/ })).toHaveAttribute("aria-sort", "ascending");
    expect(grid.cellAt(0, 1)).toHaveAttribute("data-row-key", "p0");
    grid.unmount();
    const queries: unknown[] = [];
    const server = renderGrid({ processing: "server", onQueryChange: (q) => queries.push(q) });
    fireEvent.click(screen.getByRole("button", { name: /Likes/ }));
    expect(queries.at(-1)).toMatchObject({ sorting: [{ id: "likes" }] });
    expect(server.cellAt(0, 1)).toHaveAttribute("data-row-key", "p0");
  });

  it("with server processing follows the given list as it grows, and shows a list changed otherwise as given", () => {
    const page = (from: number, to: number) =>
      Array.from({ length: to - from }, (_, i) => ({ id: `p${from + i}`, text: `post ${from + i}`, likes: from + i }));
    const shown = (container: HTMLElement) =>
      [...container.querySelectorAll("[data-grid-row]")].map((row) => row.getAttribute("data-row-key"));
    const keys = (list: Post[]) => list.map((post) => post.id);
    const first = page(0, 3);
    const grid = renderGrid({ processing: "server", initialItems: first });
    expect(shown(grid.container)).toEqual(keys(first));
    // A further page, then one more, each appended to the list before it.
    const second = [...first, ...page(3, 6)];
    const third = [...second, ...page(6, 9)];
    // A refresh puts new posts in front; a post replaced in place shows its new values.
    const refreshed = [...page(20, 22), ...third];
    const replaced = refreshed.map((post) => (post.id === "p4" ? { ...post, text: "changed" } : post));
    const shorter = page(0, 2);
    for (const list of [second, third, refreshed, replaced, shorter, third]) {
      grid.rerender(
        <DirozuvoGrid<Post>
          ref={grid.ref}
          initialItems={list}
          getRowId={(post) => post.id}
          initialSchema={schema}
          overScanRowCount={20}
          processing="server"
        />,
      );
      expect(shown(grid.container)).toEqual(keys(list));
      expect(screen.getByRole("grid")).toHaveAttribute("aria-rowcount", String(list.length + 1));
    }
    grid.rerender(
      <DirozuvoGrid<Post>
        ref={grid.ref}
        initialItems={replaced}
        getRowId={(post) => post.id}
        initialSchema={schema}
        overScanRowCount={20}
        processing="server"
      />,
    );
    expect(grid.container.querySelector('[data-row-key="p4"][data-column-id="text"]')).toHaveTextContent("changed");
    // A page repeating a loaded id is refused as any list with repeats is.
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() =>
      grid.rerender(
        <DirozuvoGrid<Post>
          initialItems={[...replaced, ...page(5, 6)]}
          getRowId={(post) => post.id}
          initialSchema={schema}
          processing="server"
        />,
      ),
    ).toThrow("getRowId must return a non-empty unique ID for every record.");
  });

  it("draws every cell with its column's render key from the first render on", () => {
    const keys = new Map<string, Set<string>>();
    const grid = renderGrid({
      renderCell: (cell) => {
        const seen = keys.get(cell.itemSelector) ?? new Set<string>();
        keys.set(cell.itemSelector, seen.add(cell.columnKey));
        return String(cell.itemValue);
      },
    });
    fireEvent.click(screen.getByRole("button", { name: /Likes/ }));
    expect(grid.cellAt(0, 1)).toHaveAttribute("data-row-key", "p7");
    for (const column of ["text", "likes"]) {
      const seen = [...(keys.get(column) ?? [])];
      expect(seen).toHaveLength(1);
      expect(seen[0]).not.toBe(column);
    }
  });

  it("gives CSV of the displayed columns with quoting", () => {
    const grid = renderGrid({
      initialItems: [{ id: "a", text: 'say "hi", then\nleave', likes: 1 }],
    });
    expect(grid.ref.current!.getCsv()).toBe('Text,Likes\r\n"say ""hi"", then\nleave",1\r\n');
  });
});

describe("drawing rows again", () => {
  it("a scroll draws only the rows it brings in; a change a row shows draws it again", () => {
    const many = Array.from({ length: 100 }, (_, i) => ({ id: `r${i}`, text: `row ${i}`, likes: i }));
    const drawn: string[] = [];
    // The toolbar stands for everything the grid draws besides its rows.
    let toolbarDrawn = 0;
    const extensions = [{ id: "probe", Component: () => (toolbarDrawn++, null) }];
    const renderCell = (cell: GridCellProps) => {
      drawn.push(cell.rowKey);
      return String(cell.itemValue);
    };
    const rowId = (post: Post) => post.id;
    const grid = (overrides: Partial<DirozuvoGridProps<Post>> = {}) => (
      <DirozuvoGrid<Post>
        initialItems={many}
        getRowId={rowId}
        initialSchema={schema}
        overScanRowCount={0}
        selectionMode="row"
        processing="server"
        renderCell={renderCell}
        extensions={extensions}
        {...overrides}
      />
    );
    const utils = render(grid());
    const body = utils.container.querySelector<HTMLElement>('[data-slot="grid-body"]')!;
    let top = 0;
    Object.defineProperty(body, "clientHeight", { configurable: true, value: 200 });
    Object.defineProperty(body, "scrollTop", { configurable: true, get: () => top });
    const rowKeys = () =>
      [...utils.container.querySelectorAll<HTMLElement>("[data-grid-row]")].map((row) => row.dataset.rowKey!);
    const scrollTo = (value: number) => {
      top = value;
      fireEvent.scroll(body);
    };
    scrollTo(0);
    const before = rowKeys();
    drawn.length = 0;
    scrollTo(150);
    const after = rowKeys();
    expect(after).toContain("r6");
    expect(after).not.toEqual(before);
    expect(new Set(drawn)).toEqual(new Set(after.filter((key) => !before.includes(key))));
    // Once scrolled (the grid marks that once), a scroll draws its new rows and nothing else.
    const toolbarBefore = toolbarDrawn;
    scrollTo(300);
    expect(rowKeys()).not.toEqual(after);
    scrollTo(150);
    expect(rowKeys()).toEqual(after);
    expect(toolbarDrawn).toBe(toolbarBefore);

    // Nothing a row shows changed: no row is drawn, also when the list grows by a page below them.
    drawn.length = 0;
    const grown = [...many, ...Array.from({ length: 100 }, (_, i) => ({ id: `n${i}`, text: `new ${i}`, likes: i }))];
    utils.rerender(grid({ initialItems: grown }));
    utils.rerender(grid({ gridLabel: "Posts" }));
    utils.rerender(grid({ gridLabel: "Posts", initialSchema: [...schema, { itemSelector: "id", isVisible: false }] }));
    expect(drawn).toEqual([]);

    // The selection, an item's values and the cells' drawing each reach the rows already shown.
    fireEvent.click(within(utils.container.querySelector('[data-grid-row][data-row-key="r4"]')!).getByRole("checkbox"));
    expect(utils.container.querySelector('[data-grid-row][data-row-key="r4"]')).toHaveAttribute(
      "aria-selected",
      "true",
    );
    const changed = many.map((post) => (post.id === "r5" ? { ...post, text: "changed" } : post));
    utils.rerender(grid({ initialItems: changed }));
    expect(utils.container.querySelector('[data-row-key="r5"][data-column-id="text"]')).toHaveTextContent("changed");
    utils.rerender(grid({ initialItems: changed, renderCell: (cell) => `#${String(cell.itemValue)}` }));
    expect(utils.container.querySelector('[data-row-key="r4"][data-column-id="likes"]')).toHaveTextContent("#4");
  });
});

describe("with the page scrolling, columns wider than the grid", () => {
  afterEach(() => vi.restoreAllMocks());

  // jsdom lays nothing out: the body's width and its columns' (two of 150 pixels) are given.
  function wideGrid(shownWidth: number) {
    const widthOf = (element: HTMLElement, body: number) => (element.dataset.slot === "grid-body" ? body : 0);
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(function (this: HTMLElement) {
      return widthOf(this, shownWidth);
    });
    vi.spyOn(HTMLElement.prototype, "scrollWidth", "get").mockImplementation(function (this: HTMLElement) {
      return widthOf(this, 300);
    });
    const utils = render(
      <LayoutInsetsProvider insets={{ bottom: 120 }}>
        <DirozuvoGrid<Post> initialItems={posts} getRowId={(p) => p.id} initialSchema={schema} scrollMode="window" />
      </LayoutInsetsProvider>,
    );
    const body = utils.container.querySelector<HTMLElement>('[data-slot="grid-body"]')!;
    const bar = utils.container.querySelector<HTMLElement>('[data-slot="grid-scrollbar"]')!;
    const header = utils.container.querySelector<HTMLElement>('[data-slot="grid-header"] > div')!;
    return { ...utils, body, bar, header };
  }

  it("a sideways scroll bar stays at the window's bottom above the owner's bar, in step with the body both ways", () => {
    const grid = wideGrid(200);
    expect(grid.bar).toBeVisible();
    expect(grid.bar).toHaveStyle({ position: "sticky", bottom: "120px" });
    expect(grid.bar.firstElementChild).toHaveStyle({ width: "300px" });
    expect(grid.bar.tabIndex).toBe(-1);
    grid.bar.scrollLeft = 100;
    fireEvent.scroll(grid.bar);
    expect(grid.body.scrollLeft).toBe(100);
    fireEvent.scroll(grid.body);
    expect(grid.header.style.transform).toBe("translateX(-100px)");
    grid.body.scrollLeft = 40;
    fireEvent.scroll(grid.body);
    expect(grid.bar.scrollLeft).toBe(40);
    // Tab onto a header beyond the shown width scrolls the body to its column.
    grid.body.scrollLeft = 0;
    fireEvent.scroll(grid.body);
    act(() => screen.getByRole("separator", { name: "Resize: Likes" }).focus());
    expect(grid.body.scrollLeft).toBe(100);
    expect(grid.bar.scrollLeft).toBe(100);
  });

  it("no bar while the columns fit", () => {
    expect(wideGrid(400).bar).not.toBeVisible();
  });

  it("where the owner's bar stands over the grid's start, the scroll bar goes below it, to the window's bottom", () => {
    // The grid starts 700 pixels down a 768 pixel window (a line above it, the page at its top): above the owner's
    // 120 pixel bar, less than the scroll bar's 16 pixels of it shows.
    let gridTop = 700;
    const rect = HTMLElement.prototype.getBoundingClientRect;
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      return this.dataset.slot === "grid" ? new DOMRect(0, gridTop, 200, 2000) : rect.call(this);
    });
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.dataset.slot === "grid-scrollbar" ? 16 : 0;
    });
    const grid = wideGrid(200);
    expect(grid.bar.parentElement).toHaveAttribute("data-slot", "grid");
    expect(grid.bar).toHaveStyle({ position: "sticky", bottom: "0px" });
    // Scrolled until the grid starts high enough: back above the owner's bar.
    gridTop = 600;
    fireEvent.scroll(window);
    expect(grid.bar).toHaveStyle({ bottom: "120px" });
    gridTop = 640;
    fireEvent.scroll(window);
    expect(grid.bar).toHaveStyle({ bottom: "0px" });
  });
});

describe("with the page scrolling, under a bar over the window's bottom", () => {
  const many = Array.from({ length: 30 }, (_, i) => ({ id: `r${i}`, text: `row ${i}`, likes: i }));

  /**
   * A grid scrolling with the page (jsdom: a 768 pixel window, the body at the page's top under the 40 pixel header,
   * the page's end a bar's height below the last row), the bottom inset given by the owner, and the page's scroll
   * calls recorded and followed.
   */
  function pageGrid(bottom: number, scrollY = 0) {
    let inset = bottom;
    let y = 0;
    const scrollToY = (top: number | undefined) => {
      y = Math.max(0, Math.min(many.length * 50 + inset - 768, top ?? y));
    };
    const scrollTo = vi
      .spyOn(window, "scrollTo")
      .mockImplementation((options) => scrollToY((options as ScrollToOptions).top));
    const scrollBy = vi
      .spyOn(window, "scrollBy")
      .mockImplementation((options) => scrollToY(y + ((options as ScrollToOptions).top ?? 0)));
    vi.spyOn(window, "scrollY", "get").mockImplementation(() => y);
    const grid = (inset: number) => (
      <LayoutInsetsProvider insets={{ bottom: inset }}>
        <DirozuvoGrid<Post>
          initialItems={many}
          getRowId={(r) => r.id}
          initialSchema={schema}
          scrollMode="window"
          overScanRowCount={20}
        />
      </LayoutInsetsProvider>
    );
    const utils = render(grid(bottom));
    const body = utils.container.querySelector<HTMLElement>('[data-slot="grid-body"]')!;
    vi.spyOn(body, "getBoundingClientRect").mockImplementation(() => ({ top: -y }) as DOMRect);
    scrollToY(scrollY);
    const cell = (row: number) =>
      utils.container.querySelector<HTMLElement>(`[data-row-index="${row}"][data-column-index="0"]`)!;
    // Each distinct call once: the focus that follows a key may ask again for where the key already scrolled.
    const calls = () =>
      [
        ...new Set([
          ...scrollTo.mock.calls.map(([options]) => `to ${(options as ScrollToOptions).top}`),
          ...scrollBy.mock.calls.map(([options]) => `by ${(options as ScrollToOptions).top}`),
        ]),
      ].map((call) => [call.split(" ")[0], Number(call.split(" ")[1])]);
    const reset = () => {
      scrollTo.mockClear();
      scrollBy.mockClear();
    };
    const setInset = (next: number) => {
      inset = next;
      utils.rerender(grid(next));
    };
    return { ...utils, cell, calls, reset, setInset, scrollY: () => y };
  }
  afterEach(() => vi.restoreAllMocks());

  // Rows are 50 pixels below a 40 pixel header; with a 200 pixel bar the rows shown end at 568. A page moves the
  // active row and scrolls by as far, so the row reached takes the place on screen of the one left.
  it.each([
    ["ArrowDown to row 11 (ends at 600)", 200, 0, 10, { key: "ArrowDown" }, 11, [["to", 32]]],
    ["ArrowDown to row 11 without a bar", 0, 0, 10, { key: "ArrowDown" }, 11, []],
    ["Ctrl+End to the last row (ends at 1500)", 200, 0, 10, { key: "End", ctrlKey: true }, 29, [["to", 932]]],
    [
      "PageDown: ten rows fit between header and bar, a page is nine",
      200,
      0,
      10,
      { key: "PageDown" },
      19,
      [["by", 450]],
    ],
    ["PageUp without a bar: fourteen fit, a page is thirteen", 0, 700, 25, { key: "PageUp" }, 12, [["by", -650]]],
    ["PageDown near the end: the last row, at the page's end", 200, 932, 28, { key: "PageDown" }, 29, [["by", 50]]],
    ["Ctrl+PageDown is left to the window", 200, 0, 10, { key: "PageDown", ctrlKey: true }, 10, []],
  ])("%s", (_name, bottom, scrollY, from, key, to, expected) => {
    const grid = pageGrid(bottom, scrollY);
    fireEvent.click(grid.cell(from));
    grid.reset();
    fireEvent.keyDown(grid.cell(from), key);
    expect(document.activeElement).toHaveAttribute("data-row-index", String(to));
    expect(grid.calls()).toEqual(expected);
  });

  it("Shift+PageDown extends the selection over the page, as Shift with an arrow does", () => {
    const grid = pageGrid(200);
    fireEvent.click(grid.cell(10));
    fireEvent.keyDown(grid.cell(10), { key: "PageDown", shiftKey: true });
    expect(grid.cell(19)).toHaveFocus();
    const selected = [9, 10, 19, 20].map((row) => grid.cell(row).hasAttribute("aria-selected"));
    expect(selected).toEqual([false, true, true, false]);
  });

  it("a cell the focus comes to by a key (as by Tab) comes into view above the bar; one a pointer pressed stays", () => {
    const grid = pageGrid(200);
    fireEvent.pointerDown(grid.cell(12));
    act(() => grid.cell(12).focus());
    expect(grid.calls()).toEqual([]);
    fireEvent.keyDown(document.body, { key: "Tab" });
    act(() => grid.cell(11).focus());
    expect(grid.calls()).toEqual([["to", 32]]);
  });

  it("a cell reached by the keyboard comes out from under a bar that appears over it", () => {
    const grid = pageGrid(0);
    fireEvent.click(grid.cell(10));
    fireEvent.keyDown(grid.cell(10), { key: "ArrowDown" });
    fireEvent.keyDown(grid.cell(11), { key: "ArrowDown" });
    expect(grid.cell(12)).toHaveFocus();
    grid.reset();
    // The bar appears under the focused row (it ends at 650).
    grid.setInset(200);
    expect(grid.calls()).toEqual([["to", 82]]);
  });
});

describe("frozen rows", () => {
  const many = Array.from({ length: 100 }, (_, i) => ({ id: `r${i}`, text: `row ${i}`, likes: i }));

  /** A grid whose body box reports a 200 pixel viewport and a scroll offset the test controls. */
  function scrolledGrid(overrides: Partial<DirozuvoGridProps<Post>> = {}) {
    const utils = render(
      <DirozuvoGrid<Post>
        initialItems={many}
        getRowId={(r) => r.id}
        initialSchema={schema}
        overScanRowCount={0}
        useFreezing
        freezingRowCount={2}
        {...overrides}
      />,
    );
    const body = utils.container.querySelector<HTMLElement>('[data-slot="grid-body"]')!;
    let top = 0;
    Object.defineProperty(body, "clientHeight", { configurable: true, value: 200 });
    Object.defineProperty(body, "scrollTop", {
      configurable: true,
      get: () => top,
      set: (value: number) => (top = value),
    });
    const scrollTo = (value: number) => {
      top = value;
      fireEvent.scroll(body);
    };
    const band = () => utils.container.querySelector<HTMLElement>("[data-grid-frozen-rows]");
    const rowKeys = (root: ParentNode) =>
      [...root.querySelectorAll<HTMLElement>("[data-grid-row]")].map((row) => row.dataset.rowKey);
    return { ...utils, body, scrollTo, band, rowKeys, scrollTop: () => top };
  }

  it("keeps the leading rows rendered once, in a band that follows the scroll offset below the header", () => {
    const grid = scrolledGrid();
    grid.scrollTo(2000);
    expect(grid.rowKeys(grid.band()!)).toEqual(["r0", "r1"]);
    expect(grid.band()!.style.transform).toBe("translateY(2000px)");
    const all = grid.rowKeys(grid.container);
    expect(all.filter((key) => key === "r0")).toHaveLength(1);
    // The body window starts at the scrolled-to row; rows between the frozen ones and the window are not rendered.
    expect(all).toContain("r40");
    expect(all).not.toContain("r2");
    expect(grid.container.querySelector('[data-row-key="r1"][data-grid-row]')).toHaveAttribute("aria-rowindex", "3");
    // Never pushed past the body's end.
    grid.scrollTo(10_000);
    expect(grid.band()!.style.transform).toBe(`translateY(${100 * 50 - 2 * 50}px)`);
  });

  it("scrolls a row reached by the keyboard out from under the frozen rows", () => {
    const grid = scrolledGrid();
    grid.scrollTo(1000);
    const cell = (row: number) =>
      grid.container.querySelector<HTMLElement>(`[data-row-index="${row}"][data-column-index="0"]`)!;
    fireEvent.click(cell(21));
    fireEvent.keyDown(cell(21), { key: "ArrowUp" });
    // Row 20 starts at 1000, which the two frozen rows (100 pixels) cover: the view moves up to 900.
    expect(grid.scrollTop()).toBe(900);
    fireEvent.keyDown(cell(20), { key: "ArrowUp", ctrlKey: true });
    expect(cell(0)).toHaveFocus();
    expect(grid.scrollTop()).toBe(900);
  });

  it("freezes nothing while freezing is off", () => {
    const grid = scrolledGrid({ useFreezing: false });
    grid.scrollTo(2000);
    expect(grid.band()).toBeNull();
    expect(grid.rowKeys(grid.container)).not.toContain("r0");
  });
});

describe("in the grid's own box, keys after the body is scrolled", () => {
  const many = Array.from({ length: 100 }, (_, i) => ({ id: `r${i}`, text: `row ${i}`, likes: i }));
  const wideSchema: GridColumn[] = Array.from({ length: 8 }, (_, i) => ({ itemSelector: i ? `c${i}` : "text" }));

  /** A grid drawing only what its 300 × 300 pixel box shows, whose scroll offsets the test can set as a user does. */
  function boxGrid() {
    const utils = render(
      <DirozuvoGrid<Post>
        initialItems={many}
        getRowId={(r) => r.id}
        initialSchema={wideSchema}
        overScanRowCount={0}
        overScanColumnCount={0}
      />,
    );
    const body = utils.container.querySelector<HTMLElement>('[data-slot="grid-body"]')!;
    const offset = { top: 0, left: 0 };
    const limit = { top: many.length * 50 - 300, left: 8 * 150 - 300 };
    for (const side of ["top", "left"] as const) {
      const property = side === "top" ? "scrollTop" : "scrollLeft";
      Object.defineProperty(body, property, {
        configurable: true,
        get: () => offset[side],
        set: (value: number) => (offset[side] = Math.max(0, Math.min(limit[side], value))),
      });
    }
    Object.defineProperty(body, "clientHeight", { configurable: true, value: 300 });
    Object.defineProperty(body, "clientWidth", { configurable: true, value: 300 });
    const scroll = (to: Partial<typeof offset>) => {
      Object.assign(offset, to);
      fireEvent.scroll(body);
    };
    scroll({ top: 0 });
    const focused = () => {
      const cell = document.activeElement as HTMLElement;
      return [Number(cell.dataset.rowIndex), Number(cell.dataset.columnIndex)];
    };
    const press = (key: string) => fireEvent.keyDown(document.activeElement!, { key });
    const cell = (row: number, column: number) =>
      utils.container.querySelector<HTMLElement>(`[data-row-index="${row}"][data-column-index="${column}"]`);
    return { ...utils, offset, scroll, focused, press, cell };
  }

  it("PageDown to the end and PageUp back move the focus a page at a time, the row keeping its place", () => {
    const grid = boxGrid();
    fireEvent.click(grid.cell(2, 0)!);
    // Six rows fit in the box, a page is five; the row reached shows where the one left did (100 pixels down).
    const trail = (key: string) =>
      Array.from({ length: 21 }, () => {
        grid.press(key);
        const [row] = grid.focused();
        return [row, row! * 50 - grid.offset.top];
      });
    const down = trail("PageDown");
    expect(down.slice(0, 3)).toEqual([
      [7, 100],
      [12, 100],
      [17, 100],
    ]);
    // At the end the box stops scrolling, the row reached shows lower, and the last row is reached, then stays.
    expect(down.slice(-3)).toEqual([
      [97, 150],
      [99, 250],
      [99, 250],
    ]);
    const up = trail("PageUp");
    expect(up.slice(0, 2)).toEqual([
      [94, 250],
      [89, 250],
    ]);
    expect(up.at(-1)).toEqual([0, 0]);
    // Every row reached was shown whole in the box.
    expect([...down, ...up].filter(([, top]) => top! < 0 || top! + 50 > 300)).toEqual([]);
  });

  it("the active cell stays drawn, with the focus, while the box is scrolled away from it; keys go on from it", () => {
    const grid = boxGrid();
    fireEvent.click(grid.cell(3, 0)!);
    grid.scroll({ top: 2000, left: 900 });
    expect(grid.cell(3, 0)).toHaveFocus();
    // Only the active cell of its row and column: the rows and columns around it are not drawn.
    expect([grid.cell(4, 0), grid.cell(3, 1), grid.cell(40, 6)].map(Boolean)).toEqual([false, false, true]);
    grid.press("ArrowRight");
    expect(grid.focused()).toEqual([3, 1]);
    expect(grid.offset).toEqual({ top: 150, left: 150 });
    grid.scroll({ top: 2000 });
    grid.press("PageDown");
    expect(grid.focused()).toEqual([8, 1]);
  });
});

describe("the focus in the body, whatever scrolls or loads", () => {
  const page = (from: number, to: number) =>
    Array.from({ length: to - from }, (_, i) => ({ id: `r${from + i}`, text: `row ${from + i}`, likes: from + i }));

  /**
   * The archive's kind of grid (row selection, rows with ids, a list followed page by page) drawing only what its
   * 300 pixel high box shows; the test scrolls the box as the wheel does and hands the grid new items as the owner
   * does when a page arrives.
   */
  function bodyGrid(items: Post[], overrides: Partial<DirozuvoGridProps<Post>> = {}) {
    const onRowActivate = vi.fn();
    const selections: SelectionValue[] = [];
    const grid = (list: Post[]) => (
      <DirozuvoGrid<Post>
        initialItems={list}
        getRowId={(post) => post.id}
        initialSchema={schema}
        selectionMode="row"
        processing="server"
        rowCount={list.length}
        overScanRowCount={0}
        onRowActivate={onRowActivate}
        onSelectionChange={(value) => selections.push(value)}
        {...overrides}
      />
    );
    const utils = render(grid(items));
    const body = utils.container.querySelector<HTMLElement>('[data-slot="grid-body"]')!;
    let top = 0;
    Object.defineProperty(body, "clientHeight", { configurable: true, value: 300 });
    Object.defineProperty(body, "scrollTop", {
      configurable: true,
      get: () => top,
      set: (value: number) => (top = value),
    });
    const scroll = (to: number) => {
      top = to;
      fireEvent.scroll(body);
    };
    scroll(0);
    const cell = (rowKey: string, columnId: string) =>
      utils.container.querySelector<HTMLElement>(
        `[role="gridcell"][data-row-key="${rowKey}"][data-column-id="${columnId}"]`,
      );
    /** Where the focus is: a body cell's row and column, else what holds it. */
    const focus = () => {
      const element = document.activeElement as HTMLElement | null;
      if (!element || element === document.body) return "the page";
      if (!body.contains(element)) return element.getAttribute("aria-label") ?? element.tagName;
      if (element.matches("[data-grid-empty]")) return "the empty body";
      return element.matches('[role="gridcell"]')
        ? `${element.dataset.rowKey}:${element.dataset.columnId}`
        : "inside a cell";
    };
    const press = (key: string) => fireEvent.keyDown(document.activeElement!, { key });
    const setItems = (list: Post[]) => utils.rerender(grid(list));
    return { ...utils, body, scroll, cell, focus, press, setItems, onRowActivate, selections };
  }

  it("a cell the focus comes to by Tab becomes the active cell, stays drawn and focused scrolled away; keys go on", () => {
    const grid = bodyGrid(page(0, 100));
    // Tab into the grid: its tab stop, the first row's check box cell.
    const first = grid.cell("r0", "__select")!;
    expect(first).toHaveAttribute("tabindex", "0");
    fireEvent.keyDown(document.body, { key: "Tab" });
    act(() => first.focus());
    // It is the active cell now: nothing selected, no row opened.
    expect(first).toHaveAttribute("data-active");
    expect(grid.selections).toEqual([]);
    expect(grid.onRowActivate).not.toHaveBeenCalled();
    // The wheel takes the body far away from it: it stays drawn, the same element, with the focus.
    grid.scroll(3000);
    expect(grid.cell("r60", "text")).not.toBeNull();
    expect(grid.cell("r1", "text")).toBeNull();
    expect(first.isConnected).toBe(true);
    expect(grid.focus()).toBe("r0:__select");
    // Two arrows move the active cell in the grid (and nowhere else).
    grid.press("ArrowRight");
    grid.press("ArrowRight");
    expect(grid.focus()).toBe("r0:likes");
    grid.press("ArrowDown");
    expect(grid.focus()).toBe("r1:likes");
    expect(grid.selections).toEqual([]);
  });

  it("a cell focused by a press without a click (a right press) is kept drawn too", () => {
    const grid = bodyGrid(page(0, 100));
    const pressed = grid.cell("r3", "text")!;
    fireEvent.pointerDown(pressed, { button: 2 });
    act(() => pressed.focus());
    grid.scroll(3000);
    expect(grid.focus()).toBe("r3:text");
    expect(grid.onRowActivate).not.toHaveBeenCalled();
  });

  it("a press focuses its cell before its click: Shift+click still extends from the cell active before it", () => {
    const grid = bodyGrid(page(0, 10));
    act(() => grid.cell("r0", "__select")!.focus());
    // Space ticks the first row, which starts selecting.
    grid.press(" ");
    const pressed = grid.cell("r4", "text")!;
    fireEvent.pointerDown(pressed, { shiftKey: true });
    act(() => pressed.focus());
    fireEvent.pointerUp(pressed, { shiftKey: true });
    fireEvent.click(pressed, { shiftKey: true });
    expect(grid.selections.at(-1)).toEqual({
      mode: "row",
      base: "none",
      rowIds: ["r0", "r1", "r2", "r3", "r4"],
      excludedRowIds: [],
    });
    expect(grid.onRowActivate).not.toHaveBeenCalled();
  });

  it.each([
    ["a next page appended", (list: Post[]) => [...list, ...page(100, 200)], "r2:text", "r3:text"],
    ["a post put in front (the row moved down)", (list: Post[]) => [...page(500, 501), ...list], "r2:text", "r3:text"],
  ])(
    "%s: the active cell follows its row, drawn and focused, and an arrow moves on from it",
    (_name, next, at, after) => {
      const grid = bodyGrid(page(0, 100));
      act(() => grid.cell("r0", "__select")!.focus());
      grid.press("ArrowRight");
      grid.press("ArrowDown");
      grid.press("ArrowDown");
      const focused = document.activeElement;
      expect(grid.focus()).toBe(at);
      // Scrolled to the list's end, where the next page is asked for.
      grid.scroll(4700);
      grid.setItems(next(page(0, 100)));
      expect(document.activeElement).toBe(focused);
      expect(grid.focus()).toBe(at);
      expect(focused).toHaveAttribute("tabindex", "0");
      grid.press("ArrowDown");
      expect(grid.focus()).toBe(after);
    },
  );

  it.each([
    ["a row in the middle removed: the row now at its place", "r50:text", ["r50"], "r51:text", "r52:text"],
    ["the last row removed: the new last row", "r99:likes", ["r99"], "r98:likes", "r98:likes"],
    [
      "rows around it removed with it: the row now at its place",
      "r50:text",
      ["r49", "r50", "r51"],
      "r53:text",
      "r54:text",
    ],
    ["rows to the end removed with it: the last row", "r98:likes", ["r97", "r98", "r99"], "r96:likes", "r96:likes"],
  ])(
    "%s, same column, active, scrolled to and focused; an arrow goes on from it",
    async (_name, at, removed, to, next) => {
      const grid = bodyGrid(page(0, 100));
      const [row, column] = at.split(":");
      // Rows are 50 pixels high: scrolled to show it.
      grid.scroll(Math.min(4700, Number(row!.slice(1)) * 50 - 100));
      act(() => grid.cell(row!, column!)!.focus());
      expect(grid.focus()).toBe(at);
      // Scrolled away from it (the cell is kept drawn meanwhile), then the items change without it.
      grid.scroll(0);
      grid.setItems(page(0, 100).filter((post) => !removed.includes(post.id)));
      await waitFor(() => expect(grid.focus()).toBe(to));
      expect(document.activeElement).toHaveAttribute("tabindex", "0");
      // In view: its row (50 pixels high) within the 300 pixels the body shows.
      const top = parseFloat((document.activeElement as HTMLElement).parentElement!.style.top);
      expect(top).toBeGreaterThanOrEqual(grid.body.scrollTop);
      expect(top + 50).toBeLessThanOrEqual(grid.body.scrollTop + 300);
      grid.press("ArrowDown");
      expect(grid.focus()).toBe(next);
    },
  );

  it("items without the focused row: the row now at its place takes the focus, and an arrow moves in the grid", async () => {
    const grid = bodyGrid(page(0, 100));
    act(() => grid.cell("r0", "__select")!.focus());
    grid.press("ArrowDown");
    grid.press("ArrowDown");
    expect(grid.focus()).toBe("r2:__select");
    grid.scroll(3000);
    // A list without r2 (its post gone): the focus stays in the grid's body, on the row after it, now in its place.
    grid.setItems(page(0, 100).filter((post) => post.id !== "r2"));
    // (The grid hears its element leave the page once the change is made, before the next frame.)
    await waitFor(() => expect(grid.focus()).toBe("r3:__select"));
    expect(document.activeElement).toHaveAttribute("tabindex", "0");
    grid.press("ArrowDown");
    expect(grid.focus()).toBe("r4:__select");
    // A new list altogether, the focus on a row far down it: the same.
    grid.press("End");
    expect(grid.focus()).toBe("r4:likes");
    grid.scroll(3000);
    grid.setItems(page(200, 300));
    await waitFor(() => expect(grid.focus()).toBe("r203:likes"));
    grid.press("ArrowLeft");
    expect(grid.focus()).toBe("r203:text");
    // No rows left: the body itself (its empty status) keeps the focus, and the first row once rows come.
    grid.setItems([]);
    await waitFor(() => expect(grid.focus()).toBe("the empty body"));
    grid.setItems(page(0, 5));
    await waitFor(() => expect(grid.focus()).toBe("r0:__select"));
  });
});

describe("a grid made anew in its owner's place", () => {
  const rows = (count: number, without?: string) =>
    Array.from({ length: count }, (_, i) => ({ id: `p${i}`, text: `post ${i}`, likes: i * 10 })).filter(
      (post) => post.id !== without,
    );
  const textOnly: GridColumn[] = [{ itemSelector: "text", header: "Text" }];

  /** The archive's kind of owner: its grid keyed by what it was last given from outside, one focus note for all. */
  function Owner(props: { version: number; items: Post[]; columns: GridColumn[] }) {
    const note: GridFocusNote = useFocusNote();
    return (
      <DirozuvoGrid<Post>
        key={props.version}
        focusNote={note}
        initialItems={props.items}
        getRowId={(post) => post.id}
        initialSchema={props.columns}
        selectionMode="row"
        processing="server"
        rowCount={props.items.length}
        overScanRowCount={20}
      />
    );
  }

  /** A control by what the table below calls it: a body cell's row and column, a row's check box, else its name. */
  const control = (name: string) => {
    const [, kind, row, column] = /^(cell|check) (\w+):?(\w*)$/.exec(name) ?? [];
    if (kind === "cell")
      return document.querySelector<HTMLElement>(
        `[role="gridcell"][data-row-key="${row}"][data-column-id="${column}"]`,
      )!;
    if (kind === "check")
      return document.querySelector<HTMLElement>(`[data-row-key="${row}"][data-column-id="__select"] input`)!;
    return [
      ...document.querySelectorAll<HTMLElement>("[data-slot='grid'] button, [data-slot='grid'] input, [tabindex]"),
    ].find(
      (element) =>
        (element.getAttribute("aria-label") ?? element.getAttribute("title") ?? element.textContent) === name,
    )!;
  };
  /** Where the focus is, in the same words. */
  const where = () => {
    const element = document.activeElement as HTMLElement | null;
    if (!element || element === document.body) return "the page";
    const cell = element.closest<HTMLElement>('[role="gridcell"]');
    if (cell) return `${element === cell ? "cell" : "inside the cell"} ${cell.dataset.rowKey}:${cell.dataset.columnId}`;
    return element.getAttribute("aria-label") ?? element.getAttribute("title") ?? element.textContent;
  };

  it.each([
    ["a header's sort button", "Sort: Likes", rows(8), schema, "Sort: Likes"],
    ["a column's resize handle", "Resize: Text", rows(8), schema, "Resize: Text"],
    ["the header's check box for all rows", "Select all rows", rows(8), schema, "Select all rows"],
    ["the header's menu of what to select", "Choose what to select", rows(8), schema, "Choose what to select"],
    ["the toolbar's Columns button", "Columns", rows(8), schema, "Columns"],
    ["a body cell", "cell p5:likes", rows(8), schema, "cell p5:likes"],
    ["a row's check box, which its cell stands for", "check p5", rows(8), schema, "cell p5:__select"],
    ["a cell of a row no longer there: the tab stop", "cell p5:likes", rows(8, "p5"), schema, "cell p0:__select"],
    [
      "a cell of a column no longer there: the row's first data cell",
      "cell p5:likes",
      rows(8),
      textOnly,
      "cell p5:text",
    ],
    ["a sort button of a column no longer there: the tab stop", "Sort: Likes", rows(8), textOnly, "cell p0:__select"],
  ])("%s: the new grid's own takes the focus", (_name, from, items, columns, to) => {
    const view = render(<Owner version={0} items={rows(8)} columns={schema} />);
    const before = view.container.querySelector("[data-slot='grid']");
    act(() => control(from).focus());
    expect(where()).toBe(from.startsWith("check") ? "inside the cell p5:__select" : from);
    view.rerender(<Owner version={1} items={items} columns={columns} />);
    // Made anew, and the focus placed in the same commit (before the page's keeper would look for a place).
    expect(view.container.querySelector("[data-slot='grid']")).not.toBe(before);
    expect(where()).toBe(to);
    if (to.startsWith("cell")) {
      expect(document.activeElement).toHaveAttribute("data-active");
      expect(document.activeElement).toHaveAttribute("tabindex", "0");
    }
  });

  it("a body cell focused in the new grid is the active cell the keys go on from", () => {
    const view = render(<Owner version={0} items={rows(8)} columns={schema} />);
    act(() => control("cell p5:likes").focus());
    view.rerender(<Owner version={1} items={rows(8)} columns={schema} />);
    fireEvent.keyDown(document.activeElement!, { key: "ArrowUp" });
    expect(where()).toBe("cell p4:likes");
  });
});

describe("tree rows", () => {
  interface Node {
    id: string;
    text: string;
    likes: number;
    children?: Node[];
  }
  const nodes: Node[] = [
    {
      id: "a",
      text: "A",
      likes: 1,
      children: [
        { id: "a1", text: "A1", likes: 2, children: [{ id: "a1x", text: "A1x", likes: 3 }] },
        { id: "a2", text: "A2", likes: 4 },
      ],
    },
    { id: "b", text: "B", likes: 5 },
  ];

  function renderTree(overrides: Partial<DirozuvoGridProps<Node>> = {}) {
    const selections: SelectionValue[] = [];
    const utils = render(
      <DirozuvoGrid<Node>
        initialItems={nodes}
        getRowId={(node) => node.id}
        getSubRows={(node) => node.children}
        overScanRowCount={20}
        initialSchema={schema}
        onSelectionChange={(value) => selections.push(value)}
        {...overrides}
      />,
    );
    const rows = () =>
      [...utils.container.querySelectorAll<HTMLElement>("[data-grid-row]")].map((row) => [
        row.dataset.rowKey,
        row.getAttribute("aria-level"),
        row.getAttribute("aria-expanded"),
      ]);
    const cellOf = (rowKey: string, column: string) =>
      utils.container.querySelector<HTMLElement>(`[data-row-key="${rowKey}"][data-column-id="${column}"]`)!;
    return { ...utils, rows, cellOf, selections };
  }

  it("is a tree grid whose rows expand and collapse by button and by Enter", () => {
    const grid = renderTree();
    expect(screen.getByRole("treegrid")).toBeInTheDocument();
    expect(grid.rows()).toEqual([
      ["a", "1", "false"],
      ["b", "1", null],
    ]);
    fireEvent.click(within(grid.cellOf("a", "text")).getByRole("button", { name: "Expand group" }));
    expect(grid.rows()).toEqual([
      ["a", "1", "true"],
      ["a1", "2", "false"],
      ["a2", "2", null],
      ["b", "1", null],
    ]);
    fireEvent.click(grid.cellOf("a1", "likes"));
    fireEvent.keyDown(grid.cellOf("a1", "likes"), { key: "Enter" });
    expect(grid.rows().map(([key, level]) => `${key}@${level}`)).toEqual(["a@1", "a1@2", "a1x@3", "a2@2", "b@1"]);
    // The row toggled by the keyboard keeps focus.
    expect(grid.cellOf("a1", "likes")).toHaveFocus();
    fireEvent.keyDown(grid.cellOf("a1", "likes"), { key: "ArrowUp" });
    fireEvent.keyDown(grid.cellOf("a", "likes"), { key: "Enter" });
    expect(grid.rows().map(([key]) => key)).toEqual(["a", "b"]);
    // A flat list stays a plain grid.
    grid.unmount();
    render(<DirozuvoGrid<Post> initialItems={posts} getRowId={(post) => post.id} initialSchema={schema} />);
    expect(screen.getByRole("grid")).toBeInTheDocument();
  });

  it("a row check box selects the row with all its descendants, collapsed or not, and shows mixed for some", () => {
    const grid = renderTree({ selectionMode: "row" });
    const check = (key: string) =>
      grid.cellOf(key, "__select").querySelector<HTMLInputElement>('input[type="checkbox"]')!;
    fireEvent.click(check("a"));
    expect(grid.selections.at(-1)).toMatchObject({ rowIds: ["a", "a1", "a1x", "a2"] });
    fireEvent.click(within(grid.cellOf("a", "text")).getByRole("button", { name: "Expand group" }));
    fireEvent.click(check("a2"));
    expect(grid.selections.at(-1)).toMatchObject({ rowIds: ["a", "a1", "a1x"] });
    expect(check("a").checked).toBe(false);
    expect(check("a").indeterminate).toBe(true);
    expect(check("a1").checked).toBe(true);
  });

  it("sorts children within their parent, and keeps the given order with server processing", () => {
    const grid = renderTree();
    fireEvent.click(within(grid.cellOf("a", "text")).getByRole("button", { name: "Expand group" }));
    fireEvent.click(screen.getByRole("button", { name: /Likes/ }));
    expect(grid.rows().map(([key]) => key)).toEqual(["b", "a", "a2", "a1"]);
    fireEvent.click(screen.getByRole("button", { name: /Likes/ }));
    expect(grid.rows().map(([key]) => key)).toEqual(["a", "a1", "a2", "b"]);
    grid.unmount();
    const server = renderTree({ processing: "server" });
    fireEvent.click(within(server.cellOf("a", "text")).getByRole("button", { name: "Expand group" }));
    fireEvent.click(screen.getByRole("button", { name: /Likes/ }));
    expect(server.rows().map(([key]) => key)).toEqual(["a", "a1", "a2", "b"]);
  });

  it("gives CSV of the leaf rows only, collapsed or not, in the sorted order", () => {
    const ref = createRef<DirozuvoGridHandle>();
    renderTree({ ref });
    expect(ref.current!.getCsv()).toBe("Text,Likes\r\nA1x,3\r\nA2,4\r\nB,5\r\n");
    fireEvent.click(screen.getByRole("button", { name: /Likes/ }));
    expect(ref.current!.getCsv()).toBe("Text,Likes\r\nB,5\r\nA2,4\r\nA1x,3\r\n");
  });

  it("refuses a sub-row whose id repeats another row's", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const repeated: Node[] = [{ id: "a", text: "A", likes: 1, children: [{ id: "a", text: "again", likes: 2 }] }];
    expect(() => renderTree({ initialItems: repeated })).toThrow(
      "getRowId must return a non-empty unique ID for every record.",
    );
    vi.restoreAllMocks();
  });
});

describe("grouping", () => {
  interface Entry {
    id: string;
    kind: string;
    likes: number;
  }
  const entries: Entry[] = [
    { id: "e0", kind: "photo", likes: 1 },
    { id: "e1", kind: "video", likes: 10 },
    { id: "e2", kind: "photo", likes: 2 },
    { id: "e3", kind: "photo", likes: 4 },
  ];
  const grouped: GridColumn[] = [
    { itemSelector: "kind", header: "Kind" },
    { itemSelector: "likes", header: "Likes", aggregationFn: "sum" },
  ];
  function renderGrouped(overrides: Partial<DirozuvoGridProps<Entry>> = {}) {
    const ref = createRef<DirozuvoGridHandle>();
    const selections: SelectionValue[] = [];
    const utils = render(
      <DirozuvoGrid<Entry>
        ref={ref}
        initialItems={entries}
        getRowId={(entry) => entry.id}
        initialSchema={grouped}
        initialGrouping={["kind"]}
        overScanRowCount={20}
        onSelectionChange={(value) => selections.push(value)}
        {...overrides}
      />,
    );
    const rows = () =>
      [...utils.container.querySelectorAll<HTMLElement>("[data-grid-row]")].map(
        (row) =>
          `${row.dataset.rowKey}@${row.getAttribute("aria-level")}${row.hasAttribute("data-group-row") ? " group" : ""}`,
      );
    const cellOf = (rowKey: string, column: string) =>
      utils.container.querySelector<HTMLElement>(`[data-row-key="${rowKey}"][data-column-id="${column}"]`)!;
    return { ...utils, ref, rows, cellOf, selections };
  }

  it("shows group rows with value, leaf count and aggregate, which expand by button and Enter", () => {
    const grid = renderGrouped();
    expect(screen.getByRole("treegrid")).toBeInTheDocument();
    expect(grid.rows()).toEqual(["kind:photo@1 group", "kind:video@1 group"]);
    expect(grid.cellOf("kind:photo", "kind")).toHaveTextContent("photo(3)");
    expect(grid.cellOf("kind:photo", "likes")).toHaveTextContent("7");
    expect(grid.cellOf("kind:video", "likes")).toHaveTextContent("10");
    fireEvent.click(within(grid.cellOf("kind:photo", "kind")).getByRole("button", { name: "Expand group" }));
    expect(grid.rows()).toEqual(["kind:photo@1 group", "e0@2", "e2@2", "e3@2", "kind:video@1 group"]);
    // Leaf rows sort within their group, groups among themselves by the aggregate.
    fireEvent.click(screen.getByRole("button", { name: /Likes/ }));
    expect(grid.rows()).toEqual(["kind:video@1 group", "kind:photo@1 group", "e3@2", "e2@2", "e0@2"]);
    fireEvent.click(grid.cellOf("kind:video", "likes"));
    fireEvent.keyDown(grid.cellOf("kind:video", "likes"), { key: "Enter" });
    expect(grid.rows().slice(0, 2)).toEqual(["kind:video@1 group", "e1@2"]);
    // CSV holds every data row, collapsed or not, and no group row.
    fireEvent.keyDown(grid.cellOf("kind:video", "likes"), { key: "Enter" });
    fireEvent.click(within(grid.cellOf("kind:photo", "kind")).getByRole("button", { name: "Collapse group" }));
    expect(grid.ref.current!.getCsv()).toBe("Kind,Likes\r\nvideo,10\r\nphoto,4\r\nphoto,2\r\nphoto,1\r\n");
  });

  it("the pivot presentation shows the value only and toggles on double click", () => {
    const grid = renderGrouped({ presentation: "pivot" });
    expect(grid.cellOf("kind:photo", "kind")).toHaveTextContent(/^photo$/);
    expect(within(grid.cellOf("kind:photo", "kind")).queryByRole("button")).toBeNull();
    fireEvent.doubleClick(grid.cellOf("kind:photo", "likes"));
    expect(grid.rows()).toEqual(["kind:photo@1 group", "e0@2", "e2@2", "e3@2", "kind:video@1 group"]);
    fireEvent.doubleClick(grid.cellOf("kind:photo", "kind"));
    expect(grid.rows()).toEqual(["kind:photo@1 group", "kind:video@1 group"]);
  });

  it("a group row's check box toggles its rows; group rows never open, nor join a range", async () => {
    const onRowActivate = vi.fn();
    const grid = renderGrouped({ selectionMode: "row", onRowActivate });
    fireEvent.click(grid.cellOf("kind:photo", "likes"));
    expect(onRowActivate).not.toHaveBeenCalled();
    const check = (key: string) =>
      grid.cellOf(key, "__select").querySelector<HTMLInputElement>('input[type="checkbox"]')!;
    fireEvent.click(check("kind:photo"));
    expect(grid.selections.at(-1)).toEqual({
      mode: "row",
      base: "none",
      rowIds: ["e0", "e2", "e3"],
      excludedRowIds: [],
    });
    expect(check("kind:photo").checked).toBe(true);
    fireEvent.click(within(grid.cellOf("kind:photo", "kind")).getByRole("button", { name: "Expand group" }));
    fireEvent.click(check("e2"));
    expect(check("kind:photo").indeterminate).toBe(true);
    fireEvent.click(check("kind:photo"));
    expect(grid.selections.at(-1)).toMatchObject({ rowIds: ["e0", "e3", "e2"] });
    fireEvent.click(check("kind:photo"));
    expect(grid.selections.at(-1)).toMatchObject({ rowIds: [] });
    // A Shift range from a leaf across the next group row leaves the group row out.
    fireEvent.click(within(grid.cellOf("kind:video", "kind")).getByRole("button", { name: "Expand group" }));
    fireEvent.click(grid.cellOf("e3", "likes"));
    fireEvent.click(grid.cellOf("e1", "likes"), { shiftKey: true });
    expect(grid.selections.at(-1)).toMatchObject({ rowIds: ["e3", "e1"] });
    expect(onRowActivate).not.toHaveBeenCalled();
  });

  it("with server processing leaves grouping to the owner and shows the rows as given", () => {
    const grid = renderGrouped({ processing: "server" });
    expect(screen.getByRole("grid")).toBeInTheDocument();
    expect(grid.rows()).toEqual(["e0@null", "e1@null", "e2@null", "e3@null"]);
  });
});

describe("footer summary", () => {
  it("renders a footer row per displayed column, counted in aria-rowcount, sticky in its own box", () => {
    const grid = renderGrid({
      selectionMode: "row",
      summary: ({ itemSelector, items }) =>
        itemSelector === "likes" ? `Σ ${items.reduce((sum, post) => sum + post.likes, 0)}` : null,
    });
    expect(screen.getByRole("grid")).toHaveAttribute("aria-rowcount", String(posts.length + 1 + 1));
    const footer = grid.container.querySelector<HTMLElement>("[data-grid-footer]")!;
    expect(footer).toHaveAttribute("aria-rowindex", String(posts.length + 2));
    expect(footer.style.position).toBe("sticky");
    const cells = within(footer).getAllByRole("gridcell");
    expect(cells.map((cell) => [cell.dataset.columnId, cell.textContent])).toEqual([
      ["__select", ""],
      ["text", ""],
      ["likes", "Σ 280"],
    ]);
    grid.unmount();
    const plain = renderGrid();
    expect(plain.container.querySelector("[data-grid-footer]")).toBeNull();
    expect(screen.getByRole("grid")).toHaveAttribute("aria-rowcount", String(posts.length + 1));
  });
});

describe("theme", () => {
  it("puts the grid and its menus into its own colour theme and dark tokens, and leaves them alone without one", async () => {
    const grid = renderGrid({ selectionMode: "row", theme: { colorTheme: "matcha", dark: true } });
    const root = grid.container.querySelector('[data-slot="grid"]')!;
    expect(root).toHaveAttribute("data-color-theme", "matcha");
    expect(root).toHaveAttribute("data-theme", "dark");
    fireEvent.click(screen.getByRole("button", { name: "Columns" }));
    const panel = await screen.findByRole("dialog", { name: "Columns" });
    expect(panel).toHaveAttribute("data-color-theme", "matcha");
    expect(panel).toHaveAttribute("data-theme", "dark");
    grid.unmount();
    const plain = renderGrid();
    const plainRoot = plain.container.querySelector('[data-slot="grid"]')!;
    expect(plainRoot).not.toHaveAttribute("data-color-theme");
    expect(plainRoot).not.toHaveAttribute("data-theme");
  });
});

describe("column settings panel", () => {
  function panel(saveResult?: () => Promise<boolean>) {
    const store = createGridStore("cell");
    store.dispatch({
      type: "SET_SCHEMA",
      schema: [
        { itemSelector: "a", header: "A" },
        { itemSelector: "b", header: "B" },
        { itemSelector: "c", header: "C" },
      ],
    });
    const { buildRegistry, runCommand } = require_commands;
    const registry = buildRegistry([], []);
    const executeCommand = (id: string, columnId?: string, targetColumnId?: string) =>
      runCommand(
        registry.find((command: { id: string }) => command.id === id),
        { store, columnId, targetColumnId, rowIds: () => [] },
        () => {},
      );
    const body = (labels: GridLabels) => (
      <PanelBody store={store} labels={labels} executeCommand={executeCommand} onSaveColumns={saveResult} />
    );
    const view = render(body({ ...DEFAULT_GRID_LABELS }));
    // The owner hands the panel new labels, as it does when the language changes.
    relabel = (labels) => view.rerender(body(labels));
    return store;
  }
  let relabel: (labels: GridLabels) => void;

  it("hiding columns until one is left disables that column's check box", async () => {
    panel();
    await act(async () => fireEvent.click(screen.getByRole("checkbox", { name: "A" })));
    await act(async () => fireEvent.click(screen.getByRole("checkbox", { name: "B" })));
    expect(screen.getByRole("checkbox", { name: "C" })).toBeDisabled();
  });

  it("keyboard reorder moves the column and Escape restores order and pins from before the pick-up", async () => {
    const store = panel();
    const handle = () => screen.getByRole("button", { name: "Reorder column: C" });
    fireEvent.keyDown(handle(), { key: " " });
    expect(screen.getByText("Picked up C")).toBeInTheDocument();
    await act(async () => fireEvent.keyDown(handle(), { key: "ArrowUp" }));
    await act(async () => fireEvent.keyDown(handle(), { key: "ArrowUp" }));
    expect(store.getState().displaySchema.map((column) => column.id)).toEqual(["c", "a", "b"]);
    expect(screen.getByText("Moved C")).toBeInTheDocument();
    await act(async () => fireEvent.keyDown(handle(), { key: "Escape" }));
    expect(store.getState().displaySchema.map((column) => column.id)).toEqual(["a", "b", "c"]);
    expect(screen.getByText("Reordering cancelled")).toBeInTheDocument();
  });

  it("the last announcement is written with the labels of the moment", () => {
    panel();
    fireEvent.keyDown(screen.getByRole("button", { name: "Reorder column: C" }), { key: " " });
    expect(screen.getByText("Picked up C")).toBeInTheDocument();
    relabel({ ...DEFAULT_GRID_LABELS, reorderPicked: "{column}を選択しました" });
    expect(screen.getByText("Cを選択しました")).toBeInTheDocument();
  });

  it("Save reports saved while the layout is unchanged, and a throw counts as failed", async () => {
    const save = vi.fn<() => Promise<boolean>>().mockResolvedValueOnce(true).mockRejectedValueOnce(new Error("disk"));
    const store = panel(save);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save" })));
    expect(screen.getByText("Columns saved")).toBeInTheDocument();
    act(() => {
      store.dispatch({ type: "SET_COLUMN_SIZING", columnSizing: { a: 99 } });
    });
    expect(screen.queryByText("Columns saved")).not.toBeInTheDocument();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save" })));
    expect(screen.getByText("Columns could not be saved")).toBeInTheDocument();
  });

  it("the toolbar's Columns button opens the panel", () => {
    renderGrid();
    fireEvent.click(screen.getByRole("button", { name: "Columns" }));
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByRole("checkbox", { name: "Likes" })).toBeChecked();
  });

  describe("by keyboard, the focus stays in the panel on the control pressed", () => {
    const three: GridColumn[] = [...schema, { itemSelector: "views", header: "Views" }];
    /** The panel opened by keyboard from the grid's toolbar, the page's focus keeper installed as the shell does. */
    async function openPanel(pinned: string[]) {
      const user = userEvent.setup();
      render(
        <DirozuvoGrid<Post>
          initialItems={posts}
          getRowId={(post) => post.id}
          initialSchema={three}
          initialColumnState={{ columnPinning: { start: pinned, end: [] } }}
          selectionMode="row"
          useFreezing
          freezingColumnCount={1}
          onSaveColumns={() => Promise.resolve(true)}
        />,
      );
      onTestFinished(installFocusKeeper(document.body));
      act(() => screen.getByRole("button", { name: "Columns" }).focus());
      await user.keyboard("{Enter}");
      return { user, panel: await screen.findByRole("dialog", { name: "Columns" }) };
    }
    const named = () => {
      const element = document.activeElement as HTMLElement | null;
      if (!element || element === document.body) return "the page";
      return element.getAttribute("aria-label") ?? element.closest("label")?.textContent ?? element.textContent;
    };

    it.each([
      // A line moves between the frozen and the other columns' lists: drawn anew, its button keeps the focus.
      ["Freeze column: Likes", "{Enter}", "", "Unfreeze column: Likes", "Reorder column: Likes"],
      ["Freeze column: Likes", "{ }", "", "Unfreeze column: Likes", "Reorder column: Likes"],
      ["Unfreeze column: Views", "{Enter}", "views", "Freeze column: Views", "Reorder column: Views"],
      // Escape while a column is picked up puts it back and leaves the panel open, the handle focused (Tab goes round
      // the panel).
      ["Reorder column: Views", "{ }{ArrowUp}{Escape}", "", "Reorder column: Views", "Reset"],
      ["Reorder column: Views", "{ }{ArrowUp}{ArrowUp}{Escape}", "text", "Reorder column: Views", "Reset"],
      // Held already: the control stays where it was.
      ["Reorder column: Views", "{ }{ArrowUp}{ }", "", "Reorder column: Views", "Likes"],
      ["Reorder column: Likes", "{ }{ArrowUp}{ }", "text", "Reorder column: Likes", "Text"],
      ["Likes", "{ }", "", "Likes", "Freeze column: Likes"],
      ["Show all", "{ }", "", "Show all", "Freeze column: Text"],
      ["Reset", "{Enter}", "views", "Reset", "Save"],
      ["Save", "{Enter}", "", "Save", "Show all"],
    ])("%s, %s (frozen: %s): the focus on %s, then Tab to %s", async (from, keys, frozen, to, next) => {
      const { user, panel } = await openPanel(frozen === "" ? [] : [frozen]);
      const pressed = [...panel.querySelectorAll<HTMLElement>("button, input")].find(
        (element) =>
          (element.getAttribute("aria-label") ?? element.closest("label")?.textContent ?? element.textContent) === from,
      )!;
      act(() => pressed.focus());
      await user.keyboard(keys);
      await waitFor(() => expect(named()).toBe(to));
      expect(screen.getByRole("dialog", { name: "Columns" })).toContainElement(document.activeElement as HTMLElement);
      await user.tab();
      expect(named()).toBe(next);
    });
  });
});

import * as require_commands from "./commands";
import { DEFAULT_GRID_LABELS, type GridLabels } from "./labels";
