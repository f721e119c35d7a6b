import { tabbable } from "tabbable";

/**
 * Moves focus to the first element of `container` that Tab would reach, in tab
 * order, or to the container itself when it holds none. Visibility is judged
 * by the browser: an element that refuses focus (inside a hidden subtree) is
 * passed over, so no layout measurement is needed.
 */
export function focusFirstTabbable(container: HTMLElement): void {
  for (const element of tabbable(container, { displayCheck: "none" })) {
    element.focus({ preventScroll: true });
    if (element.ownerDocument.activeElement === element) return;
  }
  container.focus({ preventScroll: true });
}
