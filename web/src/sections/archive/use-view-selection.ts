// Which saved view the archive shows: selecting one (or the default view), the
// stored selection applied at the start, storing the current state as a view,
// and the folder selection kept with it in the preferences.
import { useMemo, useRef } from "react";
import type { useI18n } from "@/i18n";
import { type FolderSelection, splitBaseFilter } from "./filter-conventions";
import {
  copyName,
  type CurrentViewState,
  hasUnsavedChanges,
  type SavedView,
  type SavedViewsActions,
  type SavedViewsState,
  savePayload,
} from "./saved-views";
import type { useArchiveQuery } from "./use-archive-query";
import type { useViewColumns } from "./use-view-columns";
import { defaultUrlState, folderText, type UrlStateControls, type WriteHow } from "./url-state";

export interface ViewSelectionInputs {
  url: UrlStateControls;
  displayZone: string;
  savedViews: SavedViewsState;
  columns: Pick<ReturnType<typeof useViewColumns>, "columnState" | "reapply" | "keepLayoutFor">;
  query: Pick<
    ReturnType<typeof useArchiveQuery>,
    "base" | "viewRef" | "debouncer" | "setEditing" | "change" | "filterReady" | "blocked"
  >;
  clearSelection: () => void;
  rereadConditions: () => void;
  t: ReturnType<typeof useI18n>["t"];
}

export function useViewSelection({
  url,
  displayZone,
  savedViews,
  columns,
  query,
  clearSelection,
  rereadConditions,
  t,
}: ViewSelectionInputs) {
  const view = url.state;
  const { columnState } = columns;
  const { base, viewRef, debouncer, setEditing, change } = query;

  const selectedView = view.view === null ? null : (savedViews.views.find((entry) => entry.id === view.view) ?? null);
  const current: CurrentViewState = useMemo(
    () => ({ columnState, filter: base, mode: view.mode, sort: view.sort, timezone: view.timezone }),
    [columnState, base, view.mode, view.sort, view.timezone],
  );
  const changed = selectedView !== null && hasUnsavedChanges(current, selectedView);

  const changeFolder = (folder: FolderSelection) => {
    change({ folder });
    savedViews.savePreferences({ selectedViewId: viewRef.current.view, folderSelection: folder });
  };
  const changeFolderRef = useRef(changeFolder);
  changeFolderRef.current = changeFolder;

  /** Shows a saved view (null: the default view); at the start nothing is cleared, resolved anew or stored. */
  const selectView = (target: SavedView | null, atStart = false) => {
    debouncer.cancel();
    const how: WriteHow = atStart ? "replace" : "push";
    if (target === null) {
      setEditing(null);
      url.update(
        {
          filter: null,
          q: "",
          sort: "newest",
          mode: "list",
          view: null,
          timezone: defaultUrlState(displayZone).timezone,
          range: null,
          accounts: [],
        },
        how,
      );
    } else {
      const split = splitBaseFilter(target.filter, target.timezone);
      setEditing(split.filter);
      url.update(
        {
          filter: split.filter,
          q: split.captionSearch,
          sort: target.sort,
          mode: target.mode,
          view: target.id,
          timezone: target.timezone,
          range: split.dateRange,
          accounts: split.accountIds,
        },
        how,
      );
    }
    columns.reapply();
    if (atStart) return;
    clearSelection();
    rereadConditions();
    savedViews.savePreferences({ selectedViewId: target?.id ?? null, folderSelection: viewRef.current.folder });
  };

  // The stored folder selection and view apply only when the address named nothing and nobody changed the view yet.
  const startFrom = (
    list: SavedView[],
    stored: { selectedViewId: string | null; folderSelection: FolderSelection } | null,
  ) => {
    if (stored === null || url.isExplicit()) return;
    if (folderText(stored.folderSelection) !== folderText(viewRef.current.folder))
      url.update({ folder: stored.folderSelection }, "replace");
    const target = list.find((entry) => entry.id === stored.selectedViewId);
    if (target) selectView(target, true);
  };

  /** A stored view becomes the selected one, with the current grid layout kept under its key. */
  const adopt = (saved: SavedView | null): boolean => {
    if (saved === null) return false;
    columns.keepLayoutFor(saved);
    if (viewRef.current.view !== saved.id) url.update({ view: saved.id }, "push");
    savedViews.savePreferences({ selectedViewId: saved.id, folderSelection: viewRef.current.folder });
    return true;
  };
  const canSaveView = query.filterReady && !query.blocked && !savedViews.loading && !savedViews.busy;
  const savedViewActions: SavedViewsActions = {
    views: savedViews.views,
    selectedId: view.view,
    loading: savedViews.loading,
    busy: savedViews.busy,
    canSave: canSaveView,
    changed,
    loadError: savedViews.loadError,
    onRetryLoad: savedViews.retry,
    onSelect: (viewId) => selectView(viewId === null ? null : (savedViews.views.find((v) => v.id === viewId) ?? null)),
    onSave: async (name, asNew = false) =>
      adopt(await savedViews.save(savePayload(current, name, asNew ? null : (selectedView?.id ?? null)))),
    onRename: async (name) =>
      selectedView !== null && adopt(await savedViews.save(savePayload(current, name, selectedView.id))),
    onDuplicate: async () =>
      selectedView !== null &&
      adopt(await savedViews.save(savePayload(current, copyName(selectedView.name, t("savedViews.copySuffix")), null))),
    onDelete: async () => {
      if (selectedView === null || !(await savedViews.remove(selectedView.id))) return false;
      selectView(null);
      return true;
    },
  };

  return { selectedView, changeFolder, changeFolderRef, startFrom, savedViewActions };
}
