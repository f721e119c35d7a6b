// The "Local database backup" card: export the archive to a backup file,
// preview a backup and import it after confirmation. Every action goes
// through one gate, so a second click or a running backup task is ignored.
import { useRef, useState } from "react";
import { buildCloudWarningCopy } from "@/client";
import { useI18n } from "@/i18n";
import {
  Button,
  Card,
  CardContent,
  CardDescription,
  CardHeader,
  CardTitle,
  Dialog,
  DialogBody,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "@/kits/components";
import { ToastHostSlot, useFeedback } from "@/notifications";
import { TaskRow, useCurrentTask, useTaskProgress } from "@/tasks";
import { backupTransferCatalogue } from "./catalogue";
import {
  applyBackupImport,
  BACKUP_GROUPS,
  type BackupExportReply,
  type BackupPreview,
  exportBackup,
  previewBackupImport,
} from "./commands";
import { FileList } from "./file-list";
import { partProblem } from "./files";
import { StoppedEarlier, useStoppedEarlier } from "./stopped-earlier";

const BACKUP_KINDS = ["backup-export", "backup-import"] as const;

export interface BackupCardProps {
  /** Reloads the page after an import; the window's reload unless a test replaces it. */
  reload?: () => void;
}

export function BackupCard(props: BackupCardProps) {
  return (
    <backupTransferCatalogue.Provider>
      <BackupCardInner {...props} />
    </backupTransferCatalogue.Provider>
  );
}

function BackupCardInner({ reload = () => window.location.reload() }: BackupCardProps) {
  const { t, formatNumber } = useI18n();
  const own = backupTransferCatalogue.useI18n();
  const feedback = useFeedback();
  const [running, setRunning] = useState(false);
  const runningRef = useRef(false);
  // The outcome's line as its key and values, written in the language current when it shows.
  const [result, setResult] = useState<
    { key: "backup.exported"; values: { path: string } } | { key: "backup.imported"; values?: undefined } | null
  >(null);
  const [saved, setSaved] = useState<BackupExportReply | null>(null);
  const [preview, setPreview] = useState<BackupPreview | null>(null);
  const [imported, setImported] = useState(false);
  const [token, setToken] = useState(0);
  const task = useCurrentTask(BACKUP_KINDS, token);
  // A restore that a stopped worker left unfinished, undone at its next start.
  const stopped = useStoppedEarlier(BACKUP_KINDS, token);
  const busy = running || task !== null;
  const { startImport } = useTaskProgress();

  const gate = async (action: () => Promise<void>) => {
    if (runningRef.current || task !== null) return;
    runningRef.current = true;
    setRunning(true);
    setResult(null);
    setSaved(null);
    try {
      await action();
    } catch (failure) {
      setPreview(null);
      const part = partProblem(failure);
      feedback.error({ description: part ? own.t(`backupTransfer.${part}`) : t("backup.error") });
    } finally {
      runningRef.current = false;
      setRunning(false);
      setToken((value) => value + 1);
    }
  };

  const onExport = () =>
    gate(async () => {
      const reply = await exportBackup(buildCloudWarningCopy(t));
      if (reply === null) return;
      setResult({ key: "backup.exported", values: { path: reply.path } });
      setSaved(reply);
    });

  const onImport = () =>
    gate(async () => {
      startImport("backup-import", "preview");
      const reply = await previewBackupImport();
      if (reply !== null) setPreview(reply);
    });

  const onConfirm = (held: BackupPreview) =>
    gate(async () => {
      startImport("backup-import", "apply");
      await applyBackupImport(held.importId);
      setPreview(null);
      setResult({ key: "backup.imported" });
      setImported(true);
    });

  const savedFiles = saved?.files ?? [];
  // A section of its own: the first-use tour highlights the section around this title.
  return (
    <section aria-labelledby="archive-backup-title">
      <Card data-slot="backup-card">
        <CardHeader>
          <CardTitle id="archive-backup-title">{t("backup.title")}</CardTitle>
          <CardDescription>{t("backup.description")}</CardDescription>
        </CardHeader>
        <CardContent className="flex flex-col gap-3">
          <p className="text-sm text-muted-foreground">{t("backup.exclusions")}</p>
          <div className="flex flex-wrap gap-2">
            <Button variant="solid" intent="primary" onClick={onExport} disabled={busy}>
              {t("backup.export")}
            </Button>
            <Button variant="outline" onClick={onImport} disabled={busy}>
              {t("backup.import")}
            </Button>
            {imported ? (
              <Button variant="outline" onClick={reload}>
                {t("backup.reload")}
              </Button>
            ) : null}
          </div>
          {task ? <TaskRow task={task} showBar /> : null}
          {!task && stopped ? (
            <StoppedEarlier task={stopped} slot="backup-stopped" fallback={t("backup.error")} />
          ) : null}
          <div role="status" aria-live="polite" className="flex flex-col gap-1 text-sm" data-slot="backup-status">
            {result ? <p>{t(result.key, result.values)}</p> : null}
            {savedFiles.length > 1 ? (
              <>
                <p>
                  {own.t("backupTransfer.savedFiles", { count: savedFiles.length, folder: saved?.directory ?? "" })}
                </p>
                <FileList
                  paths={savedFiles.map((file) => file.path)}
                  moreText={(count) => own.t("backupTransfer.moreFiles", { count })}
                />
              </>
            ) : null}
          </div>
        </CardContent>
        <BackupImportDialog
          preview={preview}
          running={running}
          onConfirm={onConfirm}
          onClose={() => {
            if (!runningRef.current) setPreview(null);
          }}
          formatNumber={formatNumber}
        />
      </Card>
    </section>
  );
}

function BackupImportDialog({
  preview,
  running,
  onConfirm,
  onClose,
  formatNumber,
}: {
  preview: BackupPreview | null;
  running: boolean;
  onConfirm: (preview: BackupPreview) => void;
  onClose: () => void;
  formatNumber: (value: number) => string;
}) {
  const { t } = useI18n();
  const own = backupTransferCatalogue.useI18n();
  const partCount = preview?.preview.partCount ?? 1;
  return (
    <Dialog open={preview !== null} dismissible={!running} onOpenChange={(open) => (open ? undefined : onClose())}>
      <DialogContent closeLabel={t("common.close")} data-slot="backup-import-dialog">
        <div>
          <DialogHeader>
            <DialogTitle>{t("backup.confirmTitle")}</DialogTitle>
            <DialogDescription>{t("backup.confirmDescription")}</DialogDescription>
          </DialogHeader>
          <DialogBody className="flex flex-col gap-3">
            {partCount > 1 ? (
              <p className="text-sm">{own.t("backupTransfer.restoreFiles", { count: partCount })}</p>
            ) : null}
            <dl className="grid grid-cols-[1fr_auto] gap-x-4 gap-y-1 text-sm">
              {BACKUP_GROUPS.map((group) => {
                const counts = preview?.preview.counts?.[group] ?? { add: 0, reuse: 0 };
                return (
                  <div key={group} className="contents" data-group={group}>
                    <dt>{t(`backup.${group}`)}</dt>
                    <dd className="text-right tabular-nums">
                      {t("backup.count", { add: formatNumber(counts.add), reuse: formatNumber(counts.reuse) })}
                    </dd>
                  </div>
                );
              })}
            </dl>
          </DialogBody>
          <ToastHostSlot />
          <DialogFooter>
            <Button variant="outline" onClick={onClose} disabled={running}>
              {t("common.cancel")}
            </Button>
            <Button
              variant="solid"
              intent="primary"
              onClick={() => preview && onConfirm(preview)}
              disabled={running}
              aria-busy={running || undefined}
            >
              {running ? t("common.loading") : t("backup.confirm")}
            </Button>
          </DialogFooter>
        </div>
      </DialogContent>
    </Dialog>
  );
}
