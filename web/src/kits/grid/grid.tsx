// DirozuvoGrid: a windowed, keyboard-operable data grid over the grid store
// and the headless table engine (sorting state and the row model).
import { ArrowDown, ArrowUp, ArrowUpDown } from "lucide-react";
import { type CSSProperties, type ReactNode, useLayoutEffect, useMemo, useRef } from "react";
import { createStoreContext } from "@/kits/store";
import { SelectionMenu } from "./selection-menu";
import { clearSelection, selectAll } from "./commands";
import {
  DEFAULT_EMPTY_LABELS,
  DEFAULT_GROUP_LABELS,
  DEFAULT_GRID_LABELS,
  DEFAULT_SELECTION_LABELS,
  fillPlaceholders,
} from "./labels";
import { dataRowIds } from "./row-model";
import { headerCheckState } from "./selection";
import { ColumnSettingsPanel } from "./settings-panel";
import { type GridStore, HEADER_ROW_HEIGHT } from "./state";
import type { DisplayColumn } from "./types";
import { themeAttributes } from "./types";
import { useGridRows } from "./use-grid-rows";
import { type RowsInputs, WindowedRows } from "./body";
import { useGridHandle } from "./use-grid-handle";
import { useColumnGestures } from "./use-column-gestures";
import { cellEditing } from "./editing";
import { useGridKeyboard } from "./use-grid-keyboard";
import { usePainting } from "./use-painting";
import { useSelection } from "./use-selection";
import { useWindowing } from "./use-windowing";
import { useGridCommands } from "./use-grid-commands";
import { assignColumnKeys, useGridStore, useGridView, useOwnerReports } from "./use-grid-store";
import type { DirozuvoGridProps } from "./grid-props";

export const ROW_SELECTION_ID_ERROR = "Row selection requires getRowId with a stable unique record ID.";
export const STORE_CONTEXT_ERROR = "useDirozuvoGridStoreContext must be used inside a DirozuvoGridProvider.";
export const TABLE_CONTEXT_ERROR = "useDirozuvoGridTableContext must be used inside a DirozuvoGridProvider.";

export { ROW_ID_ERROR } from "./use-grid-rows";
export { frozenRowCountOf } from "./geometry";
export { EXTENSION_ID_ERROR } from "./use-grid-commands";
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
  const sorting = view.sorting;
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
    headerInnerRef,
    headerFrozenRef,
    frozenRowsRef,
    drawnWindows,
    displayRowsRef,
    scrollFlags,
    measure,
    scrollCellIntoView,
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
    activeCell: view.activeCell,
  });

  useGridHandle(props.ref, { store, modelRef, itemById, executeCommand, measure, scrollCellIntoView });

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

  const sortIconFor = (id: string) => {
    const index = sorting.findIndex((entry) => entry.id === id);
    if (index < 0)
      return {
        icon: <ArrowUpDown aria-hidden className="size-3.5 opacity-40" />,
        aria: "none" as const,
        position: null,
      };
    const entry = sorting[index]!;
    return {
      icon: entry.desc ? <ArrowDown aria-hidden className="size-3.5" /> : <ArrowUp aria-hidden className="size-3.5" />,
      aria: entry.desc ? ("descending" as const) : ("ascending" as const),
      position: sorting.length > 1 ? index + 1 : null,
    };
  };

  const headerCell = (column: DisplayColumn, index: number): ReactNode => {
    const style: CSSProperties = {
      position: "absolute",
      left: view.columnLeftArray[index],
      width: column.width,
      height: HEADER_ROW_HEIGHT,
      top: (view.headerRowCount - 1) * HEADER_ROW_HEIGHT,
    };
    if (column.isSelect) {
      return (
        <div
          key={column.id}
          role="columnheader"
          aria-colindex={index + 1}
          data-column-id={column.id}
          style={style}
          className="flex items-center justify-center gap-0.5 border-b border-border"
        >
          <input
            type="checkbox"
            aria-label={selectionLabels.selectAll}
            checked={headerCheck === true}
            ref={(element) => {
              if (element) element.indeterminate = headerCheck === "mixed";
            }}
            aria-checked={headerCheck === "mixed" ? "mixed" : headerCheck}
            onChange={onHeaderCheck}
          />
          <SelectionMenu
            label={selectionLabels.chooseBase}
            attributes={themed}
            choices={[
              {
                label: fillPlaceholders(selectionLabels.allMatching, { count: numberFormat.format(matchCount) }),
                description: selectionLabels.allMatchingDescription,
                onSelect: () => selectAll(store, dataRowIds(modelRef.current)),
              },
              {
                label: fillPlaceholders(selectionLabels.loadedRows, {
                  count: numberFormat.format(orderedRowIds.length),
                }),
                description: selectionLabels.loadedRowsDescription,
                onSelect: selectLoaded,
              },
              {
                label: selectionLabels.none,
                description: selectionLabels.noneDescription,
                onSelect: () => clearSelection(store),
              },
            ]}
          />
        </div>
      );
    }
    const sort = sortIconFor(column.id);
    const title = column.header ?? column.id;
    return (
      <div
        key={column.id}
        role="columnheader"
        aria-colindex={index + 1}
        aria-sort={sort.aria}
        data-column-id={column.id}
        style={style}
        className="group/header flex items-center border-b border-r border-border bg-background"
      >
        <button
          type="button"
          className="flex h-full min-w-0 flex-1 items-center gap-1 px-2 text-left text-sm font-medium"
          title={`${labels.sort}: ${title}`}
          onClick={(event) => {
            if (suppressClick.current) {
              suppressClick.current = false;
              return;
            }
            table.getColumn(column.id)?.toggleSorting(undefined, event.shiftKey);
          }}
          onPointerDown={(event) => startGesture(event, column, "reorder")}
        >
          <span className="truncate">{title}</span>
          {sort.icon}
          {sort.position !== null && <span className="text-xs tabular-nums">{sort.position}</span>}
        </button>
        <div
          role="separator"
          aria-orientation="vertical"
          aria-label={`${labels.resize}: ${title}`}
          aria-valuenow={column.width}
          tabIndex={0}
          data-grid-resize-handle=""
          className="h-full w-1.5 shrink-0 cursor-col-resize hover:bg-primary/40 focus-visible:bg-primary/60 focus-visible:outline-none"
          onDoubleClick={() => void executeCommand("column.reset-width", column.id)}
          onKeyDown={(event) => {
            if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
              event.preventDefault();
              resizeBy(column, event.key === "ArrowLeft" ? -10 : 10);
            }
          }}
          onPointerDown={(event) => startGesture(event, column, "resize")}
        />
      </div>
    );
  };

  const rows: RowsInputs<T> = {
    props,
    store,
    view,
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
  };

  // The footer row: in its own box it sticks to the bottom; with the page scrolling it follows the rows.
  const footerCell = (column: DisplayColumn, index: number) => (
    <div
      key={column.id}
      role="gridcell"
      aria-colindex={index + 1}
      data-column-id={column.id}
      style={{
        position: "absolute",
        top: 0,
        left: view.columnLeftArray[index],
        width: column.width,
        height: rowHeight,
      }}
      className="flex items-center overflow-hidden whitespace-nowrap border-r border-t border-border px-2 text-sm font-medium"
    >
      {column.isSelect ? null : props.summary?.({ itemSelector: column.id, items: initialItems })}
    </div>
  );
  const footer = (
    <div
      role="row"
      data-grid-footer=""
      aria-rowindex={ariaRowCount}
      className="bg-background"
      style={{
        position: scrollMode === "window" ? "relative" : "sticky",
        bottom: 0,
        zIndex: 2,
        width: totalWidth,
        height: rowHeight,
      }}
    >
      {display.map((column, index) => (index >= frozenCount ? footerCell(column, index) : null))}
      {frozenCount > 0 && (
        <div
          data-grid-frozen-band=""
          className="bg-background"
          style={{ position: "sticky", left: 0, zIndex: 1, width: frozenWidth, height: rowHeight }}
        >
          {display.map((column, index) => (index < frozenCount ? footerCell(column, index) : null))}
        </div>
      )}
    </div>
  );

  // Header rows: an optional group row, then the column row; frozen headers shifted back by the scroll.
  const groupCells: ReactNode[] = [];
  if (view.headerRowCount === 2) {
    let i = 0;
    while (i < display.length) {
      const group = display[i]!.group;
      let j = i + 1;
      while (j < display.length && group && display[j]!.group?.id === group.id) j += 1;
      if (group)
        groupCells.push(
          <div
            key={`g:${group.id}:${i}`}
            role="columnheader"
            aria-colindex={i + 1}
            aria-colspan={j - i}
            style={{
              position: "absolute",
              left: view.columnLeftArray[i],
              width: (view.accumulatedColumnWidthArray[j - 1] ?? 0) - (view.columnLeftArray[i] ?? 0),
              top: 0,
              height: HEADER_ROW_HEIGHT,
            }}
            className="flex items-center border-b border-r border-border px-2 text-xs font-semibold"
          >
            {group.header}
          </div>,
        );
      i = j;
    }
  }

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
          onKeyDown={onKeyDown}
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
          <div
            data-slot="grid-header"
            role="rowgroup"
            className="overflow-hidden bg-background"
            style={
              scrollMode === "window"
                ? { position: "sticky", top: "var(--dirozuvo-grid-sticky-top, 0px)", zIndex: 3, height: headerHeight }
                : { position: "relative", zIndex: 3, height: headerHeight }
            }
          >
            <div ref={headerInnerRef} style={{ position: "relative", width: totalWidth, height: headerHeight }}>
              {view.headerRowCount === 2 && (
                <div
                  role="row"
                  aria-rowindex={1}
                  style={{ position: "absolute", top: 0, left: 0, height: HEADER_ROW_HEIGHT }}
                >
                  {groupCells}
                </div>
              )}
              <div role="row" aria-rowindex={view.headerRowCount} style={{ position: "absolute", top: 0, left: 0 }}>
                {display.map((column, index) => (index >= frozenCount ? headerCell(column, index) : null))}
              </div>
              <div
                ref={headerFrozenRef}
                role="row"
                aria-rowindex={view.headerRowCount}
                data-grid-frozen-band=""
                style={{ position: "absolute", top: 0, left: 0, zIndex: 2 }}
              >
                {view.headerRowCount === 2 && frozenCount > 0 && (
                  // Covers the group row above the frozen headers, so scrolled group headers pass beneath.
                  <div
                    aria-hidden
                    className="bg-background"
                    style={{ position: "absolute", top: 0, left: 0, width: frozenWidth, height: HEADER_ROW_HEIGHT }}
                  />
                )}
                {display.map((column, index) => (index < frozenCount ? headerCell(column, index) : null))}
              </div>
            </div>
          </div>
          <div
            ref={scrollerRef}
            data-slot="grid-body"
            role="rowgroup"
            className="relative"
            style={
              scrollMode === "window"
                ? { overflowX: "auto", overflowY: "hidden" }
                : { overflow: "auto", height: props.height ?? 480 }
            }
            onClick={onBodyClick}
            onPointerDown={onBodyPointerDown}
          >
            {empty ? (
              <div role="status" className="flex flex-col items-center gap-1 p-8 text-sm text-muted-foreground">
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
                {hasFooter && footer}
              </>
            )}
          </div>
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
