import { type CSSProperties, type RefObject, useEffect, useState } from "react";

const OPEN_THRESHOLD = 60;
const FOCUS_MARGIN = 16;

/** Height hidden by an on-screen keyboard: the larger of the visual-viewport and window-shrink measures. */
export function keyboardInset(
  initialWindowHeight: number,
  windowHeight: number,
  visualViewportHeight: number | undefined,
): number {
  const fromViewport = visualViewportHeight === undefined ? 0 : windowHeight - visualViewportHeight;
  return Math.max(0, fromViewport, initialWindowHeight - windowHeight);
}

function isEditable(node: Element | null): node is HTMLElement {
  if (!(node instanceof HTMLElement)) return false;
  return (
    node.isContentEditable ||
    node instanceof HTMLTextAreaElement ||
    node instanceof HTMLSelectElement ||
    node instanceof HTMLInputElement
  );
}

function scrollContainer(node: HTMLElement, boundary: HTMLElement): HTMLElement {
  for (
    let current = node.parentElement;
    current && current !== boundary.parentElement;
    current = current.parentElement
  ) {
    const overflow = getComputedStyle(current).overflowY;
    if (overflow === "auto" || overflow === "scroll") return current;
  }
  return boundary;
}

/**
 * While an on-screen keyboard covers part of the window, keeps the focused
 * field of the surface visible and fits the surface into what is left.
 */
export function useOnScreenKeyboard(
  content: RefObject<HTMLElement | null>,
  active: boolean,
  fullSize: boolean,
): { open: boolean; style: CSSProperties } {
  const [inset, setInset] = useState(0);
  useEffect(() => {
    if (!active) return;
    const initialHeight = window.innerHeight;
    let frame = 0;
    const measure = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        const next = keyboardInset(initialHeight, window.innerHeight, window.visualViewport?.height);
        setInset(next);
        const node = content.current;
        const focused = document.activeElement;
        if (next <= OPEN_THRESHOLD || !node || !isEditable(focused) || !node.contains(focused)) return;
        const container = scrollContainer(focused, node);
        const box = container.getBoundingClientRect();
        const target = focused.getBoundingClientRect();
        const visibleBottom = Math.min(
          box.bottom,
          (window.visualViewport?.height ?? window.innerHeight) - FOCUS_MARGIN,
        );
        if (target.bottom > visibleBottom) container.scrollTop += target.bottom - visibleBottom + FOCUS_MARGIN;
        else if (target.top < box.top + FOCUS_MARGIN) container.scrollTop -= box.top + FOCUS_MARGIN - target.top;
      });
    };
    const viewport = window.visualViewport;
    document.addEventListener("focusin", measure);
    window.addEventListener("resize", measure);
    window.addEventListener("orientationchange", measure);
    viewport?.addEventListener("resize", measure);
    viewport?.addEventListener("scroll", measure);
    measure();
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener("focusin", measure);
      window.removeEventListener("resize", measure);
      window.removeEventListener("orientationchange", measure);
      viewport?.removeEventListener("resize", measure);
      viewport?.removeEventListener("scroll", measure);
    };
  }, [active, content]);
  const open = active && inset > OPEN_THRESHOLD;
  if (!open) return { open, style: {} };
  const visible = `calc(100dvh - ${inset}px)`;
  const style: CSSProperties = fullSize
    ? { height: visible, maxHeight: visible }
    : {
        maxHeight: `calc(${visible} - var(--safe-area-top, 0px) - var(--safe-area-bottom, 0px) - 2rem)`,
        marginBottom: inset,
      };
  return { open, style };
}
