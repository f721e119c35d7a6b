// The archive's toolbar, sticking below the top inset: the folders toggle, the
// list/calendar switch, sync and CSV actions on the first line; the quick
// filters, the builder, sort and the saved-view form on the second.
import { FolderTree, ListFilter, PanelLeftClose, PanelLeftOpen, RefreshCw, X } from "lucide-react";
import {
  type ComponentProps,
  type Ref,
  type RefObject,
  useLayoutEffect,
  useRef,
  useState,
  useSyncExternalStore,
} from "react";
import type { Filter } from "@/kits/kuery";
import { Badge, Button, NativeSelect, useFollowedSelect } from "@/kits/components";
import { useI18n } from "@/i18n";
import { ToasterInsets } from "@/notifications";
import type { WorkerGateway } from "@/client/gateway";
import { SyncPostsControl } from "@/sync-posts";
import { CsvTransfer } from "@/transfer";
import type { DateRange } from "./filter-conventions";
import type { StickyBand } from "./results";
import { AccountsMenu, CaptionSearch, PublicationDates } from "./quick-filters";
import { SaveViewForm, type SavedViewsActions } from "./saved-views";
import type { ArchiveMode, ArchiveUrlState } from "./url-state";

function countRules(filter: Filter): number {
  if (filter === null) return 0;
  if (filter.kind === "rule") return 1;
  return filter.children.reduce((sum, child) => sum + countRules(child), 0);
}

/**
 * The grid's header sticks below the toolbar: the toolbar's height goes straight into the
 * section's style property. A state for it would render the whole section again after its
 * first layout, while the first page is on its way. The results hear of each change through
 * the band, to keep a focus they just took in view, and the bulk bar, to stop below it.
 */
export function useStickyToolbar(sectionRef: RefObject<HTMLElement | null>, insetTop: number) {
  const toolbarRef = useRef<HTMLDivElement>(null);
  const [band] = useState(() => {
    const listeners = new Set<() => void>();
    return {
      bottom: -1,
      changed: () => listeners.forEach((listener) => listener()),
      subscribe: (listener: () => void) => {
        listeners.add(listener);
        return () => void listeners.delete(listener);
      },
    };
  });
  useLayoutEffect(() => {
    const toolbar = toolbarRef.current;
    const section = sectionRef.current;
    if (!toolbar || !section) return;
    const measure = () => {
      const bottom = insetTop + toolbar.getBoundingClientRect().height;
      section.style.setProperty("--dirozuvo-grid-sticky-top", `${bottom}px`);
      if (bottom === band.bottom) return;
      band.bottom = bottom;
      band.changed();
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(toolbar);
    return () => observer.disconnect();
  }, [insetTop, sectionRef, band]);
  return { toolbarRef, band: band as ToolbarBand };
}

/** The sticky band, with where it ends: the top inset and the toolbar's height (-1 until measured). */
export interface ToolbarBand extends StickyBand {
  readonly bottom: number;
}

/**
 * While the archive shows, the page's notices keep below its sticky toolbar, as they keep below the shell's
 * header: drawn at the window's top they lay on the toolbar's controls.
 */
export function NoticesBelowToolbar({ band }: { band: ToolbarBand }) {
  const bottom = useSyncExternalStore(band.subscribe, () => band.bottom);
  return bottom < 0 ? null : <ToasterInsets insets={{ top: bottom }} />;
}

export interface ArchiveToolbarProps {
  ref: Ref<HTMLDivElement>;
  /** The top inset the toolbar sticks below. */
  insetTop: number;
  /** A wide window: the folders panel beside the results, else in a dialog. */
  wide: boolean;
  sidePanelOpen: boolean;
  sidePanelId: string;
  onToggleSidePanel: () => void;
  onOpenFolders: () => void;
  view: ArchiveUrlState;
  /** Switches list and calendar; the selection stays. */
  onModeChange: (mode: ArchiveMode) => void;
  /** Writes the view state and empties the selection. */
  onChange: (next: Partial<ArchiveUrlState>) => void;
  accounts: ComponentProps<typeof AccountsMenu>["accounts"];
  canExport: boolean;
  /** The effective filter as it runs, null while it is not resolved. */
  filter: Filter;
  csv: WorkerGateway["csv"];
  onImported: () => void;
  onCaptionReport: (text: string) => void;
  onApplySearch: (text: string) => void;
  onOpenBuilder: () => void;
  onRefreshConditions: () => void;
  showClear: boolean;
  onClearAll: () => void;
  savedViewActions: SavedViewsActions;
}

export function ArchiveToolbar({
  ref,
  insetTop,
  wide,
  sidePanelOpen,
  sidePanelId,
  onToggleSidePanel,
  onOpenFolders,
  view,
  onModeChange,
  onChange,
  accounts,
  canExport,
  filter,
  csv,
  onImported,
  onCaptionReport,
  onApplySearch,
  onOpenBuilder,
  onRefreshConditions,
  showClear,
  onClearAll,
  savedViewActions,
}: ArchiveToolbarProps) {
  const { t, formatNumber } = useI18n();
  const sortSelect = useFollowedSelect(view.sort);
  const ruleCount = countRules(view.filter);
  return (
    <div
      ref={ref}
      data-archive-toolbar=""
      className="sticky z-10 flex flex-col gap-2 border-b border-border bg-background py-2"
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
            data-archive-folders-button=""
            onClick={onToggleSidePanel}
          >
            {sidePanelOpen ? (
              <PanelLeftClose aria-hidden className="size-4" />
            ) : (
              <PanelLeftOpen aria-hidden className="size-4" />
            )}
            {t("folders.title")}
          </Button>
        ) : (
          <Button variant="outline" size="sm" data-archive-folders-button="" onClick={onOpenFolders}>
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
                onClick={() => view.mode !== mode && onModeChange(mode)}
              >
                {t(mode === "list" ? "archive.listView" : "archive.calendarView")}
              </Button>
            ))}
          </div>
        ) : (
          <NativeSelect
            aria-label={t("archive.viewSelector")}
            value={view.mode}
            onChange={(event) => onModeChange(event.currentTarget.value === "calendar" ? "calendar" : "list")}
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
            filter={filter}
            sort={view.sort}
            timezone={view.timezone}
            operations={csv}
            onImported={onImported}
          />
        </div>
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <CaptionSearch value={view.q} onReport={onCaptionReport} onApply={onApplySearch} />
        <PublicationDates
          range={view.range}
          timeZone={view.timezone}
          onChange={(range: DateRange | null) => onChange({ range })}
        />
        {accounts.length > 1 || view.accounts.length > 0 ? (
          <AccountsMenu accounts={accounts} selected={view.accounts} onChange={(ids) => onChange({ accounts: ids })} />
        ) : null}
        <span aria-hidden className="h-6 w-px bg-border" />
        <Button variant="outline" size="sm" data-archive-filters-button="" onClick={onOpenBuilder}>
          <ListFilter aria-hidden className="size-4" />
          {t("archive.filterTitle")}
          {ruleCount > 0 ? (
            <Badge size="sm" intent="primary" data-rule-count="">
              {formatNumber(ruleCount)}
            </Badge>
          ) : null}
        </Button>
        {view.filter !== null ? (
          <Button variant="ghost" size="sm" onClick={onRefreshConditions}>
            <RefreshCw aria-hidden className="size-4" />
            {t("archive.refreshConditions")}
          </Button>
        ) : null}
        {showClear ? (
          // It goes with what it clears; the page's keeper gives the focus to the control now where it stood, the
          // order's select.
          <Button variant="ghost" size="sm" onClick={onClearAll}>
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
            onChange={(event) => onChange({ sort: event.currentTarget.value === "oldest" ? "oldest" : "newest" })}
          >
            <option value="newest">{t("archive.sortNewest")}</option>
            <option value="oldest">{t("archive.sortOldest")}</option>
          </select>
        </label>
        <span aria-hidden className="h-6 w-px bg-border" />
        <SaveViewForm {...savedViewActions} />
      </div>
    </div>
  );
}
