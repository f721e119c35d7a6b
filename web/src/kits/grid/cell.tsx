// A body cell: a row's check box, a cell's editor, or its value (the owner's drawing of it, or its text with the
// tree's indentation and expand button, or a group's head), with the marks of a failed edit.
import { ChevronDown, ChevronRight, CircleAlert } from "lucide-react";
import type { CSSProperties, ReactNode } from "react";
import { CellEditor } from "./cell-editor";
import type { DirozuvoGridProps, GridCellProps } from "./grid-props";
import type { GridLabels, GroupLabels, SelectionLabels } from "./labels";
import { type RowModel, rowsToggledBy } from "./row-model";
import { isCellSelected, isRowSelected } from "./selection";
import type { EditTransaction, GridStore } from "./state";
import type { CellPosition, DisplayColumn } from "./types";
import type { GridView } from "./use-grid-store";
import { isNumericValue, textOf, valueAt } from "./values";
import type { SupplementalStop } from "./supplemental-focus";

/** The selection the cells show: the stored one, or while a selection is painted its preview. */
export type ShownSelection = Parameters<typeof isCellSelected>[0];

/** What every cell of one render of the grid is drawn from. */
export interface CellInputs<T> {
  props: DirozuvoGridProps<T>;
  store: GridStore;
  view: GridView;
  shown: ShownSelection;
  rowModel: RowModel;
  itemById: ReadonlyMap<string, T>;
  rowHeight: number;
  frozenCount: number;
  firstDataColumn: number;
  pivot: boolean;
  labels: GridLabels;
  selectionLabels: SelectionLabels;
  groupLabels: GroupLabels;
  numberFormat: Intl.NumberFormat;
  toggleExpanded: (rowId: string) => void;
  toggleRow: (rowId: string) => void;
  commitEdit: (rowId: string, columnId: string, cellKey: string, text: string) => Promise<void>;
  setActive: (cell: CellPosition) => void;
  /** The supplemental row holding the grid's stop, in place of the active cell; null when a cell holds it. */
  supplementalStop: SupplementalStop | null;
}

/** A tree row's depth and expansion; none outside a tree. */
export function treeInfo(rowModel: RowModel, expanded: Record<string, boolean>, rowId: string): GridCellProps["tree"] {
  if (!rowModel.isTree) return undefined;
  const node = rowModel.nodes.get(rowId);
  if (!node) return undefined;
  return { level: node.level, canExpand: node.childIds.length > 0, isExpanded: expanded[rowId] === true };
}

/** A group row's grouping column, value and leaf count; none for other rows. */
export function groupInfo(
  rowModel: RowModel,
  expanded: Record<string, boolean>,
  rowId: string,
): GridCellProps["group"] {
  const group = rowModel.nodes.get(rowId)?.group;
  if (!group) return undefined;
  return {
    columnId: group.columnId,
    value: group.value,
    leafCount: group.leafIds.length,
    isExpanded: expanded[rowId] === true,
  };
}

function cellContent<T>(
  grid: CellInputs<T>,
  column: DisplayColumn,
  rowId: string,
  rowIndex: number,
  columnIndex: number,
): ReactNode {
  const { props, view, rowModel, itemById, firstDataColumn, pivot, numberFormat } = grid;
  const item = itemById.get(rowId);
  const columnKey = view.columns[column.id] ?? column.id;
  const changed = view.changedCells[`${rowId}:${columnKey}`];
  const group = groupInfo(rowModel, view.expanded, rowId);
  // A group row's values are the engine's: the grouping value, or the column's aggregate.
  const itemValue = group
    ? rowModel.groupRows.get(rowId)?.getValue(column.id)
    : changed
      ? changed.itemValue
      : valueAt(item, column.id);
  const tree = treeInfo(rowModel, view.expanded, rowId);
  if (props.renderCell)
    return props.renderCell({
      itemSelector: column.id,
      itemValue,
      item: group ? undefined : item,
      rowKey: rowId,
      columnKey,
      isFreezing: columnIndex < grid.frozenCount,
      rowIndex,
      columnIndex,
      group,
      tree,
      isChanged: changed?.isChanged ?? false,
      toggleExpanded: () => grid.toggleExpanded(rowId),
    });
  if (group && columnIndex === firstDataColumn && tree) {
    // The group's head: its value and leaf count, or in the pivot presentation the value only.
    return (
      <span className="flex min-w-0 items-center gap-1" style={{ paddingInlineStart: tree.level * 16 }}>
        {!pivot && expandButton(grid, rowId, tree.isExpanded)}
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
        expandButton(grid, rowId, tree.isExpanded)
      ) : (
        <span aria-hidden className="inline-block size-5 shrink-0" />
      )}
      <span className="truncate">{text}</span>
    </span>
  );
}

function expandButton<T>(grid: CellInputs<T>, rowId: string, isExpanded: boolean) {
  return (
    <button
      type="button"
      aria-label={isExpanded ? grid.groupLabels.collapse : grid.groupLabels.expand}
      aria-expanded={isExpanded}
      tabIndex={-1}
      className="inline-flex size-5 shrink-0 items-center justify-center rounded hover:bg-muted"
      onClick={() => grid.toggleExpanded(rowId)}
    >
      {isExpanded ? (
        <ChevronDown aria-hidden className="size-3.5" />
      ) : (
        <ChevronRight aria-hidden className="size-3.5" />
      )}
    </button>
  );
}

/** The cell of a row at a displayed column's index, keyed by its column; none past the displayed columns. */
export function cellAt<T>(
  grid: CellInputs<T>,
  rowId: string,
  rowIndex: number,
  columnIndex: number,
  frozen: boolean,
): ReactNode {
  const column = grid.view.displaySchema[columnIndex];
  if (!column) return null;
  return (
    <Cell
      key={column.id}
      grid={grid}
      column={column}
      rowId={rowId}
      rowIndex={rowIndex}
      columnIndex={columnIndex}
      frozen={frozen}
    />
  );
}

function Cell<T>(cellProps: {
  grid: CellInputs<T>;
  column: DisplayColumn;
  rowId: string;
  rowIndex: number;
  columnIndex: number;
  frozen: boolean;
}) {
  const { grid, column, rowId, rowIndex, columnIndex, frozen } = cellProps;
  const { props, store, view, shown, rowModel, itemById, labels, selectionLabels } = grid;
  const activeCell = view.activeCell;
  const tabCell = activeCell ?? { rowIndex: 0, columnIndex: 0 };
  const isActive = activeCell?.rowIndex === rowIndex && activeCell.columnIndex === columnIndex;
  const inTabOrder =
    grid.supplementalStop === null && tabCell.rowIndex === rowIndex && tabCell.columnIndex === columnIndex;
  const selected = !column.isSelect && isCellSelected(shown, rowId, column.id);
  const style: CSSProperties = {
    position: "absolute",
    top: 0,
    left: view.columnLeftArray[columnIndex],
    width: column.width,
    height: grid.rowHeight,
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
        onChange={() => grid.toggleRow(rowId)}
        tabIndex={-1}
      />
    );
  } else {
    const groupRow = rowModel.groupRows.get(rowId);
    const raw = groupRow
      ? columnIndex === grid.firstDataColumn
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
          onCommit={(text) => void grid.commitEdit(rowId, column.id, cellKey, text)}
          onCancel={() => store.dispatch({ type: "CANCEL_EDIT" })}
          onDone={() => grid.setActive({ rowIndex, columnIndex })}
        />
      );
    } else {
      content = cellContent(grid, column, rowId, rowIndex, columnIndex);
      if (transaction?.status === "error")
        content = (
          <>
            <span className="min-w-0 flex-1 truncate">{content}</span>
            <button
              type="button"
              tabIndex={-1}
              aria-label={`${labels.dismissEditError}: ${transaction.message ?? ""}`}
              title={transaction.message}
              className="ms-1 inline-flex size-5 shrink-0 items-center justify-center rounded text-destructive-foreground hover:bg-muted"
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
}
