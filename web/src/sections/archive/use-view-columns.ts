// The results grid's columns for the selected view: its stored grid layout, else
// the view's own column state, and the layout the grid reports as it changes.
import { useRef, useState } from "react";
import type { GridLayout } from "@/kits/grid";
import { type ColumnState, columnStateFromLayout, readColumnLayout, writeColumnLayout } from "./results";
import type { SavedView } from "./saved-views";

const NO_COLUMNS: ColumnState = [];

/**
 * Each selection of a view (or of the default view, `viewId` null) applies its stored grid layout
 * once, else the view's own column state; an id naming no listed view gets the defaults. Nothing
 * applies while the saved views load.
 */
export function useViewColumns(viewId: string | null, views: readonly SavedView[], loading: boolean) {
  // Applied while rendering, not in an effect after it: the pass that ends the loading already
  // gives the grid its columns, instead of a second pass that builds the waiting grid again.
  const [initialLayout, setInitialLayout] = useState<GridLayout | null>(null);
  const [columnState, setColumnState] = useState<ColumnState>(NO_COLUMNS);
  const currentLayout = useRef<GridLayout | null>(null);
  const [layoutRevision, setLayoutRevision] = useState(0);
  const layoutFor = useRef<{ id: string | null; revision: number } | null>(null);
  const layoutApplied = layoutFor.current;
  if (
    !loading &&
    (layoutApplied === null || layoutApplied.id !== viewId || layoutApplied.revision !== layoutRevision)
  ) {
    layoutFor.current = { id: viewId, revision: layoutRevision };
    const listed = viewId === null ? null : (views.find((entry) => entry.id === viewId) ?? null);
    const layout = viewId === null || listed ? readColumnLayout(viewId) : null;
    currentLayout.current = layout;
    setInitialLayout(layout);
    setColumnState(layout ? columnStateFromLayout(layout) : (listed?.columnState ?? NO_COLUMNS));
  }

  return {
    columnState,
    initialLayout,
    /** The selected view's columns apply again, even when it is the same view. */
    reapply: () => setLayoutRevision((n) => n + 1),
    /** The column state the grid reports, with the grid layout it came from. */
    onColumnStateChange: (state: ColumnState, layout: GridLayout) => {
      currentLayout.current = layout;
      setColumnState(state);
    },
    /** Stores the grid's layout under the selected view (null: the default view). */
    saveLayout: (layout: GridLayout, selected: SavedView | null) =>
      loading
        ? Promise.resolve(false)
        : writeColumnLayout({
            viewId: selected?.id ?? null,
            viewName: selected?.name ?? null,
            layout,
          }),
    /** A view just stored keeps the current grid layout under its key and counts as applied. */
    keepLayoutFor: (saved: SavedView) => {
      const layout = currentLayout.current;
      if (layout) void writeColumnLayout({ viewId: saved.id, viewName: saved.name, layout });
      layoutFor.current = { id: saved.id, revision: layoutRevision };
    },
  };
}
