// The toaster and where it is drawn. An open modal dialog registers a node of
// its content as the host, so notifications raised while it is open appear
// inside it (above its backdrop, reachable by keyboard) and return when it
// closes. Sonner applies the narrow-screen offset itself below 600 px.
//
// The toaster sits above the workspace's shell in the tree, so it cannot read
// the shell's layout insets itself: `ToasterInsets`, placed inside the shell,
// tells it them, and the page's notices keep below the shell's sticky header.
import { Loader2 } from "lucide-react";
import {
  createContext,
  type CSSProperties,
  type ReactNode,
  type RefObject,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import { createPortal } from "react-dom";
import { Toaster } from "sonner";
import { useTranslation } from "@/i18n";
import { focusFirstShown, type FocusTarget, sameControlInList } from "@/kits/components";
import {
  getLayerManager,
  INSET_SIDES,
  type InsetSide,
  insetCss,
  LAYERS,
  type LayoutInsets,
  readSafeArea,
  useLayoutInsets,
} from "@/kits/overlay";
import { type Box, clearPlace } from "./clear-place";
import { holdNoticeTime } from "./notice-time";
import { DEFAULT_DURATION, settleLeavingToasts } from "./toast";

export const TOAST_HOST_MISSING = "ZadodadToastHostProvider is required.";

type Register<T> = (owner: object, value: T | null) => void;

interface ToastHostApi {
  register: Register<HTMLElement>;
  reportInsets: Register<LayoutInsets>;
}

const ToastHostContext = createContext<ToastHostApi | null>(null);

interface Registration<T = HTMLElement> {
  owner: object;
  node: T;
}

/** Registering a node for an owner drops that owner's earlier node; null withdraws it. */
export function nextRegistrations<T>(
  list: readonly Registration<T>[],
  owner: object,
  node: T | null,
): Registration<T>[] {
  const kept = list.filter((entry) => entry.owner !== owner);
  return node ? [...kept, { owner, node }] : kept;
}

function useRegistrations<T>(): [readonly Registration<T>[], Register<T>] {
  const [registrations, setRegistrations] = useState<Registration<T>[]>([]);
  const register = useCallback<Register<T>>((owner, value) => {
    setRegistrations((list) => {
      const next = nextRegistrations(list, owner, value);
      const same = next.length === list.length && next.every((entry, index) => entry === list[index]);
      return same ? list : next;
    });
  }, []);
  return [registrations, register];
}

/** The insets that keep clear of every one told: the largest of each side; none when none was told. */
function widestInsets(told: readonly LayoutInsets[]): LayoutInsets | null {
  if (told.length === 0) return null;
  return Object.fromEntries(
    INSET_SIDES.map((side) => [side, Math.max(...told.map((insets) => insets[side]))]),
  ) as Record<InsetSide, number>;
}

function useToastHostApi(): ToastHostApi {
  const api = useContext(ToastHostContext);
  if (!api) throw new Error(TOAST_HOST_MISSING);
  return api;
}

const TOAST_CLASSES = {
  toast:
    "!bg-popover !text-foreground !border-border !rounded-lg !shadow-lg data-[type=error]:!border-destructive-border data-[type=warning]:!border-cautionary-border data-[type=info]:!border-informative-border data-[type=success]:!border-positive-border",
  icon: "text-muted-foreground",
  content: "gap-0.5",
  title: "text-sm font-medium",
  description: "!text-muted-foreground text-sm",
  actionButton: "!bg-primary !text-primary-foreground !rounded-md !px-3 !h-7 !text-xs !font-medium",
  cancelButton: "!bg-secondary !text-secondary-foreground !rounded-md",
  closeButton: "!bg-popover !text-muted-foreground !border-border hover:!text-foreground",
};

// Inside a dialog the toast stacks its content in a column, with the close button in the top end corner. The
// notices there take their own place in the dialog's flow, one under the other, where the dialog puts its host:
// drawn over the dialog they lay on its buttons. Notices past the shown count and leaving ones take no room.
const HOSTED_TOAST_CLASSES = {
  ...TOAST_CLASSES,
  toast: `${TOAST_CLASSES.toast} !flex-col !items-start !relative !inset-auto !h-auto !w-full !transform-none data-[visible=false]:!hidden data-[removed=true]:!hidden`,
  closeButton: `${TOAST_CLASSES.closeButton} ![inset-inline-end:0.5rem] ![inset-inline-start:auto] !top-2 !transform-none`,
};
const HOSTED_LIST_CLASS =
  "!relative !inset-auto !mx-4 !my-1 !flex !w-auto !max-h-[40dvh] !flex-col !gap-2 !overflow-y-auto !p-1 !transform-none";

/** The toaster's offsets from the window's edges: outside any inset, the safe area's top. */
function toasterOffsets(insets: LayoutInsets | null) {
  const offset = (margin: string) =>
    insets
      ? Object.fromEntries(INSET_SIDES.map((side) => [side, insetCss(side, insets[side], margin)]))
      : { top: `calc(var(--safe-area-top) + ${margin})` };
  return { offset: offset("1rem"), mobileOffset: offset("0.75rem") };
}

/**
 * Holds every notice's time while the pointer rests on the toaster or the keyboard's focus is in it, and while the
 * page is hidden: a person reading or reaching a notice keeps it. The focus a click leaves on a notice's button (or
 * that the page moves on from a closed notice to the next one) holds nothing once the pointer has gone: only a
 * focus shown as the keyboard's (`:focus-visible`) does.
 *
 * A notice that leaves (closed, its action used, its time run out, replaced) takes the element under the pointer or
 * holding the focus with it, and the engine then sends no mouseout or focusout: each time one leaves, the hold is
 * read again from where the pointer and the focus are now.
 */
function useHeldWhileRead(section: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const node = section.current;
    if (!node) return;
    const pointer = {};
    const focus = {};
    const hidden = {};
    // Where the pointer last was in the window; null once it left it.
    let at: { x: number; y: number } | null = null;
    const inside = (target: EventTarget | null) => target instanceof Node && node.contains(target);
    // Read from the whole page, not from the toaster's own mouseout: the engine sends none from a notice it took
    // away under the pointer, nor from one that moved under a pointer standing still.
    const track = (event: MouseEvent) => {
      at = { x: event.clientX, y: event.clientY };
      holdNoticeTime(pointer, inside(event.target));
    };
    const leaveWindow = (event: MouseEvent) => {
      if (event.relatedTarget !== null) return;
      at = null;
      holdNoticeTime(pointer, false);
    };
    const keyboardFocusIn = (element: EventTarget | null) =>
      element instanceof Element && node.contains(element) && shownAsKeyboards(element);
    const focusIn = (event: FocusEvent) => holdNoticeTime(focus, keyboardFocusIn(event.target));
    const focusOut = (event: FocusEvent) => !inside(event.relatedTarget) && holdNoticeTime(focus, false);
    const visibility = () => holdNoticeTime(hidden, document.hidden);
    const readAgain = () => {
      const under =
        at && typeof document.elementFromPoint === "function" ? document.elementFromPoint(at.x, at.y) : null;
      holdNoticeTime(pointer, inside(under));
      holdNoticeTime(focus, keyboardFocusIn(document.activeElement));
    };
    const left = new MutationObserver((records) => {
      if (records.some((record) => record.removedNodes.length > 0)) readAgain();
    });
    left.observe(node, { childList: true, subtree: true });
    document.addEventListener("mousemove", track, { capture: true, passive: true });
    document.addEventListener("mouseover", track, { capture: true, passive: true });
    document.addEventListener("mouseout", leaveWindow, { capture: true, passive: true });
    node.addEventListener("focusin", focusIn);
    node.addEventListener("focusout", focusOut);
    document.addEventListener("visibilitychange", visibility);
    visibility();
    return () => {
      left.disconnect();
      document.removeEventListener("mousemove", track, { capture: true });
      document.removeEventListener("mouseover", track, { capture: true });
      document.removeEventListener("mouseout", leaveWindow, { capture: true });
      node.removeEventListener("focusin", focusIn);
      node.removeEventListener("focusout", focusOut);
      document.removeEventListener("visibilitychange", visibility);
      for (const owner of [pointer, focus, hidden]) holdNoticeTime(owner, false);
    };
  }, [section]);
}

/**
 * A notice closed from its own button leaves with the button, and with others still showing the focus would fall to
 * the page body (in a dialog, to the dialog's box: the library never sends the blur it restores the focus on): it
 * goes to the same control of the notice now in that place, else of the one before. The last notice gone, the
 * library gives the focus back to where it came from; an action's own handling gives it back before it leaves.
 */
function useFocusStaysAmongNotices(section: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const node = section.current;
    if (!node) return;
    const notices = () => [...node.querySelectorAll('[data-sonner-toast]:not([data-removed="true"])')];
    let held: { from: Element; targets: FocusTarget[] } | null = null;
    const focusIn = (event: FocusEvent) => {
      const from = event.target instanceof Element ? event.target : null;
      held = from ? { from, targets: sameControlInList(notices, from) } : null;
    };
    // Moved on to another control, or the person pressed elsewhere: no longer the notices' focus.
    const focusOut = (event: FocusEvent) => {
      if (event.relatedTarget instanceof Node && !node.contains(event.relatedTarget)) held = null;
    };
    const pressed = (event: PointerEvent) => {
      if (!(event.target instanceof Node && node.contains(event.target))) held = null;
    };
    const left = new MutationObserver(() => {
      if (held === null || held.from.isConnected) return;
      const { targets } = held;
      held = null;
      // Fallen to a box around the notices: the page body, or the dialog that hosts them.
      const active = document.activeElement;
      if (!active || active.contains(node)) focusFirstShown(targets);
    });
    left.observe(node, { childList: true, subtree: true });
    node.addEventListener("focusin", focusIn);
    node.addEventListener("focusout", focusOut);
    document.addEventListener("pointerdown", pressed, true);
    return () => {
      left.disconnect();
      node.removeEventListener("focusin", focusIn);
      node.removeEventListener("focusout", focusOut);
      document.removeEventListener("pointerdown", pressed, true);
    };
  }, [section]);
}

/** Whether the focus on `element` shows as the keyboard's; an engine without `:focus-visible` shows every focus. */
function shownAsKeyboards(element: Element): boolean {
  try {
    return element.matches(":focus-visible");
  } catch {
    return true;
  }
}

/** Marks page chrome that the notices keep clear of when they move out of an open layer's way (the bulk bar). */
const KEEP_CLEAR_ATTRIBUTE = "data-notices-keep-clear";

interface Placement {
  /** Beneath the floating layers: one is open. */
  beneath: boolean;
  /** Moved out of an open layer's way to this top left corner (narrow, where the notices span the window, down). */
  at: { left: number | null; top: number } | null;
}
const IN_PLACE: Placement = { beneath: false, at: null };
const samePlacement = (a: Placement, b: Placement) =>
  a.beneath === b.beneath && a.at?.left === b.at?.left && a.at?.top === b.at?.top;
const boxOf = (element: Element): Box => {
  const { left, top, right, bottom } = element.getBoundingClientRect();
  return { left, top, right, bottom };
};

/** Where the page's notices stand while a popover, menu, select list or date picker is open (`clear-place.ts`). */
function measurePlacement(
  section: HTMLElement,
  surfaces: readonly Node[],
  insets: LayoutInsets | null,
  headerTop: number,
): Placement {
  const list = section.querySelector<HTMLElement>("[data-sonner-toaster]");
  const shown = list ? [...list.querySelectorAll('[data-sonner-toast]:not([data-removed="true"])')] : [];
  if (!list || shown.length === 0) return { beneath: true, at: null };
  const rem = Number.parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
  const width = document.documentElement.clientWidth;
  const narrow = window.innerWidth <= 600;
  const gap = (narrow ? 0.75 : 1) * rem;
  const safe = readSafeArea();
  const listBox = list.getBoundingClientRect();
  const height = Math.max(...shown.map((toast) => toast.getBoundingClientRect().bottom)) - listBox.top;
  // The notices' own place (top centre, below the insets); narrow, they span the window and move only down.
  const column = {
    left: narrow ? listBox.left : (width - listBox.width) / 2,
    top: Math.max(safe.top, insets?.top ?? 0) + gap,
    width: listBox.width,
    height,
  };
  const blocks = [
    ...surfaces.filter((node): node is Element => node instanceof Element),
    ...document.querySelectorAll(`[${KEEP_CLEAR_ATTRIBUTE}]`),
  ]
    .filter((element) => element.getClientRects().length > 0)
    .map(boxOf);
  const bounds = {
    left: safe.left,
    top: column.top,
    right: width - safe.right,
    bottom: window.innerHeight - safe.bottom,
  };
  // Below every bar they are told of; where nothing fits there, below the shell's header only (over a section's
  // toolbar, the open layer being what the person works in).
  const place =
    clearPlace(column, blocks, bounds, gap, !narrow) ??
    clearPlace(column, blocks, { ...bounds, top: Math.max(safe.top, headerTop) + gap }, gap, !narrow);
  const stays = place !== null && place.left === column.left && place.top === column.top;
  if (!place || stays) return { beneath: true, at: null };
  return { beneath: true, at: { left: narrow ? null : Math.round(place.left), top: Math.round(place.top) } };
}

/**
 * While a popover, menu, select list or date picker is open on the page, the page's notices keep out of its way
 * and go beneath it: its controls are never under a notice, and the notice still shows whole.
 */
function usePlacementClearOfLayers(
  section: RefObject<HTMLElement | null>,
  insets: LayoutInsets | null,
  headerTop: number,
  page: boolean,
) {
  const [placement, setPlacement] = useState<Placement>(IN_PLACE);
  useEffect(() => {
    if (!page) {
      setPlacement(IN_PLACE);
      return;
    }
    const manager = getLayerManager(document);
    let frame = 0;
    // Measured each frame while a layer is open: it is placed, moves and grows after it opens.
    const measure = () => {
      frame = 0;
      const surfaces = manager.openFloatingContents();
      const node = section.current;
      const next = surfaces.length > 0 && node ? measurePlacement(node, surfaces, insets, headerTop) : IN_PLACE;
      setPlacement((previous) => (samePlacement(previous, next) ? previous : next));
      if (surfaces.length > 0) frame = requestAnimationFrame(measure);
    };
    const wake = () => {
      if (!frame) frame = requestAnimationFrame(measure);
    };
    wake();
    const unsubscribe = manager.subscribe(wake);
    return () => {
      unsubscribe();
      cancelAnimationFrame(frame);
    };
  }, [section, insets, headerTop, page]);
  return placement;
}

function ZadodadToaster({
  hosted,
  insets,
  headerTop = 0,
}: {
  hosted: boolean;
  insets: LayoutInsets | null;
  /** The least top inset told: the shell's header, below which the notices keep whatever moves them. */
  headerTop?: number;
}) {
  const { t } = useTranslation();
  const section = useRef<HTMLElement>(null);
  // A dialog's content clears the insets: the window's edges are not its own.
  const { offset, mobileOffset } = toasterOffsets(hosted ? null : insets);
  // Taken down when it moves, the toaster leaves its notices' exits unfinished; the next one must not show them.
  // This runs before the next toaster takes the notices sonner holds.
  useLayoutEffect(() => settleLeavingToasts, []);
  useHeldWhileRead(section);
  useFocusStaysAmongNotices(section);
  const placement = usePlacementClearOfLayers(section, insets, headerTop, !hosted);
  const style: CSSProperties = {
    zIndex: placement.beneath ? LAYERS.FLOATING - 1 : LAYERS.TOAST,
    pointerEvents: "auto",
    ...(placement.at ? { top: placement.at.top } : {}),
    ...(placement.at?.left != null ? { left: placement.at.left, right: "auto", transform: "none" } : {}),
  };
  return (
    <Toaster
      ref={section}
      position="top-center"
      expand
      richColors={false}
      closeButton
      duration={DEFAULT_DURATION}
      gap={8}
      offset={offset}
      mobileOffset={mobileOffset}
      containerAriaLabel={t("toast.notifications")}
      style={style}
      {...(hosted ? { className: HOSTED_LIST_CLASS } : {})}
      icons={{
        success: null,
        info: null,
        warning: null,
        error: null,
        loading: <Loader2 aria-hidden className="size-4 animate-spin" />,
      }}
      toastOptions={{
        closeButtonAriaLabel: t("toast.close"),
        classNames: hosted ? HOSTED_TOAST_CLASSES : TOAST_CLASSES,
      }}
    />
  );
}

/** Renders the toaster and lets modal dialogs host it while they are open. */
export function ZadodadToastHostProvider({ children }: { children?: ReactNode }) {
  const [hosts, register] = useRegistrations<HTMLElement>();
  const [told, reportInsets] = useRegistrations<LayoutInsets>();
  const api = useMemo(() => ({ register, reportInsets }), [register, reportInsets]);
  const host = hosts.at(-1)?.node ?? null;
  const insets = useMemo(() => widestInsets(told.map((entry) => entry.node)), [told]);
  const headerTop = told.length > 0 ? Math.min(...told.map((entry) => entry.node.top)) : 0;
  return (
    <ToastHostContext.Provider value={api}>
      {children}
      {host ? (
        createPortal(<ZadodadToaster hosted insets={null} />, host)
      ) : (
        <ZadodadToaster hosted={false} insets={insets} headerTop={headerTop} />
      )}
    </ToastHostContext.Provider>
  );
}

/**
 * A callback reference that makes the element the toaster's host while it is
 * mounted. Each component that calls this hook is its own owner.
 */
export function useToastHost(): (node: HTMLElement | null) => void {
  const { register } = useToastHostApi();
  const owner = useRef<object>({});
  return useMemo(() => (node: HTMLElement | null) => register(owner.current, node), [register]);
}

/**
 * Where a modal dialog shows the notices raised while it is open: in its flow, so they push its content rather
 * than lie on it. Dialogs put it just above their buttons, and never inside a form: a notice's buttons there would
 * be the form's default button, which Enter in a field presses.
 */
export function ToastHostSlot({ className }: { className?: string }) {
  return <div ref={useToastHost()} data-slot="toast-host" className={className} />;
}

/**
 * Tells the toaster, while mounted, the layout insets where it is placed, with the sides `insets` gives instead
 * (a section's own sticky bar below the shell's header). The toaster keeps clear of all it is told.
 */
export function ToasterInsets({ insets }: { insets?: Partial<LayoutInsets> }) {
  const { reportInsets } = useToastHostApi();
  const enclosing = useLayoutInsets();
  const owner = useRef<object>({});
  const own = insets !== undefined;
  const { top, right, bottom, left } = insets ?? {};
  const told = useMemo(() => {
    if (!enclosing && !own) return null;
    const given = { top, right, bottom, left };
    return Object.fromEntries(INSET_SIDES.map((side) => [side, given[side] ?? enclosing?.[side] ?? 0])) as Record<
      InsetSide,
      number
    >;
  }, [enclosing, own, top, right, bottom, left]);
  useLayoutEffect(() => {
    const self = owner.current;
    reportInsets(self, told);
    return () => reportInsets(self, null);
  }, [reportInsets, told]);
  return null;
}
