// The single account notice of the workspace, shown as a warning notification.
// It renders nothing itself; it reads token health, picks the notice, and
// remembers which notices the user closed.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { PRESENTATION_KEYS } from "@/boot/contract";
import { readPresentation, writePresentation } from "@/boot/presentation";
import type { AccountSummary, AccountTokenHealth, SyncJobSummary } from "@/client";
import { isNativeRuntime } from "@/kits/bridge";
import { bannerCatalogue, PLATFORM_NAMES } from "./banner-catalogue";
import {
  addDismissed,
  type BannerCandidate,
  bannerCandidates,
  healthSignature,
  type HealthSnapshot,
  nextRecheck,
  parseDismissed,
  selectNotice,
  timerDelay,
} from "./banner";
import { showWarning } from "./feedback";
import type { ToastIntent } from "./toast";
import { toast } from "./toast";

export interface GlobalBannerProps {
  accounts: readonly AccountSummary[];
  syncJobs: readonly SyncJobSummary[];
  accountHealth: { getTokenHealth: (signal?: AbortSignal) => Promise<AccountTokenHealth[]> };
  onReconnectAccount: (accountId: string) => void;
  onOpenAccounts: () => void;
  reconnectPending?: boolean;
  dismissalStorageKey?: string;
  /** The clock; tests pass their own. */
  now?: () => number;
}

function readDismissed(key: string): string[] {
  try {
    return parseDismissed(readPresentation(key));
  } catch {
    return [];
  }
}

function storeDismissed(key: string, list: readonly string[]): void {
  const value = JSON.stringify(list);
  if (isNativeRuntime()) {
    writePresentation([{ key, value }]).catch(() => undefined);
    return;
  }
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Remembering a closed notice is a convenience; it may fail quietly.
  }
}

export function GlobalBanner(props: GlobalBannerProps) {
  return (
    <bannerCatalogue.Provider>
      <BannerNotice {...props} />
    </bannerCatalogue.Provider>
  );
}

interface Presentation {
  key: string;
  title: string;
  description: string;
  intent: ToastIntent;
  actionLabel: string;
  candidate: BannerCandidate;
}

function BannerNotice({
  accounts,
  syncJobs,
  accountHealth,
  onReconnectAccount,
  onOpenAccounts,
  reconnectPending = false,
  dismissalStorageKey = PRESENTATION_KEYS.globalBannerDismissed,
  now = Date.now,
}: GlobalBannerProps) {
  const { t, locale, formatDate } = bannerCatalogue.useI18n();
  const [dismissed, setDismissed] = useState(() => readDismissed(dismissalStorageKey));
  const dismissedNow = useRef(dismissed);
  const [snapshot, setSnapshot] = useState<HealthSnapshot | null>(null);

  const latest = useRef({ accountHealth, onReconnectAccount, onOpenAccounts, reconnectPending, now });
  useLayoutEffect(() => {
    latest.current = { accountHealth, onReconnectAccount, onOpenAccounts, reconnectPending, now };
  });

  // Each read supersedes the ones before it; only the newest may land.
  const readSequence = useRef(0);
  const readHealth = useCallback(() => {
    const sequence = ++readSequence.current;
    latest.current.accountHealth.getTokenHealth().then(
      (health) => {
        if (sequence === readSequence.current)
          setSnapshot({ status: "known", health, checkedAt: latest.current.now() });
      },
      () => {
        if (sequence === readSequence.current) setSnapshot({ status: "unknown", checkedAt: latest.current.now() });
      },
    );
  }, []);
  useEffect(() => () => void (readSequence.current += 1), []);

  const signature = healthSignature(accounts, syncJobs);
  useEffect(() => {
    readHealth();
  }, [signature, readHealth]);
  useEffect(() => {
    window.addEventListener("focus", readHealth);
    return () => window.removeEventListener("focus", readHealth);
  }, [readHealth]);

  // A notice moves to the next bucket, and then to reconnect, without the user doing anything.
  const recheckAt = nextRecheck(accounts, snapshot);
  useEffect(() => {
    if (recheckAt === null) return;
    let timer: ReturnType<typeof setTimeout>;
    const arm = () => {
      timer = setTimeout(
        () => {
          if (latest.current.now() < recheckAt) arm();
          else readHealth();
        },
        timerDelay(recheckAt, latest.current.now()),
      );
    };
    arm();
    return () => clearTimeout(timer);
  }, [recheckAt, readHealth]);

  const notice = useMemo(
    () => selectNotice(bannerCandidates(accounts, snapshot), dismissed),
    [accounts, snapshot, dismissed],
  );

  const presentation = useMemo<Presentation | null>(() => {
    if (!notice) return null;
    const values = { platform: PLATFORM_NAMES[notice.account.platform], username: notice.username };
    switch (notice.kind) {
      case "account-reconnect":
        return {
          key: notice.key,
          title: t("globalBanner.accountReconnect.title", values),
          description: t("globalBanner.accountReconnect.description"),
          intent: "cautionary",
          actionLabel: t("globalBanner.accountReconnect.action"),
          candidate: notice,
        };
      case "token-expiring":
        return {
          key: notice.key,
          title: t("globalBanner.tokenExpiring.title", {
            ...values,
            date: formatDate(notice.expiry, { month: "long", day: "numeric" }),
          }),
          description: t("globalBanner.tokenExpiring.description"),
          intent: "cautionary",
          actionLabel: t("globalBanner.tokenExpiring.action"),
          candidate: notice,
        };
      default:
        return {
          key: notice.key,
          title: t("globalBanner.accountLimited.title", values),
          description: t("globalBanner.accountLimited.description"),
          intent: "informative",
          actionLabel: t("globalBanner.accountLimited.action"),
          candidate: notice,
        };
    }
  }, [notice, t, formatDate]);

  // The notification on screen: withdrawn by the component when the notice
  // changes to another key, goes away, or the banner unmounts. A withdrawal
  // is not the user closing it, so it records nothing.
  const shown = useRef<{ key: string; withdrawn: boolean } | null>(null);
  const withdraw = useCallback(() => {
    const current = shown.current;
    if (!current) return;
    current.withdrawn = true;
    shown.current = null;
    toast.dismiss(current.key);
  }, []);
  useEffect(() => withdraw, [withdraw]);

  const shownPresentation = useRef(presentation);
  shownPresentation.current = presentation;
  const showSignature = presentation
    ? JSON.stringify([
        presentation.key,
        presentation.title,
        presentation.description,
        presentation.intent,
        presentation.actionLabel,
        locale,
      ])
    : null;

  useEffect(() => {
    const current = shownPresentation.current;
    if (showSignature === null || !current) {
      withdraw();
      return;
    }
    if (shown.current?.key !== current.key) withdraw();
    const entry = shown.current ?? { key: current.key, withdrawn: false };
    shown.current = entry;
    const { candidate } = current;
    showWarning(
      {
        id: current.key,
        intent: current.intent,
        title: current.title,
        description: current.description,
        action: {
          label: current.actionLabel,
          onSelect: () => {
            const live = latest.current;
            if (live.reconnectPending) return;
            if (candidate.kind === "account-limited") live.onOpenAccounts();
            else live.onReconnectAccount(candidate.accountId);
          },
        },
        onDismiss: () => {
          if (entry.withdrawn) return;
          entry.withdrawn = true;
          if (shown.current === entry) shown.current = null;
          const next = addDismissed(dismissedNow.current, current.key);
          dismissedNow.current = next;
          setDismissed(next);
          storeDismissed(dismissalStorageKey, next);
        },
      },
      current.title,
    );
  }, [showSignature, withdraw, dismissalStorageKey]);

  return null;
}
