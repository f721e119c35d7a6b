// The archive screen: the toolbar with the quick filters, the builder, sort,
// mode and CSV actions; the folders panel; the results as a list or a
// calendar; the bulk update bar and the post detail sheet. It owns the view
// state (kept in the address); the query it runs (use-archive-query), the
// grid's columns (use-view-columns), the saved view shown (use-view-selection)
// and the toolbar (archive-toolbar) are worked out beside it.
import { lazy, type RefObject, Suspense, useEffect, useId, useLayoutEffect, useRef, useState } from "react";
import {
  cn,
  Dialog,
  DialogBody,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
  lastFocusPlace,
  returnFocus,
  useBreakpoint,
} from "@/kits/components";
import { GRID_CELL_TAB_STOP } from "@/kits/grid";
import { LayoutInsetsProvider, useLayoutInsets } from "@/kits/overlay";
import { useI18n } from "@/i18n";
import { toast, ToastHostSlot, useFeedback } from "@/notifications";
import { usePreferences } from "@/preferences";
import { useAppState } from "@/app/app-state-context";
import { resultPlacements, useInFeedPlacements } from "@/promotions";
import { useWorkspace, WORKER_GONE } from "@/app/workspace-context";
import { ArchiveToolbar, NoticesBelowToolbar, useStickyToolbar } from "./archive-toolbar";
import { BulkUpdateBar } from "./bulk";
import type { FolderSelection } from "./filter-conventions";
import { useFolderList, useFoldersPanel } from "./folders";
import { openOriginal } from "./open-original";
import { ArchiveResultsView } from "./results";
import { useSavedViews, useSavedViewsPanel } from "./saved-views";
import { type UrlStateControls, type UrlStore, useArchiveUrlState } from "./url-state";
import {
  calendarRevision,
  useArchiveQuery,
  useArchiveReloads,
  usesPublicationDate,
  useZoneFollowsDisplay,
} from "./use-archive-query";
import { useArchiveSelection } from "./use-archive-selection";
import { usePaintedAfter } from "./use-painted-after";
import { usePostDetailOpening } from "./use-post-detail-opening";
import { useViewColumns } from "./use-view-columns";
import { useViewSelection } from "./use-view-selection";

// What the first screen does not show (the filter builder's dialog, the
// calendar mode and the post detail) is fetched when first shown, so that the
// start-up fetches, parses and evaluates only the list. Each shows nothing
// while it loads, inside a boundary of its own, so the rest of the section
// stays as it is.
const ArchiveFilterBuilder = lazy(() =>
  import("./filter-builder").then((module) => ({ default: module.ArchiveFilterBuilder })),
);
const ArchiveCalendar = lazy(() => import("./calendar").then((module) => ({ default: module.ArchiveCalendar })));
const PostDetailSheet = lazy(() => import("./post-detail").then((module) => ({ default: module.PostDetailSheet })));

export { CAPTION_PAUSE_MS, filterShape } from "./use-archive-query";
export { OPEN_ORIGINAL_ERROR_ID } from "./open-original";
export const FOLDER_UNAVAILABLE_ID = "archive-folder-unavailable";
export const INVALID_LINK_ID = "archive-invalid-link";

export interface ArchiveSectionProps {
  /** Where the view state is kept; the page's own address (or history state on the remote page) by default. */
  urlStore?: UrlStore;
  /** A clock for the reference time of relative conditions. */
  now?: () => number;
}

// What the warnings' actions leave the focus to as their notice goes (left to the page, it went to the last control
// of the whole page): the toolbar's Filters, and the folders panel's All posts, else the Folders button that opens it.
const FILTERS_BUTTON = "[data-archive-section] [data-archive-filters-button]";
const ALL_POSTS = '[data-archive-side-panel] [data-folder-entry="all"]';
const FOLDERS_BUTTON = "[data-archive-section] [data-archive-folders-button]";
const found = (selector: string) => () => document.querySelector(selector);

/** The two warnings: a link the address could not read, and a selected folder that is gone. */
function useArchiveWarnings(
  active: boolean,
  url: UrlStateControls,
  folderMissing: boolean,
  changeFolderRef: RefObject<(folder: FolderSelection) => void>,
  feedback: ReturnType<typeof useFeedback>,
  t: ReturnType<typeof useI18n>["t"],
) {
  const invalidCount = url.invalid.length;
  useEffect(() => {
    if (!active || invalidCount === 0) return;
    feedback.warning({
      id: INVALID_LINK_ID,
      description: t("archive.invalidUrl"),
      action: {
        label: t("archive.filterClear"),
        onSelect: () => {
          returnFocus([found(FILTERS_BUTTON)]);
          url.clearInvalid();
        },
      },
    });
    return () => void toast.dismiss(INVALID_LINK_ID);
  }, [active, invalidCount, feedback, t, url]);
  useEffect(() => {
    if (!active || !folderMissing) return;
    feedback.warning({
      id: FOLDER_UNAVAILABLE_ID,
      description: t("archive.folderUnavailable"),
      action: {
        label: t("folders.allPosts"),
        onSelect: () => {
          returnFocus([found(ALL_POSTS), found(FOLDERS_BUTTON)]);
          changeFolderRef.current({ kind: "all" });
        },
      },
    });
    return () => void toast.dismiss(FOLDER_UNAVAILABLE_ID);
  }, [active, folderMissing, feedback, t, changeFolderRef]);
}

/**
 * While the bulk bar covers the window's bottom, the page's own scrolling keeps clear of it too: a scroll into
 * view, and the engine's paging where it follows the scroll padding.
 */
function useDocumentScrollPadding(bottom: number) {
  useLayoutEffect(() => {
    if (bottom <= 0) return;
    const root = document.documentElement;
    const before = root.style.scrollPaddingBottom;
    root.style.scrollPaddingBottom = `${bottom}px`;
    return () => {
      root.style.scrollPaddingBottom = before;
    };
  }, [bottom]);
}

/**
 * The focus on a control of the side panel as the window narrows past it (the panel goes with the wide layout) moves
 * to the toolbar's Folders button, which opens the panel there, rather than falling to the page's body.
 */
function useFocusLeavingSidePanel(wide: boolean, section: RefObject<HTMLElement | null>) {
  useLayoutEffect(() => {
    if (wide) return;
    const last = lastFocusPlace()?.element;
    const active = document.activeElement;
    if (!last || last.isConnected || (active !== null && active !== document.body)) return;
    if (!last.closest("[data-archive-side-panel]")) return;
    section.current?.querySelector<HTMLElement>("[data-archive-folders-button]")?.focus({ preventScroll: true });
  }, [wide, section]);
}

/**
 * Where the keyboard goes on in the shown list: the calendar's day, the grid body's cell (never a header's sort
 * button or resize handle, which are tab stops of the grid too) or a card's summary; with no posts, the empty state
 * standing in the list's place.
 */
const LIST_TAB_STOP = [
  '[data-slot="archive-calendar"] [data-cell-day-ms][tabindex="0"]',
  `[data-archive-results] ${GRID_CELL_TAB_STOP}`,
  "[data-archive-results] [data-post-card] button[data-post-id]",
  "[data-archive-results] [data-archive-empty]",
].join(", ");
const RESULTS_RETRY = "[data-archive-results] [data-archive-status-row] button";

/** The archive section as the workspace mounts it. */
export function ArchiveSection({ urlStore, now = Date.now }: ArchiveSectionProps) {
  const { t } = useI18n();
  const feedback = useFeedback();
  const workspace = useWorkspace();
  const { appState } = useAppState();
  const { preferences } = usePreferences();
  const accounts = appState.accounts;
  const gateway = workspace.gateway;
  const active = workspace.section === "archive";
  const displayZone = preferences.timezone;

  const url = useArchiveUrlState(displayZone, urlStore);
  const view = url.state;
  const reloads = useArchiveReloads(workspace.archiveRevision);
  const [builderOpen, setBuilderOpen] = useState(false);
  const [foldersOpen, setFoldersOpen] = useState(false);
  const postDetail = usePostDetailOpening();
  const sectionRef = useRef<HTMLElement>(null);

  // Layout: the side panel beside the results on wide windows (collapsible), a dialog on narrow
  // ones; the toolbar sticks below the top inset and the grid's header below the toolbar.
  const wide = useBreakpoint("md", "up");
  useFocusLeavingSidePanel(wide, sectionRef);
  const [sidePanelOpen, setSidePanelOpen] = useState(true);
  const sidePanelId = useId();
  const enclosingInsets = useLayoutInsets();
  const insetTop = enclosingInsets?.top ?? 0;
  // The bulk bar floats over the window's bottom: the results keep rows the keyboard reaches above it.
  const [bulkCover, setBulkCover] = useState(0);
  const insetBottom = Math.max(enclosingInsets?.bottom ?? 0, bulkCover);
  useDocumentScrollPadding(bulkCover);
  const { toolbarRef, band } = useStickyToolbar(sectionRef, insetTop);

  const folders = useFolderList(
    gateway.archive.listFolders,
    reloads.folderRevision,
    workspace.archiveUnavailable,
    workspace.archiveRecovered,
  );

  // Saved views and the stored preferences; the search waits for both.
  const savedViews = useSavedViews(
    gateway.savedViews,
    (list, stored) => viewSelection.startFrom(list, stored),
    workspace.archiveRevision,
    workspace.archiveRecovered,
  );

  const { selection, selectionRevision, selectionReset, clearSelection, changeSelection, emptySelection } =
    useArchiveSelection(sectionRef);

  const query = useArchiveQuery({
    url,
    now,
    archive: gateway.archive,
    refreshRevision: workspace.refreshRevision,
    unavailableRevision: workspace.archiveUnavailable,
    recoveredRevision: workspace.archiveRecovered,
    folders,
    savedViewsLoading: savedViews.loading,
    reloads,
    clearSelection,
  });
  const { editing, change, resolved, blocked, filterReady, controls } = query;

  const columns = useViewColumns(view.view, savedViews.views, savedViews.loading);

  const viewSelection = useViewSelection({
    url,
    displayZone,
    savedViews,
    columns,
    query,
    clearSelection,
    rereadConditions: reloads.rereadConditions,
    t,
  });
  const { selectedView, savedViewActions } = viewSelection;

  // Nothing can be selected before the first page has answered, and the promotions between results
  // can wait too: the bulk bar joins, and the promotions are asked for, once the first answer has been
  // painted, so that neither their renders nor their measuring come before that paint.
  const firstAnswerPainted = usePaintedAfter(controls.state.status !== "loading");

  // Promotions between results, none while posts are selected.
  const selectionNotEmpty = selection.kind === "query" || selection.postIds.length > 0;
  const placements = resultPlacements(
    useInFeedPlacements(firstAnswerPainted ? controls.state.items.length : 0, "zadodadArchive", selectionNotEmpty),
  );

  useZoneFollowsDisplay(displayZone, editing, url, query.viewRef);
  useArchiveWarnings(active, url, query.folderMissing, viewSelection.changeFolderRef, feedback, t);

  const { openPost, openPostDetail, closePostDetail, closeDeletedPost } = postDetail;
  const onOpenOriginal = (address: string) => openOriginal(gateway.archive, feedback, t, address);

  const { reloadAfterChange, retryResults } = reloads;
  const canExport = query.canRun;
  // After Try again and after a bulk apply the list is drawn anew (the calendar, when it shows, in place of the
  // results): the focus goes on in it, at its own tab stop, or to Try again when the list failed once more. The
  // list shown meanwhile is the old one, which the answer replaces: the targets wait for that answer (a later
  // generation that is no longer loading), however long it takes, rather than land in what is about to go.
  const resultsNow = useRef(controls.state);
  resultsNow.current = controls.state;
  const keepListPlace = () => {
    const asked = resultsNow.current.generation;
    const answered = () => resultsNow.current.generation > asked && resultsNow.current.status !== "loading";
    returnFocus([
      () => (answered() ? sectionRef.current?.querySelector(LIST_TAB_STOP) : null),
      () => (answered() ? sectionRef.current?.querySelector(RESULTS_RETRY) : null),
    ]);
  };
  // Try again with the worker gone (the archive shown unavailable) reads every list of the archive again.
  const retry = controls.state.error === WORKER_GONE ? workspace.onRetryArchive : controls.retry;
  const resultsControls = {
    ...controls,
    retry: () => {
      keepListPlace();
      retry();
    },
  };

  // The side panel's state lives here, above the switch between the layouts: its list shows beside the results
  // on a wide window and in the Folders dialog on a narrow one, and its dialogs are drawn apart from the list, so
  // one open when the window crosses from one layout to the other stays open with what was typed in it.
  const foldersParts = useFoldersPanel({
    folders: folders.folders,
    loading: folders.loading,
    busy: folders.loading || savedViews.loading,
    loadError: folders.error,
    onRetryLoad: folders.retry,
    selection: view.folder,
    gateway: gateway.archive,
    onSelectionChange: viewSelection.changeFolder,
    onFoldersChanged: reloadAfterChange,
  });
  const viewsParts = useSavedViewsPanel(savedViewActions);
  const sidePanel = (
    <div className="flex flex-col gap-4">
      {foldersParts.panel}
      {viewsParts.panel}
    </div>
  );
  // A menu of the side panel open as the window narrows past it goes on in the Folders dialog: the dialog opens
  // first, and the menu opens again inside it once the dialog has settled its focus (see onOpenAutoFocus below).
  // With the dialog open already (it stays open on a wide window) the panel is in it and nothing moves.
  const [layoutWide, setLayoutWide] = useState(wide);
  const [heldMenus, setHeldMenus] = useState<{ folder: string | null; views: boolean } | null>(null);
  if (layoutWide !== wide) {
    setLayoutWide(wide);
    if (!wide && !foldersOpen && sidePanelOpen && (foldersParts.menuFor !== null || viewsParts.menuOpen)) {
      setHeldMenus({ folder: foldersParts.menuFor, views: viewsParts.menuOpen });
      foldersParts.setMenuFor(null);
      viewsParts.setMenuOpen(false);
      setFoldersOpen(true);
    }
  }
  const reopenHeldMenus = (event: Event) => {
    if (heldMenus === null) return;
    event.preventDefault();
    setHeldMenus(null);
    foldersParts.setMenuFor(heldMenus.folder);
    viewsParts.setMenuOpen(heldMenus.views);
  };
  const rangeChosen = view.range !== null || usesPublicationDate(view.filter);

  const sidePanelShown = wide && sidePanelOpen;
  return (
    <section
      ref={sectionRef}
      aria-labelledby="archive-title"
      data-archive-section=""
      data-section="archive"
      // Narrow, the cards and their toolbar keep the side margin every section has (whose focus rings it leaves room
      // for); wide, the folders panel starts at the edge as before.
      className={cn("grid gap-4", !wide && "px-6", sidePanelShown && "grid-cols-[15.5rem_minmax(0,1fr)]")}
    >
      <h1 id="archive-title" className="sr-only">
        {t("archive.title")}
      </h1>
      {wide ? (
        <aside
          id={sidePanelId}
          aria-label={t("folders.navigationLabel")}
          hidden={!sidePanelOpen}
          data-archive-side-panel=""
          className="sticky self-start overflow-y-auto"
          style={{ top: insetTop, maxHeight: `calc(100dvh - ${insetTop}px)` }}
          data-zadodad-tour="archive-folders-region"
        >
          {foldersOpen ? null : sidePanel}
        </aside>
      ) : null}
      <div className="flex min-w-0 flex-col gap-3">
        {active ? <NoticesBelowToolbar band={band} /> : null}
        <ArchiveToolbar
          ref={toolbarRef}
          insetTop={insetTop}
          wide={wide}
          sidePanelOpen={sidePanelOpen}
          sidePanelId={sidePanelId}
          onToggleSidePanel={() => setSidePanelOpen((open) => !open)}
          onOpenFolders={() => setFoldersOpen(true)}
          view={view}
          onModeChange={(mode) => url.update({ mode })}
          onChange={change}
          accounts={accounts}
          canExport={canExport}
          filter={resolved?.filter ?? null}
          csv={gateway.csv}
          onImported={reloadAfterChange}
          onCaptionReport={(text) => query.debouncer.maybeExecute(text)}
          onApplySearch={query.applySearch}
          onOpenBuilder={() => setBuilderOpen(true)}
          onRefreshConditions={query.refreshConditions}
          showClear={query.showClear}
          onClearAll={query.clearAll}
          savedViewActions={savedViewActions}
        />
        {selectionReset ? (
          <p role="status" className="text-sm text-muted-foreground" data-archive-selection-reset="">
            {t("bulk.selectionReset")}
          </p>
        ) : null}
        {query.unresolved ? (
          <p role="alert" className="text-sm text-destructive-foreground">
            {t("archive.unresolvedConditions")}
          </p>
        ) : null}
        <LayoutInsetsProvider insets={{ bottom: insetBottom }}>
          {blocked && !folders.loading ? null : view.mode === "calendar" && controls.state.total > 0 ? (
            <Suspense fallback={null}>
              <ArchiveCalendar
                search={gateway.archive.searchPosts}
                filter={resolved?.filter ?? null}
                sort={view.sort}
                timeZone={displayZone}
                refreshRevision={calendarRevision(reloads, workspace.refreshRevision)}
                firstPublishedAt={controls.state.items[0]?.publishedAt ?? null}
                anchorDate={view.calendarDate}
                selectedDay={view.calendarDay}
                onAnchorDateChange={(calendarDate) => url.update({ calendarDate })}
                onSelectedDayChange={(calendarDay) => url.update({ calendarDay })}
                onOpenPost={openPostDetail}
              />
            </Suspense>
          ) : (
            <ArchiveResultsView
              controls={resultsControls}
              mode={view.mode}
              sort={view.sort}
              accounts={accounts}
              unfiltered={resolved?.filter == null}
              rangeChosen={rangeChosen}
              columnState={columns.columnState}
              initialLayout={columns.initialLayout}
              selection={selection}
              selectionRevision={selectionRevision}
              onOpenPost={openPostDetail}
              onOpenOriginal={onOpenOriginal}
              onOpenAccounts={workspace.onOpenAccounts}
              onSortChange={(sort) => change({ sort })}
              placements={placements}
              onColumnStateChange={columns.onColumnStateChange}
              onSaveLayout={(layout) => columns.saveLayout(layout, selectedView)}
              onSelectionChange={changeSelection}
              band={band}
            />
          )}
        </LayoutInsetsProvider>
        {active && filterReady && firstAnswerPainted ? (
          <BulkUpdateBar
            gateway={gateway.archive}
            filter={resolved?.filter ?? null}
            folders={folders.folders.map((folder) => ({ id: folder.id, path: folder.path }))}
            selection={selection}
            timezone={view.timezone}
            total={controls.state.total}
            onClearSelection={emptySelection}
            onApplied={() => {
              keepListPlace();
              reloadAfterChange();
              retryResults();
            }}
            onCoverChange={setBulkCover}
            band={band}
          />
        ) : null}
      </div>
      <Dialog open={builderOpen} onOpenChange={setBuilderOpen}>
        <DialogContent closeLabel={t("common.close")} position="center" className="w-[min(92vw,760px)] max-w-none">
          <DialogHeader>
            <DialogTitle>{t("archive.filterTitle")}</DialogTitle>
          </DialogHeader>
          <ToastHostSlot />
          <DialogBody>
            <Suspense fallback={null}>
              <ArchiveFilterBuilder
                headingHidden
                accounts={accounts}
                appliedFilter={editing}
                timeZone={view.timezone}
                selectedAccountIds={view.accounts}
                folders={folders.folders}
                metricList={query.metricList}
                composeForExecution={query.composeForExecution}
                onApply={(filter) => {
                  query.applyFilter(filter);
                  setBuilderOpen(false);
                }}
              />
            </Suspense>
          </DialogBody>
        </DialogContent>
      </Dialog>
      <Dialog
        open={foldersOpen}
        onOpenChange={(open) => {
          setFoldersOpen(open);
          // Menus held for the dialog never outlive it.
          if (!open) setHeldMenus(null);
        }}
      >
        <DialogContent
          closeLabel={t("common.close")}
          position="center"
          className="max-h-[85vh] overflow-auto"
          onOpenAutoFocus={reopenHeldMenus}
        >
          <DialogHeader>
            <DialogTitle>{t("folders.title")}</DialogTitle>
            <DialogDescription>{t("folders.navigationLabel")}</DialogDescription>
          </DialogHeader>
          {/* Notices raised while a modal dialog is open show in it, where the focus kept inside reaches them. */}
          <ToastHostSlot />
          {sidePanel}
        </DialogContent>
      </Dialog>
      {foldersParts.dialogs}
      {viewsParts.dialogs}
      {openPost !== null ? (
        <Suspense fallback={null}>
          <PostDetailSheet
            postId={openPost}
            accounts={accounts}
            gateway={gateway.archive}
            timeZone={displayZone}
            onClose={closePostDetail}
            onDeleted={() => {
              closeDeletedPost();
              clearSelection();
              reloadAfterChange();
              retryResults();
            }}
            {...(workspace.providerConnectPending ? {} : { onRequestCapability: workspace.onRequestCapability })}
          />
        </Suspense>
      ) : null}
    </section>
  );
}
