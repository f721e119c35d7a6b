// The focus kept on the same post when the results change presentation (the window crossing the width where the grid
// gives way to the cards, or back): the presentation leaving notes which post and which of its controls had the
// focus, and the one arriving puts the focus on its own control for them, rather than letting it fall to the page.
import { type RefObject, useCallback, useEffect, useRef } from "react";
import { type FocusNote, useFocusNotedOnLeaving } from "@/kits/components";

/** A post's control: its check box, its summary (the post itself), or its "Open original post". */
export type PostControl = "check" | "summary" | "original";

export interface CarriedFocus {
  postId: string;
  control: PostControl;
}

/** Holds the focus the leaving presentation noted, for the arriving one of the same commit. */
export type FocusCarrier = FocusNote<CarriedFocus>;

/**
 * The sticky band above the results (the toolbar below the top inset), whose height the results are seen below: a
 * listener is called after each change of it.
 */
export interface StickyBand {
  subscribe(listener: () => void): () => void;
}

/** Which of its post's controls a focused element of the results is. */
export function postControlOf(element: Element): PostControl {
  if (element.matches('[role="checkbox"], input[type="checkbox"], [role="gridcell"][data-column-id="__select"]'))
    return "check";
  if (element.matches('[role="gridcell"], button[data-post-id]')) return "summary";
  return element.matches("button, a[href]") ? "original" : "summary";
}

/**
 * When the presentation leaves the page holding the focus, notes the focused post (`postOf` finds it from the
 * focused element, null outside a post) and control in `carrier`. Noted before its elements leave the page: after
 * that the focus is already on the body.
 */
export function useFocusCarriedOut(
  rootRef: RefObject<HTMLElement | null>,
  carrier: FocusCarrier | undefined,
  postOf: (element: Element) => string | null,
): void {
  useFocusNotedOnLeaving(rootRef, carrier, (active) => {
    const postId = postOf(active);
    return postId === null ? null : { postId, control: postControlOf(active) };
  });
}

/** What a list of the results notes as it leaves holding the focus (`useFocusNotedOnLeaving`): only that it did. */
export const holdingFocus = () => true as const;

const INPUTS = ["keydown", "pointerdown", "wheel", "touchstart"] as const;

interface Kept {
  /** Whether the focus is on the control that arrived (false while it is on its way, null once it went elsewhere). */
  focused: () => boolean | null;
  reveal: () => void;
}

/**
 * Keeps an arrived focus in view while the page settles around it: the sticky band above takes its new height
 * (`band`) and the presentation its measured sizes (`again` after each of its renders), so what was shown whole at
 * the arrival may be covered after. Until the person acts (a key, a press, the wheel) or the focus moves on.
 */
export function useArrivedFocusKept(band: StickyBand | undefined) {
  const kept = useRef<Kept | null>(null);
  const again = useCallback(() => {
    const current = kept.current;
    if (!current) return;
    const focused = current.focused();
    if (focused === null) kept.current = null;
    else if (focused) current.reveal();
  }, []);
  const keep = useCallback(
    (next: Kept) => {
      kept.current = next;
      again();
    },
    [again],
  );
  useEffect(() => {
    const end = () => {
      kept.current = null;
    };
    for (const type of INPUTS) window.addEventListener(type, end, { capture: true, passive: true });
    const unsubscribe = band?.subscribe(again);
    return () => {
      for (const type of INPUTS) window.removeEventListener(type, end, { capture: true });
      unsubscribe?.();
    };
  }, [band, again]);
  return { keep, again };
}
