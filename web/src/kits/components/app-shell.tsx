import {
  createContext,
  type CSSProperties,
  type HTMLAttributes,
  type ReactNode,
  useContext,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
} from "react";
import { LayoutInsetsProvider, useLayoutInsets } from "@/kits/overlay";
import { type Breakpoint } from "./breakpoints";
import { cn } from "./cn";
import { installFocusKeeper } from "./focus-return";
import { SidebarProvider } from "./sidebar";

export const APP_SHELL_MISSING = "AppShell sub-components must be rendered inside <AppShell>.";

interface AppShellState {
  setHeaderHeight: (height: number) => void;
  /** Where the header sticks: the top inset around the shell. */
  headerTop: number;
  contentPadding: "none" | "default";
}

const AppShellContext = createContext<AppShellState | null>(null);

function useAppShell(): AppShellState {
  const state = useContext(AppShellContext);
  if (!state) throw new Error(APP_SHELL_MISSING);
  return state;
}

function useMeasuredHeight<T extends HTMLElement>(onHeight: (height: number) => void) {
  const ref = useRef<T | null>(null);
  useLayoutEffect(() => {
    const node = ref.current;
    if (!node) return;
    onHeight(node.getBoundingClientRect().height);
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => onHeight(node.getBoundingClientRect().height));
    observer.observe(node);
    return () => {
      observer.disconnect();
      onHeight(0);
    };
  }, [onHeight]);
  return ref;
}

export interface AppShellProps extends HTMLAttributes<HTMLDivElement> {
  sidebar?: ReactNode;
  aside?: ReactNode;
  sidebarBreakpoint?: Breakpoint;
  sidebarWidth?: string;
  sidebarCollapsedWidth?: string;
  contentPadding?: "none" | "default";
}

/**
 * Lays out the sidebar, an optional aside, the header and the main area. While the header is shown it sticks at
 * the window's top, so it is part of the top layout inset of what it holds: the sticky bars and panels of the main
 * area stay below it rather than under it.
 */
export function AppShell({
  sidebar,
  aside,
  sidebarBreakpoint = "lg",
  sidebarWidth = "16rem",
  sidebarCollapsedWidth = "4rem",
  contentPadding = "default",
  className,
  style,
  children,
  ...rest
}: AppShellProps) {
  const [headerHeight, setHeaderHeight] = useState(0);
  const [asideHeight, setAsideHeight] = useState(0);
  const asideRef = useMeasuredHeight<HTMLDivElement>(setAsideHeight);
  const headerTop = useLayoutInsets()?.top ?? 0;
  // Focus never falls to the page body when the control holding it goes away.
  useEffect(() => installFocusKeeper(document.body), []);
  const vars = {
    "--layout-sidebar-expanded": sidebarWidth,
    "--sidebar-width": sidebarWidth,
    "--layout-sidebar-collapsed": sidebarCollapsedWidth,
    "--sidebar-width-icon": sidebarCollapsedWidth,
    "--app-shell-header-height": `${headerHeight}px`,
    "--app-shell-aside-height": `${asideHeight}px`,
  } as CSSProperties;
  return (
    <AppShellContext.Provider value={{ setHeaderHeight, headerTop, contentPadding }}>
      <SidebarProvider breakpoint={sidebarBreakpoint} style={vars}>
        <div
          data-slot="app-shell"
          className={cn("flex min-h-dvh w-full bg-background text-foreground", className)}
          style={style}
          {...rest}
        >
          {sidebar}
          <div className="flex min-w-0 flex-1 flex-col">
            <LayoutInsetsProvider insets={{ top: headerTop + headerHeight }}>{children}</LayoutInsetsProvider>
          </div>
          {aside ? (
            <div ref={asideRef} className="hidden shrink-0 xl:block">
              {aside}
            </div>
          ) : null}
        </div>
      </SidebarProvider>
    </AppShellContext.Provider>
  );
}

export function AppShellMain({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  const shell = useAppShell();
  return (
    <div
      data-slot="app-shell-main"
      className={cn(
        "flex min-h-0 min-w-0 flex-1 flex-col",
        shell.contentPadding === "default" && "px-page-gutter py-6",
        className,
      )}
      {...rest}
    />
  );
}

export function AppShellHeader({ className, style, ...rest }: HTMLAttributes<HTMLElement>) {
  const shell = useAppShell();
  const ref = useMeasuredHeight<HTMLElement>(shell.setHeaderHeight);
  return (
    <header
      ref={ref}
      data-slot="app-shell-header"
      className={cn(
        "sticky z-[80] flex items-center gap-2 border-b border-border bg-background/90 px-3 pt-safe backdrop-blur-md",
        className,
      )}
      {...rest}
      style={{ top: shell.headerTop, ...style }}
    />
  );
}
