// The archive toolbar's "CSV backup" popover: export the posts that match
// the archive's filter, preview CSV files and import their valid rows. One
// action runs at a time; the archive section hands in what it knows.
import { FileDown } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";
import { buildCloudWarningCopy, type WorkerGateway } from "@/client";
import { isMessageKey, messageText, takesOneForm, useI18n } from "@/i18n";
import { Button, Popover, PopoverContent, PopoverTrigger, RadioGroup, RadioGroupItem } from "@/kits/components";
import { useFeedback } from "@/notifications";
import { TaskRow, useCurrentTask, useTaskProgress } from "@/tasks";
import { csvTransferCatalogue } from "./catalogue";
import { FileList } from "./file-list";
import { partProblem } from "./files";
import { StoppedEarlier, useStoppedEarlier } from "./stopped-earlier";

const CSV_KINDS = ["csv-export", "csv-import"] as const;
export const SHOWN_ISSUES = 12;

export type CsvGrouping = "all" | "account";

export interface CsvExportReply {
  posts?: number;
  rows?: number;
  files?: { path: string }[];
  directory?: string;
}

export interface CsvImportPreview {
  importId: string;
  validRows: number;
  skippedRows: number;
  inserted: number;
  /** Held posts whose memo or folder a row changes. */
  updated: number;
  /** Held posts whose row changes nothing. */
  unchanged?: number;
  files?: { fileName: string }[];
  /** `errorKey`: why the row is skipped. */
  issues: { fileName?: string; row: number; errorKey: string }[];
}

export interface CsvImportResult {
  inserted: number;
  updated: number;
  unchanged?: number;
  skipped: number;
}

export interface CsvTransferProps {
  /** Whether the archive's filter is settled enough to export now. */
  canExport: boolean;
  canImport: boolean;
  /** The archive's effective filter record. */
  filter: unknown;
  /** The results' sort record. */
  sort: unknown;
  /** The results' time zone. */
  timezone: string;
  operations: WorkerGateway["csv"];
  /** Runs after an import was applied (the archive reloads). */
  onImported: () => void;
}

type Action = "export" | "preview" | "apply";

const FAILURE = {
  export: { id: "archive-csv-export-error", fallback: "csv.exportError" },
  preview: { id: "archive-csv-import-preview-error", fallback: "csv.importPreviewError" },
  apply: { id: "archive-csv-import-apply-error", fallback: "csv.importApplyError" },
} as const;

// The core refused the apply before sending it to the worker: the preview was not used.
const NOT_SENT = "native.error.busy";

/**
 * Whether a preview is spent after an apply that failed with `failure`. The worker stages a preview
 * once and the first apply that reaches it uses it up, whatever the outcome; an expired preview, or
 * one a restarted worker no longer holds, is refused as expired. Only an apply the core never sent
 * leaves it usable.
 */
export const previewSpent = (failure: unknown) => failure !== NOT_SENT;

export function CsvTransfer(props: CsvTransferProps) {
  return (
    <csvTransferCatalogue.Provider>
      <CsvTransferInner {...props} />
    </csvTransferCatalogue.Provider>
  );
}

function CsvTransferInner({ canExport, canImport, filter, sort, timezone, operations, onImported }: CsvTransferProps) {
  const i18n = useI18n();
  const { t, formatNumber } = i18n;
  const own = csvTransferCatalogue.useI18n();
  const feedback = useFeedback();
  const groupingId = useId();
  const [grouping, setGrouping] = useState<CsvGrouping>("all");
  const [open, setOpen] = useState(false);
  const previewButton = useRef<HTMLButtonElement>(null);
  // Set when the Preview button is to take the focus once it can.
  const [focusPreview, setFocusPreview] = useState(false);
  const [action, setAction] = useState<Action | null>(null);
  const actionRef = useRef<{ kind: Action; controller: AbortController } | null>(null);
  // The outcome's counts; its line is written at each render, in the current language.
  const [result, setResult] = useState<
    | { kind: "exported"; posts: number }
    | ({ kind: "imported" } & Pick<CsvImportResult, "inserted" | "updated" | "skipped">)
    | null
  >(null);
  const [saved, setSaved] = useState<CsvExportReply | null>(null);
  const [preview, setPreview] = useState<CsvImportPreview | null>(null);
  const [token, setToken] = useState(0);
  const task = useCurrentTask(CSV_KINDS, token);
  // An import that a stopped worker left unfinished, undone at its next start.
  const stopped = useStoppedEarlier(CSV_KINDS, token);
  const busy = action !== null || task !== null;
  const { startImport } = useTaskProgress();

  // When import stops being possible a running preview is aborted and the held
  // preview forgotten. An apply already sent is left to finish: the worker keeps
  // what it committed, so aborting it here would only hide the outcome.
  useEffect(() => {
    if (canImport) return;
    if (actionRef.current?.kind === "preview") actionRef.current.controller.abort();
    setPreview(null);
  }, [canImport]);

  useEffect(() => {
    if (!focusPreview || busy) return;
    setFocusPreview(false);
    previewButton.current?.focus();
  }, [focusPreview, busy]);

  // Leaving the archive aborts an export or a preview; an apply finishes.
  useEffect(
    () => () => {
      if (actionRef.current && actionRef.current.kind !== "apply") actionRef.current.controller.abort();
    },
    [],
  );

  /** `offer`: what the failure notice offers to do next, if anything. */
  const run = async (
    kind: Action,
    body: (signal: AbortSignal) => Promise<void>,
    offer?: (failure: unknown) => { label: string; onSelect: () => void } | undefined,
  ) => {
    if (actionRef.current !== null || task !== null) return;
    const controller = new AbortController();
    const mine = { kind, controller };
    actionRef.current = mine;
    setAction(kind);
    try {
      await body(controller.signal);
    } catch (failure) {
      if (!controller.signal.aborted) {
        const part = partProblem(failure);
        feedback.error({
          id: FAILURE[kind].id,
          description: part ? own.t(`csvTransfer.${part}`) : messageText(failure, t, t(FAILURE[kind].fallback)),
          action: offer?.(failure),
        });
      }
    } finally {
      if (actionRef.current === mine) actionRef.current = null;
      setAction(null);
      setToken((value) => value + 1);
    }
  };

  const onExport = () => {
    if (!canExport) return;
    void run("export", async (signal) => {
      setResult(null);
      setSaved(null);
      setPreview(null);
      const reply = (await operations.exportCsv(
        { filter, timezone, sort, grouping },
        buildCloudWarningCopy(t),
        signal,
      )) as CsvExportReply | null;
      if (reply === null || reply === undefined) return;
      setResult({ kind: "exported", posts: reply.posts ?? reply.rows ?? 0 });
      setSaved(reply);
    });
  };

  const onPreview = () => {
    if (!canImport) return;
    void run("preview", async (signal) => {
      setResult(null);
      setSaved(null);
      setPreview(null);
      startImport("csv-import", "preview");
      const reply = (await operations.previewCsvImport(undefined, signal)) as CsvImportPreview | null;
      if (reply !== null && reply !== undefined && !signal.aborted) setPreview(reply);
    });
  };

  // The notice of a spent preview offers to choose the file again, with the popover open to show it.
  const previewAgain = useRef(onPreview);
  previewAgain.current = () => {
    setOpen(true);
    onPreview();
  };

  const onApply = () => {
    const held = preview;
    if (held === null) return;
    void run(
      "apply",
      async () => {
        setResult(null);
        setSaved(null);
        let outcome: CsvImportResult;
        startImport("csv-import", "apply");
        try {
          outcome = (await operations.applyCsvImport(held.importId)) as CsvImportResult;
        } catch (failure) {
          // A spent preview goes with its button, which could only fail again; the Preview button
          // that replaces it takes the focus the pressed button had.
          if (previewSpent(failure)) {
            setPreview(null);
            setFocusPreview(true);
          }
          throw failure;
        }
        setResult({ kind: "imported", inserted: outcome.inserted, updated: outcome.updated, skipped: outcome.skipped });
        // The pressed button goes with the preview it applied: the focus stays in the popover, on the
        // Preview button, rather than falling to the page.
        setPreview(null);
        setFocusPreview(true);
        onImported();
      },
      (failure) =>
        previewSpent(failure) && canImport
          ? { label: t("csv.importPreview"), onSelect: () => previewAgain.current() }
          : undefined,
    );
  };

  const savedFiles = saved?.files ?? [];
  const resultText =
    result === null
      ? null
      : result.kind === "exported"
        ? t("csv.exportComplete", { count: formatNumber(result.posts) })
        : t("csv.importComplete", {
            inserted: formatNumber(result.inserted),
            updated: formatNumber(result.updated),
            skipped: formatNumber(result.skipped),
          });
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <Button
          variant="ghost"
          aria-label={t("csv.title")}
          aria-busy={busy || undefined}
          data-slot="csv-transfer-trigger"
        >
          <FileDown aria-hidden className="size-4" />
          <span className="hidden lg:inline">{t("csv.title")}</span>
        </Button>
      </PopoverTrigger>
      <PopoverContent
        align="end"
        className="flex w-96 max-w-[92vw] flex-col gap-3 p-4"
        data-slot="csv-transfer"
        // A notice it raised is used without closing it: its action works on what the popover shows.
        onInteractOutside={(event) => {
          if (event.target instanceof Element && event.target.closest("[data-sonner-toast]")) event.preventDefault();
        }}
      >
        <div className="flex flex-col gap-1">
          <h3 className="text-sm font-semibold">{t("csv.title")}</h3>
          <p className="text-sm text-muted-foreground">{t("csv.description")}</p>
        </div>
        <div className="flex flex-col gap-2">
          <span id={groupingId} className="text-sm font-medium">
            {own.t("csvTransfer.groupingLabel")}
          </span>
          <RadioGroup
            aria-labelledby={groupingId}
            value={grouping}
            disabled={busy}
            onValueChange={(next) => {
              if (next === "all" || next === "account") setGrouping(next);
            }}
            className="flex gap-4"
          >
            {(["all", "account"] as const).map((choice) => (
              <label key={choice} className="flex items-center gap-2 text-sm">
                <RadioGroupItem value={choice} />
                {own.t(choice === "all" ? "csvTransfer.groupingAll" : "csvTransfer.groupingAccount")}
              </label>
            ))}
          </RadioGroup>
          {grouping === "account" ? (
            <p className="text-xs text-muted-foreground">{own.t("csvTransfer.groupingHint")}</p>
          ) : null}
        </div>
        <div className="flex flex-wrap gap-2">
          <Button
            variant="solid"
            intent="primary"
            onClick={onExport}
            disabled={busy || !canExport}
            loading={action === "export"}
            loadingLabel={t("common.loading")}
          >
            {t("csv.export")}
          </Button>
          {canImport ? (
            <Button
              ref={previewButton}
              onClick={onPreview}
              disabled={busy}
              loading={action === "preview"}
              loadingLabel={t("common.loading")}
            >
              {t("csv.importPreview")}
            </Button>
          ) : null}
        </div>
        {task ? <TaskRow task={task} showBar /> : null}
        {!task && stopped ? (
          <StoppedEarlier task={stopped} slot="csv-stopped" fallback={t("csv.importApplyError")} />
        ) : null}
        {preview && canImport ? (
          <CsvPreviewSection
            preview={preview}
            busy={busy}
            applying={action === "apply"}
            onApply={onApply}
            formatNumber={formatNumber}
          />
        ) : null}
        <div role="status" aria-live="polite" className="flex flex-col gap-1 text-sm" data-slot="csv-status">
          {result ? <p>{resultText}</p> : null}
          {/* What a preview found is told as an apply's outcome is; the preview section shows it. */}
          {preview && canImport && !result ? <p className="sr-only">{previewCounts(i18n, preview)}</p> : null}
          {savedFiles.length > 1 && saved?.directory ? (
            <>
              <p>{own.t("csvTransfer.savedFiles", { count: savedFiles.length, folder: saved.directory })}</p>
              <FileList
                paths={savedFiles.map((file) => file.path)}
                moreText={(count) => own.t("csvTransfer.moreFiles", { count })}
              />
            </>
          ) : null}
        </div>
      </PopoverContent>
    </Popover>
  );
}

/** "3 rows can be imported. 1 row will be skipped.", each count in its own plural form. */
function previewCounts(i18n: ReturnType<typeof useI18n>, preview: CsvImportPreview): string {
  const validOne = takesOneForm(i18n, preview.validRows);
  const skippedOne = takesOneForm(i18n, preview.skippedRows);
  const countsKey =
    validOne && skippedOne
      ? "csv.previewCountsBothOne"
      : validOne
        ? "csv.previewCountsValidOne"
        : skippedOne
          ? "csv.previewCountsSkippedOne"
          : "csv.previewCounts";
  return i18n.t(countsKey, {
    valid: i18n.formatNumber(preview.validRows),
    skipped: i18n.formatNumber(preview.skippedRows),
  });
}

function CsvPreviewSection({
  preview,
  busy,
  applying,
  onApply,
  formatNumber,
}: {
  preview: CsvImportPreview;
  busy: boolean;
  applying: boolean;
  onApply: () => void;
  formatNumber: (value: number) => string;
}) {
  const i18n = useI18n();
  const { t } = i18n;
  const own = csvTransferCatalogue.useI18n();
  const files = preview.files ?? [];
  const issues = (preview.issues ?? []).slice(0, SHOWN_ISSUES);
  return (
    <section
      aria-label={t("csv.previewTitle")}
      className="flex flex-col gap-2 rounded-md border border-border p-3"
      data-slot="csv-preview"
    >
      <h4 className="text-sm font-semibold">{t("csv.previewTitle")}</h4>
      <p className="text-sm">{previewCounts(i18n, preview)}</p>
      <p className="text-sm text-muted-foreground">
        {t("csv.insertedEstimate", { count: formatNumber(preview.inserted) })}
      </p>
      <p className="text-sm text-muted-foreground">
        {t("csv.updatedEstimate", { count: formatNumber(preview.updated) })}
      </p>
      {preview.unchanged ? (
        <p className="text-sm text-muted-foreground">
          {own.t("csvTransfer.unchangedEstimate", { count: formatNumber(preview.unchanged) })}
        </p>
      ) : null}
      {files.length > 1 ? (
        <>
          <p className="text-sm">{own.t("csvTransfer.importFiles", { count: files.length })}</p>
          <FileList
            paths={files.map((file) => file.fileName)}
            moreText={(count) => own.t("csvTransfer.moreFiles", { count })}
          />
        </>
      ) : null}
      {/* Inactive rather than disabled while it runs: a disabled button drops the focus to the page. */}
      <Button
        variant="solid"
        intent="primary"
        onClick={onApply}
        disabled={(busy && !applying) || preview.validRows === 0}
        aria-disabled={applying || undefined}
        loading={applying}
        loadingLabel={t("common.loading")}
      >
        {t("csv.applyImport")}
      </Button>
      {issues.length > 0 ? (
        <ul className="wrap-long-words flex flex-col gap-0.5 text-xs text-muted-foreground" data-slot="csv-issues">
          {issues.map((issue, index) => (
            <li key={`${index}:${issue.fileName ?? ""}:${issue.row}`}>
              {issue.fileName
                ? own.t("csvTransfer.rowIssueInFile", { row: issue.row, file: issue.fileName })
                : t("csv.rowIssue", { row: issue.row })}
              {/* The reason under it, when the worker's key is one the interface knows. */}
              {isMessageKey(issue.errorKey) ? (
                <>
                  {" "}
                  <span className="block" data-slot="csv-issue-reason">
                    {t(issue.errorKey)}
                  </span>
                </>
              ) : null}
            </li>
          ))}
        </ul>
      ) : null}
    </section>
  );
}
