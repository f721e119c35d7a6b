import { describe, expect, it } from "vitest";
import { buildRegistry, type CommandContext, runCommand, shortcutMatches } from "./commands";
import { cleanLayout, layoutOf } from "./layout";
import { cellAtPoint, edgeScrollStep } from "./painting";
import { buildRowModel, type EngineRow, extendsList, FlatRows } from "./row-model";
import { buildDisplayRows, dataIndexAtPosition, dataRowAPageAway, entriesInWindow } from "./rows";
import { applyRange, headerCheckState, isRowSelected, operationFor, selectionValueOf } from "./selection";
import { createGridStore, DUPLICATE_COLUMN_ERROR, type GridStore, SELECT_COLUMN_ID } from "./state";
import type { GridColumn } from "./types";
import { computeWindow, rowsPerPage } from "./windowing";

const schema: GridColumn[] = [
  { itemSelector: "id", header: "Id", columnWidth: 80 },
  { itemSelector: "text", header: "Text", columnWidth: 300 },
  { itemSelector: "likes", header: "Likes", group: { id: "m", header: "Metrics" } },
  { itemSelector: "views", header: "Views", group: { id: "m", header: "Metrics" } },
  { itemSelector: "hidden", header: "Hidden", isVisible: false },
];

function gridStore(mode: "row" | "cell" | "column" = "row"): GridStore {
  const store = createGridStore(mode);
  store.dispatch({ type: "SET_SCHEMA", schema });
  return store;
}

const ids = (store: GridStore) => store.getState().displaySchema.map((column) => column.id);

function context(store: GridStore, columnId?: string, targetColumnId?: string): CommandContext {
  return { store, columnId, targetColumnId, rowIds: () => ["r1", "r2", "r3"] };
}

async function run(store: GridStore, id: string, columnId?: string, target?: string) {
  const registry = buildRegistry([], []);
  const errors: unknown[] = [];
  const ran = await runCommand(
    registry.find((command) => command.id === id),
    context(store, columnId, target),
    (error) => errors.push(error),
  );
  return { ran, errors };
}

describe("layout derivation", () => {
  it("puts start pins first, then the user's order and the schema's, hides invisible columns and adds the selection column", () => {
    const store = gridStore();
    store.dispatch({ type: "SET_COLUMN_ORDER", columnOrder: ["views", "ghost", "text"] });
    store.dispatch({ type: "SET_COLUMN_PINNING", columnPinning: { start: ["likes"], end: ["id"] } });
    const state = store.getState();
    expect(ids(store)).toEqual([SELECT_COLUMN_ID, "likes", "views", "text", "id"]);
    expect(state.columnLeftArray).toEqual([0, 64, 214, 364, 664]);
    expect(state.accumulatedColumnWidthArray.at(-1)).toBe(744);
    expect(state.headerRowCount).toBe(2);
    expect(state.essentials.freezingColumnCount).toBe(2);
    expect(state.essentials.columnCount).toBe(5);
  });

  it("keeps the shown columns' arrays while what they show is the same, and makes new ones when it changes", () => {
    const cases: { change: (store: GridStore) => void; kept: boolean }[] = [
      {
        change: (s) =>
          s.dispatch({ type: "SET_SCHEMA", schema: [...schema, { itemSelector: "more", isVisible: false }] }),
        kept: true,
      },
      { change: (s) => s.dispatch({ type: "SET_ITEMS", items: [{ id: "a" }] }), kept: true },
      {
        change: (s) =>
          s.dispatch({ type: "SET_SCHEMA", schema: schema.map((c) => ({ ...c, header: `${c.header}!` })) }),
        kept: false,
      },
      { change: (s) => s.dispatch({ type: "SET_COLUMN_SIZING", columnSizing: { text: 301 } }), kept: false },
      { change: (s) => s.dispatch({ type: "SET_COLUMN_VISIBILITY", columnVisibility: { hidden: true } }), kept: false },
    ];
    for (const { change, kept } of cases) {
      const store = gridStore();
      const before = store.getState();
      change(store);
      const after = store.getState();
      for (const key of ["displaySchema", "columnLeftArray", "accumulatedColumnWidthArray"] as const)
        expect(after[key] === before[key]).toBe(kept);
    }
  });

  it("refuses duplicate column ids and widths that are not positive finite numbers", () => {
    const store = createGridStore("cell");
    expect(() => store.dispatch({ type: "SET_SCHEMA", schema: [schema[0]!, schema[0]!] })).toThrow(
      DUPLICATE_COLUMN_ERROR,
    );
    const ok = gridStore("cell");
    expect(() => ok.dispatch({ type: "SET_COLUMN_SIZING", columnSizing: { text: Number.NaN } })).toThrow(
      'Column "text" requires a positive finite width.',
    );
  });

  it("cleans a stored layout against the schema and reports visibility overlaid on the defaults", () => {
    const cleaned = cleanLayout(
      {
        columnOrder: ["ghost", "text", "text", "id"],
        columnPinning: { start: ["text", "ghost", "text"], end: ["text", "likes"] },
        columnVisibility: { ghost: false, likes: false },
        columnSizing: { text: 0, id: 90, ghost: 10, views: Number.POSITIVE_INFINITY },
      },
      schema,
    );
    expect(cleaned).toEqual({
      columnOrder: ["text", "id"],
      columnPinning: { start: ["text"], end: ["likes"] },
      columnVisibility: { likes: false },
      columnSizing: { id: 90 },
    });
    const store = gridStore();
    store.dispatch({ type: "SET_COLUMN_VISIBILITY", columnVisibility: { likes: false } });
    expect(layoutOf(store.getState()).columnVisibility).toEqual({
      id: true,
      text: true,
      likes: false,
      views: true,
      hidden: false,
    });
  });
});

describe("row selection with the all-matching base", () => {
  it("counts unloaded rows as selected except exclusions, and the header check box follows", () => {
    const store = gridStore();
    store.dispatch({
      type: "SET_SELECTION",
      selection: { mode: "row", base: "all-matching", rowIds: [], excludedRowIds: [] },
    });
    const state = store.getState();
    expect(isRowSelected(state, "never-loaded")).toBe(true);
    expect(headerCheckState(state)).toBe(true);
    const excluded = { ...state, ...applyRange(state, ["r2"], [], "remove") };
    expect(isRowSelected(excluded, "r2")).toBe(false);
    expect(headerCheckState(excluded)).toBe("mixed");
    expect(selectionValueOf(excluded)).toEqual({
      mode: "row",
      base: "all-matching",
      rowIds: [],
      excludedRowIds: ["r2"],
    });
    const again = { ...excluded, ...applyRange(excluded, ["r2"], [], "add") };
    expect(again.excludedRowIds).toEqual([]);
    // A plain range replaces the unrestricted selection with an explicit list.
    const replaced = { ...excluded, ...applyRange(excluded, ["r1", "r3"], [], "replace") };
    expect(selectionValueOf(replaced)).toEqual({
      mode: "row",
      base: "none",
      rowIds: ["r1", "r3"],
      excludedRowIds: [],
    });
    expect(isRowSelected(replaced, "never-loaded")).toBe(false);
  });

  it("keeps the selection through items that keep their ids only when asked", () => {
    const store = gridStore();
    store.dispatch({ type: "SET_ROW_SELECTION", rowSelection: { r1: true } });
    store.dispatch({ type: "SET_ITEMS", items: [{ id: "r1" }], preserveSelection: true });
    expect(store.getState().rowSelection).toEqual({ r1: true });
    store.dispatch({ type: "SET_ITEMS", items: [{ id: "r1" }] });
    expect(store.getState().rowSelection).toEqual({});
  });

  it.each([
    ["cell", { mod: false, shift: false }, true, "replace"],
    ["cell", { mod: true, shift: false }, true, "remove"],
    ["cell", { mod: true, shift: true }, true, "add"],
    ["row", { mod: false, shift: false }, true, "remove"],
    ["row", { mod: false, shift: false }, false, "add"],
  ] as const)("a press in %s mode with %o on a selected=%s cell is %s", (mode, modifiers, selected, expected) => {
    expect(operationFor(mode, modifiers, selected)).toBe(expected);
  });

  it("cuts a range out of cell ranges", () => {
    const store = gridStore("cell");
    const state = {
      ...store.getState(),
      cellSelectionRanges: [{ rowIds: ["a", "b", "c"], columnIds: ["id", "text"] }],
    };
    expect(applyRange(state, ["b"], ["text"], "remove").cellSelectionRanges).toEqual([
      { rowIds: ["a", "c"], columnIds: ["id", "text"] },
      { rowIds: ["b"], columnIds: ["id"] },
    ]);
  });
});

describe("supplemental rows", () => {
  const rowIds = ["a", "b", "c", "d"];
  it("places supplemental rows after their anchors and maps display positions back by bisection", () => {
    const rows = buildDisplayRows(4, (i) => rowIds[i], [
      { id: "p1", afterRowId: "a", rowSpan: 4, content: "promo" },
      { id: "p2", afterRowId: "c", content: "promo" },
      { id: "p3", afterRowId: "not-loaded", content: "promo" },
    ]);
    // a=0, p1=1..4, b=5, c=6, p2=7, d=8
    expect(rows.dataPositions).toEqual([0, 5, 6, 8]);
    expect(rows.positionCount).toBe(9);
    expect([0, 1, 4, 5, 7, 8].map((p) => dataIndexAtPosition(rows, p))).toEqual([0, 0, 0, 1, 2, 3]);
    expect(entriesInWindow(rows, 3, 6).map((e) => (e.kind === "data" ? e.rowIndex : e.row.id))).toEqual(["p1", 1]);
  });

  it.each([
    [[{ id: "", afterRowId: "a", content: 1 }], "Supplemental grid rows require non-empty IDs and anchor IDs."],
    [[{ id: "x", afterRowId: "", content: 1 }], "Supplemental grid rows require non-empty IDs and anchor IDs."],
    [
      [
        { id: "x", afterRowId: "a", content: 1 },
        { id: "x", afterRowId: "b", content: 1 },
      ],
      "Supplemental grid row IDs must be unique.",
    ],
    [
      [{ id: "x", afterRowId: "a", rowSpan: 0, content: 1 }],
      "Supplemental grid row spans must be positive safe integers.",
    ],
    [
      [{ id: "x", afterRowId: "a", rowSpan: 1.5, content: 1 }],
      "Supplemental grid row spans must be positive safe integers.",
    ],
  ])("refuses %j", (supplemental, message) => {
    expect(() => buildDisplayRows(4, (i) => rowIds[i], supplemental)).toThrow(message);
  });
});

describe("paging", () => {
  // a=0 b=1 c=2, a promotion at 3..6 after c, d=7 e=8 f=9 g=10 h=11.
  const letters = ["a", "b", "c", "d", "e", "f", "g", "h"];
  const rows = buildDisplayRows(8, (i) => letters[i], [{ id: "p", afterRowId: "c", rowSpan: 4, content: "promo" }]);
  it.each([
    ["down among plain rows", "a", 2, 1, "c"],
    ["down into the promotion: the row before it", "b", 3, 1, "c"],
    ["down from before a promotion longer than the page: the row after it", "c", 3, 1, "d"],
    ["down past the end: the last row", "f", 9, 1, "h"],
    ["down from the last row: stays", "h", 3, 1, "h"],
    ["up into the promotion: the row after it", "f", 3, -1, "d"],
    ["up from after a promotion longer than the page: the row before it", "d", 3, -1, "c"],
    ["up past the start: the first row", "c", 9, -1, "a"],
    ["a page of no rows moves one", "a", 0, 1, "b"],
  ])("%s", (_name, from, positions, direction, to) => {
    const index = dataRowAPageAway(rows, letters.indexOf(from), positions, direction as 1 | -1);
    expect(letters[index]).toBe(to);
  });

  it.each([
    // The rows wholly in the band, less one; at least one.
    [528, 50, 9],
    [550, 50, 10],
    [728, 88, 7],
    [60, 50, 1],
    [30, 50, 1],
  ])("a band of %d pixels pages %d-pixel rows by %d", (band, rowHeight, rowCount) => {
    expect(rowsPerPage(band, rowHeight)).toBe(rowCount);
  });
});

describe("windowing", () => {
  it("renders the rows and columns in view plus overscan, frozen ones counting as extra", () => {
    const window = computeWindow({
      scrollTop: 5000,
      scrollLeft: 500,
      viewportWidth: 300,
      viewportHeight: 400,
      rowHeight: 50,
      rowCount: 100_000,
      columnCount: 10,
      rightEdges: [100, 200, 300, 400, 500, 600, 700, 800, 900, 1000],
      overScanRowCount: 2,
      overScanColumnCount: 1,
      freezingRowCount: 0,
      freezingColumnCount: 1,
    });
    expect(window).toEqual({
      startRowIndex: 98,
      endRowIndex: 110,
      startColumnIndex: 3,
      endColumnIndex: 10,
      startFreezingTopRowIndex: 98,
      startFreezingLeftColumnIndex: 3,
    });
  });
});

describe("commands", () => {
  it("matches shortcuts ignoring case, with Control or Command as mod", () => {
    const event = { key: "A", ctrlKey: false, metaKey: true, shiftKey: false, altKey: false };
    expect(shortcutMatches({ key: "a", mod: true }, event)).toBe(true);
    expect(shortcutMatches({ key: "a", mod: true }, { ...event, shiftKey: true })).toBe(false);
    expect(shortcutMatches({ key: "a" }, event)).toBe(false);
  });

  it("refuses empty or repeated command ids", () => {
    const noop = { label: "x", execute: () => {} };
    expect(() => buildRegistry([{ id: "", ...noop }], [])).toThrow('Grid command ID must be non-empty and unique: "".');
    expect(() => buildRegistry([{ id: "columns.reset", ...noop }], [])).toThrow(
      'Grid command ID must be non-empty and unique: "columns.reset".',
    );
  });

  it("select-all enters selecting with all matching rows; clear is enabled only while something is selected", async () => {
    const store = gridStore();
    expect((await run(store, "selection.clear")).ran).toBe(false);
    await run(store, "selection.select-all");
    expect(store.getState()).toMatchObject({ selectionBase: "all-matching", selectionPhase: "selecting" });
    expect((await run(store, "selection.clear")).ran).toBe(true);
    expect(store.getState().selectionBase).toBe("none");
    expect((await run(store, "selection.exit")).ran).toBe(true);
    expect(store.getState().selectionPhase).toBe("idle");
  });

  it("moves grouped columns together and joins or leaves the start pins with the landing place", async () => {
    const store = gridStore("cell");
    store.dispatch({ type: "SET_COLUMN_PINNING", columnPinning: { start: ["id"], end: [] } });
    await run(store, "column.move-earlier", "text");
    expect(ids(store)).toEqual(["text", "id", "likes", "views"]);
    expect(store.getState().columnPinning.start).toEqual(["text", "id"]);
    await run(store, "column.move-before", "views", "text");
    expect(ids(store)).toEqual(["likes", "views", "text", "id"]);
    expect(store.getState().columnPinning.start).toEqual(["likes", "views", "text", "id"]);
    await run(store, "column.toggle-pin", "likes");
    expect(store.getState().columnPinning.start).toEqual(["text", "id"]);
    await run(store, "column.move-before", "views", "likes");
    expect(ids(store)).toEqual(["text", "id", "views", "likes"]);
    expect((await run(store, "column.move-later", "hidden")).ran).toBe(false);
    expect((await run(store, "column.move-earlier", "text")).ran).toBe(false);
  });

  it("pinning and order change in one notification; reset clears the four layout parts at once", async () => {
    const store = gridStore("cell");
    store.dispatch({ type: "SET_COLUMN_PINNING", columnPinning: { start: ["id"], end: [] } });
    let notifications = 0;
    store.subscribe(() => (notifications += 1));
    await run(store, "column.move-earlier", "text");
    expect(notifications).toBe(1);
    store.dispatch({ type: "SET_COLUMN_SIZING", columnSizing: { id: 99 } });
    notifications = 0;
    await run(store, "columns.reset");
    expect(notifications).toBe(1);
    expect(layoutOf(store.getState())).toMatchObject({
      columnOrder: [],
      columnSizing: {},
      columnPinning: { start: [], end: [] },
    });
  });

  it("hides every unfrozen column but keeps one on screen when nothing frozen is shown", async () => {
    const store = gridStore("cell");
    await run(store, "columns.hide-unfrozen");
    expect(ids(store)).toEqual(["id"]);
    await run(store, "columns.show-unfrozen");
    expect(ids(store)).toEqual(["id", "text", "likes", "views", "hidden"]);
    store.dispatch({ type: "SET_COLUMN_PINNING", columnPinning: { start: ["views"], end: [] } });
    await run(store, "columns.hide-unfrozen");
    expect(ids(store)).toEqual(["views"]);
  });

  it("never hides the last shown column, by hide or by toggle, but toggles a hidden one back", async () => {
    const store = gridStore("row");
    await run(store, "columns.hide-unfrozen");
    expect(ids(store)).toEqual([SELECT_COLUMN_ID, "id"]);
    for (const command of ["column.hide", "column.toggle-visibility"])
      expect((await run(store, command, "id")).ran, command).toBe(false);
    expect(ids(store)).toEqual([SELECT_COLUMN_ID, "id"]);
    expect((await run(store, "column.toggle-visibility", "text")).ran).toBe(true);
    expect((await run(store, "column.hide", "id")).ran).toBe(true);
    expect(ids(store)).toEqual([SELECT_COLUMN_ID, "text"]);
  });

  it("reports a throwing command and returns false", async () => {
    const store = gridStore();
    const registry = buildRegistry(
      [
        {
          id: "boom",
          label: "Boom",
          execute: () => {
            throw new Error("nope");
          },
        },
      ],
      [],
    );
    const errors: unknown[] = [];
    const ran = await runCommand(
      registry.find((command) => command.id === "boom"),
      context(store),
      (error) => errors.push(error),
    );
    expect(ran).toBe(false);
    expect(String(errors[0])).toContain("nope");
  });
});

describe("painting geometry", () => {
  it.each([
    // pointer, start, end, step
    [150, 0, 300, 0], // away from the edges
    [36, 0, 300, 0], // just outside the margin
    [18, 0, 300, -9], // half way into the top margin
    [0, 0, 300, -18], // at the edge
    [-40, 0, 300, -18], // past the edge: full speed, no faster
    [291, 0, 300, 14], // three quarters into the bottom margin
    [500, 0, 300, 18],
    [5, 0, 0, 0], // no room at all
  ])("at %d between %d and %d scrolls by %d", (pointer, start, end, step) => {
    expect(edgeScrollStep(pointer, start, end)).toBe(step);
  });

  it("finds the data cell under a point, frozen parts unscrolled and promotion rows mapped back", () => {
    // Rows 0..4 of 50 px; a 4-position supplemental row after row 1; columns 64 (frozen), 150, 150.
    const rows = buildDisplayRows(5, (i) => `r${i}`, [{ id: "s", afterRowId: "r1", content: null, rowSpan: 4 }]);
    const base = {
      rowHeight: 50,
      rows,
      frozenRowCount: 0,
      rightEdges: [64, 214, 364],
      frozenColumnCount: 1,
      scrollTop: 0,
      scrollLeft: 0,
    };
    const at = (over: Partial<Parameters<typeof cellAtPoint>[0]> & { x: number; y: number }) =>
      cellAtPoint({ ...base, ...over });
    expect(at({ x: 10, y: 10 })).toEqual({ rowIndex: 0, columnIndex: 0 });
    expect(at({ x: 70, y: 160 })).toEqual({ rowIndex: 1, columnIndex: 1 }); // over the promotion: the row before
    expect(at({ x: 70, y: 310 })).toEqual({ rowIndex: 2, columnIndex: 1 });
    expect(at({ x: 10, y: 10, scrollLeft: 200 })).toEqual({ rowIndex: 0, columnIndex: 0 }); // frozen column
    expect(at({ x: 70, y: 10, scrollLeft: 200 })).toEqual({ rowIndex: 0, columnIndex: 2 });
    expect(at({ x: 10, y: 10, scrollTop: 300 })).toEqual({ rowIndex: 2, columnIndex: 0 });
    expect(at({ x: 10, y: 10, scrollTop: 300, frozenRowCount: 1 })).toEqual({ rowIndex: 0, columnIndex: 0 });
    expect(at({ x: 900, y: 9000 })).toEqual({ rowIndex: 4, columnIndex: 2 }); // clamped
    expect(at({ x: -5, y: -5 })).toEqual({ rowIndex: 0, columnIndex: 0 });
    expect(cellAtPoint({ ...base, rows: buildDisplayRows(0, () => undefined, []), x: 1, y: 1 })).toBeNull();
  });
});

describe("flat rows", () => {
  interface Item {
    id: string;
  }
  const item = (id: string): Item => ({ id });
  const [a, b, c, d] = ["a", "b", "c", "d"].map(item) as [Item, Item, Item, Item];
  const otherB = item("b");
  const byId = (record: Item) => record.id;
  const engineModel = (items: readonly Item[]) =>
    buildRowModel(
      items.map((record): EngineRow => ({
        id: record.id,
        depth: 0,
        subRows: [],
        getValue: (column) => (record as never)[column],
      })),
    );

  it.each([
    // [lists indexed in turn, whether each answer reuses the maps of the one before]
    ["a list growing page by page", [[a], [a, b], [a, b, c, d]], [false, true, true]],
    ["the same list, then an equal new one", [[a, b], [a, b], [a, b].slice()], [false, true, true]],
    [
      "records put in front",
      [
        [b, c],
        [a, b, c],
      ],
      [false, false],
    ],
    [
      "a record replaced in place",
      [
        [a, b, c],
        [a, otherB, c],
      ],
      [false, false],
    ],
    [
      "a shorter list, then growing again",
      [
        [a, b, c],
        [a, b],
        [a, b, d],
      ],
      [false, false, true],
    ],
    ["an empty list between", [[a, b], [], [c]], [false, false, true]],
  ] as const)("%s: the same model as the engine's rows", (_, lists, reused) => {
    const rows = new FlatRows<Item>();
    let previous: ReturnType<FlatRows<Item>["of"]> = null;
    lists.forEach((list, i) => {
      const index = rows.of(list, byId, byId)!;
      const expected = engineModel(list);
      expect(index.model.topIds).toEqual(expected.topIds);
      expect(new Map([...index.model.nodes].filter(([id]) => list.some((r) => r.id === id)))).toEqual(expected.nodes);
      expect(index.model).toMatchObject({ isTree: false, hasGroups: false });
      expect(index.model.groupRows.size).toBe(0);
      for (const record of list) expect(index.itemById.get(record.id)).toBe(record);
      expect(previous !== null && index.itemById === previous.itemById).toBe(reused[i]);
      // Every list gets its own model and id list, so anything derived from them follows the change.
      if (previous && list !== lists[i - 1]) expect(index.model.topIds).not.toBe(previous.model.topIds);
      previous = index;
    });
  });

  it.each([
    ["a repeat within the list", [[a, b, a]]],
    [
      "a page repeating a loaded id",
      [
        [a, b],
        [a, b, c, b],
      ],
    ],
    ["an empty id", [[a, item("")]]],
  ] as const)("refuses %s and indexes the next list from the start", (_, lists) => {
    const rows = new FlatRows<Item>();
    lists.slice(0, -1).forEach((list) => expect(rows.of(list, byId, byId)).not.toBeNull());
    expect(rows.of(lists.at(-1)!, byId, byId)).toBeNull();
    // The refused list's ids were not kept: a list extending the last good one is whole again.
    const next = [a, b, c, d];
    const index = rows.of(next, byId, byId)!;
    expect(index.model.topIds).toEqual(["a", "b", "c", "d"]);
    expect([...index.itemById.keys()]).toEqual(["a", "b", "c", "d"]);
  });

  it("indexes anew when the id function changes", () => {
    const rows = new FlatRows<Item>();
    const first = rows.of([a, b], byId, byId)!;
    const prefixed = (record: Item) => `x-${record.id}`;
    const second = rows.of([a, b, c], prefixed, prefixed)!;
    expect(second.itemById).not.toBe(first.itemById);
    expect(second.model.topIds).toEqual(["x-a", "x-b", "x-c"]);
  });

  it.each([
    [[a, b, c], [a, b], true],
    [[a, b], [a, b], true],
    [[a, b], [], true],
    [[a, b], [a, b, c], false],
    [[otherB], [b], false],
    [[b, a], [a], false],
  ] as const)("extendsList case %#", (items, prefix, expected) => {
    expect(extendsList(items, prefix)).toBe(expected);
  });
});
