// The body's rows: those in the scroll window and the band of frozen leading rows. They are drawn by a child of
// the grid that follows the scroll window alone, so a scroll frame renders the rows and not the header, toolbar
// and everything else the grid draws.
import { memo, type ReactNode, type RefObject } from "react";
import { useStoreSelector } from "@/kits/store";
import { type CellInputs, cellAt, treeInfo } from "./cell";
import { frozenRowCountOf } from "./geometry";
import { type DisplayRows, entriesInWindow } from "./rows";
import { SUPPLEMENTAL_CELL, SupplementalRowContext, supplementalEntry } from "./supplemental-focus";
import { isRowSelected } from "./selection";
import { type GridState, type GridStore, UNMEASURED_WINDOWS } from "./state";
import type { GridWindows } from "./types";
import { computeWindow } from "./windowing";

/** What the rows of one render of the grid are drawn from, besides what every cell is. */
export interface RowsInputs<T> extends CellInputs<T> {
  displayRows: DisplayRows<ReactNode>;
  orderedRowIds: readonly string[];
  flat: boolean;
  scrollMode: "container" | "window";
  headerHeight: number;
  totalWidth: number;
  frozenWidth: number;
  /** The window last drawn, for the first measure to compare with its estimate. */
  drawnWindows: RefObject<GridWindows | null>;
  frozenRowsRef: RefObject<HTMLDivElement | null>;
}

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
 * The body's rows: renders again on its own when the scroll window moves, with the inputs of the grid's last
 * render; every render of the grid hands it new inputs, which renders it too.
 */
export function WindowedRows<T>(props: { store: GridStore; grid: RowsInputs<T> }) {
  return drawRows(props.grid, useStoreSelector(props.store, selectWindows));
}

function drawRows<T>(grid: RowsInputs<T>, stored: GridWindows): ReactNode {
  const { props, view, shown, rowModel, itemById, displayRows, orderedRowIds, flat } = grid;
  const { rowHeight, frozenCount, totalWidth, frozenWidth, pivot, labels, selectionLabels } = grid;
  const { scrollMode, headerHeight, drawnWindows, frozenRowsRef } = grid;
  const display = view.displaySchema;
  const frozenColumnIndexes = Array.from({ length: frozenCount }, (_, i) => i);
  // Frozen leading rows are always rendered, in their own band; the body window starts after them.
  const frozenRowCount = frozenRowCountOf(view, displayRows.positionCount);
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
  // The active cell stays drawn when the wheel or a scroll bar takes it out of the window: the focus it holds
  // would fall to the page, and the keys with it.
  const active = view.activeCell;
  const activePosition = active ? displayRows.dataPositions[active.rowIndex] : undefined;
  if (active && activePosition !== undefined && activePosition >= frozenRowCount) {
    const drawn = entries.some((entry) => entry.kind === "data" && entry.rowIndex === active.rowIndex);
    const [entry] = drawn ? [] : entriesInWindow(displayRows, activePosition, activePosition + 1);
    if (entry)
      entries.splice(entries.length > 0 && entries[0]!.position > activePosition ? 0 : entries.length, 0, entry);
  }
  // So does the supplemental row holding the grid's stop, for the same reason.
  const stop = grid.supplementalStop;
  if (stop && !entries.some((entry) => entry.kind === "supplemental" && entry.row.id === stop.id)) {
    const entry = supplementalEntry(displayRows, stop.id);
    if (entry && entry.position >= frozenRowCount) {
      entries.push(entry);
      entries.sort((a, b) => a.position - b.position);
    }
  }
  // Its row's columns in order in one list, so the cell is the same element scrolled out of the window or in it.
  const activeRowColumnIndexes =
    active && active.columnIndex >= frozenCount && !visibleColumnIndexes.includes(active.columnIndex)
      ? [...visibleColumnIndexes, active.columnIndex].sort((a, b) => a - b)
      : visibleColumnIndexes;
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
    stop,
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
          <div
            role="gridcell"
            aria-colspan={display.length}
            {...{ [SUPPLEMENTAL_CELL]: entry.row.id }}
            tabIndex={stop?.id === entry.row.id ? 0 : -1}
            style={{ position: "sticky", left: 0, height: "100%" }}
            className="outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-inset"
          >
            <SupplementalRowContext.Provider value>{entry.row.content}</SupplementalRowContext.Provider>
          </div>
        </div>
      );
    }
    const group = rowModel.nodes.get(rowId)?.group;
    // A group row counts as selected when all its rows are.
    const selected =
      view.selectionMode === "row" &&
      (group ? group.leafIds.every((id) => isRowSelected(shown, id)) : isRowSelected(shown, rowId));
    const tree = treeInfo(rowModel, view.expanded, rowId);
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
        onDoubleClick={group && pivot ? () => grid.toggleExpanded(rowId) : undefined}
        style={{ position: "absolute", top, left: 0, width: totalWidth, height: rowHeight }}
        // Opaque, tint and all: the frozen band takes the row's background, and the cells scrolled beneath it must
        // not show through.
        className={
          selected ? "bg-[color-mix(in_oklab,var(--color-primary)_5%,var(--color-background))]" : "bg-background"
        }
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
            {frozenColumnIndexes.map((columnIndex) => cellAt(grid, rowId, entry.rowIndex, columnIndex, true))}
          </div>
        )}
        {(entry.rowIndex === active?.rowIndex ? activeRowColumnIndexes : visibleColumnIndexes).map((columnIndex) =>
          cellAt(grid, rowId, entry.rowIndex, columnIndex, false),
        )}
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
}
