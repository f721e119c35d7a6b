// The header rows: an optional row of column groups, then the columns' row. The frozen columns' headers sit in a
// band of their own, shifted back by the horizontal scroll (on the element, by the windowing).
import type { ReactNode, RefObject } from "react";
import { type HeaderInputs, HeaderCell } from "./header-cell";
import { HEADER_ROW_HEIGHT } from "./state";

export function GridHeader(props: {
  header: HeaderInputs;
  scrollMode: "container" | "window";
  headerHeight: number;
  totalWidth: number;
  frozenWidth: number;
  innerRef: RefObject<HTMLDivElement | null>;
  frozenRef: RefObject<HTMLDivElement | null>;
}) {
  const { header, scrollMode, headerHeight, totalWidth, frozenWidth } = props;
  const view = header.view;
  const display = view.displaySchema;
  const frozenCount = view.essentials.freezingColumnCount;
  const groupCells: ReactNode[] = [];
  if (view.headerRowCount === 2) {
    let i = 0;
    while (i < display.length) {
      const group = display[i]!.group;
      let j = i + 1;
      while (j < display.length && group && display[j]!.group?.id === group.id) j += 1;
      if (group)
        groupCells.push(
          <div
            key={`g:${group.id}:${i}`}
            role="columnheader"
            aria-colindex={i + 1}
            aria-colspan={j - i}
            style={{
              position: "absolute",
              left: view.columnLeftArray[i],
              width: (view.accumulatedColumnWidthArray[j - 1] ?? 0) - (view.columnLeftArray[i] ?? 0),
              top: 0,
              height: HEADER_ROW_HEIGHT,
            }}
            className="flex items-center border-b border-r border-border px-2 text-xs font-semibold"
          >
            {group.header}
          </div>,
        );
      i = j;
    }
  }
  return (
    <div
      data-slot="grid-header"
      role="rowgroup"
      className="overflow-hidden bg-background"
      style={
        scrollMode === "window"
          ? { position: "sticky", top: "var(--dirozuvo-grid-sticky-top, 0px)", zIndex: 3, height: headerHeight }
          : { position: "relative", zIndex: 3, height: headerHeight }
      }
    >
      <div ref={props.innerRef} style={{ position: "relative", width: totalWidth, height: headerHeight }}>
        {view.headerRowCount === 2 && (
          <div
            role="row"
            aria-rowindex={1}
            style={{ position: "absolute", top: 0, left: 0, height: HEADER_ROW_HEIGHT }}
          >
            {groupCells}
          </div>
        )}
        {/* The frozen band is drawn leftmost, so it comes first in the document: Tab takes the headers in the order
            they are drawn. Its own stacking order keeps it above the headers scrolled beneath it. */}
        <div
          ref={props.frozenRef}
          role="row"
          aria-rowindex={view.headerRowCount}
          data-grid-frozen-band=""
          style={{ position: "absolute", top: 0, left: 0, zIndex: 2 }}
        >
          {view.headerRowCount === 2 && frozenCount > 0 && (
            // Covers the group row above the frozen headers, so scrolled group headers pass beneath.
            <div
              aria-hidden
              className="bg-background"
              style={{ position: "absolute", top: 0, left: 0, width: frozenWidth, height: HEADER_ROW_HEIGHT }}
            />
          )}
          {display.map((column, index) =>
            index < frozenCount ? <HeaderCell key={column.id} header={header} column={column} index={index} /> : null,
          )}
        </div>
        <div role="row" aria-rowindex={view.headerRowCount} style={{ position: "absolute", top: 0, left: 0 }}>
          {display.map((column, index) =>
            index >= frozenCount ? <HeaderCell key={column.id} header={header} column={column} index={index} /> : null,
          )}
        </div>
      </div>
    </div>
  );
}
