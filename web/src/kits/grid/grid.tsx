// DirozuvoGrid: a windowed, keyboard-operable data grid over the grid store
// and the headless table engine (sorting state and the row model).
import { type KeyboardEvent, useLayoutEffect, useMemo, useRef, useState } from "react";
import { createStoreContext } from "@/kits/store";
import { type RowsInputs, WindowedRows } from "./body";
import { focusGridStop, useFocusKeptInBody } from "./body-focus";
import { cellEditing } from "./editing";
import { GridFooter } from "./footer";
import type { DirozuvoGridProps } from "./grid-props";
import { GridHeader } from "./header";
import type { HeaderInputs } from "./header-cell";
import { DEFAULT_EMPTY_LABELS, DEFAULT_GROUP_LABELS, DEFAULT_GRID_LABELS, DEFAULT_SELECTION_LABELS } from "./labels";
import { useFocusAcrossRecreation } from "./recreated-focus";
import { headerCheckState } from "./selection";
import { ColumnSettingsPanel } from "./settings-panel";
import {
  entryBeside,
  SUPPLEMENTAL_CELL,
  type SupplementalStop,
  supplementalCellOf,
  supplementalEntry,
  supplementalKey,
} from "./supplemental-focus";
import { type GridStore, HEADER_ROW_HEIGHT } from "./state";
import { themeAttributes } from "./types";
import { useColumnGestures } from "./use-column-gestures";
import { useGridCommands } from "./use-grid-commands";
import { focusRowCell, useGridHandle } from "./use-grid-handle";
import { useGridKeyboard } from "./use-grid-keyboard";
import { useGridRows } from "./use-grid-rows";
import { assignColumnKeys, useGridStore, useGridView, useOwnerReports } from "./use-grid-store";
import { usePainting } from "./use-painting";
import { useSelection } from "./use-selection";
import { useWindowing } from "./use-windowing";

export const ROW_SELECTION_ID_ERROR = "Row selection requires getRowId with a stable unique record ID.";
export const STORE_CONTEXT_ERROR = "useDirozuvoGridStoreContext must be used inside a DirozuvoGridProvider.";
export const TABLE_CONTEXT_ERROR = "useDirozuvoGridTableContext must be used inside a DirozuvoGridProvider.";

export { GRID_CELL_TAB_STOP } from "./body-focus";
export type { GridControl, GridFocusNote } from "./recreated-focus";
export { frozenRowCountOf } from "./geometry";
export { useInsideSupplementalRow } from "./supplemental-focus";
export { EXTENSION_ID_ERROR } from "./use-grid-commands";
export { ROW_ID_ERROR } from "./use-grid-rows";
export type { DirozuvoGridHandle, DirozuvoGridProps, GridCellProps, GridExtension, ItemsRendered } from "./grid-props";
export { isNumericValue, textOf, valueAt } from "./values";

const storeContext = createStoreContext<GridStore>({
  displayName: "DirozuvoGridStore",
  missingProviderMessage: STORE_CONTEXT_ERROR,
});
const tableContext = createStoreContext<unknown>({
  displayName: "DirozuvoGridTable",
  missingProviderMessage: TABLE_CONTEXT_ERROR,
});
export const useDirozuvoGridStoreContext = storeContext.useStore;
export const useDirozuvoGridTableContext = tableContext.useStore;

export function DirozuvoGrid<T>(props: DirozuvoGridProps<T>) {
  const { initialItems, getRowId, selectionMode = "cell", scrollMode = "container" } = props;
  if (selectionMode === "row" && !getRowId) throw new Error(ROW_SELECTION_ID_ERROR);
  const store = useGridStore(props, selectionMode);
  const labels = useMemo(() => ({ ...DEFAULT_GRID_LABELS, ...props.columnLabels }), [props.columnLabels]);
  const selectionLabels = useMemo(
    () => ({ ...DEFAULT_SELECTION_LABELS, ...props.selectionLabels }),
    [props.selectionLabels],
  );

  const view = useGridView(store);
  const { table, flat, rowModel, orderedRowIds, itemById, displayRows } = useGridRows(props, store, view);

  const latest = useRef(props);
  latest.current = props;
  const orderedRef = useRef(orderedRowIds);
  orderedRef.current = orderedRowIds;
  const modelRef = useRef(rowModel);
  modelRef.current = rowModel;
  const { alert, extensions, registry, executeCommand, extensionExecute } = useGridCommands(
    props,
    store,
    latest,
    modelRef,
  );

  useOwnerReports(store, latest);

  // Windowing.
  const rootRef = useRef<HTMLDivElement>(null);
  const rowHeight = view.essentials.cellHeight;
  const headerHeight = view.headerRowCount * HEADER_ROW_HEIGHT;
  const {
    scrollerRef,
    scrollbarRef,
    headerInnerRef,
    headerFrozenRef,
    frozenRowsRef,
    drawnWindows,
    displayRowsRef,
    scrollFlags,
    measure,
    scrollCellIntoView,
    scrollRowsIntoView,
    scrollByPage,
    revealFocusedCell,
    revealFocusedHeader,
    pointerLast,
  } = useWindowing(store, latest, view, displayRows, scrollMode);

  // Render keys for columns, assigned once per column id (those of the given schema already with it).
  useLayoutEffect(() => assignColumnKeys(store), [store, view.displaySchema]);

  // Selection by pointer and keys.
  const selection = useSelection(store, latest, orderedRef, modelRef, rootRef);
  const { setActive, onBodyClick, toggleExpanded, toggleRow, selectLoaded, onHeaderCheck } = selection;
  const { paintPreview, onBodyPointerDown } = usePainting(
    store,
    latest,
    rootRef,
    scrollerRef,
    displayRowsRef,
    orderedRef,
    selection,
  );

  // The supplemental row holding the grid's tab stop while it, or a control in it, has the focus.
  const [supplementalStop, setSupplementalStop] = useState<SupplementalStop | null>(null);
  const supplementalFocusPending = useRef(false);
  const displayRowsNow = useRef(displayRows);
  displayRowsNow.current = displayRows;
  const focusSupplemental = (entry: { position: number; span: number; row: { id: string }; afterRowIndex: number }) => {
    supplementalFocusPending.current = true;
    setSupplementalStop({ id: entry.row.id, afterRowIndex: entry.afterRowIndex });
    scrollRowsIntoView(entry.position, entry.span);
  };
  const toSupplemental = (rowIndex: number, direction: 1 | -1) => {
    const position = displayRowsNow.current.dataPositions[rowIndex];
    if (position === undefined) return false;
    const beside = entryBeside(displayRowsNow.current, { position, span: 1 }, direction);
    if (beside?.kind !== "supplemental") return false;
    focusSupplemental(beside);
    return true;
  };
  // An arrow from a supplemental row: onto the next one, or onto the data row there in the active cell's column.
  const fromSupplemental = (id: string, direction: 1 | -1) => {
    const entry = supplementalEntry(displayRowsNow.current, id);
    const beside = entry && entryBeside(displayRowsNow.current, entry, direction);
    if (!beside) return;
    if (beside.kind === "supplemental") {
      focusSupplemental(beside);
      return;
    }
    const cell = { rowIndex: beside.rowIndex, columnIndex: store.getState().activeCell?.columnIndex ?? 0 };
    selection.anchor.current = cell;
    setActive(cell);
    scrollCellIntoView(cell.rowIndex, cell.columnIndex);
  };
  // Gone (dismissed, or the posts it stood among changed): a focus that was in it goes to the row it followed.
  useLayoutEffect(() => {
    if (!supplementalStop || supplementalEntry(displayRows, supplementalStop.id)) return;
    supplementalFocusPending.current = false;
    setSupplementalStop(null);
    const focused = document.activeElement;
    const last = orderedRowIds.length - 1;
    if ((!focused || focused === document.body || !focused.isConnected) && last >= 0)
      setActive({
        rowIndex: Math.min(supplementalStop.afterRowIndex, last),
        columnIndex: store.getState().activeCell?.columnIndex ?? 0,
      });
    // Only when the rows or the stop change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [displayRows, supplementalStop]);
  // The focus follows the stop moved by the keys once its row is drawn.
  useLayoutEffect(() => {
    if (!supplementalFocusPending.current || !supplementalStop) return;
    const cell = [...(rootRef.current?.querySelectorAll<HTMLElement>(`[${SUPPLEMENTAL_CELL}]`) ?? [])].find(
      (element) => element.getAttribute(SUPPLEMENTAL_CELL) === supplementalStop.id,
    );
    if (cell) {
      supplementalFocusPending.current = false;
      cell.focus({ preventScroll: true });
    }
  });
  // The focus decides which holds the stop: a supplemental row's cell or control, or a data cell.
  const followFocusIntoSupplemental = (target: EventTarget) => {
    const cell = supplementalCellOf(target);
    if (!cell) {
      if (supplementalStop && target instanceof Element && target.closest("[data-row-index][data-column-index]"))
        setSupplementalStop(null);
      return;
    }
    const id = cell.getAttribute(SUPPLEMENTAL_CELL)!;
    const entry = supplementalEntry(displayRowsNow.current, id);
    if (entry && supplementalStop?.id !== id) setSupplementalStop({ id, afterRowIndex: entry.afterRowIndex });
  };

  const editing = cellEditing(store, latest, orderedRef, modelRef, itemById);
  const { commitEdit } = editing;
  const onKeyDown = useGridKeyboard({
    store,
    latest,
    rootRef,
    orderedRef,
    modelRef,
    registry,
    executeCommand,
    selection,
    editing,
    scrollCellIntoView,
    scrollByPage,
    activeCell: view.activeCell,
    toSupplemental,
  });
  const onGridKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const cell = supplementalCellOf(event.target);
    if (cell && rootRef.current?.contains(cell)) {
      supplementalKey(event, cell, (direction) => fromSupplemental(cell.getAttribute(SUPPLEMENTAL_CELL)!, direction));
      return;
    }
    onKeyDown(event);
  };

  // A cell that takes the focus, or a control inside it (Tab, a press, the focus given back), becomes the active cell,
  // selecting and opening nothing: the grid's tab stop, so Tab and Shift+Tab go on from there and not from a cell
  // elsewhere in the grid, and kept drawn however far the body scrolls from it, so the focus stays in the grid.
  const followFocusIntoCell = (target: EventTarget) => {
    if (!(target instanceof Element)) return;
    const cell = target.closest<HTMLElement>("[data-row-index][data-column-index]");
    if (!cell || !scrollerRef.current?.contains(cell)) return;
    const position = { rowIndex: Number(cell.dataset.rowIndex), columnIndex: Number(cell.dataset.columnIndex) };
    const active = store.getState().activeCell;
    if (active?.rowIndex === position.rowIndex && active.columnIndex === position.columnIndex) return;
    // A press focuses its cell before its click, which extends a selection from the cell active until then.
    if (pointerLast.current) selection.activeBeforePress.current = active;
    store.dispatch({ type: "SET_ACTIVE_CELL", activeCell: position });
  };
  // The active cell follows its row when the items change, and the focus stays in the body.
  const shownView = useFocusKeptInBody({
    store,
    view,
    items: initialItems,
    orderedRowIds,
    rootRef,
    scrollerRef,
    setActive,
    scrollCellIntoView,
    anchor: selection.anchor,
  });

  useGridHandle(props.ref, {
    store,
    modelRef,
    orderedRef,
    itemById,
    executeCommand,
    measure,
    scrollCellIntoView,
    setActive,
    anchor: selection.anchor,
  });

  // Made anew in its owner's place, the grid takes the focus on the control the grid before it had it on.
  useFocusAcrossRecreation(props.focusNote, rootRef, {
    cell: (rowId, columnId) =>
      focusRowCell({ store, orderedRef, anchor: selection.anchor, setActive, scrollCellIntoView }, rowId, columnId),
    supplemental: (rowId) => {
      const entry = supplementalEntry(displayRowsNow.current, rowId);
      if (entry) focusSupplemental(entry);
      return entry !== undefined;
    },
    stop: () => focusGridStop({ store, rootRef, scrollerRef, orderedRowIds: orderedRef.current, setActive }),
  });

  // Rendering. While a selection is being painted its preview is shown in place of the stored one.
  const shown = paintPreview ? { ...view, ...paintPreview } : view;
  const display = view.displaySchema;
  const totalWidth = view.accumulatedColumnWidthArray.at(-1) ?? 0;
  const frozenCount = view.essentials.freezingColumnCount;
  const frozenWidth = frozenCount > 0 ? (view.accumulatedColumnWidthArray[frozenCount - 1] ?? 0) : 0;
  const firstDataColumn = display.findIndex((column) => !column.isSelect);
  const groupLabels = { ...DEFAULT_GROUP_LABELS, ...props.groupLabels };
  const pivot = props.presentation === "pivot";
  const themed = themeAttributes(props.theme);
  const headerCheck = headerCheckState(view);
  const matchCount = props.matchCount ?? props.totalRowCount ?? orderedRowIds.length;
  const hasFooter = props.summary !== undefined;
  const ariaRowCount = (props.totalRowCount ?? orderedRowIds.length) + view.headerRowCount + (hasFooter ? 1 : 0);
  const gridLabel = props.gridLabel ?? "Data grid";
  const numberFormat = useMemo(() => new Intl.NumberFormat(), []);
  const { startGesture, suppressClick, resizeBy } = useColumnGestures(store, rootRef, scrollerRef, display);

  const header: HeaderInputs = {
    store,
    view,
    labels,
    selectionLabels,
    themed,
    numberFormat,
    headerCheck,
    matchCount,
    loadedCount: orderedRowIds.length,
    modelRef,
    onHeaderCheck,
    selectLoaded,
    toggleSorting: (columnId, multi) => table.getColumn(columnId)?.toggleSorting(undefined, multi),
    executeCommand,
    suppressClick,
    startGesture,
    resizeBy,
  };
  const rows: RowsInputs<T> = {
    props,
    store,
    view: shownView,
    shown,
    rowModel,
    itemById,
    rowHeight,
    frozenCount,
    firstDataColumn,
    pivot,
    labels,
    selectionLabels,
    groupLabels,
    numberFormat,
    toggleExpanded,
    toggleRow,
    commitEdit,
    setActive,
    displayRows,
    orderedRowIds,
    flat,
    scrollMode,
    headerHeight,
    totalWidth,
    frozenWidth,
    drawnWindows,
    frozenRowsRef,
    supplementalStop,
  };

  const empty = orderedRowIds.length === 0;
  const emptyLabels = { ...DEFAULT_EMPTY_LABELS, ...props.emptyLabels };

  return (
    <storeContext.StoreProvider store={store}>
      <tableContext.StoreProvider store={table}>
        <div
          ref={rootRef}
          data-slot="grid"
          role={rowModel.isTree ? "treegrid" : "grid"}
          aria-label={props["aria-label"] ?? gridLabel}
          aria-multiselectable
          aria-rowcount={ariaRowCount}
          aria-colcount={display.length}
          data-selection-mode={view.selectionMode}
          data-scrolled-x={scrollFlags.x || undefined}
          data-scrolled-y={scrollFlags.y || undefined}
          data-overflow-x={scrollFlags.overflowX || undefined}
          className={`relative flex flex-col ${props.theme ? "bg-background text-foreground" : ""} ${props.className ?? ""}`}
          {...themed}
          onKeyDown={onGridKeyDown}
          onFocus={(event) => {
            revealFocusedCell(event.target);
            revealFocusedHeader(event.target);
            followFocusIntoCell(event.target);
            followFocusIntoSupplemental(event.target);
          }}
        >
          <div data-slot="grid-toolbar" role="toolbar" aria-label={gridLabel} className="flex items-center gap-2 py-1">
            {extensions.map((extension) => (
              <extension.Component key={extension.id} executeCommand={extensionExecute} />
            ))}
            <div className="ms-auto">
              <ColumnSettingsPanel
                store={store}
                labels={labels}
                executeCommand={executeCommand}
                onSaveColumns={props.onSaveColumns}
                themed={themed}
              />
            </div>
          </div>
          <GridHeader
            header={header}
            scrollMode={scrollMode}
            headerHeight={headerHeight}
            totalWidth={totalWidth}
            frozenWidth={frozenWidth}
            innerRef={headerInnerRef}
            frozenRef={headerFrozenRef}
          />
          <div
            ref={scrollerRef}
            data-slot="grid-body"
            role="rowgroup"
            className="relative"
            style={
              scrollMode === "window"
                ? // Its own bar would lie at the rows' end: the grid's bar below stands for it.
                  { overflowX: "auto", overflowY: "hidden", scrollbarWidth: "none" }
                : { overflow: "auto", height: props.height ?? 480 }
            }
            onClick={onBodyClick}
            onPointerDown={onBodyPointerDown}
          >
            {empty ? (
              // Focusable by the grid alone: the focus stays in the body when its last row goes. Its own element,
              // never the rows' made over, so that the focus on it leaves with it when rows come.
              <div
                key="empty"
                role="status"
                data-grid-empty=""
                tabIndex={-1}
                className="flex flex-col items-center gap-1 p-8 text-sm text-muted-foreground outline-none"
              >
                {props.emptyContent ?? (
                  <>
                    <span className="font-medium">{props.filtered ? emptyLabels.filtered : emptyLabels.empty}</span>
                    {props.filtered && <span>{emptyLabels.filteredDescription}</span>}
                  </>
                )}
              </div>
            ) : (
              <>
                <div style={{ position: "relative", width: totalWidth, height: displayRows.positionCount * rowHeight }}>
                  <WindowedRows store={store} grid={rows} />
                </div>
                {hasFooter && (
                  <GridFooter
                    view={view}
                    rowHeight={rowHeight}
                    totalWidth={totalWidth}
                    frozenWidth={frozenWidth}
                    scrollMode={scrollMode}
                    ariaRowIndex={ariaRowCount}
                    summary={props.summary}
                    items={initialItems}
                  />
                )}
              </>
            )}
          </div>
          {scrollMode === "window" && (
            // The body's sideways scroll bar, kept in view at the window's bottom (above what floats over it, its
            // `bottom` placed by the windowing) while the columns are wider than the grid; the pointer's way to
            // them, as the arrows are the keyboard's.
            <div
              ref={scrollbarRef}
              data-slot="grid-scrollbar"
              aria-hidden
              hidden={!scrollFlags.overflowX}
              style={{ position: "sticky", zIndex: 3, overflowX: "auto", overflowY: "hidden" }}
            >
              <div style={{ width: totalWidth, height: 1 }} />
            </div>
          )}
          {alert !== null && (
            <div
              role="alert"
              data-slot="grid-alert"
              className="flex items-center justify-between gap-2 border-t border-destructive/40 bg-destructive/10 px-3 py-1 text-sm"
            >
              <span>{alert}</span>
            </div>
          )}
        </div>
      </tableContext.StoreProvider>
    </storeContext.StoreProvider>
  );
}
