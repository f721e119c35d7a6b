// What the archive shows below its toolbar for the current query: the count
// line, the hint, failures with retry, the empty states, and the results as a
// grid (wide windows) or a card list (narrow ones).
import { ChevronDown } from "lucide-react";
import { type RefObject, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "@/i18n";
import {
  Button,
  buildClassTables,
  Checkbox,
  cn,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
  type FocusNote,
  FeedbackArtwork,
  Spinner,
  takeFocusNote,
  useBreakpoint,
  useFocusNote,
} from "@/kits/components";
import type { GridLayout } from "@/kits/grid";
import { toast, useFeedback } from "@/notifications";
import {
  ALL_MATCHING,
  EMPTY_SELECTION,
  type PostSelection,
  selectionCommand,
  selectionState,
  selectPage,
  toggleAll,
} from "@/sections/archive/selection";
import { CardList } from "./card-list";
import type { ColumnState } from "./columns";
import type { FocusCarrier, StickyBand } from "./focus-carry";
import { useResultFormats } from "./formats";
import { prepareRowClasses, type ResultAccount } from "./post-parts";
import { type ResultPlacement, ResultsGrid } from "./results-grid";
import type { PostSummary, ResultsState, Sort } from "./state";
import type { ResultsControls } from "./use-results";

// The grid built hidden ahead of page 1 works out its own classes; the rows' are worked out here.
function prepareFirstRows(): void {
  buildClassTables();
  prepareRowClasses();
}

// What the grid shows for no rows while it waits hidden: nothing that could be found beside the real empty panel.
const NOTHING = <></>;

export const LARGE_RESULT_TOTAL = 100_000;
export const SLOW_QUERY_MS = 800;

/** Whether to suggest a publication date range: a big or slow first page without one. */
export function wantsDateRangeHint(state: ResultsState, rangeChosen: boolean): boolean {
  return (
    state.status === "ready" &&
    !rangeChosen &&
    (state.total >= LARGE_RESULT_TOTAL || (state.queryMs !== null && state.queryMs >= SLOW_QUERY_MS))
  );
}

export interface ArchiveResultsViewProps {
  controls: ResultsControls;
  mode: "list" | "calendar";
  sort: Sort;
  accounts: readonly ResultAccount[];
  /** Whether the effective filter is null (nothing filters the archive). */
  unfiltered: boolean;
  /** Whether a publication-date range is chosen. */
  rangeChosen: boolean;
  columnState: ColumnState;
  initialLayout: GridLayout | null;
  selection: PostSelection;
  selectionRevision: number;
  placements?: readonly ResultPlacement[];
  onOpenPost: (postId: string) => void;
  onOpenOriginal: (url: string) => void;
  onOpenAccounts: () => void;
  onSortChange: (sort: Sort) => void;
  /** The column state the grid reports, with the grid layout it came from. */
  onColumnStateChange: (state: ColumnState, layout: GridLayout) => void;
  onSaveLayout: (layout: GridLayout) => Promise<boolean>;
  onSelectionChange: (selection: PostSelection) => void;
  /** The sticky band above the results (the toolbar), whose changes of height the results follow. */
  band?: StickyBand;
}

export const SEARCH_ERROR_ID = "archive-search-error";
export const NEXT_PAGE_ERROR_ID = "archive-next-page-error";

/** The count line: the posts matched, that they are loading, or, when they could not be read, why. */
function useCountLine(state: ResultsState): string {
  const { t, locale } = useTranslation();
  // The results' formats are first built here, when the view first renders.
  const formatNumber = useResultFormats().number;
  const plural = useMemo(() => new Intl.PluralRules(locale), [locale]);
  if (state.status === "loading") return t("archive.loading");
  if (state.status === "error") return t(state.error ?? "archive.loadError");
  const key = plural.select(state.total) === "one" ? "archive.resultsCountOne" : "archive.resultsCount";
  return t(key, { count: formatNumber(state.total) });
}

function NarrowSelectAll(props: {
  selection: PostSelection;
  total: number;
  items: readonly PostSummary[];
  onSelectionChange: (selection: PostSelection) => void;
}) {
  const { t } = useTranslation();
  const formatNumber = useResultFormats().number;
  const state = selectionState(props.selection, props.total);
  // Collected here, where the narrow list needs them, rather than on every page in the wide view too.
  const loadedIds = useMemo(() => props.items.map((item) => item.id), [props.items]);
  return (
    <div className="flex items-center gap-1">
      <Checkbox
        aria-label={t("grid.selection.selectAll")}
        checked={state === "all" ? true : state === "partial" ? "indeterminate" : false}
        disabled={props.total === 0}
        onCheckedChange={() => props.onSelectionChange(toggleAll(props.selection, props.total))}
      />
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button size="icon-sm" variant="ghost" intent="tertiary" aria-label={t("grid.selection.chooseBase")}>
            <ChevronDown aria-hidden />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="start">
          <DropdownMenuItem
            disabled={loadedIds.length === 0}
            onSelect={() => props.onSelectionChange(selectPage(loadedIds))}
          >
            {t("bulk.selectPage", { count: formatNumber(loadedIds.length) })}
          </DropdownMenuItem>
          <DropdownMenuItem onSelect={() => props.onSelectionChange(ALL_MATCHING)}>
            {t("bulk.selectAllMatching", { count: formatNumber(props.total) })}
          </DropdownMenuItem>
          <DropdownMenuSeparator />
          <DropdownMenuItem disabled={state === "none"} onSelect={() => props.onSelectionChange(EMPTY_SELECTION)}>
            {t("bulk.clearSelection")}
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
    </div>
  );
}

/**
 * The width of the results' pane, followed as the window or the side panel changes it (0 while hidden). The grid
 * fills the pane, so the grid built hidden ahead of its first rows is fitted to it already, rather than in a pass
 * after its rows are first painted.
 */
function usePaneWidth(pane: RefObject<HTMLDivElement | null>): number {
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const element = pane.current;
    if (!element) return;
    const measure = () => setWidth(element.clientWidth);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [pane]);
  return width;
}

/**
 * What the results show for no posts. Shown in place of a list that left with the focus (its posts gone after a
 * change of the query or a reading again), it takes the focus the list noted, so the keys go on from where the list
 * stood rather than from the page's top or a control elsewhere.
 */
function EmptyPanel(props: { uncollected: boolean; onOpenAccounts: () => void; listFocus: FocusNote<true> }) {
  const { t } = useTranslation();
  const panel = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (takeFocusNote(props.listFocus)) panel.current?.focus({ preventScroll: true });
    // Only as it comes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  // Focusable by the results alone, for the focus of a list that went.
  const focusable = "rounded-md outline-none focus-visible:ring-2 focus-visible:ring-ring-focus";
  const { uncollected } = props;
  return (
    <div
      ref={panel}
      tabIndex={-1}
      data-archive-empty={uncollected ? "uncollected" : "filtered"}
      className={cn("flex flex-col items-start gap-2 py-10", focusable)}
    >
      <FeedbackArtwork icon={uncollected ? "disconnected" : "search"} />
      <h2 className="text-lg font-semibold">
        {t(uncollected ? "archive.emptyUncollectedTitle" : "archive.emptyTitle")}
      </h2>
      <p className="text-sm text-muted-foreground">
        {t(uncollected ? "archive.emptyUncollectedBody" : "archive.emptyBody")}
      </p>
      {uncollected && (
        <Button size="sm" onClick={props.onOpenAccounts}>
          {t("nav.accounts")}
        </Button>
      )}
    </div>
  );
}

export function ArchiveResultsView(props: ArchiveResultsViewProps) {
  const { controls, mode, selection } = props;
  const { state } = controls;
  const { t } = useTranslation();
  const feedback = useFeedback();
  const wide = useBreakpoint("md", "up");
  const countLine = useCountLine(state);
  const pane = useRef<HTMLDivElement>(null);
  const paneWidth = usePaneWidth(pane);
  // The focus on a post as the grid gives way to the cards or back: the leaving one notes it, the coming one takes
  // it, in the same commit; anything left is dropped after it.
  const focusCarrier: FocusCarrier = useFocusNote();
  // Whether the grid or the cards left holding the focus, for the empty state shown in their place.
  const listFocus: FocusNote<true> = useFocusNote();

  // Failures are told once per failed request, with a retry; a first page that arrives withdraws what is
  // still told (a further page's failure is of results no longer shown).
  const noticesRaised = useRef(false);
  useEffect(() => {
    if (state.status !== "error" || state.error === null) return;
    noticesRaised.current = true;
    feedback.error({
      id: SEARCH_ERROR_ID,
      description: t(state.error),
      action: { label: t("common.retry"), onSelect: controls.retry },
    });
  }, [state.status, state.error, state.generation, feedback, t, controls.retry]);
  useEffect(() => {
    if (state.nextPageStatus !== "error" || state.nextPageError === null) return;
    noticesRaised.current = true;
    feedback.error({
      id: NEXT_PAGE_ERROR_ID,
      description: t(state.nextPageError),
      action: { label: t("common.retry"), onSelect: controls.retryNextPage },
    });
  }, [state.nextPageStatus, state.nextPageError, state.loadedPageCount, feedback, t, controls.retryNextPage]);
  const firstPageIn = state.status === "ready" && state.nextPageStatus !== "error";
  useEffect(() => {
    if (!firstPageIn || !noticesRaised.current) return;
    noticesRaised.current = false;
    toast.dismiss(SEARCH_ERROR_ID);
    toast.dismiss(NEXT_PAGE_ERROR_ID);
  }, [firstPageIn]);

  // While the first page is on its way the kit's class tables and the first rows' classes are worked out, rather
  // than in the render that shows them.
  const waiting = state.status === "loading";
  useEffect(() => {
    if (!waiting) return;
    const timer = setTimeout(prepareFirstRows, 0);
    return () => clearTimeout(timer);
  }, [waiting]);

  const showResults = mode === "list" && state.loadedPageCount > 0 && state.total > 0;
  const empty = state.status === "ready" && state.total === 0;
  const countInGrid = wide && showResults;
  // A grid that was shown and then hidden is dropped: the results show in a new one, as when it first mounts.
  const [shown, setShown] = useState(showResults);
  const [gridEpoch, setGridEpoch] = useState(0);
  if (shown !== showResults) {
    setShown(showResults);
    if (!showResults) setGridEpoch(gridEpoch + 1);
  }
  // While nothing is shown yet the grid is built hidden, so that the first page's answer only has to add its rows
  // rather than build the whole grid. It is built once the first page has been asked for (never holding the request
  // back), in a render of its own that is not deferred, so that the grid is in the page before the answer comes.
  const wantsGrid = mode === "list" && wide;
  const asked = state.query !== null;
  const [preparedEpoch, setPreparedEpoch] = useState<number | null>(null);
  useEffect(() => {
    if (wantsGrid && asked && preparedEpoch !== gridEpoch) setPreparedEpoch(gridEpoch);
  }, [wantsGrid, asked, preparedEpoch, gridEpoch]);
  // The calendar tells its own count; a failure is told here in both modes, beside its Try again.
  const hideCount = mode === "calendar" && state.status === "ready";
  const failed = state.status === "error";

  // An archive with nothing collected shows the unplugged artwork; a query
  // that matched nothing shows the magnifier.
  const emptyPanel = empty ? (
    <EmptyPanel
      uncollected={props.accounts.length === 0 && props.unfiltered}
      onOpenAccounts={props.onOpenAccounts}
      listFocus={listFocus}
    />
  ) : null;

  return (
    <div ref={pane} data-archive-results="" className="flex flex-col gap-2">
      {(!countInGrid || state.status === "error") && (
        <div data-archive-status-row="" className="flex min-h-9 items-center gap-3">
          {!wide && mode === "list" && (
            <NarrowSelectAll
              selection={selection}
              total={state.total}
              items={state.items}
              onSelectionChange={props.onSelectionChange}
            />
          )}
          {!hideCount && (
            <span
              role="status"
              data-archive-status-line=""
              className={cn(
                "wrap-long-words min-w-0 text-sm",
                failed ? "text-destructive-foreground" : "text-muted-foreground",
              )}
            >
              {countLine}
            </span>
          )}
          {failed && (
            <Button size="sm" variant="outline" intent="tertiary" onClick={controls.retry}>
              {t("common.retry")}
            </Button>
          )}
        </div>
      )}
      {wantsDateRangeHint(state, props.rangeChosen) && (
        <p data-archive-date-hint="" className="text-sm text-muted-foreground">
          {t("archive.dateRangeHint")}
        </p>
      )}
      {emptyPanel}
      {wantsGrid && (showResults || preparedEpoch === gridEpoch) && (
        <ResultsGrid
          key={gridEpoch}
          hidden={!showResults}
          paneWidth={paneWidth}
          items={state.items}
          total={state.total}
          sort={props.sort}
          columnState={props.columnState}
          initialLayout={props.initialLayout}
          selection={selection}
          selectionRevision={props.selectionRevision}
          accounts={props.accounts}
          placements={props.placements}
          countLine={showResults ? countLine : null}
          emptyContent={showResults ? undefined : NOTHING}
          onOpenPost={props.onOpenPost}
          onOpenOriginal={props.onOpenOriginal}
          onRendered={controls.reportRendered}
          onSortChange={props.onSortChange}
          onColumnStateChange={props.onColumnStateChange}
          onSaveLayout={props.onSaveLayout}
          onSelectionChange={props.onSelectionChange}
          focusCarrier={focusCarrier}
          listFocus={listFocus}
          band={props.band}
        />
      )}
      {showResults && !wide && (
        <div
          onKeyDown={(event) => {
            const mod = event.metaKey || event.ctrlKey;
            if (mod && event.key.toLowerCase() === "a") {
              event.preventDefault();
              props.onSelectionChange(selectionCommand("select-all"));
            } else if (event.key === "Escape" && selection !== EMPTY_SELECTION) {
              props.onSelectionChange(selectionCommand("clear"));
            }
          }}
        >
          <CardList
            items={state.items}
            selection={selection}
            accounts={props.accounts}
            placements={props.placements}
            onOpenPost={props.onOpenPost}
            onOpenOriginal={props.onOpenOriginal}
            onRendered={controls.reportRendered}
            onSelectionChange={props.onSelectionChange}
            focusCarrier={focusCarrier}
            listFocus={listFocus}
            band={props.band}
          />
        </div>
      )}
      {mode === "list" && state.nextPageStatus === "loading" && (
        <p role="status" aria-live="polite" className="flex items-center gap-2 py-3 text-sm text-muted-foreground">
          <Spinner size="sm" label={t("archive.loadingMore")} />
          {t("archive.loadingMore")}
        </p>
      )}
    </div>
  );
}
