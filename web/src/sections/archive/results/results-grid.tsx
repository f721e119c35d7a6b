// The wide presentation: the grid kit with the archive's columns, row
// selection, server-side sorting by publication date only, window scrolling
// and promotion rows between posts.
import {
  createContext,
  memo,
  type ReactNode,
  type RefObject,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import { useTranslation } from "@/i18n";
import {
  type FocusNote,
  focusIsLost,
  takeFocusNote,
  TruncatedText,
  useFocusNote,
  useFocusNotedOnLeaving,
} from "@/kits/components";
import {
  DirozuvoGrid,
  type DirozuvoGridHandle,
  type GridCellProps,
  type GridExtension,
  type GridFocusNote,
  type GridLayout,
  SELECT_COLUMN_ID,
  type SelectionValue,
  type SupplementalRow,
  textOf,
} from "@/kits/grid";
import { fromGridSelection, type PostSelection } from "@/sections/archive/selection";
import {
  addMetricLabels,
  buildColumnSchema,
  type ColumnState,
  columnStateFromLayout,
  fitTextColumn,
  mediaTypeLabel,
  METRIC_COLUMN_PREFIX,
  metricColumnsOf,
  metricLabel,
  sortFromGrid,
} from "./columns";
import {
  type FocusCarrier,
  holdingFocus,
  type StickyBand,
  useArrivedFocusKept,
  useFocusCarriedOut,
} from "./focus-carry";
import { useResultFormats } from "./formats";
import { GrowingIndex } from "./growing-index";
import {
  accountHandle,
  metricValue,
  type PartTexts,
  platformIcon,
  postDate,
  type ResultAccount,
  textCell,
} from "./post-parts";
import type { PostSummary, Sort } from "./state";
import { oneLineCaption, textSummary } from "./summary";

export const ROW_HEIGHT = 88;
export const PROMOTION_ROW_SPAN = 4;
export const PROMOTION_ROW_PREFIX = "zadodad-ad-";

/** A promotion placed in the results: after the post at 1-based `position`. */
export interface ResultPlacement {
  ordinal: number;
  position: number;
  content: ReactNode;
}

/** Promotion rows anchored after the loaded post at each placement; placements past the loaded posts wait. */
export function promotionRows(
  items: readonly PostSummary[],
  placements: readonly ResultPlacement[],
): SupplementalRow<ReactNode>[] {
  const rows: SupplementalRow<ReactNode>[] = [];
  for (const placement of placements) {
    const anchor = items[placement.position - 1];
    if (placement.position < 1 || !anchor) continue;
    rows.push({
      id: PROMOTION_ROW_PREFIX + placement.ordinal,
      afterRowId: anchor.id,
      rowSpan: PROMOTION_ROW_SPAN,
      content: placement.content,
    });
  }
  return rows;
}

/** The grid's row selection that shows a post selection. */
export function gridSelectionOf(selection: PostSelection): SelectionValue {
  return selection.kind === "query"
    ? { mode: "row", base: "all-matching", rowIds: [], excludedRowIds: [...selection.excludedPostIds] }
    : { mode: "row", base: "none", rowIds: [...selection.postIds], excludedRowIds: [] };
}

function sameIds(a: readonly string[], b: readonly string[]): boolean {
  if (a.length !== b.length) return false;
  const set = new Set(a);
  return b.every((id) => set.has(id));
}

/** Whether two row selections select the same rows. */
export function sameRowSelection(a: SelectionValue, b: SelectionValue): boolean {
  return (
    a.mode === "row" &&
    b.mode === "row" &&
    a.base === b.base &&
    sameIds(a.rowIds, b.rowIds) &&
    sameIds(a.excludedRowIds, b.excludedRowIds)
  );
}

const CountLine = createContext<string | null>(null);
function ToolbarStart() {
  const line = useContext(CountLine);
  return (
    <div data-archive-count-line="">
      {line !== null && <span className="text-sm text-muted-foreground">{line}</span>}
    </div>
  );
}
const EXTENSIONS: readonly GridExtension[] = [{ id: "archive-toolbar-start", Component: ToolbarStart }];

// The grid renders again only when one of its inputs changes: every input below is kept stable, so a change of the
// results that leaves the posts as they were (a further page being asked for) does not render every row again.
const Grid = memo(DirozuvoGrid) as typeof DirozuvoGrid;
const postId = (post: PostSummary) => post.id;
// Several screens of rows: the rows in view and those just scrolled past keep their cells.
const CACHED_CELL_POSTS = 200;

interface CellTexts extends PartTexts {
  accounts: readonly ResultAccount[];
  openPost: (postId: string) => void;
  openOriginal: (url: string) => void;
}

// A one-line cell's text cut by a column narrower than it ends in an ellipsis, never bare at the cell's edge.
const ONE_LINE = "min-w-0 truncate";

function cellContent(post: PostSummary, id: string, texts: CellTexts): ReactNode {
  const { t, formats } = texts;
  switch (id) {
    case "platform":
      return platformIcon(post.platform, t);
    case "text":
      return textCell(post, texts, texts.openPost, texts.openOriginal);
    case "publishedAt":
      return postDate(post.publishedAt, formats, ONE_LINE);
    case "observedAt":
      return postDate(post.observedAt, formats, ONE_LINE);
    case "accountId":
      return <TruncatedText>{accountHandle(post, texts.accounts)}</TruncatedText>;
    case "mediaType":
      return <span className={ONE_LINE}>{mediaTypeLabel(post.mediaType, t) ?? t("post.noMediaPreview")}</span>;
  }
  if (id.startsWith(METRIC_COLUMN_PREFIX)) {
    const key = id.slice(METRIC_COLUMN_PREFIX.length);
    const metric = (post.metrics ?? []).find((entry) => entry.key === key);
    return (
      <span className={ONE_LINE}>
        {metric
          ? `${metricLabel(metric.key, metric.label, t)}: ${metricValue(metric, t, formats.number)}`
          : t("post.metricUnavailable")}
      </span>
    );
  }
  return <span className={ONE_LINE}>{textOf((post as unknown as Record<string, unknown>)[id])}</span>;
}

export interface ResultsGridProps {
  items: readonly PostSummary[];
  total: number;
  sort: Sort;
  columnState: ColumnState;
  initialLayout: GridLayout | null;
  selection: PostSelection;
  /** Changes when the selection was changed outside the grid: the grid is re-created to show it. */
  selectionRevision: number;
  accounts: readonly ResultAccount[];
  placements?: readonly ResultPlacement[];
  /** The count line shown at the start of the grid's toolbar. */
  countLine: string | null;
  /** The width of the pane the grid fills (0 while it is hidden), to which the post column is fitted. */
  paneWidth: number;
  /** The grid is in the page but not shown (built ahead of its first rows). */
  hidden?: boolean;
  /** What the grid body shows without rows (the grid's own empty label when absent). */
  emptyContent?: ReactNode;
  onOpenPost: (postId: string) => void;
  onOpenOriginal: (url: string) => void;
  onRendered: (lastIndex: number) => void;
  onSortChange: (sort: Sort) => void;
  /** The column state the grid reports, with the grid layout it came from. */
  onColumnStateChange: (state: ColumnState, layout: GridLayout) => void;
  onSaveLayout: (layout: GridLayout) => Promise<boolean>;
  onSelectionChange: (selection: PostSelection) => void;
  /** The focus the cards noted as they left, taken by the grid as it comes (the window widened). */
  focusCarrier?: FocusCarrier;
  /** Noted when the grid leaves holding the focus, for what the results show in its place. */
  listFocus?: FocusNote<true>;
  /** The sticky band the grid's header sticks below. */
  band?: StickyBand;
}

/** The post of a focused element in the grid: the post row's cell it is, or is in. */
const rowPostOf = (element: Element) =>
  element.closest<HTMLElement>('[role="gridcell"][data-row-key]')?.dataset.rowKey ?? null;

/**
 * The focus carried over from the cards, as the grid comes: the post's cell (its check box cell for the card's
 * check box, else its post cell) becomes the active cell, drawn, in view and focused, so the keys go on from it.
 */
function useFocusFromCards(
  root: RefObject<HTMLDivElement | null>,
  handle: RefObject<DirozuvoGridHandle | null>,
  focusCarrier: FocusCarrier | undefined,
  band: StickyBand | undefined,
) {
  useFocusCarriedOut(root, focusCarrier, rowPostOf);
  const { keep } = useArrivedFocusKept(band);
  useLayoutEffect(() => {
    const carried = takeFocusNote(focusCarrier);
    const grid = handle.current;
    if (!carried || !grid) return;
    if (!grid.focusCell(carried.postId, carried.control === "check" ? SELECT_COLUMN_ID : "text")) return;
    const cellOf = () => {
      const active = document.activeElement;
      return active instanceof HTMLElement && root.current?.contains(active) && rowPostOf(active) === carried.postId
        ? active
        : null;
    };
    keep({
      focused: () => (cellOf() ? true : focusIsLost() ? false : null),
      reveal: () => {
        const cell = cellOf();
        if (cell) grid.scrollToCell(Number(cell.dataset.rowIndex), Number(cell.dataset.columnIndex));
      },
    });
    // Only as the grid comes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}

export function ResultsGrid(props: ResultsGridProps) {
  const { items, total, sort, columnState, initialLayout, accounts } = props;
  const { t } = useTranslation();
  const formats = useResultFormats();
  const [recreated, setRecreated] = useState(0);
  const [unsupported, setUnsupported] = useState(false);
  const handle = useRef<DirozuvoGridHandle>(null);
  const latest = useRef(props);
  latest.current = props;
  const root = useRef<HTMLDivElement>(null);
  useFocusFromCards(root, handle, props.focusCarrier, props.band);
  useFocusNotedOnLeaving(root, props.listFocus, holdingFocus);
  // Each grid made anew below (`gridKey`) takes the focus on the control its predecessor had it on.
  const gridFocus: GridFocusNote = useFocusNote();

  // The metric labels follow the list as pages arrive: a page adds its own posts' labels only.
  const [metricLabels] = useState(
    () => new GrowingIndex<PostSummary, Map<string, string>>(() => new Map(), addMetricLabels),
  );
  // A page that brings no new column keeps the schema as it was, so the grid does not rebuild its columns.
  const paneWidth = props.paneWidth;
  const textSized =
    columnState.some((entry) => entry.id === "text" && entry.width !== null) ||
    initialLayout?.columnSizing?.text !== undefined;
  const built = useMemo(
    () =>
      fitTextColumn(
        buildColumnSchema(columnState, items, t, metricColumnsOf(metricLabels.of(items))),
        paneWidth,
        textSized,
      ),
    [columnState, items, t, metricLabels, paneWidth, textSized],
  );
  const stableSchema = useRef(built);
  if (stableSchema.current !== built && JSON.stringify(stableSchema.current) !== JSON.stringify(built))
    stableSchema.current = built;
  const schema = stableSchema.current;
  const schemaRef = useRef(schema);
  schemaRef.current = schema;
  const supplementalRows = useMemo(() => promotionRows(items, props.placements ?? []), [items, props.placements]);

  const columnLabels = useMemo(
    () => ({
      columns: t("grid.columns"),
      resetColumns: t("grid.resetColumns"),
      resize: t("grid.resize"),
      sort: t("grid.sort"),
      pin: t("grid.pin"),
      unpin: t("grid.unpin"),
      reorder: t("grid.reorder"),
      frozen: t("grid.frozen"),
      frozenGroup: t("grid.frozenGroup"),
      generalGroup: t("grid.generalGroup"),
      reorderPicked: t("grid.reorderPicked"),
      reorderDropped: t("grid.reorderDropped"),
      reorderCanceled: t("grid.reorderCanceled"),
      reorderInstruction: t("grid.reorderInstruction"),
      showAllColumns: t("grid.showAllColumns"),
      saveColumns: t("grid.saveColumns"),
      columnsSaved: t("grid.columnsSaved"),
      columnsSaveFailed: t("grid.columnsSaveFailed"),
    }),
    [t],
  );
  const selectionLabels = useMemo(
    () => ({
      selectAll: t("grid.selection.selectAll"),
      selectRow: t("grid.selection.selectRow"),
      chooseBase: t("grid.selection.chooseBase"),
      allMatching: t("grid.selection.allMatching"),
      allMatchingDescription: t("grid.selection.allMatchingDescription"),
      loadedRows: t("grid.selection.loadedRows"),
      loadedRowsDescription: t("grid.selection.loadedRowsDescription"),
      none: t("grid.selection.none"),
      noneDescription: t("grid.selection.noneDescription"),
    }),
    [t],
  );
  const emptyLabels = useMemo(() => ({ empty: t("archive.emptyTitle"), filtered: t("archive.emptyTitle") }), [t]);

  const initialSorting = useMemo(() => [{ id: "publishedAt", desc: sort === "newest" }], [sort]);

  // The grid shows the archive's selection when it is (re)created. It is made anew when the order changes
  // outside it (the Sort select, a saved view): its own sorting starts from `initialSorting`, and a stale one
  // would show the wrong arrow and, on its next report, put the old order back.
  const gridKey = `${recreated}:${sort}:${props.selectionRevision}:${initialLayout === null ? "" : JSON.stringify(initialLayout)}`;
  useEffect(() => {
    const grid = handle.current;
    const wanted = gridSelectionOf(latest.current.selection);
    // A grid already showing it (a new grid and no selection) is left alone: setting it would draw every row again.
    if (grid && !sameRowSelection(grid.getSelection(), wanted)) grid.setSelection(wanted);
  }, [gridKey]);

  const onSelectionChange = useCallback((value: SelectionValue) => {
    const next = fromGridSelection(value);
    if (next === null || JSON.stringify(next) === JSON.stringify(latest.current.selection)) return;
    latest.current.onSelectionChange(next);
  }, []);

  const onQueryChange = useCallback(
    (query: { sorting: { id: string; desc: boolean }[]; columnFilters: unknown[]; grouping: string[] }) => {
      const outcome = sortFromGrid(query);
      setUnsupported(outcome.kind === "unsupported");
      if (outcome.kind === "sort" && outcome.sort !== latest.current.sort) latest.current.onSortChange(outcome.sort);
      setRecreated((count) => count + 1);
    },
    [],
  );

  // A cell's content depends only on its post and column (and the texts): made once per post and column, the
  // same element lets React skip the cells of rows already shown when every row is drawn again (a selection made).
  // Only the posts drawn lately keep theirs: a long scroll would otherwise keep every loaded post's cells.
  const openPost = useCallback((id: string) => latest.current.onOpenPost(id), []);
  const openOriginal = useCallback((url: string) => latest.current.onOpenOriginal(url), []);
  const cellCache = useMemo(
    () => ({
      cells: new Map<PostSummary, Map<string, ReactNode>>(),
      labels: new WeakMap<PostSummary, string>(),
      texts: { t, formats, accounts, openPost, openOriginal },
    }),
    [t, formats, accounts, openPost, openOriginal],
  );
  const renderCell = useCallback(
    (cell: GridCellProps): ReactNode => {
      const post = cell.item as PostSummary | undefined;
      if (!post) return null;
      let cells = cellCache.cells.get(post);
      if (!cells) {
        cellCache.cells.set(post, (cells = new Map<string, ReactNode>()));
        // The oldest posts' cells go first (a map keeps the order its keys came in).
        if (cellCache.cells.size > CACHED_CELL_POSTS) cellCache.cells.delete(cellCache.cells.keys().next().value!);
      }
      if (!cells.has(cell.itemSelector))
        cells.set(cell.itemSelector, cellContent(post, cell.itemSelector, cellCache.texts));
      return cells.get(cell.itemSelector);
    },
    [cellCache],
  );
  const rowSelectionLabel = useCallback(
    (_: string, post: PostSummary): string => {
      let label = cellCache.labels.get(post);
      if (label === undefined)
        cellCache.labels.set(post, (label = t("bulk.selectPost", { caption: oneLineCaption(textSummary(post), t) })));
      return label;
    },
    [cellCache, t],
  );
  const onItemsRendered = useCallback(
    (range: { visibleStopIndex: number }) => latest.current.onRendered(range.visibleStopIndex),
    [],
  );
  const onColumnStateChange = useCallback((layout: GridLayout) => {
    // A grid never reordered reports no column order; its columns are still in the schema's order,
    // and a width change alone must reach the column state.
    const full =
      layout.columnOrder.length > 0
        ? layout
        : { ...layout, columnOrder: schemaRef.current.map((column) => column.itemSelector) };
    latest.current.onColumnStateChange(columnStateFromLayout(full), full);
  }, []);
  const onSaveColumns = useCallback((layout: GridLayout) => latest.current.onSaveLayout(layout), []);

  return (
    <div ref={root} data-archive-grid="" hidden={props.hidden}>
      {unsupported && (
        <p role="status" className="mb-2 rounded-md bg-muted px-3 py-2 text-sm">
          {t("grid.unsupportedQuery")}
        </p>
      )}
      <CountLine.Provider value={props.countLine}>
        <Grid<PostSummary>
          key={gridKey}
          ref={handle}
          initialItems={items}
          getRowId={postId}
          initialSchema={schema}
          initialColumnState={initialLayout}
          initialSorting={initialSorting}
          sortingRemoval={false}
          selectionMode="row"
          processing="server"
          scrollMode="window"
          cellHeight={ROW_HEIGHT}
          useFreezing
          freezingColumnCount={1}
          matchCount={total}
          totalRowCount={total}
          rowCount={items.length}
          extensions={EXTENSIONS}
          columnLabels={columnLabels}
          selectionLabels={selectionLabels}
          emptyLabels={emptyLabels}
          emptyContent={props.emptyContent}
          gridLabel={t("archive.tableLabel")}
          getRowSelectionLabel={rowSelectionLabel}
          supplementalRows={supplementalRows}
          onItemsRendered={onItemsRendered}
          onRowActivate={openPost}
          onQueryChange={onQueryChange}
          onSelectionChange={onSelectionChange}
          onColumnStateChange={onColumnStateChange}
          onSaveColumns={onSaveColumns}
          renderCell={renderCell}
          focusNote={gridFocus}
        />
      </CountLine.Provider>
    </div>
  );
}
