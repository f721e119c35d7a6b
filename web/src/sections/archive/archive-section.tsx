// The archive screen: the toolbar with the quick filters, the builder, sort,
// mode and CSV actions; the folders panel; the results as a list or a
// calendar; the bulk update bar and the post detail sheet. It owns the view
// state (kept in the address), forms the effective filter and decides when a
// search may run.
import { FolderTree, ListFilter, PanelLeftClose, PanelLeftOpen, RefreshCw, X } from "lucide-react";
import { useDeferredValue, useEffect, useId, useLayoutEffect, useRef, useState } from "react";
import type { Filter } from "@/kits/kuery";
import {
  Badge,
  Button,
  cn,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
  NativeSelect,
  useBreakpoint,
  useFollowedSelect,
} from "@/kits/components";
import { useLayoutInsets } from "@/kits/overlay";
import { useI18n } from "@/i18n";
import { toast, useFeedback } from "@/notifications";
import { usePreferences } from "@/preferences";
import { useAppState } from "@/app/loader";
import { resultPlacements, useInFeedPlacements } from "@/app/promotions";
import { useWorkspace } from "@/app/workspace";
import { SyncPostsControl } from "@/sections/accounts/sync-posts";
import { CsvTransfer } from "@/sections/settings/transfer";
import { BulkUpdateBar } from "./bulk";
import { ArchiveCalendar } from "./calendar";
import { ArchiveFilterBuilder } from "./filter-builder";
import type { DateRange } from "./filter-conventions";
import { FoldersPanel, useFolderList } from "./folders";
import { openOriginal } from "./open-original";
import { PostDetailSheet } from "./post-detail";
import { AccountsMenu, CaptionSearch, PublicationDates } from "./quick-filters";
import { ArchiveResultsView } from "./results";
import { SavedViewsPanel, SaveViewForm, useSavedViews } from "./saved-views";
import { type UrlStore, useArchiveUrlState } from "./url-state";
import { useArchiveQuery, useArchiveReloads, usesPublicationDate, useZoneFollowsDisplay } from "./use-archive-query";
import { useArchiveSelection } from "./use-archive-selection";
import { useViewColumns } from "./use-view-columns";
import { useViewSelection } from "./use-view-selection";
import { usePostDetailOpening } from "./use-post-detail-opening";

export { CAPTION_PAUSE_MS, filterShape } from "./use-archive-query";
export { OPEN_ORIGINAL_ERROR_ID } from "./open-original";
export const FOLDER_UNAVAILABLE_ID = "archive-folder-unavailable";
export const INVALID_LINK_ID = "archive-invalid-link";

function countRules(filter: Filter): number {
  if (filter === null) return 0;
  if (filter.kind === "rule") return 1;
  return filter.children.reduce((sum, child) => sum + countRules(child), 0);
}

export interface ArchiveSectionProps {
  /** Where the view state is kept; the page's own address (or history state on the remote page) by default. */
  urlStore?: UrlStore;
  /** A clock for the reference time of relative conditions. */
  now?: () => number;
}

/** The archive section as the workspace mounts it. */
export function ArchiveSection({ urlStore, now = Date.now }: ArchiveSectionProps) {
  const { t, formatNumber } = useI18n();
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
  const reloads = useArchiveReloads();
  const [builderOpen, setBuilderOpen] = useState(false);
  const [foldersOpen, setFoldersOpen] = useState(false);
  const postDetail = usePostDetailOpening();
  const sectionRef = useRef<HTMLElement>(null);

  // Layout: the side panel beside the results on wide windows (collapsible), a dialog on narrow
  // ones; the toolbar sticks below the top inset and the grid's header below the toolbar.
  const wide = useBreakpoint("md", "up");
  const [sidePanelOpen, setSidePanelOpen] = useState(true);
  const sidePanelId = useId();
  const insetTop = useLayoutInsets()?.top ?? 0;
  // The toolbar's height goes straight into the style property: a state for it would render
  // the whole section again after its first layout, while the first page is on its way.
  const toolbarRef = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const toolbar = toolbarRef.current;
    const section = sectionRef.current;
    if (!toolbar || !section) return;
    const measure = () =>
      section.style.setProperty("--dirozuvo-grid-sticky-top", `${insetTop + toolbar.getBoundingClientRect().height}px`);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(toolbar);
    return () => observer.disconnect();
  }, [insetTop]);

  const folders = useFolderList(gateway.archive.listFolders, reloads.folderRevision);

  // Saved views and the stored preferences; the search waits for both.
  const savedViews = useSavedViews(gateway.savedViews, (list, stored) => viewSelection.startFrom(list, stored));

  const { selection, selectionRevision, selectionReset, clearSelection, changeSelection, emptySelection } =
    useArchiveSelection(sectionRef);

  const query = useArchiveQuery({
    url,
    now,
    archive: gateway.archive,
    refreshRevision: workspace.refreshRevision,
    folders,
    savedViewsLoading: savedViews.loading,
    reloads,
    clearSelection,
  });
  const { editing, change, viewRef, debouncer, resolved, blocked, filterReady, controls } = query;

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
  const { selectedView, savedViewActions, changeFolderRef } = viewSelection;

  // Nothing can be selected before the first page has answered, so the bulk bar joins after it, in
  // a deferred pass: its mount and its measuring stay off the way to the first rows.
  const bulkJoinedBefore = useRef(false);
  const bulkJoined = useDeferredValue(bulkJoinedBefore.current || controls.state.status !== "loading");
  if (bulkJoined) bulkJoinedBefore.current = true;

  // Promotions between results, none while posts are selected.
  const selectionNotEmpty = selection.kind === "query" || selection.postIds.length > 0;
  const placements = resultPlacements(
    useInFeedPlacements(controls.state.items.length, "zadodadArchive", selectionNotEmpty),
  );

  useZoneFollowsDisplay(displayZone, editing, url, viewRef);

  // The two warnings.
  const invalidCount = url.invalid.length;
  const { folderMissing } = query;
  useEffect(() => {
    if (!active || invalidCount === 0) return;
    feedback.warning({
      id: INVALID_LINK_ID,
      description: t("archive.invalidUrl"),
      action: { label: t("archive.filterClear"), onSelect: () => url.clearInvalid() },
    });
    return () => void toast.dismiss(INVALID_LINK_ID);
  }, [active, invalidCount, feedback, t, url]);
  useEffect(() => {
    if (!active || !folderMissing) return;
    feedback.warning({
      id: FOLDER_UNAVAILABLE_ID,
      description: t("archive.folderUnavailable"),
      action: { label: t("folders.allPosts"), onSelect: () => changeFolderRef.current({ kind: "all" }) },
    });
    return () => void toast.dismiss(FOLDER_UNAVAILABLE_ID);
  }, [active, folderMissing, feedback, t, changeFolderRef]);

  const sortSelect = useFollowedSelect(view.sort);

  const { openPost, openPostDetail, closePostDetail } = postDetail;
  const onOpenOriginal = (address: string) => openOriginal(gateway.archive, feedback, t, address);

  const { reloadAfterChange, retryResults } = reloads;
  const canExport = query.canRun;

  const foldersPanel = (
    <div className="flex flex-col gap-4">
      <FoldersPanel
        folders={folders.folders}
        loading={folders.loading}
        busy={folders.loading || savedViews.loading}
        loadError={folders.error}
        selection={view.folder}
        gateway={gateway.archive}
        onSelectionChange={viewSelection.changeFolder}
        onFoldersChanged={reloadAfterChange}
      />
      <SavedViewsPanel {...savedViewActions} />
    </div>
  );
  const rangeChosen = view.range !== null || usesPublicationDate(view.filter);
  const ruleCount = countRules(view.filter);

  const sidePanelShown = wide && sidePanelOpen;
  return (
    <section
      ref={sectionRef}
      aria-labelledby="archive-title"
      data-archive-section=""
      data-section="archive"
      className={cn("grid gap-4", sidePanelShown && "grid-cols-[15.5rem_minmax(0,1fr)]")}
    >
      <h1 id="archive-title" className="sr-only">
        {t("archive.title")}
      </h1>
      {wide ? (
        <aside
          id={sidePanelId}
          aria-label={t("folders.navigationLabel")}
          hidden={!sidePanelOpen}
          className="sticky self-start overflow-y-auto"
          style={{ top: insetTop, maxHeight: `calc(100dvh - ${insetTop}px)` }}
          data-zadodad-tour="archive-folders-region"
        >
          {foldersPanel}
        </aside>
      ) : null}
      <div className="flex min-w-0 flex-col gap-3">
        <div
          ref={toolbarRef}
          data-archive-toolbar=""
          className="sticky z-10 flex flex-col gap-2 border-b border-border bg-background/95 py-2"
          style={{ top: insetTop }}
        >
          <div className="flex flex-wrap items-center gap-2">
            {wide ? (
              <Button
                variant="ghost"
                intent="tertiary"
                size="sm"
                aria-expanded={sidePanelOpen}
                aria-controls={sidePanelId}
                onClick={() => setSidePanelOpen((open) => !open)}
              >
                {sidePanelOpen ? (
                  <PanelLeftClose aria-hidden className="size-4" />
                ) : (
                  <PanelLeftOpen aria-hidden className="size-4" />
                )}
                {t("folders.title")}
              </Button>
            ) : (
              <Button variant="outline" size="sm" onClick={() => setFoldersOpen(true)}>
                <FolderTree aria-hidden className="size-4" />
                {t("folders.title")}
              </Button>
            )}
            {wide ? (
              <div role="group" aria-label={t("archive.viewSelector")} className="flex gap-1">
                {(["list", "calendar"] as const).map((mode) => (
                  <Button
                    key={mode}
                    size="sm"
                    variant={view.mode === mode ? "solid" : "outline"}
                    aria-pressed={view.mode === mode}
                    onClick={() => view.mode !== mode && url.update({ mode })}
                  >
                    {t(mode === "list" ? "archive.listView" : "archive.calendarView")}
                  </Button>
                ))}
              </div>
            ) : (
              <NativeSelect
                aria-label={t("archive.viewSelector")}
                value={view.mode}
                onChange={(event) =>
                  url.update({ mode: event.currentTarget.value === "calendar" ? "calendar" : "list" })
                }
              >
                <option value="list">{t("archive.listView")}</option>
                <option value="calendar">{t("archive.calendarView")}</option>
              </NativeSelect>
            )}
            <SyncPostsControl />
            <span aria-hidden className="h-6 w-px bg-border" />
            <div data-archive-csv-slot="">
              <CsvTransfer
                canExport={canExport}
                canImport
                filter={resolved?.filter ?? null}
                sort={view.sort}
                timezone={view.timezone}
                operations={gateway.csv}
                onImported={reloadAfterChange}
              />
            </div>
          </div>
          <div className="flex flex-wrap items-center gap-2">
            <CaptionSearch
              value={view.q}
              onReport={(text) => debouncer.maybeExecute(text)}
              onApply={query.applySearch}
            />
            <PublicationDates
              range={view.range}
              timeZone={view.timezone}
              onChange={(range: DateRange | null) => change({ range })}
            />
            {accounts.length > 1 || view.accounts.length > 0 ? (
              <AccountsMenu
                accounts={accounts}
                selected={view.accounts}
                onChange={(ids) => change({ accounts: ids })}
              />
            ) : null}
            <span aria-hidden className="h-6 w-px bg-border" />
            <Button variant="outline" size="sm" onClick={() => setBuilderOpen(true)}>
              <ListFilter aria-hidden className="size-4" />
              {t("archive.filterTitle")}
              {ruleCount > 0 ? (
                <Badge size="sm" intent="primary" data-rule-count="">
                  {formatNumber(ruleCount)}
                </Badge>
              ) : null}
            </Button>
            {view.filter !== null ? (
              <Button variant="ghost" size="sm" onClick={query.refreshConditions}>
                <RefreshCw aria-hidden className="size-4" />
                {t("archive.refreshConditions")}
              </Button>
            ) : null}
            {query.showClear ? (
              <Button variant="ghost" size="sm" onClick={query.clearAll}>
                <X aria-hidden className="size-4" />
                {t("archive.filterClear")}
              </Button>
            ) : null}
            <label className="flex items-center gap-1 text-sm">
              <span>{t("archive.sortLabel")}</span>
              <select
                {...sortSelect}
                data-archive-sort=""
                className="rounded-md border border-border bg-background px-2 py-1"
                onChange={(event) => change({ sort: event.currentTarget.value === "oldest" ? "oldest" : "newest" })}
              >
                <option value="newest">{t("archive.sortNewest")}</option>
                <option value="oldest">{t("archive.sortOldest")}</option>
              </select>
            </label>
            <span aria-hidden className="h-6 w-px bg-border" />
            <SaveViewForm {...savedViewActions} />
          </div>
        </div>
        {selectionReset ? (
          <p role="status" className="text-sm text-muted-foreground" data-archive-selection-reset="">
            {t("bulk.selectionReset")}
          </p>
        ) : null}
        {query.unresolved ? (
          <p role="alert" className="text-sm text-destructive">
            {t("archive.unresolvedConditions")}
          </p>
        ) : null}
        {blocked && !folders.loading ? null : view.mode === "calendar" && controls.state.total > 0 ? (
          <ArchiveCalendar
            search={gateway.archive.searchPosts}
            filter={resolved?.filter ?? null}
            sort={view.sort}
            timeZone={view.timezone}
            refreshRevision={reloads.folderRevision}
            firstPublishedAt={controls.state.items[0]?.publishedAt ?? null}
            anchorDate={view.calendarDate}
            selectedDay={view.calendarDay}
            onAnchorDateChange={(calendarDate) => url.update({ calendarDate })}
            onSelectedDayChange={(calendarDay) => url.update({ calendarDay })}
            onOpenPost={openPostDetail}
          />
        ) : (
          <ArchiveResultsView
            controls={controls}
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
          />
        )}
        {active && filterReady && bulkJoined ? (
          <BulkUpdateBar
            gateway={gateway.archive}
            filter={resolved?.filter ?? null}
            folders={folders.folders.map((folder) => ({ id: folder.id, path: folder.path }))}
            selection={selection}
            timezone={view.timezone}
            total={controls.state.total}
            onClearSelection={emptySelection}
            onApplied={() => {
              reloadAfterChange();
              retryResults();
            }}
          />
        ) : null}
      </div>
      <Dialog open={builderOpen} onOpenChange={setBuilderOpen}>
        <DialogContent position="center" className="w-[min(92vw,760px)] max-w-none">
          <DialogHeader>
            <DialogTitle>{t("archive.filterTitle")}</DialogTitle>
          </DialogHeader>
          <ArchiveFilterBuilder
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
        </DialogContent>
      </Dialog>
      <Dialog open={foldersOpen} onOpenChange={setFoldersOpen}>
        <DialogContent position="center" className="max-h-[85vh] overflow-auto">
          <DialogHeader>
            <DialogTitle>{t("folders.title")}</DialogTitle>
            <DialogDescription>{t("folders.navigationLabel")}</DialogDescription>
          </DialogHeader>
          {foldersPanel}
        </DialogContent>
      </Dialog>
      {openPost !== null ? (
        <PostDetailSheet
          postId={openPost}
          accounts={accounts}
          gateway={gateway.archive}
          timeZone={displayZone}
          onClose={closePostDetail}
          onDeleted={() => {
            closePostDetail();
            clearSelection();
            reloadAfterChange();
            retryResults();
          }}
          {...(workspace.providerConnectPending ? {} : { onRequestCapability: workspace.onRequestCapability })}
        />
      ) : null}
    </section>
  );
}
