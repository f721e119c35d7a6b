// Where the keyboard's place goes when the control that held it goes away: a
// menu's trigger hidden as the menu closes, a row removed, a button swapped for
// another control, a list drawn again. Without a target the browser drops the
// focus to the page body, and a keyboard user starts again from the top.
import { flushSync } from "react-dom";
import { tabbable } from "tabbable";

/** An element, or a function that finds it when the focus is to be placed (it may be drawn only later). */
export type FocusTarget = Element | null | undefined | (() => Element | null | undefined);

/** Where a focused control stood: its ancestors up to the body, each with the index of the child on the way. */
export interface FocusPlace {
  element: HTMLElement;
  path: { parent: Element; index: number }[];
  /** The trigger of the menu or popover the control was in, which takes the focus back when it closes. */
  trigger: HTMLElement | null;
}

/** Whether the focus is nowhere a person can see it: on the page body, the root element or nothing. */
export function focusIsLost(doc: Document = document): boolean {
  const active = doc.activeElement;
  return active === null || active === doc.body || active === doc.documentElement;
}

/** Whether the document has a layout to judge by (a test's document without one shows everything). */
function hasLayout(doc: Document): boolean {
  return doc.documentElement.getClientRects().length > 0;
}

/**
 * Whether `element` can hold the focus where a person sees it: in the page, drawn, not disabled and not inert.
 * The browser refuses the focus to what is not drawn; this says so before trying.
 */
export function canHoldFocus(element: Element): element is HTMLElement {
  if (!(element instanceof HTMLElement) || !element.isConnected) return false;
  if ((element as HTMLButtonElement).disabled === true) return false;
  if (element.closest("[inert]") !== null) return false;
  return !hasLayout(element.ownerDocument) || element.getClientRects().length > 0;
}

const resolve = (target: FocusTarget) => (typeof target === "function" ? target() : target);

/** Focuses the first of `targets` that takes the focus, without scrolling; returns it, or null. */
export function focusFirstShown(targets: readonly FocusTarget[]): HTMLElement | null {
  for (const target of targets) {
    const element = resolve(target);
    if (!element || !canHoldFocus(element)) continue;
    element.focus({ preventScroll: true });
    if (element.ownerDocument.activeElement === element) return element;
  }
  return null;
}

const FLOATING = "[data-radix-popper-content-wrapper] > [id]";
// The kit's dialogs and sheets (a popover's content is a dialog to assistive technology too, but floats).
const DIALOG = '[data-slot="dialog-content"], [data-slot="sheet-content"], [role="alertdialog"]';
const OVERLAY = `${DIALOG}, [role="dialog"], ${FLOATING}`;

/** The place of `element`; `within` ends the path (by default the document's body). */
export function placeOf(element: HTMLElement, within?: Element): FocusPlace {
  const doc = element.ownerDocument;
  const end = within ?? doc.body;
  const path: FocusPlace["path"] = [];
  for (let node: Element = element; node !== end && node.parentElement; node = node.parentElement)
    path.push({ parent: node.parentElement, index: Array.prototype.indexOf.call(node.parentElement.children, node) });
  const floating = element.closest(FLOATING);
  const trigger = floating ? doc.querySelector<HTMLElement>(`[aria-controls="${CSS.escape(floating.id)}"]`) : null;
  return { element, path, trigger };
}

const lastPlaces = new WeakMap<Document, FocusPlace>();
const tracked = new WeakSet<Document>();

/** Follows the focus of `doc` so that the place of the last focused control is known after it is gone. */
export function trackFocus(doc: Document = document): void {
  if (tracked.has(doc)) return;
  tracked.add(doc);
  doc.addEventListener(
    "focusin",
    (event) => {
      if (event.target instanceof HTMLElement) lastPlaces.set(doc, placeOf(event.target));
    },
    true,
  );
}

// From the start: a dialog opened from a menu item that went in the same commit asks where it stood.
if (typeof document !== "undefined") trackFocus(document);

/** The place of the control that last took the focus in `doc` (it may be gone by now). */
export function lastFocusPlace(doc: Document = document): FocusPlace | null {
  return lastPlaces.get(doc) ?? null;
}

/**
 * Marks a control (or a part of the page) that takes the focus only from the person (their Tab, their press), never
 * as the place nearest one that went: a column's resize handle, whose arrows would change the layout.
 */
export const NO_FOCUS_FALLBACK = "data-no-focus-fallback";

/**
 * The control nearest where a lost one stood that can hold the focus: in the lost one's container, that child or
 * one after it (the next item) first, then one before it, then the same in the container's container, up to
 * `within` (the body by default, whose own children are overlays' portals and never searched). Controls marked
 * NO_FOCUS_FALLBACK are passed over.
 */
export function nearestTo(place: FocusPlace, within?: Element): HTMLElement | null {
  const end = within ?? place.element.ownerDocument.body;
  for (const { parent, index } of place.path) {
    if (parent === end) return null;
    if (!end.contains(parent) || parent.closest("[inert]") !== null) continue;
    const found = nearestIn(parent, index);
    if (found) return found;
  }
  return null;
}

function nearestIn(parent: Element, index: number): HTMLElement | null {
  const children = [...parent.children];
  const controls = (child: Element | undefined) =>
    child instanceof HTMLElement
      ? tabbable(child, { displayCheck: "none", includeContainer: true }).filter(
          (control) => control.closest(`[${NO_FOCUS_FALLBACK}]`) === null,
        )
      : [];
  for (let i = Math.max(0, index); i < children.length; i += 1) {
    const found = controls(children[i]).find(canHoldFocus);
    if (found) return found;
  }
  for (let i = Math.min(index, children.length) - 1; i >= 0; i -= 1) {
    const found = controls(children[i]).reverse().find(canHoldFocus);
    if (found) return found;
  }
  return null;
}

let pending: { cancel: () => void } | null = null;

/** Whether a focus return is waiting for its target (the keeper below then leaves the focus to it). */
export function focusReturnPending(): boolean {
  return pending !== null;
}

/** Gives up the focus return that is waiting, if any (a page torn down under it). */
export function cancelFocusReturn(): void {
  pending?.cancel();
}

/**
 * Gives the focus to the first of `targets` that takes it: now when the focus is already lost, else as soon as it
 * is lost (the control that holds it goes in a later commit), and while none can take it yet, as soon as one can
 * (a trigger shown again, a button enabled again, a list drawn again), and again should it drop from there. It
 * gives up once the focus has gone to another control or the person presses a key or the pointer; a later call
 * replaces an earlier one. Returns a cancel.
 */
export function returnFocus(targets: readonly FocusTarget[], doc: Document = document): () => void {
  pending?.cancel();
  const view = doc.defaultView;
  let done = false;
  let placing = false;
  // Each try waits for the task that changed the page to end: within it the focus may be between two controls
  // (the engine blurs one, a select's change fires as it does, then it focuses the next).
  let queued = false;
  const later = () => {
    if (queued) return;
    queued = true;
    setTimeout(() => {
      queued = false;
      attempt();
    }, 0);
  };
  const observer = view ? new view.MutationObserver(later) : null;
  const stop = () => {
    if (done) return;
    done = true;
    observer?.disconnect();
    doc.removeEventListener("focusin", moved, true);
    doc.removeEventListener("focusout", dropped, true);
    doc.removeEventListener("keydown", stop, true);
    doc.removeEventListener("pointerdown", stop, true);
    if (pending === entry) pending = null;
  };
  const entry = { cancel: stop };
  // The focus went somewhere by other means: it stays there (on a target, it is held there until the person acts).
  function moved(event: Event) {
    if (placing || isTarget(event.target)) return;
    stop();
  }
  function isTarget(element: EventTarget | null) {
    return element instanceof Element && targets.some((target) => resolve(target) === element);
  }
  // Dropped from a target without a change of the page (the engine drops the focus of what it stops drawing).
  function dropped(event: FocusEvent) {
    if (event.relatedTarget === null) later();
  }
  function attempt() {
    if (done || !focusIsLost(doc)) return;
    placing = true;
    focusFirstShown(targets);
    placing = false;
  }
  pending = entry;
  doc.addEventListener("focusin", moved, true);
  doc.addEventListener("focusout", dropped, true);
  doc.addEventListener("keydown", stop, true);
  doc.addEventListener("pointerdown", stop, true);
  observer?.observe(doc.body, { subtree: true, childList: true, attributes: true });
  later();
  return stop;
}

/** Whether `element` is still where it stood: in the page, drawn and not inert (it may be disabled for a while). */
function stillThere(element: HTMLElement): boolean {
  if (!element.isConnected || element.closest("[inert]") !== null) return false;
  return !hasLayout(element.ownerDocument) || element.getClientRects().length > 0;
}

/**
 * The safety net under every section: when the focused control of `root` goes away (removed, hidden or made
 * inert) and nothing has placed the focus since, the focus goes to the nearest control left where it stood
 * (`nearestTo`). A control only disabled is not gone: it is busy with its own change, and the place is its. The
 * focus stays on it while the engine lets it; when the engine drops it to the page body, it comes back to the
 * control once that can take it again (and goes to the nearest control should the control go meanwhile). Focus in
 * a dialog is left to the dialog, which gives it back itself.
 */
export function installFocusKeeper(root: HTMLElement): () => void {
  const doc = root.ownerDocument;
  const view = doc.defaultView;
  if (!view) return () => {};
  trackFocus(doc);
  let last: FocusPlace | null = null;
  let scheduled = false;

  const onFocusIn = (event: FocusEvent) => {
    const element = event.target;
    last = null;
    waiting = null;
    if (!(element instanceof HTMLElement) || !root.contains(element)) return;
    if (element.closest(OVERLAY) === null) last = placeOf(element, root);
    else {
      // In a menu or popover the place is its trigger's, which takes the focus back when it closes (and when the
      // trigger goes with it, the control nearest the trigger does). A dialog gives the focus back itself.
      const { trigger } = placeOf(element, root);
      if (trigger && element.closest(DIALOG) === null && root.contains(trigger)) last = placeOf(trigger, root);
    }
  };
  // The control the engine dropped the focus from while it was disabled, waiting to take it back.
  let waiting: HTMLElement | null = null;
  // Lost: on the page body, or still on a control that is gone (hidden, made inert).
  const lost = () =>
    focusIsLost(doc) || (last !== null && doc.activeElement === last.element && !stillThere(last.element));
  const rescue = () => {
    scheduled = false;
    if (last === null || !lost() || focusReturnPending()) return;
    const element = last.element;
    if (stillThere(element)) {
      // Disabled while busy, and dropped by the engine: the focus comes back to it once it is enabled.
      if (!canHoldFocus(element)) {
        if (focusIsLost(doc)) waiting = element;
        return;
      }
      // The focus left a control that can still hold it: the person moved it (a press on the page), not a change.
      if (waiting !== element) return;
      waiting = null;
      element.focus({ preventScroll: true });
      return;
    }
    waiting = null;
    const found = nearestTo(last, root);
    if (found) {
      last = null;
      found.focus({ preventScroll: true });
    }
  };
  // After the next frame, so that an owner's own placing (an effect, an overlay's return, a frame callback) is first.
  const schedule = () => {
    if (scheduled || last === null) return;
    scheduled = true;
    requestAnimationFrame(() => setTimeout(rescue, 0));
  };
  const observer = new view.MutationObserver(() => {
    if (lost()) schedule();
  });
  observer.observe(root, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: ["class", "style", "hidden", "disabled", "inert", "aria-hidden"],
  });
  const onFocusOut = (event: FocusEvent) => {
    if (event.relatedTarget === null) schedule();
  };
  // A press of the pointer places the focus where the person means it, also on the page body.
  const onPointerDown = () => {
    last = null;
    waiting = null;
  };
  doc.addEventListener("focusin", onFocusIn, true);
  doc.addEventListener("focusout", onFocusOut, true);
  doc.addEventListener("pointerdown", onPointerDown, true);
  return () => {
    observer.disconnect();
    doc.removeEventListener("focusin", onFocusIn, true);
    doc.removeEventListener("focusout", onFocusOut, true);
    doc.removeEventListener("pointerdown", onPointerDown, true);
  };
}

const CONTROL = "a[href], button, input, select, textarea, [tabindex]";

/**
 * Targets for the focus of a control inside one item of a list that is drawn again or loses that item (a reload
 * after a change): the same control of the item now at that place (the next item, when that one went), else of
 * the item before it (it was the last). Empty when the focus is in none of `items`.
 */
export function sameControlInList(
  items: () => readonly Element[],
  from: Element | null = document.activeElement,
): FocusTarget[] {
  if (!from) return [];
  const list = items();
  const index = list.findIndex((item) => item.contains(from));
  if (index < 0) return [];
  const controlsOf = (item: Element | undefined) => (item ? [...item.querySelectorAll(CONTROL)] : []);
  const control = controlsOf(list[index]).indexOf(from);
  const at = (offset: number) => () => {
    const controls = controlsOf(items()[index + offset]);
    // The same control, else the next that can hold the focus, else the one before.
    return [...controls.slice(control), ...controls.slice(0, control).reverse()].find(canHoldFocus) ?? null;
  };
  return [at(0), at(-1)];
}

/**
 * Runs an edit made from a control that the edit may take away, and draws it at once: when the focus is then left
 * on no control, the first of `standIns` that can hold it takes it. Left to the engine, it would go to the page body
 * (in a dialog, to the dialog's box), and the next Tab would start again from the top. Stand-ins given as elements
 * are the ones found before the edit, where the control still stood; a function is asked after it.
 */
export function editKeepingFocus(edit: () => void, standIns: readonly FocusTarget[]): void {
  const held = document.activeElement;
  flushSync(edit);
  const now = document.activeElement;
  // Still on a control that can hold it (kept, or remade in place), or moved on to another: it stays there.
  if (now === held ? now !== null && canHoldFocus(now) : !focusIsLost()) return;
  focusFirstShown(standIns);
}
