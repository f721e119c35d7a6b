// DirozuvoGrid: a windowed, keyboard-operable data grid over the grid store
// and the headless table engine (sorting state and the row model).
import { ArrowDown, ArrowUp, ArrowUpDown, ChevronDown, ChevronRight, CircleAlert } from "lucide-react";
import { type CSSProperties, type ReactNode, memo, useLayoutEffect, useMemo, useRef } from "react";
import { createStoreContext, useStoreSelector } from "@/kits/store";
import { SelectionMenu } from "./selection-menu";
import { clearSelection, selectAll } from "./commands";
import {
  DEFAULT_EMPTY_LABELS,
  DEFAULT_GROUP_LABELS,
  DEFAULT_GRID_LABELS,
  DEFAULT_SELECTION_LABELS,
  fillPlaceholders,
} from "./labels";
import { entriesInWindow } from "./rows";
import { dataRowIds, rowsToggledBy } from "./row-model";
import { headerCheckState, isCellSelected, isRowSelected } from "./selection";
import { ColumnSettingsPanel } from "./settings-panel";
import { type EditTransaction, type GridState, type GridStore, HEADER_ROW_HEIGHT, UNMEASURED_WINDOWS } from "./state";
import type { DisplayColumn, GridWindows } from "./types";
import { themeAttributes } from "./types";
import { computeWindow } from "./windowing";
import { useGridRows } from "./use-grid-rows";
import { useGridHandle } from "./use-grid-handle";
import { useColumnGestures } from "./use-column-gestures";
import { cellEditing } from "./editing";
import { useGridKeyboard } from "./use-grid-keyboard";
import { usePainting } from "./use-painting";
import { useSelection } from "./use-selection";
import { useWindowing } from "./use-windowing";
import { frozenRowCountOf } from "./geometry";
import { useGridCommands } from "./use-grid-commands";
import { assignColumnKeys, useGridStore, useGridView, useOwnerReports } from "./use-grid-store";
import type { DirozuvoGridProps, GridCellProps } from "./grid-props";
import { isNumericValue, textOf, valueAt } from "./values";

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

/**
 * One drawn row. Scrolling renders the grid again for the rows that come into view; a row already shown is drawn
 * again only when its entry or one of the inputs every row is drawn from changes (`inputs`, compared item by item),
 * so a scroll frame builds the new rows alone rather than every row in view.
 */
const DrawnRow = memo(
  function DrawnRow(props: { inputs: readonly unknown[]; draw: () => ReactNode }) {
    return props.draw();
  },
  (before, after) =>
    before.inputs.length === after.inputs.length &&
    before.inputs.every((input, i) => Object.is(input, after.inputs[i])),
);

const selectWindows = (state: GridState) => state.windows;

/**
 * The body's rows: renders again on its own when the scroll window moves, with the drawing of the grid's last
 * render; every render of the grid hands it a new drawing, which renders it too.
 */
function WindowedRows(props: { store: GridStore; draw: (windows: GridWindows) => ReactNode }) {
  return props.draw(useStoreSelector(props.store, selectWindows));
}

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
  const treeInfo = (rowId: string): GridCellProps["tree"] => {
    if (!rowModel.isTree) return undefined;
    const node = rowModel.nodes.get(rowId);
    if (!node) return undefined;
    return { level: node.level, canExpand: node.childIds.length > 0, isExpanded: view.expanded[rowId] === true };
  };
  const groupInfo = (rowId: string): GridCellProps["group"] => {
    const group = rowModel.nodes.get(rowId)?.group;
    if (!group) return undefined;
    return {
      columnId: group.columnId,
      value: group.value,
      leafCount: group.leafIds.length,
      isExpanded: view.expanded[rowId] === true,
    };
  };
  const pivot = props.presentation === "pivot";
  const themed = themeAttributes(props.theme);
  const frozenColumnIndexes = Array.from({ length: frozenCount }, (_, i) => i);
  // Frozen leading rows are always rendered, in their own band; the body window starts after them.
  const frozenRowCount = frozenRowCountOf(view, displayRows.positionCount);
  const headerCheck = headerCheckState(view);
  const activeCell = view.activeCell;
  const tabCell = activeCell ?? { rowIndex: 0, columnIndex: 0 };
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

  const renderCellContent = (
    column: DisplayColumn,
    rowId: string,
    rowIndex: number,
    columnIndex: number,
  ): ReactNode => {
    const item = itemById.get(rowId);
    const columnKey = view.columns[column.id] ?? column.id;
    const changed = view.changedCells[`${rowId}:${columnKey}`];
    const group = groupInfo(rowId);
    // A group row's values are the engine's: the grouping value, or the column's aggregate.
    const itemValue = group
      ? rowModel.groupRows.get(rowId)?.getValue(column.id)
      : changed
        ? changed.itemValue
        : valueAt(item, column.id);
    const tree = treeInfo(rowId);
    if (props.renderCell)
      return props.renderCell({
        itemSelector: column.id,
        itemValue,
        item: group ? undefined : item,
        rowKey: rowId,
        columnKey,
        isFreezing: columnIndex < frozenCount,
        rowIndex,
        columnIndex,
        group,
        tree,
        isChanged: changed?.isChanged ?? false,
        toggleExpanded: () => toggleExpanded(rowId),
      });
    if (group && columnIndex === firstDataColumn && tree) {
      // The group's head: its value and leaf count, or in the pivot presentation the value only.
      return (
        <span className="flex min-w-0 items-center gap-1" style={{ paddingInlineStart: tree.level * 16 }}>
          {!pivot && expandButton(rowId, tree.isExpanded)}
          <span className="truncate font-medium">{textOf(group.value)}</span>
          {!pivot && (
            <span data-group-count="" className="shrink-0 text-xs tabular-nums text-muted-foreground">
              ({numberFormat.format(group.leafCount)})
            </span>
          )}
        </span>
      );
    }
    if (group && column.id === group.columnId) return null;
    const text = textOf(itemValue);
    if (!tree || columnIndex !== firstDataColumn) return text;
    // The first data column carries the tree: indentation by level and the expand button.
    return (
      <span className="flex min-w-0 items-center gap-1" style={{ paddingInlineStart: tree.level * 16 }}>
        {tree.canExpand ? (
          expandButton(rowId, tree.isExpanded)
        ) : (
          <span aria-hidden className="inline-block size-5 shrink-0" />
        )}
        <span className="truncate">{text}</span>
      </span>
    );
  };

  const expandButton = (rowId: string, isExpanded: boolean) => (
    <button
      type="button"
      aria-label={isExpanded ? groupLabels.collapse : groupLabels.expand}
      aria-expanded={isExpanded}
      tabIndex={-1}
      className="inline-flex size-5 shrink-0 items-center justify-center rounded hover:bg-muted"
      onClick={() => toggleExpanded(rowId)}
    >
      {isExpanded ? (
        <ChevronDown aria-hidden className="size-3.5" />
      ) : (
        <ChevronRight aria-hidden className="size-3.5" />
      )}
    </button>
  );

  const cell = (rowId: string, rowIndex: number, columnIndex: number, frozen: boolean): ReactNode => {
    const column = display[columnIndex];
    if (!column) return null;
    const isActive = activeCell?.rowIndex === rowIndex && activeCell.columnIndex === columnIndex;
    const inTabOrder = tabCell.rowIndex === rowIndex && tabCell.columnIndex === columnIndex;
    const selected = !column.isSelect && isCellSelected(shown, rowId, column.id);
    const style: CSSProperties = {
      position: "absolute",
      top: 0,
      left: view.columnLeftArray[columnIndex],
      width: column.width,
      height: rowHeight,
    };
    let content: ReactNode;
    let numeric = false;
    let transaction: EditTransaction | undefined;
    if (column.isSelect) {
      const family = rowModel.isTree ? rowsToggledBy(rowModel, rowId) : [rowId];
      const selectedCount = family.filter((id) => isRowSelected(shown, id)).length;
      const checked = selectedCount === family.length;
      const mixed = selectedCount > 0 && !checked;
      const item = itemById.get(rowId);
      content = (
        <input
          type="checkbox"
          data-grid-row-check=""
          aria-label={
            item !== undefined && props.getRowSelectionLabel
              ? props.getRowSelectionLabel(rowId, item)
              : selectionLabels.selectRow
          }
          checked={checked}
          ref={(element) => {
            if (element) element.indeterminate = mixed;
          }}
          onChange={() => toggleRow(rowId)}
          tabIndex={-1}
        />
      );
    } else {
      const groupRow = rowModel.groupRows.get(rowId);
      const raw = groupRow
        ? columnIndex === firstDataColumn
          ? undefined
          : groupRow.getValue(column.id)
        : valueAt(itemById.get(rowId), column.id);
      numeric = !props.renderCell && isNumericValue(raw);
      const cellKey = groupRow ? null : `${rowId}:${view.columns[column.id] ?? column.id}`;
      transaction = cellKey === null ? undefined : view.editTransactions[cellKey];
      if (cellKey !== null && view.editingCell === cellKey) {
        const changed = view.changedCells[cellKey];
        content = (
          <CellEditor
            label={column.header ?? column.id}
            initial={textOf(changed ? changed.itemValue : raw)}
            onCommit={(text) => void commitEdit(rowId, column.id, cellKey, text)}
            onCancel={() => store.dispatch({ type: "CANCEL_EDIT" })}
            onDone={() => setActive({ rowIndex, columnIndex })}
          />
        );
      } else {
        content = renderCellContent(column, rowId, rowIndex, columnIndex);
        if (transaction?.status === "error")
          content = (
            <>
              <span className="min-w-0 flex-1 truncate">{content}</span>
              <button
                type="button"
                tabIndex={-1}
                aria-label={`${labels.dismissEditError}: ${transaction.message ?? ""}`}
                title={transaction.message}
                className="ms-1 inline-flex size-5 shrink-0 items-center justify-center rounded text-destructive hover:bg-muted"
                onClick={() => store.dispatch({ type: "DISMISS_EDIT_ERROR", cellKey: cellKey! })}
              >
                <CircleAlert aria-hidden className="size-3.5" />
              </button>
            </>
          );
      }
    }
    return (
      <div
        key={column.id}
        role="gridcell"
        aria-colindex={columnIndex + 1}
        aria-selected={selected || undefined}
        aria-busy={transaction?.status === "pending" || undefined}
        aria-invalid={transaction?.status === "error" || undefined}
        data-edit-status={transaction?.status}
        title={transaction?.status === "error" ? transaction.message : undefined}
        data-row-index={rowIndex}
        data-column-index={columnIndex}
        data-row-key={rowId}
        data-column-id={column.id}
        data-frozen={frozen || undefined}
        data-active={isActive || undefined}
        data-selected={selected || undefined}
        tabIndex={inTabOrder ? 0 : -1}
        style={style}
        className={`flex items-center overflow-hidden whitespace-nowrap border-b border-r border-border px-2 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-inset ${column.isSelect ? "justify-center" : ""} ${numeric ? "justify-end tabular-nums" : ""} ${selected ? "bg-primary/10" : ""}`}
      >
        {content}
      </div>
    );
  };

  // The rows in the window: drawn by a child that follows the scroll window alone, so a scroll frame renders the
  // rows and not the header, toolbar and everything else the grid draws.
  const drawBody = (stored: GridWindows): ReactNode => {
    // Until the grid is first measured its window is estimated from the viewport, as if the grid stood at its top:
    // the first rows then come with the grid's first layout rather than in a second render after measuring it.
    const windows =
      stored === UNMEASURED_WINDOWS
        ? computeWindow({
            scrollTop: 0,
            scrollLeft: 0,
            viewportWidth: window.innerWidth,
            viewportHeight:
              scrollMode === "window"
                ? window.innerHeight - headerHeight
                : typeof props.height === "number"
                  ? props.height
                  : props.height === undefined
                    ? 480
                    : window.innerHeight,
            rowHeight,
            rowCount: displayRows.positionCount,
            columnCount: view.essentials.columnCount,
            rightEdges: view.accumulatedColumnWidthArray,
            overScanRowCount: view.essentials.overScanRowCount,
            overScanColumnCount: view.essentials.overScanColumnCount,
            freezingRowCount: view.essentials.freezingRowCount,
            freezingColumnCount: view.essentials.freezingColumnCount,
          })
        : stored;
    drawnWindows.current = windows;
    const lastColumnIndex = Math.min(display.length - 1, windows.endColumnIndex);
    const visibleColumnIndexes: number[] = [];
    for (let i = windows.startFreezingLeftColumnIndex; i <= lastColumnIndex; i += 1) visibleColumnIndexes.push(i);
    const frozenEntries = entriesInWindow(displayRows, 0, frozenRowCount);
    const entries = entriesInWindow(
      displayRows,
      Math.max(windows.startRowIndex, frozenRowCount),
      Math.min(displayRows.positionCount, windows.endRowIndex + 1),
    ).filter((entry) => entry.position >= frozenRowCount);
    // Everything a row's drawing reads besides its own place, id and item: when one of these changes every row is
    // drawn again. A flat list's rows read nothing else of the list, so one that grows by a page leaves them alone.
    const rowInputs = [
      display,
      view.columnLeftArray,
      view.accumulatedColumnWidthArray,
      rowHeight,
      frozenCount,
      windows.startFreezingLeftColumnIndex,
      lastColumnIndex,
      view.activeCell,
      view.selectionMode,
      shown.rowSelection,
      shown.selectionBase,
      shown.excludedRowIds,
      shown.cellSelectionRanges,
      shown.selectedColumnIds,
      view.changedCells,
      view.editingCell,
      view.editTransactions,
      view.columns,
      view.expanded,
      flat ? null : rowModel,
      flat ? null : orderedRowIds,
      flat ? null : itemById,
      props.renderCell,
      props.getRowSelectionLabel,
      props.groupLabels,
      props.presentation,
      labels,
      selectionLabels,
    ];
    const renderEntry = (entry: (typeof entries)[number]) => {
      const rowId = entry.kind === "supplemental" ? `s:${entry.row.id}` : orderedRowIds[entry.rowIndex]!;
      const own =
        entry.kind === "supplemental"
          ? [entry.position, entry.span, entry.row]
          : [entry.position, entry.rowIndex, itemById.get(rowId)];
      return <DrawnRow key={rowId} inputs={[...own, ...rowInputs]} draw={() => drawEntry(entry, rowId)} />;
    };
    // The row's element; its key is the drawn row's.
    const drawEntry = (entry: (typeof entries)[number], rowId: string) => {
      const top = entry.position * rowHeight;
      if (entry.kind === "supplemental") {
        return (
          <div
            role="row"
            data-supplemental-row={entry.row.id}
            style={{ position: "absolute", top, left: 0, width: totalWidth, height: entry.span * rowHeight }}
          >
            <div role="gridcell" aria-colspan={display.length} style={{ position: "sticky", left: 0, height: "100%" }}>
              {entry.row.content}
            </div>
          </div>
        );
      }
      const group = rowModel.nodes.get(rowId)?.group;
      // A group row counts as selected when all its rows are.
      const selected =
        view.selectionMode === "row" &&
        (group ? group.leafIds.every((id) => isRowSelected(shown, id)) : isRowSelected(shown, rowId));
      const tree = treeInfo(rowId);
      return (
        <div
          role="row"
          aria-rowindex={entry.rowIndex + view.headerRowCount + 1}
          aria-selected={view.selectionMode === "row" ? selected : undefined}
          aria-level={tree ? tree.level + 1 : undefined}
          aria-expanded={tree?.canExpand ? tree.isExpanded : undefined}
          data-grid-row=""
          data-group-row={group ? "" : undefined}
          data-row-key={rowId}
          onDoubleClick={group && pivot ? () => toggleExpanded(rowId) : undefined}
          style={{ position: "absolute", top, left: 0, width: totalWidth, height: rowHeight }}
          className={selected ? "bg-primary/5" : "bg-background"}
        >
          {frozenCount > 0 && (
            <div
              data-grid-frozen-band=""
              className="bg-inherit"
              style={{
                position: "sticky",
                left: 0,
                zIndex: 1,
                width: frozenWidth,
                height: rowHeight,
                background: "inherit",
              }}
            >
              {frozenColumnIndexes.map((columnIndex) => cell(rowId, entry.rowIndex, columnIndex, true))}
            </div>
          )}
          {visibleColumnIndexes.map((columnIndex) => cell(rowId, entry.rowIndex, columnIndex, false))}
        </div>
      );
    };
    return (
      <>
        {entries.map(renderEntry)}
        {frozenRowCount > 0 && (
          <div
            ref={frozenRowsRef}
            data-grid-frozen-rows=""
            className="bg-background"
            style={{
              position: "absolute",
              top: 0,
              left: 0,
              zIndex: 2,
              width: totalWidth,
              height: frozenRowCount * rowHeight,
            }}
          >
            {frozenEntries.map(renderEntry)}
          </div>
        )}
      </>
    );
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
                  <WindowedRows store={store} draw={drawBody} />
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

/** The text box of a cell being edited: Enter commits, Escape cancels, leaving it commits. */
function CellEditor(props: {
  label: string;
  initial: string;
  onCommit: (text: string) => void;
  onCancel: () => void;
  onDone: () => void;
}) {
  const done = useRef(false);
  const inputRef = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    inputRef.current?.focus();
    inputRef.current?.select();
  }, []);
  const end = (commit: boolean, byKey: boolean) => {
    if (done.current) return;
    done.current = true;
    if (commit) props.onCommit(inputRef.current?.value ?? "");
    else props.onCancel();
    // Focus goes back to the cell only when the keyboard ended the edit, never away from where the user went.
    if (byKey) props.onDone();
  };
  return (
    <input
      ref={inputRef}
      data-grid-editor=""
      aria-label={props.label}
      defaultValue={props.initial}
      className="h-full w-full min-w-0 bg-background px-1 text-sm outline-none ring-2 ring-ring ring-inset"
      onKeyDown={(event) => {
        if (event.key === "Enter" || event.key === "Escape") {
          event.preventDefault();
          event.stopPropagation();
          end(event.key === "Enter", true);
        }
      }}
      onBlur={() => end(true, false)}
    />
  );
}
