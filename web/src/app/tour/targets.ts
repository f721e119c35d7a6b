// Finding a tour step's target: present, displayable and on screen. A target
// that never shows in time leaves the step as a popover without highlight.
import type { TourStep } from "./machine";

export const TARGET_WAIT_MS = 1_600;
export const TARGET_POLL_MS = 40;

/** Attached, not inside anything hidden, inert or aria-hidden, not styled away, and with a box. */
export function isDisplayable(element: Element): boolean {
  if (!element.isConnected) return false;
  for (let node: Element | null = element; node; node = node.parentElement) {
    if (node.hasAttribute("hidden") || node.hasAttribute("inert") || node.getAttribute("aria-hidden") === "true") {
      return false;
    }
    const style = getComputedStyle(node);
    if (style.display === "none" || style.visibility === "hidden" || style.visibility === "collapse") return false;
  }
  const box = element.getBoundingClientRect();
  return box.width > 0 && box.height > 0;
}

const clips = (overflow: string) => overflow === "hidden" || overflow === "clip";

/** Displayable, and neither wholly outside the viewport nor wholly cut off by a clipping ancestor. */
export function isVisible(element: Element): boolean {
  if (!isDisplayable(element)) return false;
  const box = element.getBoundingClientRect();
  const view = element.ownerDocument.defaultView;
  const width = view?.innerWidth ?? 0;
  const height = view?.innerHeight ?? 0;
  if (box.right <= 0 || box.left >= width || box.bottom <= 0 || box.top >= height) return false;
  for (let node = element.parentElement; node; node = node.parentElement) {
    const style = getComputedStyle(node);
    const clipX = clips(style.overflowX);
    const clipY = clips(style.overflowY);
    if (!clipX && !clipY) continue;
    const frame = node.getBoundingClientRect();
    if (clipX && (box.right <= frame.left || box.left >= frame.right)) return false;
    if (clipY && (box.bottom <= frame.top || box.top >= frame.bottom)) return false;
  }
  return true;
}

/** Where the window's sticky header ends (the narrow layout's header, stuck at the top), or 0 where none shows. */
export function stickyHeaderBottom(document: Document = window.document): number {
  let bottom = 0;
  for (const header of document.querySelectorAll('[data-slot="app-shell-header"]')) {
    if (!isDisplayable(header)) continue;
    const style = getComputedStyle(header);
    if (style.position !== "sticky" && style.position !== "fixed") continue;
    bottom = Math.max(bottom, (parseFloat(style.top) || 0) + header.getBoundingClientRect().height);
  }
  return bottom;
}

/** The room the highlight keeps around its target (the library's stage padding). */
export const STAGE_PADDING = 8;

/**
 * Has scrolls that bring the target into view (ours, and the library's as it highlights) stop it below the sticky
 * header, its highlight included, rather than under it; the returned function takes that back.
 */
export function keepBelowHeader(target: Element): () => void {
  if (!(target instanceof HTMLElement || target instanceof SVGElement)) return () => undefined;
  const before = target.style.scrollMarginTop;
  const header = stickyHeaderBottom(target.ownerDocument);
  target.style.scrollMarginTop = header > 0 ? `${header + STAGE_PADDING}px` : before;
  return () => {
    target.style.scrollMarginTop = before;
  };
}

/** Scrolls the target to the middle of the room below the sticky header, or its top just below it where it is taller. */
export function scrollIntoRoom(target: Element) {
  const release = keepBelowHeader(target);
  const room = (target.ownerDocument.defaultView?.innerHeight ?? 0) - stickyHeaderBottom(target.ownerDocument);
  const fits = target.getBoundingClientRect().height + 2 * STAGE_PADDING <= room;
  target.scrollIntoView?.({ block: fits ? "center" : "start", inline: "center", behavior: "instant" });
  release();
}

/** The step's target (its enclosing section for section-scoped steps) when displayable. */
export function findTarget(step: Pick<TourStep, "selector" | "scope">, root: ParentNode = document): Element | null {
  const match = root.querySelector(step.selector);
  const target = step.scope === "section" ? (match?.closest("section") ?? null) : match;
  return target && isDisplayable(target) ? target : null;
}

export interface TargetWaitDeps {
  now(): number;
  /** Resolves after the given time, or rejects when the signal aborts. */
  sleep(ms: number, signal: AbortSignal): Promise<void>;
}

export const realWaitDeps: TargetWaitDeps = {
  now: () => Date.now(),
  sleep: (ms, signal) =>
    new Promise((resolve, reject) => {
      if (signal.aborted) return reject(signal.reason);
      const timer = setTimeout(resolve, ms);
      signal.addEventListener(
        "abort",
        () => {
          clearTimeout(timer);
          reject(signal.reason);
        },
        { once: true },
      );
    }),
};

/**
 * Polls for the target for up to 1,600 ms. A found target is scrolled into the
 * middle of the view below the sticky header (its top just below it where it
 * is taller) at once and returned after one more tick if visible.
 * null when the time runs out; rejects when the signal aborts.
 */
export async function waitForTarget(
  step: Pick<TourStep, "selector" | "scope">,
  signal: AbortSignal,
  deps: TargetWaitDeps = realWaitDeps,
): Promise<Element | null> {
  const start = deps.now();
  while (!signal.aborted && deps.now() - start < TARGET_WAIT_MS) {
    const target = findTarget(step);
    if (target) {
      scrollIntoRoom(target);
      await deps.sleep(TARGET_POLL_MS, signal);
      if (isVisible(target)) return target;
    } else {
      await deps.sleep(TARGET_POLL_MS, signal);
    }
  }
  if (signal.aborted) throw signal.reason;
  return null;
}

const FOCUSABLE =
  "button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), a[href], [tabindex]";

/**
 * Gives the focus to the element's first focusable descendant, or to the
 * element itself with a temporary tabindex of -1 that goes when it loses focus.
 */
export function focusWithin(element: Element) {
  const inner = element.matches(FOCUSABLE) ? element : element.querySelector(FOCUSABLE);
  if (inner instanceof HTMLElement) {
    inner.focus();
    return;
  }
  if (!(element instanceof HTMLElement)) return;
  if (!element.hasAttribute("tabindex")) {
    element.setAttribute("tabindex", "-1");
    element.addEventListener("blur", () => element.removeAttribute("tabindex"), { once: true });
  }
  element.focus();
}

/** Whether the element is still in the page and can take the focus. */
export function canTakeFocus(element: Element | null): element is HTMLElement {
  return (
    element instanceof HTMLElement &&
    element.isConnected &&
    !element.matches(":disabled") &&
    isDisplayable(element) &&
    (element.matches(FOCUSABLE) || element.tabIndex >= 0)
  );
}
