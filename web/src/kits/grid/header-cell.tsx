// A column's header: its title as the sort button with the sort's direction and place, and the handle that resizes
// it. The selection column's header holds the check box for all rows and the menu choosing what "all" means.
import { ArrowDown, ArrowUp, ArrowUpDown } from "lucide-react";
import type { CSSProperties, PointerEvent as ReactPointerEvent, RefObject } from "react";
import { NO_FOCUS_FALLBACK } from "@/kits/components";
import { clearSelection, selectAll } from "./commands";
import { fillPlaceholders, type GridLabels, type SelectionLabels } from "./labels";
import { dataRowIds, type RowModel } from "./row-model";
import { SelectionMenu } from "./selection-menu";
import { type GridStore, HEADER_ROW_HEIGHT } from "./state";
import type { DisplayColumn, SortEntry } from "./types";
import type { GridView } from "./use-grid-store";

/** What every header cell of one render of the grid is drawn from. */
export interface HeaderInputs {
  store: GridStore;
  view: GridView;
  labels: GridLabels;
  selectionLabels: SelectionLabels;
  themed: Record<string, string>;
  numberFormat: Intl.NumberFormat;
  headerCheck: boolean | "mixed";
  /** The rows "all matching" stands for, and the rows loaded. */
  matchCount: number;
  loadedCount: number;
  modelRef: RefObject<RowModel>;
  onHeaderCheck: () => void;
  selectLoaded: () => void;
  toggleSorting: (columnId: string, multi: boolean) => void;
  executeCommand: (id: string, columnId?: string) => Promise<boolean>;
  /** Set by a column gesture so that the click ending it does not sort. */
  suppressClick: RefObject<boolean>;
  startGesture: (event: ReactPointerEvent<HTMLElement>, column: DisplayColumn, kind: "resize" | "reorder") => void;
  resizeBy: (column: DisplayColumn, delta: number) => void;
}

function sortIconFor(sorting: readonly SortEntry[], id: string) {
  const index = sorting.findIndex((entry) => entry.id === id);
  if (index < 0)
    return {
      icon: <ArrowUpDown aria-hidden className="size-3.5 shrink-0 opacity-40" />,
      aria: "none" as const,
      position: null,
    };
  const entry = sorting[index]!;
  return {
    icon: entry.desc ? (
      <ArrowDown aria-hidden className="size-3.5 shrink-0" />
    ) : (
      <ArrowUp aria-hidden className="size-3.5 shrink-0" />
    ),
    aria: entry.desc ? ("descending" as const) : ("ascending" as const),
    position: sorting.length > 1 ? index + 1 : null,
  };
}

export function HeaderCell(props: { header: HeaderInputs; column: DisplayColumn; index: number }) {
  const { header, column, index } = props;
  const { store, view, labels, selectionLabels, headerCheck, numberFormat, suppressClick, startGesture } = header;
  const style: CSSProperties = {
    position: "absolute",
    left: view.columnLeftArray[index],
    width: column.width,
    height: HEADER_ROW_HEIGHT,
    top: (view.headerRowCount - 1) * HEADER_ROW_HEIGHT,
  };
  if (column.isSelect) {
    return (
      <div
        role="columnheader"
        aria-colindex={index + 1}
        data-column-id={column.id}
        style={style}
        // Opaque: it stays over the headers scrolled beneath the frozen band.
        className="flex items-center justify-center gap-0.5 border-b border-border bg-background"
      >
        <input
          type="checkbox"
          aria-label={selectionLabels.selectAll}
          checked={headerCheck === true}
          ref={(element) => {
            if (element) element.indeterminate = headerCheck === "mixed";
          }}
          aria-checked={headerCheck === "mixed" ? "mixed" : headerCheck}
          onChange={header.onHeaderCheck}
        />
        <SelectionMenu
          label={selectionLabels.chooseBase}
          attributes={header.themed}
          choices={[
            {
              label: fillPlaceholders(selectionLabels.allMatching, { count: numberFormat.format(header.matchCount) }),
              description: selectionLabels.allMatchingDescription,
              onSelect: () => selectAll(store, dataRowIds(header.modelRef.current)),
            },
            {
              label: fillPlaceholders(selectionLabels.loadedRows, {
                count: numberFormat.format(header.loadedCount),
              }),
              description: selectionLabels.loadedRowsDescription,
              onSelect: header.selectLoaded,
            },
            {
              label: selectionLabels.none,
              description: selectionLabels.noneDescription,
              onSelect: () => clearSelection(store),
            },
          ]}
        />
      </div>
    );
  }
  const sort = sortIconFor(view.sorting, column.id);
  const title = column.header ?? column.id;
  return (
    <div
      role="columnheader"
      aria-colindex={index + 1}
      aria-sort={sort.aria}
      data-column-id={column.id}
      style={style}
      className="group/header flex items-center border-b border-r border-border bg-background"
    >
      <button
        type="button"
        className="flex h-full min-w-0 flex-1 items-center gap-1 px-2 text-left text-sm font-medium"
        title={`${labels.sort}: ${title}`}
        onClick={(event) => {
          if (suppressClick.current) {
            suppressClick.current = false;
            return;
          }
          header.toggleSorting(column.id, event.shiftKey);
        }}
        onPointerDown={(event) => startGesture(event, column, "reorder")}
      >
        {/* A title too long for one line (a Japanese word in a narrow column) takes a second one: the 40 px header
            holds two tight lines, so the grid's layout stays as it is. The clamp is on this block, not the button. */}
        <span className="line-clamp-2 min-w-0 leading-tight text-balance wrap-anywhere">{title}</span>
        {sort.icon}
        {sort.position !== null && <span className="text-xs tabular-nums">{sort.position}</span>}
      </button>
      <div
        role="separator"
        aria-orientation="vertical"
        aria-label={`${labels.resize}: ${title}`}
        aria-valuenow={column.width}
        tabIndex={0}
        data-grid-resize-handle=""
        // Its arrows change the layout: the focus comes to it from the person alone, never in place of a control
        // that went (the focus keeper passes it over).
        {...{ [NO_FOCUS_FALLBACK]: "" }}
        className="h-full w-1.5 shrink-0 cursor-col-resize hover:bg-primary/40 focus-visible:bg-primary/60 focus-visible:outline-none"
        onDoubleClick={() => void header.executeCommand("column.reset-width", column.id)}
        onKeyDown={(event) => {
          if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
            event.preventDefault();
            header.resizeBy(column, event.key === "ArrowLeft" ? -10 : 10);
          }
        }}
        onPointerDown={(event) => startGesture(event, column, "resize")}
      />
    </div>
  );
}
