import { Maximize2, Minimize2, X } from "lucide-react";
import { Dialog as DialogPrimitive } from "radix-ui";
import {
  type ComponentProps,
  createContext,
  type HTMLAttributes,
  type ReactNode,
  useCallback,
  useContext,
  useId,
  useLayoutEffect,
  useRef,
  useState,
} from "react";
import { LayoutInsetsProvider, useLayerContent } from "@/kits/overlay";
import { cn, tv } from "./cn";
import { focusFirstTabbable } from "./first-tabbable";
import {
  type FocusPlace,
  focusReturnPending,
  lastFocusPlace,
  nearestTo,
  placeOf,
  returnFocus,
  trackFocus,
} from "./focus-return";
import { createOverlayContext, type OverlayState, useTriggerRef } from "./layered";
import { useOnScreenKeyboard } from "./on-screen-keyboard";
import { nameOf, type OverlayName, ownsName, useTriggerName, withoutNameKeys } from "./overlay-name";

export const SURFACE_SIZES = ["xs", "sm", "md", "lg", "xl", "2xl", "3xl", "4xl", "full"] as const;
export type SurfaceSize = (typeof SURFACE_SIZES)[number];

interface SurfaceSettings {
  kind: "dialog" | "sheet";
  dismissible: boolean;
  modal: boolean;
  size: SurfaceSize;
  setSize: (size: SurfaceSize) => void;
  originalSize: SurfaceSize;
  setOriginalSize: (size: SurfaceSize) => void;
  fullScreenButton: boolean;
  setFullScreenButton: (shown: boolean) => void;
  closeButton: boolean;
  setCloseButton: (shown: boolean) => void;
  /** How many titles are drawn in the content: the title names the surface. */
  titles: number;
  setTitles: (change: (count: number) => number) => void;
  overlay: OverlayState;
}

const DialogOverlayContext = createOverlayContext("Dialog components must be wrapped in <Dialog>");
const SheetOverlayContext = createOverlayContext("Sheet components must be wrapped in <Sheet>");
const DialogSettings = createContext<SurfaceSettings | null>(null);
const SheetSettings = createContext<SurfaceSettings | null>(null);
/** Set by the sheet's content: its parts must sit inside it. */
const SheetContentMarker = createContext(false);

function useDialogSettings(): SurfaceSettings {
  DialogOverlayContext.useOverlay();
  return useContext(DialogSettings)!;
}
function useSheetSettings(): SurfaceSettings {
  if (!useContext(SheetContentMarker)) throw new Error("Sheet components must be wrapped in <SheetContent>");
  return useContext(SheetSettings)!;
}

interface SurfaceRootProps {
  open?: boolean;
  defaultOpen?: boolean;
  onOpenChange?: (open: boolean) => void;
  modal?: boolean;
  /** A dialog that is not dismissible ignores outside clicks, Escape and its close button. */
  dismissible?: boolean;
  /** Places the overlay in the debug band. */
  debug?: boolean;
  children?: ReactNode;
}

function SurfaceRoot({
  kind,
  open,
  defaultOpen,
  onOpenChange,
  modal = true,
  dismissible = true,
  debug = false,
  children,
}: SurfaceRootProps & { kind: "dialog" | "sheet" }) {
  const family = kind === "dialog" ? DialogOverlayContext : SheetOverlayContext;
  const Settings = kind === "dialog" ? DialogSettings : SheetSettings;
  const role = debug ? "debug" : modal ? "modal" : kind === "dialog" ? "floating" : "panel";
  const [size, setSize] = useState<SurfaceSize>("md");
  const [originalSize, setOriginalSize] = useState<SurfaceSize>("md");
  const [fullScreenButton, setFullScreenButton] = useState(false);
  const [closeButton, setCloseButton] = useState(true);
  const [titles, setTitles] = useState(0);
  return (
    <family.Root role={role} open={open} defaultOpen={defaultOpen} onOpenChange={onOpenChange}>
      {(overlay) => (
        <Settings.Provider
          value={{
            kind,
            dismissible,
            modal,
            size,
            setSize,
            originalSize,
            setOriginalSize,
            fullScreenButton,
            setFullScreenButton,
            closeButton,
            setCloseButton,
            titles,
            setTitles,
            overlay,
          }}
        >
          <DialogPrimitive.Root
            open={overlay.open}
            modal={modal}
            onOpenChange={(next) => {
              if (!next && !dismissible) return;
              overlay.setOpen(next);
            }}
          >
            {children}
          </DialogPrimitive.Root>
        </Settings.Provider>
      )}
    </family.Root>
  );
}

export function Dialog(props: SurfaceRootProps) {
  return <SurfaceRoot kind="dialog" {...props} />;
}
export function Sheet(props: SurfaceRootProps) {
  return <SurfaceRoot kind="sheet" {...props} />;
}

// Triggers carry an id, so that a surface without a title or name of its own can be labelled by its trigger (a
// child's own id wins).
export function DialogTrigger({ ref, ...props }: ComponentProps<typeof DialogPrimitive.Trigger>) {
  const overlay = DialogOverlayContext.useOverlay();
  const id = useId();
  return (
    <DialogPrimitive.Trigger
      data-slot="dialog-trigger"
      ref={useTriggerRef(overlay.setTrigger, ref)}
      id={id}
      {...props}
    />
  );
}
export function SheetTrigger({ ref, ...props }: ComponentProps<typeof DialogPrimitive.Trigger>) {
  const overlay = SheetOverlayContext.useOverlay();
  const id = useId();
  return (
    <DialogPrimitive.Trigger
      data-slot="sheet-trigger"
      ref={useTriggerRef(overlay.setTrigger, ref)}
      id={id}
      {...props}
    />
  );
}

/** A title drawn in the surface's content names it: the surface counts it while it is there. */
function useCountedTitle(settings: SurfaceSettings) {
  const { setTitles } = settings;
  useLayoutEffect(() => {
    setTitles((count) => count + 1);
    return () => setTitles((count) => count - 1);
  }, [setTitles]);
}

const dialogContent = tv({
  base: [
    "fixed flex max-h-[calc(100dvh-2rem)] w-[calc(100%-2rem)] flex-col overflow-hidden rounded-xl border border-border bg-popover text-foreground shadow-elevated outline-none",
    "left-1/2 -translate-x-1/2 data-[state=open]:animate-zoom-in",
  ],
  variants: {
    size: {
      xs: "max-w-xs",
      sm: "max-w-sm",
      md: "max-w-lg",
      lg: "max-w-2xl",
      xl: "max-w-3xl",
      "2xl": "max-w-4xl",
      "3xl": "max-w-5xl",
      "4xl": "max-w-6xl",
      full: "inset-0 h-dvh max-h-dvh w-full max-w-none translate-x-0 translate-y-0 rounded-none border-0",
    },
    position: {
      bottom: "bottom-4 sm:top-1/2 sm:bottom-auto sm:-translate-y-1/2",
      top: "top-[max(var(--safe-area-top),2rem)]",
      center: "top-1/2 -translate-y-1/2",
    },
    presentation: { default: "", media: "border-0 bg-black p-0 text-white" },
  },
  compoundVariants: [{ size: "full", class: "top-0 bottom-0 left-0 translate-x-0 translate-y-0" }],
});

const sheetContent = tv({
  base: "fixed flex flex-col overflow-hidden border-border bg-popover text-foreground shadow-elevated outline-none",
  variants: {
    side: {
      right: "inset-y-0 right-0 h-dvh w-full border-l data-[state=open]:animate-slide-in-right",
      left: "inset-y-0 left-0 h-dvh w-full border-r data-[state=open]:animate-slide-in-left",
      top: "inset-x-0 top-0 max-h-dvh border-b data-[state=open]:animate-slide-in-top",
    },
    size: {
      xs: "sm:max-w-xs",
      sm: "sm:max-w-sm",
      md: "sm:max-w-md",
      lg: "sm:max-w-lg",
      xl: "sm:max-w-xl",
      "2xl": "sm:max-w-2xl",
      "3xl": "sm:max-w-3xl",
      "4xl": "sm:max-w-4xl",
      full: "h-dvh w-full max-w-none sm:max-w-none",
    },
  },
});

interface SurfaceContentProps extends Omit<ComponentProps<typeof DialogPrimitive.Content>, "title"> {
  size?: SurfaceSize;
  /** Shows the close button in the corner (default true). */
  showCloseButton?: boolean;
  closeLabel?: string;
  /** Shows the full-screen toggle in the corner (default false). */
  showFullScreenButton?: boolean;
  /** Accessible names of the full-screen toggle, to enter and to leave full screen. */
  fullScreenLabels?: FullScreenLabels;
}

export interface FullScreenLabels {
  enter: string;
  exit: string;
}

const FULL_SCREEN_LABELS: FullScreenLabels = { enter: "Enter fullscreen", exit: "Exit fullscreen" };

/**
 * Remembers what had focus when the surface opened, and gives focus back to it
 * on close. A sheet leaves focus where it is when it has meanwhile moved to
 * another element outside the sheet. When that element is gone or can no
 * longer hold the focus (a menu item whose menu closed as the surface opened,
 * a button the surface's action removed), the focus goes to the trigger of
 * the menu or popover it was in, else to the nearest control left where it
 * stood, or where that trigger stood, as soon as one can take it.
 */
function useFocusReturn(open: boolean, kind: "dialog" | "sheet") {
  const opener = useRef<FocusPlace | null>(null);
  // Where the opener's menu trigger stood as the surface opened: should the trigger go too (its node hidden), the
  // control nearest it stands for both.
  const openerTrigger = useRef<FocusPlace | null>(null);
  // The opener's name as it opened the surface (a menu item goes as its menu closes): the last name to fall back on.
  const [openerName, setOpenerName] = useState<string | undefined>(undefined);
  const content = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    if (!open) return;
    trackFocus();
    const active = document.activeElement;
    const inside = (element: Element) => content.current?.contains(element) === true;
    // Where the opener stood as it took the focus (its menu still open then), else as it is now; when it went in
    // the same commit (the menu item that opened this), where it stood is still known.
    const last = lastFocusPlace();
    const lost = !active || active === document.body;
    if (last && (last.element === active || lost) && !inside(last.element)) opener.current = last;
    else if (active instanceof HTMLElement && !lost && !inside(active)) opener.current = placeOf(active);
    const trigger = opener.current?.trigger;
    openerTrigger.current = trigger?.isConnected ? placeOf(trigger) : null;
    setOpenerName(nameOf(opener.current?.element ?? null));
  }, [open]);
  // Focus moves into the content unless it is already there.
  const onOpenAutoFocus = (event: Event) => {
    event.preventDefault();
    const node = content.current;
    if (node && !node.contains(document.activeElement)) focusFirstTabbable(node);
  };
  const onCloseAutoFocus = (event: Event) => {
    event.preventDefault();
    const place = opener.current;
    opener.current = null;
    const active = document.activeElement;
    if (kind === "sheet" && active && active !== document.body && !content.current?.contains(active)) return;
    if (!place) return;
    if (place.element.isConnected) place.element.focus();
    if (document.activeElement === place.element) return;
    // An owner that has already said where the focus goes after this close (`returnFocus`) keeps its say.
    const triggerPlace = openerTrigger.current;
    openerTrigger.current = null;
    if (!focusReturnPending())
      returnFocus([
        place.element,
        place.trigger,
        () => nearestTo(place),
        // Only once the trigger is gone: one still there (its list busy, inert for a moment) takes the focus back.
        () => (triggerPlace && !triggerPlace.element.isConnected ? nearestTo(triggerPlace) : null),
      ]);
  };
  return { content, onOpenAutoFocus, onCloseAutoFocus, openerName };
}

function SurfaceContent({
  settings,
  className,
  children,
  size: sizeProp,
  showCloseButton = true,
  closeLabel = "Close",
  showFullScreenButton = false,
  fullScreenLabels = FULL_SCREEN_LABELS,
  onEscapeKeyDown,
  onPointerDownOutside,
  onInteractOutside,
  onOpenAutoFocus,
  onCloseAutoFocus,
  extraClass,
  slots,
  ...rest
}: SurfaceContentProps & {
  settings: SurfaceSettings;
  extraClass: (size: SurfaceSize) => string;
  slots: { overlay: string; content: string };
}) {
  const { overlay, dismissible, modal, kind } = settings;
  const { layer } = overlay;
  const requested = sizeProp ?? "md";
  const { setOriginalSize, setSize, setFullScreenButton, setCloseButton } = settings;
  useLayoutEffect(() => {
    setOriginalSize(requested);
    setSize(requested);
  }, [requested, setOriginalSize, setSize]);
  useLayoutEffect(() => {
    // Closing resets the size chosen with the full-screen toggle.
    if (!overlay.open) setSize(requested);
  }, [overlay.open, requested, setSize]);
  useLayoutEffect(() => setFullScreenButton(showFullScreenButton), [showFullScreenButton, setFullScreenButton]);
  useLayoutEffect(() => setCloseButton(showCloseButton), [showCloseButton, setCloseButton]);
  const attach = useLayerContent(layer, { offset: 1 });
  const focus = useFocusReturn(overlay.open, kind);
  const keyboard = useOnScreenKeyboard(focus.content, overlay.open, settings.size === "full");
  const setRefs = useCallback(
    (node: HTMLDivElement | null) => {
      focus.content.current = node;
      attach.ref(node);
    },
    [attach, focus.content],
  );
  const refuse = (event: Event) => {
    if (!dismissible) event.preventDefault();
  };
  // A surface is named by its own usable name, else by its title, else as its trigger is, else as the control that
  // opened it was: a key given as undefined or blank names nothing and must not take away the title's name.
  const named = ownsName(rest);
  const fallback = useTriggerName(overlay.trigger, !named && settings.titles === 0);
  const name: OverlayName = named
    ? {}
    : settings.titles > 0
      ? {}
      : fallback["aria-label"] || fallback["aria-labelledby"]
        ? fallback
        : focus.openerName
          ? { "aria-label": focus.openerName }
          : {};
  const props = named ? rest : withoutNameKeys(rest);
  return (
    <DialogPrimitive.Portal>
      {modal ? (
        <DialogPrimitive.Overlay
          data-slot={slots.overlay}
          style={{ zIndex: layer.getZIndex(0) }}
          className="fixed inset-0 bg-scrim backdrop-blur-[2px] data-[state=open]:animate-fade-in"
        />
      ) : null}
      <DialogPrimitive.Content
        ref={setRefs}
        data-slot={slots.content}
        data-size={settings.size}
        aria-describedby={rest["aria-describedby"]}
        // An owner's own handler goes first; the kit's focus moves only when it has not placed the focus itself.
        onOpenAutoFocus={(event) => {
          onOpenAutoFocus?.(event);
          if (!event.defaultPrevented) focus.onOpenAutoFocus(event);
        }}
        onCloseAutoFocus={(event) => {
          onCloseAutoFocus?.(event);
          if (!event.defaultPrevented) focus.onCloseAutoFocus(event);
        }}
        onEscapeKeyDown={(event) => {
          layer.deferEscape(event);
          refuse(event);
          onEscapeKeyDown?.(event);
        }}
        onPointerDownOutside={(event) => {
          refuse(event);
          onPointerDownOutside?.(event);
        }}
        onInteractOutside={(event) => {
          refuse(event);
          onInteractOutside?.(event);
        }}
        className={cn(extraClass(settings.size), className)}
        {...props}
        {...name}
        style={{ ...keyboard.style, ...rest.style, zIndex: attach.zIndex }}
      >
        <LayoutInsetsProvider insets={null}>
          {children}
          <CornerActions
            settings={settings}
            closeLabel={closeLabel}
            fullScreenLabels={fullScreenLabels}
            zIndex={layer.getZIndex(2)}
          />
        </LayoutInsetsProvider>
      </DialogPrimitive.Content>
    </DialogPrimitive.Portal>
  );
}

function CornerActions({
  settings,
  closeLabel,
  fullScreenLabels,
  zIndex,
}: {
  settings: SurfaceSettings;
  closeLabel: string;
  fullScreenLabels: FullScreenLabels;
  zIndex: number;
}) {
  if (!settings.closeButton && !settings.fullScreenButton) return null;
  return (
    <div className="absolute top-3 right-3 flex items-center gap-1" style={{ zIndex }}>
      {settings.fullScreenButton ? <FullScreenButton settings={settings} labels={fullScreenLabels} /> : null}
      {settings.closeButton ? (
        <DialogPrimitive.Close
          data-slot="dialog-close"
          aria-label={closeLabel}
          className="inline-flex size-8 items-center justify-center rounded-md text-muted-foreground hover:bg-tertiary-hover hover:text-foreground focus-visible:ring-2 focus-visible:ring-ring-focus focus-visible:outline-none [&_svg]:size-4"
        >
          <X aria-hidden />
        </DialogPrimitive.Close>
      ) : null}
    </div>
  );
}

function FullScreenButton({
  settings,
  labels = FULL_SCREEN_LABELS,
  className,
}: {
  settings: SurfaceSettings;
  labels?: FullScreenLabels | undefined;
  className?: string;
}) {
  const full = settings.size === "full";
  const fallback = settings.kind === "dialog" ? "xl" : "lg";
  const restore = settings.originalSize === "full" ? fallback : settings.originalSize;
  return (
    <button
      type="button"
      data-slot={settings.kind === "dialog" ? "dialog-fullscreen-button" : "sheet-fullscreen-button"}
      aria-label={full ? labels.exit : labels.enter}
      aria-pressed={full}
      onClick={() => settings.setSize(full ? restore : "full")}
      className={cn(
        "inline-flex size-8 items-center justify-center rounded-md text-muted-foreground hover:bg-tertiary-hover hover:text-foreground focus-visible:ring-2 focus-visible:ring-ring-focus focus-visible:outline-none [&_svg]:size-4",
        className,
      )}
    >
      {full ? <Minimize2 aria-hidden /> : <Maximize2 aria-hidden />}
    </button>
  );
}

export interface DialogContentProps extends SurfaceContentProps {
  position?: "bottom" | "top" | "center";
  presentation?: "default" | "media";
}

export function DialogContent({ position = "bottom", presentation = "default", ...props }: DialogContentProps) {
  const settings = useDialogSettings();
  return (
    <SurfaceContent
      settings={settings}
      slots={{ overlay: "dialog-overlay", content: "dialog-content" }}
      extraClass={(size) => dialogContent({ size, position, presentation })}
      {...props}
    />
  );
}

export interface SheetContentProps extends SurfaceContentProps {
  side?: "top" | "right" | "left";
}

export function SheetContent({ side = "right", ...props }: SheetContentProps) {
  const settings = useContext(SheetSettings);
  SheetOverlayContext.useOverlay();
  return (
    <SheetContentMarker.Provider value>
      <SurfaceContent
        settings={settings!}
        slots={{ overlay: "sheet-overlay", content: "sheet-content" }}
        extraClass={(size) => sheetContent({ side, size })}
        {...props}
      />
    </SheetContentMarker.Provider>
  );
}

/** The header says how many corner buttons are shown, so its text can keep clear of them. */
export function DialogHeader({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  const settings = useDialogSettings();
  const count = Number(settings.closeButton) + Number(settings.fullScreenButton);
  return (
    <div
      data-slot="dialog-header"
      data-action-count={count}
      className={cn("flex flex-col gap-1.5 px-5 pt-5 pb-3", count === 1 && "pr-14", count === 2 && "pr-24", className)}
      {...rest}
    />
  );
}

export function DialogBody({ className, children, ...rest }: HTMLAttributes<HTMLDivElement>) {
  useDialogSettings();
  return (
    <div
      data-slot="dialog-body-scroll"
      className="min-h-0 flex-1 overflow-y-auto overscroll-contain [scrollbar-gutter:stable]"
    >
      <div data-slot="dialog-body" className={cn("px-5 pb-5", className)} {...rest}>
        {children}
      </div>
    </div>
  );
}

export function DialogFooter({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  useDialogSettings();
  return (
    <div
      data-slot="dialog-footer"
      className={cn(
        "flex flex-col-reverse gap-2 border-t border-border px-5 py-3 sm:flex-row sm:justify-end",
        className,
      )}
      {...rest}
    />
  );
}

export function DialogTitle({ className, ...rest }: ComponentProps<typeof DialogPrimitive.Title>) {
  useCountedTitle(useDialogSettings());
  return (
    <DialogPrimitive.Title
      data-slot="dialog-title"
      className={cn("text-lg leading-tight font-semibold", className)}
      {...rest}
    />
  );
}

export function DialogDescription({ className, ...rest }: ComponentProps<typeof DialogPrimitive.Description>) {
  useDialogSettings();
  return (
    <DialogPrimitive.Description
      data-slot="dialog-description"
      className={cn("text-sm text-muted-foreground", className)}
      {...rest}
    />
  );
}

export function DialogClose(props: ComponentProps<typeof DialogPrimitive.Close>) {
  useDialogSettings();
  return <DialogPrimitive.Close data-slot="dialog-close" {...props} />;
}

/** An extra full-screen toggle placed by the caller (the corner one is `showFullScreenButton`). */
export function DialogFullScreenButton({ className, labels }: { className?: string; labels?: FullScreenLabels }) {
  return <FullScreenButton settings={useDialogSettings()} labels={labels} {...(className ? { className } : {})} />;
}

export function SheetFullScreenButton({ className, labels }: { className?: string; labels?: FullScreenLabels }) {
  return <FullScreenButton settings={useSheetSettings()} labels={labels} {...(className ? { className } : {})} />;
}

export function SheetBody({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  useSheetSettings();
  return (
    <div
      data-slot="sheet-body"
      className={cn("min-h-0 flex-1 overflow-y-auto px-5 pb-5 [scrollbar-gutter:stable]", className)}
      {...rest}
    />
  );
}

export function SheetTitle({ className, ...rest }: ComponentProps<typeof DialogPrimitive.Title>) {
  useCountedTitle(useSheetSettings());
  return (
    <DialogPrimitive.Title
      data-slot="sheet-title"
      className={cn("px-5 pt-5 pb-3 text-lg font-semibold", className)}
      {...rest}
    />
  );
}

export const SheetDescription = DialogPrimitive.Description;
export const SheetClose = DialogPrimitive.Close;
