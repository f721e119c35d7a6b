// Column gestures: resizing a column by its header's handle (or its arrow keys) and moving it by dragging its
// header. The previews are painted on the rendered elements; the store is touched once, at release.
import { type RefObject, useEffect, useRef } from "react";
import { moveColumns } from "./commands";
import { layoutOf } from "./layout";
import { fullColumnOrder, type GridState, type GridStore, MIN_COLUMN_WIDTH } from "./state";
import type { DisplayColumn } from "./types";

/** The header's gesture handlers; a header click just after a gesture is not a sort (`suppressClick`). */
export function useColumnGestures(
  store: GridStore,
  rootRef: RefObject<HTMLDivElement | null>,
  scrollerRef: RefObject<HTMLDivElement | null>,
  display: readonly DisplayColumn[],
) {
  // Column gestures: previews painted on the rendered elements, the store touched once at release.
  const suppressClick = useRef(false);
  const gestureRef = useRef<(() => void) | null>(null);
  const startGesture = (event: React.PointerEvent<HTMLElement>, column: DisplayColumn, kind: "resize" | "reorder") => {
    if (event.button !== 0 || column.isSelect) return;
    const root = rootRef.current;
    if (!root) return;
    gestureRef.current?.();
    const startX = event.clientX;
    const startState = store.getState();
    const startLayout = layoutOf(startState);
    const element = event.currentTarget;
    element.setPointerCapture?.(event.pointerId);
    let moved = false;
    let travel = 0;
    let frame = 0;
    const headerCellElement = root.querySelector<HTMLElement>(
      `[role="columnheader"][data-column-id="${CSS.escape(column.id)}"]`,
    );
    const guide = document.createElement("div");
    guide.setAttribute("data-grid-resize-guide", "");
    // The rendered cells of the column (header, body and footer) and, for a resize, of the columns after it.
    const draggedIndex = startState.displaySchema.findIndex((entry) => entry.id === column.id);
    const indexById = new Map(startState.displaySchema.map((entry, index) => [entry.id, index]));
    // Only the properties the preview sets are put back, so React's own styles are left as they are.
    const touched = new Map<HTMLElement, Record<string, string>>();
    const previewStyle = (
      target: HTMLElement,
      style: Partial<Record<"width" | "transform" | "opacity" | "zIndex", string>>,
    ) => {
      let saved = touched.get(target);
      if (!saved) touched.set(target, (saved = {}));
      for (const [name, value] of Object.entries(style) as ["width" | "transform" | "opacity" | "zIndex", string][]) {
        if (!(name in saved)) saved[name] = target.style[name];
        target.style[name] = value;
      }
    };
    const paint = () => {
      frame = 0;
      if (!headerCellElement) return;
      const width = Math.max(MIN_COLUMN_WIDTH, column.width + travel);
      for (const target of root.querySelectorAll<HTMLElement>("[data-column-id]")) {
        if (target.closest('[data-slot="grid"]') !== root) continue;
        const index = indexById.get(target.dataset.columnId ?? "");
        if (index === undefined) continue;
        if (kind === "resize") {
          if (index === draggedIndex) previewStyle(target, { width: `${width}px` });
          else if (index > draggedIndex) previewStyle(target, { transform: `translateX(${width - column.width}px)` });
        } else if (index === draggedIndex) {
          previewStyle(target, { transform: `translateX(${travel}px)`, opacity: "0.9", zIndex: "4" });
        }
      }
      if (kind === "resize") {
        guide.style.cssText = `position:absolute;top:0;bottom:0;width:2px;left:${(startState.columnLeftArray[draggedIndex] ?? 0) + width}px;background:var(--color-primary, currentColor);pointer-events:none;z-index:5`;
        if (!guide.isConnected) headerCellElement.parentElement?.appendChild(guide);
      }
    };
    const restore = () => {
      if (frame) cancelAnimationFrame(frame);
      frame = 0;
      guide.remove();
      for (const [target, saved] of touched)
        for (const [name, value] of Object.entries(saved)) target.style[name as "width"] = value;
      touched.clear();
    };
    const unsubscribe = store.subscribe((next, prev) => {
      if (
        next.columnOrder !== prev.columnOrder ||
        next.columnSizing !== prev.columnSizing ||
        next.columnPinning !== prev.columnPinning ||
        next.columnVisibility !== prev.columnVisibility
      )
        cancel();
    });
    const onMove = (move: PointerEvent) => {
      travel = move.clientX - startX;
      if (!moved && Math.abs(travel) < 6) return;
      moved = true;
      if (!frame) frame = requestAnimationFrame(paint);
    };
    const finish = () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", cancel);
      window.removeEventListener("blur", cancel);
      window.removeEventListener("resize", cancel);
      window.removeEventListener("keydown", onKey, true);
      scrollerRef.current?.removeEventListener("scroll", cancel);
      unsubscribe();
      gestureRef.current = null;
    };
    function cancel() {
      restore();
      finish();
    }
    const onKey = (key: KeyboardEvent) => {
      if (key.key === "Escape") {
        key.preventDefault();
        key.stopPropagation();
        cancel();
      }
    };
    const onUp = (up: PointerEvent) => {
      travel = up.clientX - startX;
      restore();
      finish();
      if (!moved) return;
      suppressClick.current = true;
      setTimeout(() => (suppressClick.current = false), 0);
      const now = store.getState();
      if (JSON.stringify(layoutOf(now)) !== JSON.stringify(startLayout)) return;
      if (kind === "resize") {
        store.dispatch({
          type: "SET_COLUMN_SIZING",
          columnSizing: { ...now.columnSizing, [column.id]: Math.max(MIN_COLUMN_WIDTH, column.width + travel) },
        });
        return;
      }
      const target = columnAtPointer(now, column, up.clientX);
      if (!target || target === column.id) return;
      // Dropping on a later column lands after it, on an earlier one before it.
      const order = fullColumnOrder(now.schema, now.columnOrder, now.columnPinning).filter((id) => id !== column.id);
      const later = display.findIndex((entry) => entry.id === target) > display.indexOf(column);
      const before = later ? (order[order.indexOf(target) + 1] ?? null) : target;
      const next = moveColumns(now, column.id, before, target);
      store.batch(() => {
        store.dispatch({ type: "SET_COLUMN_PINNING", columnPinning: next.columnPinning });
        store.dispatch({ type: "SET_COLUMN_ORDER", columnOrder: next.columnOrder });
      });
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", cancel);
    window.addEventListener("blur", cancel);
    window.addEventListener("resize", cancel);
    window.addEventListener("keydown", onKey, true);
    scrollerRef.current?.addEventListener("scroll", cancel);
    gestureRef.current = cancel;
  };
  useEffect(() => () => gestureRef.current?.(), []);

  /** The column under the pointer in the dragged column's band and group; the frozen band is measured without scrolling. */
  const columnAtPointer = (state: GridState, dragged: DisplayColumn, clientX: number): string | null => {
    const scroller = scrollerRef.current;
    if (!scroller) return null;
    const originX = scroller.getBoundingClientRect().left;
    const frozen = state.essentials.freezingColumnCount;
    for (let i = 0; i < state.displaySchema.length; i += 1) {
      const candidate = state.displaySchema[i]!;
      const offset = i < frozen ? 0 : scroller.scrollLeft;
      const left = originX + state.columnLeftArray[i]! - offset;
      const right = originX + state.accumulatedColumnWidthArray[i]! - offset;
      if (clientX < left || clientX >= right) continue;
      if (candidate.isSelect || candidate.pinned !== dragged.pinned) return null;
      if ((candidate.group?.id ?? null) !== (dragged.group?.id ?? null)) return null;
      return candidate.id;
    }
    return null;
  };

  const resizeBy = (column: DisplayColumn, delta: number) => {
    const state = store.getState();
    store.dispatch({
      type: "SET_COLUMN_SIZING",
      columnSizing: { ...state.columnSizing, [column.id]: Math.max(MIN_COLUMN_WIDTH, column.width + delta) },
    });
  };

  return { startGesture, suppressClick, resizeBy };
}
