// "Sync posts": starts or resumes the imports of every ready account at once.
// The archive section places the control in its header; a promotion dialog
// may be shown while the imports start.
import { RefreshCw } from "lucide-react";
import { type ReactNode, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { resumeImport, type SyncJobSummary, startImport } from "@/client";
import { messageText, useI18n } from "@/i18n";
import { Button, cn } from "@/kits/components";
import { importPlan, type ImportTarget, syncStatus } from "@/tasks";
import { useAppState } from "@/app/app-state-context";
import { useSyncPromotion } from "@/promotions";
import { useWorkspace } from "@/app/workspace-context";
import { syncDialogShouldClose, syncStatusText } from "./rules";

/**
 * The promotion slot of a run: `take` snapshots the current promotion when the
 * run starts (null when there is none) and `render` draws its dialog.
 */
export interface SyncPromotionSlot<P = unknown> {
  take: () => P | null;
  render: (promotion: P, onClose: () => void) => ReactNode;
}

/** Sends one command after another; stops at the first failure, which it rethrows. */
export async function runSyncTargets(
  targets: readonly ImportTarget[],
  onJob: (job: SyncJobSummary) => void,
  send: {
    start: (accountId: string) => Promise<SyncJobSummary>;
    resume: (jobId: string) => Promise<SyncJobSummary>;
  } = { start: startImport, resume: resumeImport },
): Promise<void> {
  for (const target of targets) {
    const job = target.action === "resume" ? await send.resume(target.jobId) : await send.start(target.accountId);
    onJob(job);
  }
}

export function useSyncPosts(promotion?: SyncPromotionSlot) {
  const { t } = useI18n();
  const { appState, onSyncJobUpdated } = useAppState();
  const { onError } = useWorkspace();
  const { accounts, syncJobs } = appState;
  const plan = useMemo(() => importPlan(accounts, syncJobs), [accounts, syncJobs]);
  const [running, setRunning] = useState(false);
  const [returned, setReturned] = useState<SyncJobSummary[]>([]);
  const [dialog, setDialog] = useState<{ promotion: unknown } | null>(null);
  const runningRef = useRef(false);
  const statusRef = useRef<HTMLParagraphElement>(null);

  const closeDialog = useCallback(() => {
    setDialog(null);
    // The button is disabled while the run goes on; the status line takes the focus instead.
    queueMicrotask(() => statusRef.current?.focus());
  }, []);

  const run = useCallback(() => {
    if (runningRef.current || plan.kind !== "ready") return;
    runningRef.current = true;
    setRunning(true);
    setReturned([]);
    const snapshot = promotion?.take() ?? null;
    if (snapshot !== null) setDialog({ promotion: snapshot });
    runSyncTargets(plan.targets, (job) => {
      setReturned((list) => [...list, job]);
      onSyncJobUpdated(job);
    })
      .catch((error: unknown) => {
        setDialog((open) => {
          if (open) queueMicrotask(() => statusRef.current?.focus());
          return null;
        });
        onError(messageText(error, t, t("sync.errorFallback")));
      })
      .finally(() => {
        runningRef.current = false;
        setRunning(false);
      });
  }, [plan, promotion, onSyncJobUpdated, onError, t]);

  useEffect(() => {
    if (dialog && syncDialogShouldClose(returned, syncJobs, !running)) closeDialog();
  }, [dialog, returned, syncJobs, running, closeDialog]);

  const text = syncStatusText(plan, syncJobs, running);
  let status: string | null = null;
  if (text && "key" in text) status = t(text.key);
  else if (text) status = messageText(text.errorOf.error, t, t("sync.errorFallback"));
  const overall = syncStatus(syncJobs);
  return {
    plan,
    running,
    disabled: running || plan.kind !== "ready",
    run,
    status,
    completedAt: status === null && overall.kind === "synced" ? overall.completedAt : null,
    statusRef,
    dialog: dialog && promotion ? promotion.render(dialog.promotion, closeDialog) : null,
  };
}

/** The button, its polite status line and, during a run, the promotion dialog. */
export function SyncPostsControl({ promotion, className }: { promotion?: SyncPromotionSlot; className?: string }) {
  const { t, formatDate } = useI18n();
  // The product's own sync promotion unless the caller hands in another slot.
  const own = useSyncPromotion(promotion === undefined) as SyncPromotionSlot;
  const sync = useSyncPosts(promotion ?? own);
  const label = t("sync.action");
  return (
    <div data-slot="sync-posts" className={cn("flex items-center gap-3", className)}>
      <p
        ref={sync.statusRef}
        tabIndex={-1}
        role="status"
        aria-live="polite"
        aria-label={label}
        data-slot="sync-posts-status"
        className="rounded-sm text-sm text-muted-foreground outline-none focus-visible:ring-2 focus-visible:ring-ring-focus"
      >
        {sync.status ??
          (sync.completedAt ? (
            <span className="hidden 2xl:inline">
              {t("sync.lastSynced", {
                time: formatDate(sync.completedAt, { dateStyle: "medium", timeStyle: "short" }),
              })}
            </span>
          ) : null)}
      </p>
      <Button
        variant="solid"
        intent="primary"
        loading={sync.running}
        loadingLabel={t("common.loading")}
        disabled={sync.disabled}
        onClick={sync.run}
      >
        <RefreshCw aria-hidden />
        {label}
      </Button>
      {sync.dialog}
    </div>
  );
}
