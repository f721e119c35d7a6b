// The accounts section: connect new accounts, reconnect or widen access of
// known ones, disconnect them, and start, pause or resume each account's import.
import { useCallback, useId, useState } from "react";
import {
  type AccountSummary,
  beginProviderConnect,
  disconnectAccount,
  isFeatureEnabled,
  pauseImport,
  type Platform,
  type ReleaseCapability,
  resumeImport,
  type SyncJobSummary,
  startImport,
} from "@/client";
import { messageText, useI18n } from "@/i18n";
import {
  Badge,
  Button,
  Card,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Tooltip,
  TooltipContent,
  TooltipTrigger,
  TruncatedText,
} from "@/kits/components";
import { ToastHostSlot } from "@/notifications";
import { SYNC_PHASE_LABEL } from "@/tasks";
import { useAppState } from "@/app/app-state-context";
import { useWorkspace } from "@/app/workspace-context";
import { PlatformIcon } from "@/kits/components/platform-icon";
import {
  accountTitle,
  CAPABILITY_LABEL,
  capabilityButtons,
  importAction,
  isPlatformEnabled,
  isReadyToImport,
  latestJob,
  permissionChips,
  showsReconnect,
} from "./rules";

const STATUS_CHIP = {
  connected: { key: "accounts.connected", intent: "positive" },
  needs_reconnect: { key: "accounts.needsReconnect", intent: "cautionary" },
  limited: { key: "accounts.limited", intent: "informative" },
} as const;

export function AccountsSection() {
  const { t } = useI18n();
  const app = useAppState();
  const workspace = useWorkspace();
  const { accounts, syncJobs } = app.appState;
  const { onProviderConnectStart, onProviderConnectFailure, onSyncJobUpdated, onAccountRemoved } = app;
  const { providerConnectPending, onError, onReconnectAccount, onRequestCapability } = workspace;
  const instagram = isFeatureEnabled("instagram");
  const [starting, setStarting] = useState<Platform | null>(null);
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const [confirming, setConfirming] = useState<string | null>(null);

  const mark = useCallback((accountId: string, on: boolean) => {
    setBusy((current) => {
      const next = new Set(current);
      if (on) next.add(accountId);
      else next.delete(accountId);
      return next;
    });
  }, []);
  const whileBusy = useCallback(
    (accountId: string, work: () => Promise<unknown>) => {
      mark(accountId, true);
      return work().finally(() => mark(accountId, false));
    },
    [mark],
  );

  const connect = (platform: Platform) => {
    const attempt = onProviderConnectStart();
    if (attempt === null) return;
    setStarting(platform);
    beginProviderConnect(platform, [])
      .catch((error: unknown) => {
        if (onProviderConnectFailure(attempt)) onError(messageText(error, t, t("settings.connectError")));
      })
      .finally(() => setStarting(null));
  };

  const runImport = (account: AccountSummary, job: SyncJobSummary | null) => {
    const action = importAction(account.id, job);
    void whileBusy(account.id, () =>
      (action.kind === "start"
        ? startImport(action.accountId)
        : action.kind === "resume"
          ? resumeImport(action.jobId)
          : pauseImport(action.jobId)
      ).then(onSyncJobUpdated, (error: unknown) => onError(messageText(error, t, t("sync.errorFallback")))),
    );
  };

  const disconnect = (accountId: string) => {
    void whileBusy(accountId, () =>
      disconnectAccount(accountId).then(
        () => {
          setConfirming(null);
          onAccountRemoved(accountId);
        },
        (error: unknown) => onError(messageText(error, t, t("settings.disconnectError"))),
      ),
    );
  };

  const connectDisabled = starting !== null || providerConnectPending;
  const confirmingAccount = accounts.find((account) => account.id === confirming) ?? null;
  return (
    <section data-section="accounts" aria-labelledby="accounts-title" className="flex flex-col gap-6">
      <header className="flex flex-wrap items-start justify-between gap-4">
        <div className="flex min-w-0 flex-col gap-1">
          <p className="text-xs font-medium tracking-wide text-muted-foreground uppercase">{t("nav.accounts")}</p>
          <h1 id="accounts-title" className="text-2xl font-semibold">
            {t("accounts.title")}
          </h1>
          <p className="text-muted-foreground">{t("accounts.subtitle")}</p>
        </div>
        <div className="flex max-w-sm flex-col items-end gap-2">
          <div className="flex flex-wrap justify-end gap-2">
            <Button
              variant="solid"
              intent="primary"
              loading={starting === "threads"}
              loadingLabel={t("common.loading")}
              disabled={connectDisabled}
              onClick={() => connect("threads")}
            >
              {t("accounts.connectThreads")}
            </Button>
            {instagram ? (
              <Button
                variant="outline"
                loading={starting === "instagram"}
                loadingLabel={t("common.loading")}
                disabled={connectDisabled}
                onClick={() => connect("instagram")}
              >
                {t("accounts.connectInstagram")}
              </Button>
            ) : null}
          </div>
          {starting !== null ? (
            <p role="status" className="text-sm">
              {t("accounts.connecting")}
            </p>
          ) : null}
          <p data-slot="instagram-note" className="text-right text-xs text-muted-foreground">
            {t(instagram ? "accounts.instagramEligibility" : "accounts.instagramUnavailable")}
          </p>
        </div>
      </header>
      {accounts.length === 0 ? (
        <Card data-slot="accounts-empty" className="flex flex-col gap-2 p-6">
          <h2 className="text-lg font-semibold">{t("accounts.emptyTitle")}</h2>
          <p className="text-muted-foreground">
            {t(instagram ? "accounts.emptyBodyWithInstagram" : "accounts.emptyBody")}
          </p>
        </Card>
      ) : (
        // One column below lg, never wider than the section: a card cuts a long name rather than widen it.
        <ul className="grid grid-cols-1 gap-4 lg:grid-cols-2">
          {accounts.map((account) => (
            <li key={account.id}>
              <AccountCard
                account={account}
                job={latestJob(account.id, syncJobs)}
                busy={busy.has(account.id)}
                connectPending={providerConnectPending}
                onReconnect={() => void whileBusy(account.id, () => onReconnectAccount(account.id))}
                onCapability={(capability) =>
                  void whileBusy(account.id, () => onRequestCapability(account.id, capability))
                }
                onImport={runImport}
                onDisconnect={() => setConfirming(account.id)}
              />
            </li>
          ))}
        </ul>
      )}
      <DisconnectDialog
        account={confirmingAccount}
        busy={confirmingAccount !== null && busy.has(confirmingAccount.id)}
        onCancel={() => setConfirming(null)}
        onConfirm={disconnect}
      />
    </section>
  );
}

function AccountCard({
  account,
  job,
  busy,
  connectPending,
  onReconnect,
  onCapability,
  onImport,
  onDisconnect,
}: {
  account: AccountSummary;
  job: SyncJobSummary | null;
  busy: boolean;
  connectPending: boolean;
  onReconnect: () => void;
  onCapability: (capability: ReleaseCapability) => void;
  onImport: (account: AccountSummary, job: SyncJobSummary | null) => void;
  onDisconnect: () => void;
}) {
  const { t, formatDate } = useI18n();
  const enabled = isPlatformEnabled(account.platform);
  const ready = isReadyToImport(account);
  const chips = permissionChips(account.permissions);
  const capabilities = capabilityButtons(account);
  const action = importAction(account.id, job);
  const status = STATUS_CHIP[account.status] ?? STATUS_CHIP.limited;
  // Every card has the same buttons: each is named by its own text and then the account's title, so that a screen
  // reader tells one card's Disconnect from another's (the visible text stays the start of the name).
  const ids = useId();
  const titleId = `${ids}-title`;
  const named = (action: string) => ({ id: `${ids}-${action}`, "aria-labelledby": `${ids}-${action} ${titleId}` });
  return (
    <Card data-account-id={account.id} data-slot="account-card" className="flex h-full flex-col gap-4 p-5">
      <div className="flex items-start gap-3">
        <PlatformIcon platform={account.platform} className="mt-1 size-6 shrink-0" />
        <div className="flex min-w-0 flex-1 flex-col">
          <h2 id={titleId} className="font-semibold">
            <TruncatedText>{accountTitle(account)}</TruncatedText>
          </h2>
          <p className="text-sm text-muted-foreground">
            <TruncatedText>
              {`@${account.username} · ${t(account.platform === "instagram" ? "platform.instagram" : "platform.threads")}`}
            </TruncatedText>
          </p>
        </div>
        <Badge intent={status.intent} data-slot="account-status">
          {t(status.key)}
        </Badge>
      </div>
      <div className="flex flex-col gap-2">
        <h3 className="text-sm font-medium">{t("accounts.permissions")}</h3>
        {chips.length === 0 ? (
          <p className="text-sm text-muted-foreground">{t("accounts.permissionsNone")}</p>
        ) : (
          <ul className="flex flex-wrap gap-1" data-slot="permission-chips">
            {chips.map((chip) => (
              <li key={chip.label}>
                <Tooltip>
                  <TooltipTrigger asChild>
                    <Badge tabIndex={0} data-permissions={chip.tooltip}>
                      {t(chip.label)}
                    </Badge>
                  </TooltipTrigger>
                  <TooltipContent>{chip.tooltip}</TooltipContent>
                </Tooltip>
              </li>
            ))}
          </ul>
        )}
      </div>
      {showsReconnect(account) ? (
        <Button
          variant="outline"
          className="self-start"
          loading={busy}
          loadingLabel={t("common.loading")}
          disabled={connectPending && !busy}
          {...named("reconnect")}
          onClick={onReconnect}
        >
          {t(account.platform === "instagram" ? "accounts.reconnectInstagram" : "accounts.reconnectThreads")}
        </Button>
      ) : null}
      {capabilities.length > 0 ? (
        <div className="flex flex-col gap-2" data-slot="capabilities">
          <p className="text-sm text-muted-foreground">{t("accounts.capabilityUpdateHint")}</p>
          <div className="flex flex-wrap gap-2">
            {capabilities.map((capability) => (
              <Button
                key={capability}
                size="sm"
                variant="outline"
                loading={busy}
                loadingLabel={t("common.loading")}
                disabled={connectPending && !busy}
                {...named(capability)}
                onClick={() => onCapability(capability)}
              >
                {t(CAPABILITY_LABEL[capability])}
              </Button>
            ))}
          </div>
        </div>
      ) : null}
      {job ? <JobCard job={job} /> : null}
      {enabled ? null : (
        <p data-slot="platform-unavailable" className="text-sm text-muted-foreground">
          {t("accounts.instagramUnavailable")}
        </p>
      )}
      <div className="mt-auto flex flex-wrap items-center justify-between gap-2 border-t border-border pt-3">
        <p className="text-xs text-muted-foreground">
          {t("accounts.connectedAt", { date: formatDate(account.connectedAt, { dateStyle: "medium" }) })}
        </p>
        <div className="flex gap-2">
          <Button
            size="sm"
            variant="solid"
            intent="primary"
            loading={busy && ready}
            loadingLabel={t("common.loading")}
            disabled={!ready}
            data-slot="import-action"
            {...named("import")}
            onClick={() => onImport(account, job)}
          >
            {t(action.label)}
          </Button>
          <Button
            size="sm"
            variant="outline"
            intent="destructive"
            loading={busy}
            loadingLabel={t("common.loading")}
            {...named("disconnect")}
            onClick={onDisconnect}
          >
            {t("accounts.disconnect")}
          </Button>
        </div>
      </div>
    </Card>
  );
}

export function JobCard({ job }: { job: SyncJobSummary }) {
  const { t } = useI18n();
  const label = t(SYNC_PHASE_LABEL[job.phase]);
  const total = job.total !== null && job.total > 0 ? job.total : null;
  return (
    <div
      data-slot="job-card"
      data-phase={job.phase}
      className="flex flex-col gap-2 rounded-md border border-border bg-muted/40 p-3"
    >
      <div className="flex items-center gap-2 text-sm">
        <strong className="font-medium">{label}</strong>
        {job.phase === "paused" || job.phase === "failed" ? (
          <Badge intent={job.phase === "failed" ? "destructive" : "cautionary"} size="sm">
            {t(job.phase === "failed" ? "sync.failed" : "sync.paused")}
          </Badge>
        ) : null}
        <span className="ml-auto text-muted-foreground tabular-nums">
          {total === null
            ? t("sync.progressUnknown", { completed: job.completed })
            : t("sync.progress", { completed: job.completed, total })}
        </span>
      </div>
      {total === null ? (
        <progress className="h-1 w-full accent-primary" aria-label={label} />
      ) : (
        <progress
          className="h-1 w-full accent-primary"
          aria-label={label}
          max={total}
          value={Math.min(job.completed, total)}
        />
      )}
      <p aria-live="polite" data-slot="job-error" className="text-sm text-destructive-foreground">
        {job.error ? messageText(job.error, t, t("sync.errorFallback")) : ""}
      </p>
    </div>
  );
}

function DisconnectDialog({
  account,
  busy,
  onCancel,
  onConfirm,
}: {
  account: AccountSummary | null;
  busy: boolean;
  onCancel: () => void;
  onConfirm: (accountId: string) => void;
}) {
  const { t } = useI18n();
  return (
    <Dialog open={account !== null} dismissible={!busy} onOpenChange={(open) => (open ? undefined : onCancel())}>
      <DialogContent closeLabel={t("common.close")} data-slot="disconnect-dialog" size="sm">
        <div>
          <DialogHeader>
            <DialogTitle>{t("accounts.confirmDisconnect")}</DialogTitle>
            <DialogDescription>{t("accounts.disconnectConfirm")}</DialogDescription>
          </DialogHeader>
          <p className="wrap-long-words px-6 py-2 font-medium">{account ? accountTitle(account) : ""}</p>
          <ToastHostSlot />
          <DialogFooter>
            <Button variant="outline" disabled={busy} onClick={onCancel}>
              {t("common.cancel")}
            </Button>
            <Button
              variant="solid"
              intent="destructive"
              loading={busy}
              loadingLabel={t("common.loading")}
              disabled={busy}
              onClick={() => account && onConfirm(account.id)}
            >
              {t("accounts.disconnect")}
            </Button>
          </DialogFooter>
        </div>
      </DialogContent>
    </Dialog>
  );
}
