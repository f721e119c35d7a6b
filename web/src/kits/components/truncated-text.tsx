// A person's text kept to one line (a name, a handle, a path, a title): it ends in an ellipsis where its box cuts
// it, and while it is cut the whole text shows in the kit's tooltip on pointer hover and on keyboard focus. The
// focus that shows it is the control holding the text (a button, a tree node, a grid cell); a text that no control
// holds becomes focusable itself, only while cut, so that a keyboard can reach what the pointer can. Assistive
// technology reads the whole text from the element already: the tooltip is hidden from it, and no control gains a
// description that would repeat the text.
import { type ComponentProps, useCallback, useEffect, useLayoutEffect, useMemo, useState } from "react";
import { cn } from "./cn";
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from "./floating";

/** How long the pointer rests on a cut text before its whole text shows. */
export const WHOLE_TEXT_HOVER_DELAY_MS = 300;

// A control that a person reaches with the keyboard, natively or by a widget's own arrow keys.
const CONTROL = [
  "a[href]",
  "button",
  "input",
  "select",
  "textarea",
  "summary",
  '[role="gridcell"]',
  '[role="row"]',
  '[role="treeitem"]',
  '[role="option"]',
  '[role="tab"]',
  '[role="menuitem"]',
  '[role="menuitemcheckbox"]',
  '[role="menuitemradio"]',
  '[role="button"]',
  '[role="link"]',
  '[tabindex]:not([tabindex="-1"])',
].join(",");

// Hides the whole text shown now, if any.
let shownNow: (() => void) | null = null;

/**
 * Whether the whole text is to be shown now: `hover` is what the pointer rests on and `focus` what takes the
 * keyboard focus; `measure` finds again, before it shows, whether the text is cut (`cut`). Escape, a press
 * elsewhere or another tooltip hides it until the pointer leaves or the focus goes.
 */
export function useWholeTextShown(hover: Element | null, focus: Element | null, cut: boolean, measure: () => void) {
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const [dismissed, setDismissed] = useState(false);

  useEffect(() => {
    if (!hover) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const enter = (event: Event) => {
      if ((event as PointerEvent).pointerType === "touch") return;
      clearTimeout(timer);
      timer = setTimeout(() => {
        measure();
        setHovered(true);
      }, WHOLE_TEXT_HOVER_DELAY_MS);
    };
    const leave = () => {
      clearTimeout(timer);
      setHovered(false);
      setDismissed(false);
    };
    hover.addEventListener("pointerenter", enter);
    hover.addEventListener("pointerleave", leave);
    return () => {
      clearTimeout(timer);
      hover.removeEventListener("pointerenter", enter);
      hover.removeEventListener("pointerleave", leave);
    };
  }, [hover, measure]);

  useEffect(() => {
    if (!focus) return;
    const document = focus.ownerDocument;
    // A press of the pointer focuses what it presses: that focus is the pointer's, not the keyboard's.
    let pressed = false;
    const released = () => {
      pressed = false;
    };
    const press = () => {
      pressed = true;
      document.addEventListener("pointerup", released, { once: true });
    };
    const onFocus = () => {
      measure();
      setFocused(!pressed);
    };
    const onBlur = () => {
      setFocused(false);
      setDismissed(false);
    };
    focus.addEventListener("pointerdown", press);
    focus.addEventListener("focus", onFocus);
    focus.addEventListener("blur", onBlur);
    // Already focused when the text became cut (the window narrowed under it).
    if (document.activeElement === focus) onFocus();
    return () => {
      focus.removeEventListener("pointerdown", press);
      focus.removeEventListener("focus", onFocus);
      focus.removeEventListener("blur", onBlur);
      document.removeEventListener("pointerup", released);
    };
  }, [focus, measure]);

  const shown = (hovered || focused) && !dismissed && cut;
  const dismiss = useCallback(() => setDismissed(true), []);
  useEffect(() => {
    if (!shown) return;
    // One whole text at a time: the latest, as the pointer moves on while the focus stays elsewhere.
    shownNow?.();
    shownNow = dismiss;
    return () => {
      if (shownNow === dismiss) shownNow = null;
    };
  }, [shown, dismiss]);
  return { shown, dismiss };
}

/**
 * The tooltip of a cut text, anchored to the box that the positioned element holding it draws: the anchor is an
 * empty, hidden box over it, so the text's own element and its focus stay as they are.
 */
export function WholeTextTooltip({ text, onDismiss }: { text: string; onDismiss: () => void }) {
  return (
    <TooltipProvider delayDuration={0}>
      <Tooltip
        open
        onOpenChange={(open) => {
          if (!open) onDismiss();
        }}
      >
        <TooltipTrigger asChild>
          <span aria-hidden data-slot="whole-text-anchor" className="pointer-events-none absolute inset-0" />
        </TooltipTrigger>
        <TooltipContent
          aria-hidden
          data-slot="whole-text"
          side="bottom"
          align="start"
          collisionPadding={8}
          className="pointer-events-none max-w-[min(32rem,calc(100vw-1rem))] whitespace-normal wrap-long-words"
        >
          {text}
        </TooltipContent>
      </Tooltip>
    </TooltipProvider>
  );
}

const isCutBox = (element: HTMLElement | null) => element !== null && element.scrollWidth > element.clientWidth;

export interface TruncatedTextProps extends Omit<ComponentProps<"span">, "children"> {
  /** The whole text. */
  children: string;
}

/** One line of a person's text that ends in an ellipsis when cut and then offers the whole text. */
export function TruncatedText({ children: text, className, ...rest }: TruncatedTextProps) {
  const [element, setElement] = useState<HTMLSpanElement | null>(null);
  const [cut, setCut] = useState(false);
  const control = useMemo(() => element?.parentElement?.closest<HTMLElement>(CONTROL) ?? null, [element]);
  const measure = useCallback(() => setCut(isCutBox(element)), [element]);

  useLayoutEffect(() => {
    if (!element) return;
    const check = () => setCut(isCutBox(element));
    check();
    // Web fonts that arrive later change the text's width but not its box's.
    void element.ownerDocument.fonts?.ready.then(check);
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(check);
    observer.observe(element);
    return () => observer.disconnect();
  }, [element, text]);

  const { shown, dismiss } = useWholeTextShown(element, control ?? element, cut, measure);

  return (
    <span
      ref={setElement}
      data-slot="truncated-text"
      data-cut={cut || undefined}
      // Where no control holds the text, the text itself is where the keyboard finds it, while it is cut.
      tabIndex={cut && !control ? 0 : undefined}
      className={cn(
        "relative block min-w-0 truncate rounded-sm outline-none focus-visible:ring-2 focus-visible:ring-ring-focus focus-visible:ring-inset",
        className,
      )}
      {...rest}
    >
      {text}
      {shown ? <WholeTextTooltip text={text} onDismiss={dismiss} /> : null}
    </span>
  );
}
