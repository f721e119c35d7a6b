// The footer row: the owner's summary per displayed column. In its own box it sticks to the bottom; with the page
// scrolling it follows the rows.
import type { ReactNode } from "react";
import type { DisplayColumn } from "./types";
import type { GridView } from "./use-grid-store";

export function GridFooter<T>(props: {
  view: GridView;
  rowHeight: number;
  totalWidth: number;
  frozenWidth: number;
  scrollMode: "container" | "window";
  ariaRowIndex: number;
  summary: ((props: { itemSelector: string; items: readonly T[] }) => ReactNode) | undefined;
  items: readonly T[];
}) {
  const { view, rowHeight, frozenWidth } = props;
  const display = view.displaySchema;
  const frozenCount = view.essentials.freezingColumnCount;
  const footerCell = (column: DisplayColumn, index: number) => (
    <div
      key={column.id}
      role="gridcell"
      aria-colindex={index + 1}
      data-column-id={column.id}
      style={{
        position: "absolute",
        top: 0,
        left: view.columnLeftArray[index],
        width: column.width,
        height: rowHeight,
      }}
      className="flex items-center overflow-hidden whitespace-nowrap border-r border-t border-border px-2 text-sm font-medium"
    >
      {column.isSelect ? null : props.summary?.({ itemSelector: column.id, items: props.items })}
    </div>
  );
  return (
    <div
      role="row"
      data-grid-footer=""
      aria-rowindex={props.ariaRowIndex}
      className="bg-background"
      style={{
        position: props.scrollMode === "window" ? "relative" : "sticky",
        bottom: 0,
        zIndex: 2,
        width: props.totalWidth,
        height: rowHeight,
      }}
    >
      {display.map((column, index) => (index >= frozenCount ? footerCell(column, index) : null))}
      {frozenCount > 0 && (
        <div
          data-grid-frozen-band=""
          className="bg-background"
          style={{ position: "sticky", left: 0, zIndex: 1, width: frozenWidth, height: rowHeight }}
        >
          {display.map((column, index) => (index < frozenCount ? footerCell(column, index) : null))}
        </div>
      )}
    </div>
  );
}
