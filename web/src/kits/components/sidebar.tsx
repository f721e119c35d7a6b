import { PanelLeft } from "lucide-react";
import { Slot } from "radix-ui";
import {
  type ButtonHTMLAttributes,
  createContext,
  type HTMLAttributes,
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
import { tabbable } from "tabbable";
import { type Breakpoint, useBreakpoint } from "./breakpoints";
import { cn } from "./cn";
import { Sheet, SheetContent, SheetTitle } from "./dialog";
import { lastFocusPlace } from "./focus-return";
import { isComposing } from "./ime";

export const SIDEBAR_PROVIDER_MISSING = "useSidebar must be used within a SidebarProvider.";
export const RESIZABLE_RANGE_ERROR =
  "Resizable sidebars require positive minWidth and maxWidth values in ascending order.";
export const WIDTH_ERROR = "Sidebar width must be a positive CSS pixel value.";
export const DEFAULT_WIDTH_ERROR = "Sidebar defaultWidth must be a positive CSS pixel value.";

export interface SidebarState {
  expanded: boolean;
  setExpanded: (expanded: boolean) => void;
  /** Below the breakpoint the sidebar is a drawer over the content. */
  mobile: boolean;
  drawerOpen: boolean;
  setDrawerOpen: (open: boolean) => void;
  /** Switches the drawer below the breakpoint and the collapsed state above it. */
  toggle: () => void;
  width: number | null;
  setWidth: (width: number) => void;
  resizable: { minWidth: number; maxWidth: number; label: string } | null;
}

const SidebarContext = createContext<SidebarState | null>(null);

export function useSidebar(): SidebarState {
  const state = useContext(SidebarContext);
  if (!state) throw new Error(SIDEBAR_PROVIDER_MISSING);
  return state;
}

/** Whether a key event comes from a place where text is typed. */
export function isTextEntryTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLInputElement)
    return !["checkbox", "radio", "button", "submit", "reset", "range", "color", "file", "image"].includes(target.type);
  if ((target as HTMLElement).isContentEditable) return true;
  return target.closest('[contenteditable=""], [contenteditable="true"], [role="textbox"]') !== null;
}

function checkWidth(value: number | undefined, message: string): number | undefined {
  if (value === undefined) return undefined;
  if (!Number.isFinite(value) || value <= 0) throw new Error(message);
  return Math.round(value);
}

export interface SidebarProviderProps extends HTMLAttributes<HTMLDivElement> {
  expanded?: boolean;
  defaultExpanded?: boolean;
  onExpandedChange?: (expanded: boolean) => void;
  breakpoint?: Breakpoint;
  resizable?: boolean;
  /** Accessible name of the resize handle. */
  resizeLabel?: string;
  minWidth?: number;
  maxWidth?: number;
  width?: number;
  defaultWidth?: number;
  onWidthChange?: (width: number) => void;
}

export function SidebarProvider({
  expanded: expandedProp,
  defaultExpanded = true,
  onExpandedChange,
  breakpoint = "md",
  resizable = false,
  resizeLabel = "Resize sidebar",
  minWidth,
  maxWidth,
  width: widthProp,
  defaultWidth,
  onWidthChange,
  className,
  style,
  ...rest
}: SidebarProviderProps) {
  if (
    resizable &&
    !(minWidth !== undefined && maxWidth !== undefined && minWidth > 0 && maxWidth > 0 && minWidth < maxWidth)
  ) {
    throw new Error(RESIZABLE_RANGE_ERROR);
  }
  const clamp = useCallback(
    (value: number) => (resizable ? Math.min(maxWidth!, Math.max(minWidth!, Math.round(value))) : Math.round(value)),
    [resizable, minWidth, maxWidth],
  );
  const controlledWidth = checkWidth(widthProp, WIDTH_ERROR);
  const initialWidth = checkWidth(defaultWidth, DEFAULT_WIDTH_ERROR);
  const [internalWidth, setInternalWidth] = useState<number | null>(
    initialWidth === undefined ? null : clamp(initialWidth),
  );
  const width = controlledWidth !== undefined ? clamp(controlledWidth) : internalWidth;
  const [internalExpanded, setInternalExpanded] = useState(defaultExpanded);
  const expanded = expandedProp ?? internalExpanded;
  const [drawerOpen, setDrawerOpen] = useState(false);
  const mobile = useBreakpoint(breakpoint, "down");
  // The drawer belongs to the narrow layout: the window widening past the breakpoint closes it, and narrowing
  // again does not bring it back by itself.
  const [layoutMobile, setLayoutMobile] = useState(mobile);
  if (layoutMobile !== mobile) {
    setLayoutMobile(mobile);
    if (!mobile) setDrawerOpen(false);
  }
  const wrapper = useRef<HTMLDivElement>(null);
  useFocusAcrossLayouts(wrapper, mobile);

  const setExpanded = useCallback(
    (next: boolean) => {
      if (expandedProp === undefined) setInternalExpanded(next);
      onExpandedChange?.(next);
    },
    [expandedProp, onExpandedChange],
  );
  const setWidth = useCallback(
    (next: number) => {
      const checked = clamp(checkWidth(next, WIDTH_ERROR)!);
      if (widthProp === undefined) setInternalWidth(checked);
      onWidthChange?.(checked);
    },
    [clamp, widthProp, onWidthChange],
  );
  const toggle = useCallback(() => {
    if (mobile) setDrawerOpen((open) => !open);
    else setExpanded(!expanded);
  }, [mobile, expanded, setExpanded]);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key.toLowerCase() !== "b" || !(event.metaKey || event.ctrlKey)) return;
      if (event.defaultPrevented || event.altKey || isComposing(event) || isTextEntryTarget(event.target)) return;
      event.preventDefault();
      toggle();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [toggle]);

  const state = useMemo<SidebarState>(
    () => ({
      expanded,
      setExpanded,
      mobile,
      drawerOpen,
      setDrawerOpen,
      toggle,
      width,
      setWidth,
      resizable: resizable ? { minWidth: minWidth!, maxWidth: maxWidth!, label: resizeLabel } : null,
    }),
    [expanded, setExpanded, mobile, drawerOpen, toggle, width, setWidth, resizable, resizeLabel, minWidth, maxWidth],
  );
  const widthVars =
    width === null ? {} : { "--layout-sidebar-expanded": `${width}px`, "--sidebar-width": `${width}px` };
  return (
    <SidebarContext.Provider value={state}>
      <div
        ref={wrapper}
        data-slot="sidebar-provider"
        data-state={expanded ? "expanded" : "collapsed"}
        className={cn("group/sidebar-wrapper flex min-h-dvh w-full", className)}
        style={{ ...widthVars, ...style }}
        {...rest}
      />
    </SidebarContext.Provider>
  );
}

const FOCUSABLE = { displayCheck: "none" } as const;

/**
 * The sidebar is drawn anew when the window crosses its breakpoint (a drawer below it, a rail above it), and the
 * control that held the focus goes with the old one. The focus then moves to the same control of the new sidebar,
 * or, when the sidebar is now a closed drawer, to the visible control that opens it; never to the page body.
 */
function useFocusAcrossLayouts(wrapper: RefObject<HTMLDivElement | null>, mobile: boolean) {
  const seen = useRef(mobile);
  useLayoutEffect(() => {
    if (seen.current === mobile) return;
    seen.current = mobile;
    const root = wrapper.current;
    if (!root) return;
    const shown = (element: HTMLElement) => element.getClientRects().length > 0;
    const shownTrigger = () => [...root.querySelectorAll<HTMLElement>('[data-slot="sidebar-trigger"]')].find(shown);
    const active = document.activeElement;
    // A toggle of the layout left behind (the narrow header's) gives the focus to the one shown now.
    if (active instanceof HTMLElement && active.dataset.slot === "sidebar-trigger" && !shown(active)) {
      shownTrigger()?.focus({ preventScroll: true });
      return;
    }
    const last = lastFocusPlace()?.element;
    if (!last || last.isConnected || (active !== null && active !== document.body)) return;
    // The old sidebar is out of the document now, but still holds the control as it was.
    const old = last.closest('[data-slot="sidebar"]');
    if (!old) return;
    let target: HTMLElement | undefined;
    if (mobile) {
      target = shownTrigger();
    } else {
      const sidebar = root.querySelector<HTMLElement>('[data-slot="sidebar"]');
      if (sidebar) {
        const index = tabbable(old, FOCUSABLE).indexOf(last);
        const controls = tabbable(sidebar, FOCUSABLE) as HTMLElement[];
        target =
          controls[index] ??
          sidebar.querySelector<HTMLElement>('[data-slot="sidebar-menu-button"][data-active]') ??
          controls[0];
      }
    }
    target?.focus({ preventScroll: true });
  }, [mobile, wrapper]);
}

export interface SidebarProps extends HTMLAttributes<HTMLElement> {
  /** Collapsing keeps an icon rail instead of hiding the sidebar. */
  collapsible?: "icon" | "none";
  drawerTitle?: string;
}

export function Sidebar({
  collapsible = "icon",
  drawerTitle = "Navigation",
  className,
  children,
  ...rest
}: SidebarProps) {
  const sidebar = useSidebar();
  if (sidebar.mobile) {
    return (
      <SidebarMobileDrawer title={drawerTitle} {...rest}>
        {children}
      </SidebarMobileDrawer>
    );
  }
  const collapsed = !sidebar.expanded && collapsible === "icon";
  return (
    <aside
      data-slot="sidebar"
      data-state={collapsed ? "collapsed" : "expanded"}
      className={cn(
        "group/sidebar sticky top-0 flex h-dvh shrink-0 flex-col border-r border-sidebar-border bg-sidebar text-foreground transition-[width] duration-200 ease-apple",
        collapsed ? "w-(--sidebar-width-icon,4rem)" : "w-(--sidebar-width,16rem)",
        className,
      )}
      {...rest}
    >
      {children}
      {sidebar.resizable && !collapsed ? <ResizeHandle /> : null}
    </aside>
  );
}

function ResizeHandle() {
  const sidebar = useSidebar();
  const { minWidth, maxWidth, label } = sidebar.resizable!;
  const current = sidebar.width ?? minWidth;
  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      aria-valuemin={minWidth}
      aria-valuemax={maxWidth}
      aria-valuenow={current}
      tabIndex={0}
      className="absolute inset-y-0 -right-1 w-2 cursor-col-resize outline-none hover:bg-primary/20 focus-visible:bg-primary/30"
      onKeyDown={(event) => {
        if (event.key === "ArrowLeft") sidebar.setWidth(current - 16);
        if (event.key === "ArrowRight") sidebar.setWidth(current + 16);
      }}
      onPointerDown={(event) => {
        event.preventDefault();
        const startX = event.clientX;
        const move = (e: PointerEvent) => sidebar.setWidth(current + e.clientX - startX);
        const up = () => {
          window.removeEventListener("pointermove", move);
          window.removeEventListener("pointerup", up);
        };
        window.addEventListener("pointermove", move);
        window.addEventListener("pointerup", up);
      }}
    />
  );
}

export function SidebarMobileDrawer({
  title,
  children,
  className,
}: {
  title: string;
  children?: ReactNode;
  className?: string;
}) {
  const sidebar = useSidebar();
  return (
    <Sheet open={sidebar.drawerOpen} onOpenChange={sidebar.setDrawerOpen}>
      <SheetContent
        side="left"
        size="xs"
        showCloseButton={false}
        aria-describedby={undefined}
        data-slot="sidebar-mobile-drawer"
        className={cn("bg-sidebar", className)}
      >
        <SheetTitle className="sr-only">{title}</SheetTitle>
        <div data-slot="sidebar" data-state="expanded" className="flex h-full flex-col">
          {children}
        </div>
      </SheetContent>
    </Sheet>
  );
}

export function SidebarTrigger({ className, onClick, children, ...rest }: ButtonHTMLAttributes<HTMLButtonElement>) {
  const sidebar = useSidebar();
  return (
    <button
      type="button"
      data-slot="sidebar-trigger"
      aria-expanded={sidebar.mobile ? sidebar.drawerOpen : sidebar.expanded}
      className={cn(
        "inline-flex size-8 items-center justify-center rounded-md text-muted-foreground hover:bg-tertiary-hover hover:text-foreground focus-visible:ring-2 focus-visible:ring-ring-focus focus-visible:outline-none",
        className,
      )}
      onClick={(event) => {
        onClick?.(event);
        if (!event.defaultPrevented) sidebar.toggle();
      }}
      {...rest}
    >
      {children ?? <PanelLeft aria-hidden className="size-4" />}
    </button>
  );
}

const part = (slot: string, base: string) =>
  function SidebarPart({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
    useSidebar();
    return <div data-slot={slot} className={cn(base, className)} {...rest} />;
  };

export const SidebarHeader = part("sidebar-header", "flex items-center gap-2 p-3");
export const SidebarFooter = part("sidebar-footer", "mt-auto flex flex-col gap-1 p-3");
export const SidebarContent = part("sidebar-content", "flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto px-2");
export const SidebarGroup = part("sidebar-group", "flex flex-col gap-1 py-1");

export function SidebarMenu({ className, ...rest }: HTMLAttributes<HTMLUListElement>) {
  useSidebar();
  return <ul data-slot="sidebar-menu" className={cn("flex flex-col gap-0.5", className)} {...rest} />;
}

export function SidebarMenuItem({ className, ...rest }: HTMLAttributes<HTMLLIElement>) {
  useSidebar();
  return <li data-slot="sidebar-menu-item" className={cn("relative", className)} {...rest} />;
}

export interface SidebarMenuButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  active?: boolean;
  asChild?: boolean;
}

export function SidebarMenuButton({ active = false, asChild = false, className, ...rest }: SidebarMenuButtonProps) {
  useSidebar();
  const Component = asChild ? Slot.Root : "button";
  return (
    <Component
      data-slot="sidebar-menu-button"
      data-active={active ? "" : undefined}
      className={cn(
        "flex h-9 w-full items-center gap-2.5 overflow-hidden rounded-md px-2.5 text-left text-sm text-muted-foreground outline-none hover:bg-sidebar-accent hover:text-foreground focus-visible:ring-2 focus-visible:ring-ring-focus",
        "data-[active]:bg-sidebar-accent data-[active]:font-medium data-[active]:text-foreground [&_svg]:size-4 [&_svg]:shrink-0",
        "group-data-[state=collapsed]/sidebar:justify-center group-data-[state=collapsed]/sidebar:px-0 group-data-[state=collapsed]/sidebar:[&>span]:sr-only",
        className,
      )}
      {...rest}
    />
  );
}
