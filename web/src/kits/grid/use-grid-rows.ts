// The grid's rows: the table engine's sorting, grouping and row model over the owner's records (or, for a flat
// server-processed list, the records followed page by page), the displayed row order and the drawn positions
// with the supplemental rows between them.
import {
  aggregationFns,
  columnGroupingFeature,
  createGroupedRowModel,
  createSortedRowModel,
  functionalUpdate,
  type RowData,
  rowAggregationFeature,
  rowSortingFeature,
  type SortingState,
  sortFns,
  tableFeatures,
  useTable,
} from "@tanstack/react-table";
import { useMemo, useState } from "react";
import type { DirozuvoGridProps } from "./grid-props";
import { buildDisplayRows } from "./rows";
import { buildRowModel, displayedRowIds, type EngineRow, FlatRows } from "./row-model";
import type { GridStore } from "./state";
import type { GridView } from "./use-grid-store";
import { valueAt } from "./values";

export const ROW_ID_ERROR = "getRowId must return a non-empty unique ID for every record.";

const features = tableFeatures({
  rowSortingFeature,
  columnGroupingFeature,
  rowAggregationFeature,
  sortedRowModel: createSortedRowModel(),
  groupedRowModel: createGroupedRowModel(),
  sortFns,
  aggregationFns,
});

/** A record's row id: the owner's, else its index path ("2", "2.0"). */
function rowIdOf<T>(
  getRowId: ((item: T, index: number) => string) | undefined,
  item: T,
  index: number,
  parentId: string | null,
): string {
  if (getRowId) return getRowId(item, index);
  return parentId === null ? String(index) : `${parentId}.${index}`;
}

/** The grid's rows for its owner's records and the view's sorting, grouping and expansion. */
export function useGridRows<T>(props: DirozuvoGridProps<T>, store: GridStore, view: GridView) {
  const { initialItems, getRowId, initialSchema, processing = "client", supplementalRows } = props;
  const sorting = view.sorting;
  // With server processing, no sub-rows and no grouping the engine keeps the given records as they are: the
  // rows are then followed here page by page (a list that extends the last one adds only its new rows) and
  // the engine's row model, built for every row on each change, is never asked for.
  const getSubRows = props.getSubRows;
  const [flatRows] = useState(() => new FlatRows<T>());
  const flatIndex =
    processing === "server" && !getSubRows && view.grouping.length === 0
      ? flatRows.of(initialItems, getRowId, (item, index) => rowIdOf(getRowId, item, index, null))
      : undefined;
  if (flatIndex === null) throw new Error(ROW_ID_ERROR);
  const flat = flatIndex !== undefined;
  // Otherwise row ids are checked once per item list: they key the selection. Sub-rows get ids too, unique
  // across levels.
  const treeData = useMemo(() => {
    const seen = new Set<string>();
    const itemById = new Map<string, T>();
    if (flat) return { itemById };
    const walk = (items: readonly T[], parentId: string | null) =>
      items.forEach((item, index) => {
        const id = rowIdOf(getRowId, item, index, parentId);
        if (typeof id !== "string" || id === "" || seen.has(id)) throw new Error(ROW_ID_ERROR);
        seen.add(id);
        itemById.set(id, item);
        const children = getSubRows?.(item) ?? [];
        if (children.length > 0) walk(children, id);
      });
    walk(initialItems, null);
    return { itemById };
  }, [flat, initialItems, getRowId, getSubRows]);

  // The table engine: sorting and grouping state and the row model; with server processing it keeps
  // the given rows. Sub-rows are sorted within their parent.
  const grouping = view.grouping;
  const columns = useMemo(
    () =>
      initialSchema.map((column) => ({
        id: column.itemSelector,
        accessorFn: (record: RowData) => valueAt(record, column.itemSelector),
        sortUndefined: "last" as const,
        ...(column.aggregationFn !== undefined && {
          aggregationFn: column.aggregationFn as keyof typeof aggregationFns,
        }),
      })),
    [initialSchema],
  );
  const table = useTable({
    features,
    columns,
    data: initialItems as unknown as RowData[],
    getRowId: (item: RowData, index: number, parent?: { id: string }) =>
      rowIdOf(getRowId, item as T, index, parent?.id ?? null),
    getSubRows: getSubRows ? (item: RowData) => getSubRows(item as T) as RowData[] | undefined : undefined,
    manualSorting: processing === "server",
    manualGrouping: processing === "server",
    enableSortingRemoval: props.sortingRemoval ?? true,
    state: { sorting, grouping },
    onSortingChange: (updater) => {
      store.dispatch({
        type: "SET_SORTING",
        sorting: functionalUpdate(updater, store.getState().sorting as SortingState),
      });
    },
    onGroupingChange: (updater) => {
      store.dispatch({ type: "SET_GROUPING", grouping: functionalUpdate(updater, store.getState().grouping) });
    },
  });
  const modelRows = flat ? null : (table.getRowModel().rows as unknown as readonly EngineRow[]);
  const engineModel = useMemo(() => (modelRows === null ? null : buildRowModel(modelRows)), [modelRows]);
  const rowModel = flatIndex?.model ?? engineModel!;
  const expanded = view.expanded;
  const orderedRowIds = useMemo(() => displayedRowIds(rowModel, expanded), [rowModel, expanded]);
  const itemById = flatIndex?.itemById ?? treeData.itemById;

  const displayRows = useMemo(
    () => buildDisplayRows(orderedRowIds.length, (index) => orderedRowIds[index], supplementalRows ?? []),
    [orderedRowIds, supplementalRows],
  );
  return { table, flat, rowModel, orderedRowIds, itemById, displayRows };
}
