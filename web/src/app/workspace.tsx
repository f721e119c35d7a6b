// The workspace: the shell with its sidebar, the global banner, the sync
// status and the five sections, plus the account-connection actions that
// several sections share.
import { Archive, Bookmark, Compass, type LucideIcon, Plug, Settings } from "lucide-react";
import {
  createContext,
  type ReactNode,
  type RefObject,
  Suspense,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import { tabbable } from "tabbable";
import startupIcon from "@/assets/startup-icon.png";
import {
  beginProviderConnect,
  cancelProviderConnect,
  capabilitiesToRequest,
  capabilityPermission,
  createWorkerGateway,
  isFeatureEnabled,
  isPlatformShown,
  type ReleaseCapability,
  reconnectAccount,
  subscribeCoreEvent,
} from "@/client";
import { messageText, useI18n } from "@/i18n";
import { invoke } from "@/kits/bridge";
import {
  AppShell,
  AppShellHeader,
  AppShellMain,
  Button,
  canHoldFocus,
  cn,
  focusIsLost,
  lastFocusPlace,
  returnFocus,
  Sidebar,
  SidebarContent,
  SidebarFooter,
  FocusedStatusLine,
  SidebarHeader,
  SidebarMenu,
  SidebarMenuButton,
  SidebarMenuItem,
  SidebarTrigger,
  Tooltip,
  TooltipContent,
  TooltipProvider,
  TooltipTrigger,
  useSidebar,
} from "@/kits/components";
import { GlobalBanner, toast, ToasterInsets, useFeedback } from "@/notifications";
import { usePreferences } from "@/preferences";
import { AppearanceMenu } from "@/sections/settings/display/appearance-menu";
import { ACTIVE_SYNC_PHASES, isTerminal, SyncStatus, useTaskProgress } from "@/tasks";
import { refreshRevision, tasksBusy } from "./app-state";
import { type RequestedPermission, useAppState } from "./app-state-context";
import { DESTINATIONS, type Section, type SectionViews } from "./routes";
import type { InstallerCleanupOffer } from "./updates/installer-offer";
import { WorkspaceContext, type WorkspaceContextValue } from "./workspace-context";
import { FirstUseTourProvider, useFirstUseTour } from "./tour";
import { UpdateGate, UpdatesButton, useInstallerCleanupOffer, useInstallerOfferRunning } from "./updates";

const CONNECT_ERROR_ID = "provider-connect-error";

const ICONS: Record<Section, LucideIcon> = {
  archive: Archive,
  discovery: Compass,
  bookmarks: Bookmark,
  accounts: Plug,
  settings: Settings,
};

export interface WorkspaceProps {
  section: Section;
  setSection: (section: Section) => void;
  views: SectionViews;
}

/**
 * Each section opens where the user left it, and at its top on a first visit,
 * rather than at the scroll position of the section shown before it. The page
 * scrolls (the archive's grid follows the window), so the offset is the window's.
 * While `tourScrolls` holds, the scrolling is the tour's, bringing its targets
 * into view, and is not where the user left anything.
 */
function useScrollPerSection(section: Section, tourScrolls: RefObject<boolean>) {
  const offsets = useRef(new Map<Section, number>());
  const shown = useRef(section);
  useEffect(() => {
    const remember = () => {
      if (!tourScrolls.current) offsets.current.set(shown.current, window.scrollY);
    };
    window.addEventListener("scroll", remember, { passive: true });
    return () => window.removeEventListener("scroll", remember);
  }, [tourScrolls]);
  useLayoutEffect(() => {
    if (shown.current === section) return;
    shown.current = section;
    const page = document.scrollingElement ?? document.documentElement;
    page.scrollTop = offsets.current.get(section) ?? 0;
  }, [section]);
}

/**
 * A control of the section shown that takes the reader to another (the archive's Open accounts, discovery's Search
 * your archive) goes with its section: the focus goes to the first control of the section now shown, where a visit
 * starts, rather than to whatever control stood nearest in the page (the end of the archive, which stays in the page
 * before the others). Focus elsewhere (the sidebar, a menu, the tour) stays where it is.
 */
function useFocusFollowsSection(section: Section, main: RefObject<HTMLElement | null>) {
  const shown = useRef(section);
  useLayoutEffect(() => {
    if (shown.current === section) return;
    shown.current = section;
    const root = main.current;
    const place = lastFocusPlace();
    if (!root || !place || place.element.isConnected || !focusIsLost()) return;
    if (!place.path.some(({ parent }) => parent === root)) return;
    returnFocus([
      () => {
        const view = root.querySelector(`[data-section-view="${section}"]`);
        return view ? tabbable(view, { displayCheck: "none" }).find(canHoldFocus) : null;
      },
    ]);
  }, [section, main]);
}

export function Workspace({ section, setSection, views }: WorkspaceProps) {
  const tourScrolls = useRef(false);
  useScrollPerSection(section, tourScrolls);
  const mainRef = useRef<HTMLElement>(null);
  useFocusFollowsSection(section, mainRef);
  const { t, locale } = useI18n();
  const feedback = useFeedback();
  const preferences = usePreferences();
  const app = useAppState();
  const { state: taskState } = useTaskProgress();
  const { accounts, syncJobs } = app.appState;
  const gateway = useMemo(() => createWorkerGateway(accounts), [accounts]);
  const connectPending = app.currentAttemptId !== null;
  const busy = tasksBusy(taskState, syncJobs) || connectPending;
  const taskRunning = taskState.tasks.some((task) => !isTerminal(task.phase));
  const importActive = syncJobs.some((job) => ACTIVE_SYNC_PHASES.has(job.phase));
  const installer = useInstallerCleanupOffer();
  const revision = refreshRevision(syncJobs);
  // Each Try again of the archive shown unavailable reads all its lists again, as a change under them does.
  const [archiveRetries, setArchiveRetries] = useState(0);
  const archiveRevision = taskState.archiveChanges + archiveRetries;
  const { archiveUnavailable, archiveRecovered, onTryAgain } = app;
  const retryArchive = useCallback(() => {
    onTryAgain();
    setArchiveRetries((count) => count + 1);
  }, [onTryAgain]);

  // "Settings…" in the desktop menu.
  useEffect(() => {
    let remove: (() => void) | null = null;
    let mounted = true;
    subscribeCoreEvent("open-settings", () => setSection("settings")).then(
      (unlisten) => {
        if (mounted) remove = unlisten;
        else unlisten();
      },
      () => undefined,
    );
    return () => {
      mounted = false;
      try {
        remove?.();
      } catch {
        // Removing the listener may fail while the page goes away.
      }
    };
  }, [setSection]);

  useEffect(() => {
    invoke("set_settings_menu_locale", { locale }).catch(() => undefined);
  }, [locale]);

  const { providerConnectError, onDismissProviderConnectError } = app;
  const connectErrorShown = useRef(false);
  useEffect(() => {
    if (!providerConnectError) {
      // A connection that went through (or a new attempt) withdraws the earlier failure.
      if (connectErrorShown.current) toast.dismiss(CONNECT_ERROR_ID);
      connectErrorShown.current = false;
      return;
    }
    connectErrorShown.current = true;
    feedback.error({
      id: CONNECT_ERROR_ID,
      description: messageText(providerConnectError, t, t("settings.connectError")),
      onDismiss: onDismissProviderConnectError,
    });
  }, [providerConnectError, feedback, t, onDismissProviderConnectError]);

  const { persistenceError, retry: retryPreferences } = preferences;
  useEffect(() => {
    if (!persistenceError) return;
    feedback.error({
      id: "preferences-persistence-error",
      description: t(persistenceError),
      action: { label: t("settings.preferencesRetry"), onSelect: () => void retryPreferences() },
    });
  }, [persistenceError, feedback, t, retryPreferences]);

  // Account connections: one at a time, started from several places.
  const [cancelNotice, setCancelNotice] = useState<string | null>(null);
  const [cancelRunning, setCancelRunning] = useState(false);
  const { onProviderConnectStart, onProviderConnectFailure, onProviderConnectAttemptIsCurrent } = app;
  // Any new attempt, wherever it was started, retires the earlier cancellation notice.
  useEffect(() => {
    if (connectPending) setCancelNotice(null);
  }, [connectPending]);
  const startAttempt = useCallback(
    (requested?: RequestedPermission) => {
      if (connectPending) return null;
      setCancelNotice(null);
      return onProviderConnectStart(requested);
    },
    [connectPending, onProviderConnectStart],
  );
  const connectFailed = useCallback(
    (attemptId: number) => (error: unknown) => {
      if (onProviderConnectFailure(attemptId)) {
        feedback.error({ description: messageText(error, t, t("settings.connectError")) });
      }
    },
    [onProviderConnectFailure, feedback, t],
  );
  const requestCapability = useCallback(
    (accountId: string, capability: ReleaseCapability) => {
      const attempt = startAttempt({ accountId, permission: capabilityPermission(capability) });
      if (attempt === null) return Promise.resolve();
      const account = accounts.find((entry) => entry.id === accountId);
      return beginProviderConnect("threads", capabilitiesToRequest(account, capability), accountId).then(
        () => undefined,
        connectFailed(attempt),
      );
    },
    [startAttempt, accounts, connectFailed],
  );
  const reconnect = useCallback(
    (accountId: string) => {
      const account = accounts.find((entry) => entry.id === accountId);
      if (!account || !isPlatformShown(account.platform)) return Promise.resolve();
      const attempt = startAttempt();
      if (attempt === null) return Promise.resolve();
      return reconnectAccount(account).then(() => undefined, connectFailed(attempt));
    },
    [accounts, startAttempt, connectFailed],
  );
  const connectThreads = useCallback(() => {
    const attempt = startAttempt();
    if (attempt === null) return;
    beginProviderConnect("threads", []).catch(connectFailed(attempt));
  }, [startAttempt, connectFailed]);
  const cancelConnection = () => {
    const attempt = app.currentAttemptId;
    if (attempt === null || cancelRunning) return;
    setCancelRunning(true);
    cancelProviderConnect()
      .then(
        () => {
          if (!onProviderConnectAttemptIsCurrent(attempt)) return;
          onProviderConnectFailure(attempt);
          onDismissProviderConnectError();
          setCancelNotice(
            isFeatureEnabled("instagram") ? "accounts.connectionCancelledAnyProvider" : "accounts.connectionCancelled",
          );
        },
        (error: unknown) => {
          if (onProviderConnectAttemptIsCurrent(attempt)) {
            feedback.error({ description: messageText(error, t, t("settings.connectError")) });
          }
        },
      )
      .finally(() => setCancelRunning(false));
  };

  const openAccounts = useCallback(() => setSection("accounts"), [setSection]);
  const shownAccounts = useMemo(() => accounts.filter((account) => isPlatformShown(account.platform)), [accounts]);

  const openSettings = useCallback(() => setSection("settings"), [setSection]);
  const onError = useCallback((description: string) => void feedback.error({ description }), [feedback]);
  const workspace = useMemo<WorkspaceContextValue>(
    () => ({
      section,
      setSection,
      gateway,
      refreshRevision: revision,
      archiveRevision,
      archiveUnavailable,
      archiveRecovered,
      onRetryArchive: retryArchive,
      providerConnectPending: connectPending,
      busy,
      onRequestCapability: requestCapability,
      onReconnectAccount: reconnect,
      onConnectThreads: connectThreads,
      onOpenAccounts: openAccounts,
      onOpenSettings: openSettings,
      onError,
    }),
    [
      section,
      setSection,
      gateway,
      revision,
      archiveRevision,
      archiveUnavailable,
      archiveRecovered,
      retryArchive,
      connectPending,
      busy,
      requestCapability,
      reconnect,
      connectThreads,
      openAccounts,
      openSettings,
      onError,
    ],
  );

  const Current = views[section];
  const content = (
    <>
      {connectPending ? (
        <div
          data-slot="connect-pending"
          className="mb-4 flex items-center justify-between gap-3 rounded-lg border border-border px-4 py-3"
        >
          <p role="status" aria-live="polite" className="text-sm">
            {t("accounts.connecting")}
          </p>
          <Button
            size="sm"
            variant="outline"
            loading={cancelRunning}
            loadingLabel={t("common.loading")}
            onClick={cancelConnection}
          >
            {t("accounts.cancelConnection")}
          </Button>
        </div>
      ) : cancelNotice ? (
        <FocusedStatusLine slot="connect-cancelled" className="mb-4" text={t(cancelNotice)} />
      ) : null}
      {/* The archive stays mounted while hidden, so its filters, paging and scroll survive a switch. */}
      <div hidden={section !== "archive"} data-section-view="archive" className="flex min-h-0 flex-1 flex-col">
        <views.archive />
      </div>
      {section !== "archive" ? (
        // The other sections load on first use; the fetch is from the interface's own assets.
        <Suspense fallback={<div data-slot="section-loading" className="min-h-0 flex-1" />}>
          {/* Drawn as its contents: the wrapper only tells where the section is. */}
          <div data-section-view={section} className="contents">
            <Current key={section} />
          </div>
        </Suspense>
      ) : null}
    </>
  );

  const fullHeight = section === "archive" || section === "bookmarks";
  return (
    <WorkspaceContext.Provider value={workspace}>
      <TourAndUpdates
        offer={installer}
        busy={busy}
        setSection={setSection}
        tourScrolls={tourScrolls}
        taskRunning={taskRunning}
        importActive={importActive}
        connectPending={connectPending}
      >
        <TooltipProvider>
          <ShellMenus>
            <AppShell
              contentPadding="none"
              sidebarBreakpoint="lg"
              sidebarWidth="12rem"
              sidebarCollapsedWidth="4rem"
              sidebar={<AppSidebar section={section} setSection={setSection} syncJobs={syncJobs} />}
            >
              <AppShellMain>
                {/* The page's notices keep below the shell's header. */}
                <ToasterInsets />
                <GlobalBanner
                  accounts={shownAccounts}
                  syncJobs={syncJobs}
                  accountHealth={gateway.accountHealth}
                  onReconnectAccount={reconnect}
                  onOpenAccounts={openAccounts}
                  reconnectPending={connectPending}
                />
                <AppShellHeader className="lg:hidden">
                  <SidebarTrigger aria-label={t("nav.toggleMenu")} />
                  <img src={startupIcon} alt="" width={24} height={24} className="size-6" />
                  <span className="font-semibold">{t("brand.name")}</span>
                  <ShellUpdates className="ml-auto" side="bottom" />
                  <ShellAppearance side="bottom" />
                </AppShellHeader>
                <div className="px-4 pt-2 lg:hidden">
                  <SyncStatus syncJobs={syncJobs} />
                </div>
                <main
                  ref={mainRef}
                  data-section-content={section}
                  className={cn(fullHeight ? "flex min-h-0 flex-1 flex-col" : "mx-auto w-full max-w-4xl px-6 py-8")}
                >
                  {content}
                </main>
              </AppShellMain>
            </AppShell>
          </ShellMenus>
        </TooltipProvider>
      </TourAndUpdates>
    </WorkspaceContext.Provider>
  );
}

/**
 * The first-use tour around the update and installer gate. The tour steps
 * aside while the installer offer runs; updates wait while the tour holds the
 * start. Changes here redraw only what reads them, not the sections.
 */
function TourAndUpdates({
  offer,
  busy,
  setSection,
  tourScrolls,
  children,
  ...gate
}: {
  offer: InstallerCleanupOffer;
  busy: boolean;
  setSection: (section: Section) => void;
  tourScrolls: RefObject<boolean>;
  taskRunning: boolean;
  importActive: boolean;
  connectPending: boolean;
  children: ReactNode;
}) {
  const running = useInstallerOfferRunning(offer);
  return (
    <FirstUseTourProvider agreementAccepted workspaceReady busy={busy || running} setSection={setSection}>
      <TourStepsShown flag={tourScrolls} />
      <TourUpdateGate {...gate} offer={offer} offerRunning={running}>
        {children}
      </TourUpdateGate>
    </FirstUseTourProvider>
  );
}

/** Sets `flag` while a step of the tour is on screen. */
function TourStepsShown({ flag }: { flag: RefObject<boolean> }) {
  const { state, busy } = useFirstUseTour();
  const shown = (state.kind === "active" || state.kind === "saving") && !busy;
  useLayoutEffect(() => {
    flag.current = shown;
  }, [flag, shown]);
  return null;
}

function TourUpdateGate(props: Omit<Parameters<typeof UpdateGate>[0], "tourHolds">) {
  const { isBlockingStartup } = useFirstUseTour();
  return <UpdateGate {...props} tourHolds={isBlockingStartup} />;
}

/**
 * Which of the shell's menus is open, and where: in the sidebar (the rail, or the drawer) or in the narrow header.
 * The rail is drawn anew when the window crosses its breakpoint, and the header hides above it: a menu open there
 * goes on in the other place, which the narrow header's copy of each menu carries over as the layout changes.
 */
type ShellMenuKind = "appearance" | "updates";
type ShellMenuPlace = "sidebar" | "header";
type ShellMenuState = [{ kind: ShellMenuKind; place: ShellMenuPlace } | null, (open: ShellMenuState[0]) => void];
const ShellMenuContext = createContext<ShellMenuState>([null, () => undefined]);

function ShellMenus({ children }: { children: ReactNode }) {
  const [open, setOpen] = useState<ShellMenuState[0]>(null);
  return <ShellMenuContext.Provider value={[open, setOpen]}>{children}</ShellMenuContext.Provider>;
}

/** The open state of one of the shell's menus at its place. */
function useShellMenu(kind: ShellMenuKind, side: "bottom" | "right") {
  const [open, setOpen] = useContext(ShellMenuContext);
  const place: ShellMenuPlace = side === "bottom" ? "header" : "sidebar";
  const { mobile } = useSidebar();
  // The header is the narrow layout's; the sidebar shows in both (a drawer below the breakpoint, closed as the
  // window narrows). As the layout changes, the header's copy moves a menu open in the place going away to the one
  // shown now.
  const seen = useRef(mobile);
  useLayoutEffect(() => {
    if (seen.current === mobile) return;
    seen.current = mobile;
    if (place !== "header" || open?.kind !== kind) return;
    if (mobile && open.place === "sidebar") setOpen({ kind, place: "header" });
    if (!mobile && open.place === "header") setOpen({ kind, place: "sidebar" });
  }, [mobile, place, open, kind, setOpen]);
  return {
    open: open?.kind === kind && open.place === place,
    onOpenChange: (next: boolean) =>
      setOpen(next ? { kind, place } : open?.kind === kind && open.place === place ? null : open),
  };
}

/** The appearance choice in the rail and the narrow header, as an icon that opens its menu. */
function ShellAppearance({ side, className }: { side: "bottom" | "right"; className?: string }) {
  const { preferences, updatePreferences } = usePreferences();
  const menu = useShellMenu("appearance", side);
  return (
    <AppearanceMenu
      form="icon"
      side={side}
      value={preferences.theme}
      onChange={(theme) => void updatePreferences({ theme })}
      className={className}
      {...menu}
    />
  );
}

/** The updates button of the rail and the narrow header. */
function ShellUpdates({ side, className }: { side: "bottom" | "right"; className?: string }) {
  const menu = useShellMenu("updates", side);
  return <UpdatesButton side={side} {...(className ? { className } : {})} {...menu} />;
}

function AppSidebar({
  section,
  setSection,
  syncJobs,
}: {
  section: Section;
  setSection: (section: Section) => void;
  syncJobs: Parameters<typeof SyncStatus>[0]["syncJobs"];
}) {
  const { t } = useI18n();
  const sidebar = useSidebar();
  return (
    <Sidebar collapsible="icon" aria-label={t("nav.label")} drawerTitle={t("nav.label")}>
      <SidebarHeader>
        <img src={startupIcon} alt="" width={32} height={32} className="size-8 shrink-0" />
        <span className="truncate font-semibold group-data-[state=collapsed]/sidebar:sr-only">{t("brand.name")}</span>
        <SidebarTrigger aria-label={t("nav.toggleMenu")} className="ml-auto" />
      </SidebarHeader>
      <SidebarContent>
        <nav aria-label={t("nav.label")}>
          <SidebarMenu>
            {DESTINATIONS.map((destination) => {
              const Icon = ICONS[destination.section];
              const label = t(destination.labelKey);
              const active = destination.section === section;
              return (
                <SidebarMenuItem key={destination.section}>
                  <Tooltip>
                    <TooltipTrigger asChild>
                      <SidebarMenuButton
                        active={active}
                        aria-current={active ? "page" : undefined}
                        data-destination={destination.section}
                        onClick={() => {
                          setSection(destination.section);
                          sidebar.setDrawerOpen(false);
                        }}
                      >
                        <Icon aria-hidden />
                        <span>{label}</span>
                      </SidebarMenuButton>
                    </TooltipTrigger>
                    <TooltipContent side="right">{label}</TooltipContent>
                  </Tooltip>
                </SidebarMenuItem>
              );
            })}
          </SidebarMenu>
        </nav>
      </SidebarContent>
      <SidebarFooter>
        <SyncStatus syncJobs={syncJobs} compact />
        <ShellUpdates side="right" />
        <ShellAppearance side="right" />
      </SidebarFooter>
    </Sidebar>
  );
}
