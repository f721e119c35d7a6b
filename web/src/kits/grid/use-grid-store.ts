// The grid's store: created once per grid with the owner's inputs applied, kept in step with them, read by
// the grid's render through one view, and reported back to the owner as it changes.
import { type RefObject, useEffect, useLayoutEffect, useState } from "react";
import { shallowEqual, useStoreSelector } from "@/kits/store";
import type { DirozuvoGridProps } from "./grid-props";
import { cleanLayout, layoutOf } from "./layout";
import { selectionValueOf } from "./selection";
import { createGridStore, DEFAULT_ROW_HEIGHT, type GridState, type GridStore } from "./state";
import type { SelectionMode } from "./types";

const randomKey = () => Math.random().toString(36).slice(2, 10);

/** Gives each displayed column without a render key its own. */
export function assignColumnKeys(store: GridStore): void {
  const state = store.getState();
  const missing = state.displaySchema.filter((column) => !(column.id in state.columns));
  if (missing.length === 0) return;
  const next = { ...state.columns };
  for (const column of missing) next[column.id] = randomKey();
  store.dispatch({ type: "SET_COLUMN_KEYS", columns: next });
}

// The row count changes with every page of rows that arrives but is not drawn (the row model is): the view keeps
// essentials that differ only in it, so a page does not render the whole grid a second time from the store.
const sameApartFromRowCount = (a: GridState["essentials"], b: GridState["essentials"]) =>
  shallowEqual({ ...a, rowCount: 0 }, { ...b, rowCount: 0 });

/** What of the inputs a grid's store has had applied once (essentials in full, frozen columns, the layout). */
interface AppliedInputs {
  essentials: boolean;
  frozenColumns: number | null;
  layout: boolean;
}

function viewSelector() {
  let essentials: GridState["essentials"] | null = null;
  return (state: GridState) => {
    if (essentials === null || !sameApartFromRowCount(essentials, state.essentials)) essentials = state.essentials;
    return { ...selectView(state), essentials };
  };
}

export type GridView = ReturnType<ReturnType<typeof viewSelector>>;

const selectView = (state: GridState) => ({
  displaySchema: state.displaySchema,
  columnLeftArray: state.columnLeftArray,
  accumulatedColumnWidthArray: state.accumulatedColumnWidthArray,
  headerRowCount: state.headerRowCount,
  essentials: state.essentials,
  activeCell: state.activeCell,
  selectionMode: state.selectionMode,
  selectionPhase: state.selectionPhase,
  rowSelection: state.rowSelection,
  selectionBase: state.selectionBase,
  excludedRowIds: state.excludedRowIds,
  cellSelectionRanges: state.cellSelectionRanges,
  selectedColumnIds: state.selectedColumnIds,
  sorting: state.sorting,
  grouping: state.grouping,
  changedCells: state.changedCells,
  editingCell: state.editingCell,
  editTransactions: state.editTransactions,
  columns: state.columns,
  expanded: state.expanded,
});

/** The grid's store, with the owner's inputs applied at its creation and after every change of them. */
export function useGridStore<T>(props: DirozuvoGridProps<T>, selectionMode: SelectionMode): GridStore {
  const { initialItems, getRowId, initialSchema } = props;
  // Inputs into the store: items and schema on every change, essentials in full only the first time.
  const {
    cellHeight,
    overScanRowCount,
    overScanColumnCount,
    useFreezing,
    freezingColumnCount: freezingColumnInput,
    freezingRowCount,
    rowCount: rowCountInput,
    initialColumnState,
    initialSorting,
    initialGrouping,
  } = props;
  // Applies the inputs to a store: at its creation, so that the first render (a hidden one included) already
  // draws them, and again after every change of them.
  const syncInputs = (target: GridStore, applied: AppliedInputs) => {
    const freezingColumnCount = freezingColumnInput ?? 0;
    target.batch(() => {
      if (target.getState().items !== initialItems)
        target.dispatch({ type: "SET_ITEMS", items: initialItems, preserveSelection: getRowId !== undefined });
      if (target.getState().schema !== initialSchema) target.dispatch({ type: "SET_SCHEMA", schema: initialSchema });
      const current = target.getState().essentials;
      const essentials = {
        ...current,
        cellHeight: cellHeight ?? DEFAULT_ROW_HEIGHT,
        overScanRowCount: overScanRowCount ?? 2,
        overScanColumnCount: overScanColumnCount ?? 2,
        useFreezing: useFreezing ?? false,
        ...(!applied.essentials && {
          rowCount: rowCountInput ?? initialItems.length,
          freezingRowCount: freezingRowCount ?? 0,
        }),
      };
      if (!shallowEqual(essentials, current)) target.dispatch({ type: "SET_ESSENTIALS", essentials });
      applied.essentials = true;
      target.dispatch({ type: "SET_ROW_COUNT", rowCount: rowCountInput ?? initialItems.length });
      if (applied.frozenColumns !== freezingColumnCount) {
        applied.frozenColumns = freezingColumnCount;
        const state = target.getState();
        target.dispatch({
          type: "SET_COLUMN_PINNING",
          columnPinning: {
            start: initialSchema.slice(0, freezingColumnCount).map((column) => column.itemSelector),
            end: state.columnPinning.end,
          },
        });
      }
      if (!applied.layout) {
        applied.layout = true;
        if (initialSorting && initialSorting.length > 0)
          target.dispatch({ type: "SET_SORTING", sorting: initialSorting.map((entry) => ({ ...entry })) });
        if (initialGrouping && initialGrouping.length > 0)
          target.dispatch({ type: "SET_GROUPING", grouping: [...initialGrouping] });
        if (initialColumnState) {
          const layout = cleanLayout(initialColumnState, initialSchema);
          target.dispatch({ type: "SET_COLUMN_ORDER", columnOrder: layout.columnOrder });
          target.dispatch({ type: "SET_COLUMN_VISIBILITY", columnVisibility: layout.columnVisibility });
          target.dispatch({ type: "SET_COLUMN_SIZING", columnSizing: layout.columnSizing });
          target.dispatch({ type: "SET_COLUMN_PINNING", columnPinning: layout.columnPinning });
        }
      }
      assignColumnKeys(target);
    });
  };
  const [{ store, applied }] = useState(() => {
    const created = {
      store: createGridStore(selectionMode),
      applied: { essentials: false, frozenColumns: null, layout: false },
    };
    syncInputs(created.store, created.applied);
    return created;
  });
  useLayoutEffect(() => {
    syncInputs(store, applied);
    // The stored layout is applied once per grid instance, so it is not a dependency.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [
    store,
    applied,
    initialItems,
    initialSchema,
    getRowId,
    cellHeight,
    overScanRowCount,
    overScanColumnCount,
    useFreezing,
    freezingColumnInput,
    freezingRowCount,
    rowCountInput,
  ]);
  return store;
}

/** What the grid's render reads of its store. */
export function useGridView(store: GridStore): GridView {
  const [selectViewOf] = useState(viewSelector);
  return useStoreSelector(store, selectViewOf, shallowEqual);
}

/** Tells the owner of layout, query (with server processing) and selection changes. */
export function useOwnerReports<T>(store: GridStore, latest: RefObject<DirozuvoGridProps<T>>): void {
  useEffect(
    () =>
      store.subscribe((next, prev) => {
        const owner = latest.current;
        if (
          next.columnOrder !== prev.columnOrder ||
          next.columnVisibility !== prev.columnVisibility ||
          next.columnSizing !== prev.columnSizing ||
          next.columnPinning !== prev.columnPinning
        )
          owner.onColumnStateChange?.(layoutOf(next));
        if (
          (owner.processing ?? "client") === "server" &&
          (next.sorting !== prev.sorting ||
            next.columnFilters !== prev.columnFilters ||
            next.grouping !== prev.grouping)
        )
          owner.onQueryChange?.({ sorting: next.sorting, columnFilters: next.columnFilters, grouping: next.grouping });
        if (
          next.rowSelection !== prev.rowSelection ||
          next.selectionBase !== prev.selectionBase ||
          next.excludedRowIds !== prev.excludedRowIds ||
          next.cellSelectionRanges !== prev.cellSelectionRanges ||
          next.selectedColumnIds !== prev.selectedColumnIds
        )
          owner.onSelectionChange?.(selectionValueOf(next));
      }),
    [store, latest],
  );
}
