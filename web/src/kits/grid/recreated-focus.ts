// The focus across a grid made anew in its owner's place (a new key: an order, a selection or a layout given from
// outside). The leaving grid notes which of its controls had the focus, by what names that control in any grid of the
// same rows and columns, and the arriving grid gives the focus to its own control of that name. Without it the focus
// falls to the page with the old grid, and the page's focus keeper takes the nearest control left: the toolbar's,
// where the next key does something else altogether.
import { type RefObject, useLayoutEffect, useRef } from "react";
import { focusable } from "tabbable";
import { type FocusNote, focusFirstShown, takeFocusNote, useFocusNotedOnLeaving } from "@/kits/components";
import { SUPPLEMENTAL_CELL } from "./supplemental-focus";

/** A control of the grid, by what names it in another grid of the same rows and columns. */
export type GridControl =
  /** A body cell, or a control drawn in it (out of the tab order: its cell is the stop standing for it). */
  | { kind: "cell"; rowId: string; columnId: string }
  /** A supplemental row's cell, or a control in it. */
  | { kind: "supplemental"; rowId: string }
  /** A control of one of the grid's lasting parts (a column's header, the toolbar): its place among the part's. */
  | { kind: "part"; part: number; name: string | null; control: number }
  /** Anywhere else in the grid, which its tab stop stands for. */
  | { kind: "grid" };

/** Handed to each grid that takes another's place (`focusNote`); `useFocusNote` of the component kit makes one. */
export type GridFocusNote = FocusNote<GridControl>;

// The parts that keep their names from one grid to the next, with the attribute naming each among its kind.
const PARTS: readonly { selector: string; name?: string }[] = [
  { selector: '[role="columnheader"][data-column-id]', name: "data-column-id" },
  { selector: '[data-slot="grid-toolbar"]' },
];

const controlsOf = (part: Element) => (part instanceof HTMLElement ? focusable(part, { displayCheck: "none" }) : []);

/** The grid's control `element` is, or is in. */
export function gridControlOf(element: Element, root: HTMLElement): GridControl {
  const cell = element.closest<HTMLElement>('[role="gridcell"][data-row-key][data-column-id]');
  if (cell && root.contains(cell))
    return { kind: "cell", rowId: cell.dataset.rowKey!, columnId: cell.dataset.columnId! };
  const supplemental = element.closest(`[${SUPPLEMENTAL_CELL}]`);
  if (supplemental && root.contains(supplemental))
    return { kind: "supplemental", rowId: supplemental.getAttribute(SUPPLEMENTAL_CELL)! };
  for (const [index, { selector, name }] of PARTS.entries()) {
    const part = element.closest(selector);
    if (!part || !root.contains(part)) continue;
    return {
      kind: "part",
      part: index,
      name: name === undefined ? null : part.getAttribute(name),
      control: controlsOf(part).indexOf(element as HTMLElement),
    };
  }
  return { kind: "grid" };
}

/** The control of that name in the grid under `root`; null when the grid has none (its column gone). */
function partControlIn(root: HTMLElement, noted: Extract<GridControl, { kind: "part" }>): Element | null {
  const { selector, name } = PARTS[noted.part]!;
  const part = [...root.querySelectorAll(selector)].find(
    (element) => name === undefined || element.getAttribute(name) === noted.name,
  );
  return part ? (controlsOf(part)[noted.control] ?? null) : null;
}

/**
 * Notes the grid's focused control in `note` as the grid leaves, and as a grid comes, gives the focus to the control
 * the grid it replaces noted: a body cell made the active cell (drawn, scrolled into view and focused, `cell`), a
 * supplemental row's cell (`supplemental`), a header's or the toolbar's control at once. A control the new grid does
 * not have (its row or column gone) gives the focus to the grid's tab stop (`stop`), never to the page.
 */
export function useFocusAcrossRecreation(
  note: GridFocusNote | undefined,
  rootRef: RefObject<HTMLDivElement | null>,
  focus: {
    cell: (rowId: string, columnId: string) => boolean;
    supplemental: (rowId: string) => boolean;
    stop: () => void;
  },
): void {
  useFocusNotedOnLeaving(rootRef, note, gridControlOf);
  const latest = useRef(focus);
  latest.current = focus;
  useLayoutEffect(() => {
    const noted = takeFocusNote(note);
    const root = rootRef.current;
    if (!noted || !root) return;
    const to = latest.current;
    const placed =
      noted.kind === "cell"
        ? to.cell(noted.rowId, noted.columnId)
        : noted.kind === "supplemental"
          ? to.supplemental(noted.rowId)
          : noted.kind === "part" && focusFirstShown([partControlIn(root, noted)]) !== null;
    if (!placed) to.stop();
    // Only as the grid comes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
