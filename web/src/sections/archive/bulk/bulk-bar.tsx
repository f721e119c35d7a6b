// The floating bar that moves the selected posts to a folder or sets their
// memo: choices, a preview by the worker (an id and counts), a confirmation,
// then the apply of exactly that preview.
import { Check, X } from "lucide-react";
import {
  type KeyboardEvent as ReactKeyboardEvent,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
} from "react";
import { createPortal } from "react-dom";
import { messageText, useTranslation } from "@/i18n";
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  NativeSelect,
  Separator,
  Spinner,
  Textarea,
} from "@/kits/components";
import { LAYERS } from "@/kits/overlay";
import { ToastHostSlot, useFeedback } from "@/notifications";
import type { PostSelection } from "@/sections/archive/selection";
import {
  type BulkDraft,
  buildTarget,
  buildUpdate,
  bulkReadiness,
  type FolderAction,
  INITIAL_DRAFT,
  MEMO_MAX_BYTES,
  MEMO_MAX_CHARACTERS,
  type MemoAction,
  type PreviewResult,
  readPreviewResult,
  summaryKeys,
} from "./model";

export interface BulkGateway {
  previewBulkUpdate: (payload: unknown) => Promise<unknown>;
  applyBulkUpdate: (payload: unknown) => Promise<unknown>;
}

export interface BulkUpdateBarProps {
  gateway: BulkGateway;
  /** The effective filter of the results (null when nothing filters the archive). */
  filter: unknown;
  folders: readonly { id: string; path: string }[];
  selection: PostSelection;
  timezone: string;
  total: number;
  onClearSelection: () => void;
  /** Runs after a successful apply (the archive reloads its folders and results). */
  onApplied?: () => void;
  /**
   * Told how far up from the window's bottom edge the floating bar reaches (0 while it is not shown), so the
   * owner can keep what the keyboard reaches above it.
   */
  onCoverChange?: (pixels: number) => void;
  /**
   * The sticky band above the results (the header and the toolbar): its bottom edge in the window, told to its
   * listeners when it moves. The bar, however tall its editor, leaves the band and the results' own sticky headers
   * below it in view, its editor scrolling instead.
   */
  band?: { readonly bottom: number; subscribe(listener: () => void): () => void };
}

/** The room kept between the sticky band and the bar: the grid's column headers, or the cards' band. */
const ROOM_BELOW_BAND = "3rem";
const noBand = () => () => {};
/** The gap between the bar and the window's bottom edge. */
const BAR_BOTTOM = "1rem";

const IDS = {
  reopen: "archive-bulk-reopen-actions",
  folderAction: "archive-bulk-folder-action",
  memoAction: "archive-bulk-memo-action",
  editor: "archive-bulk-editor",
  folder: "archive-bulk-folder",
  memoField: "archive-bulk-memo-action-field",
  memoValue: "archive-bulk-memo-value",
  memoLimit: "archive-bulk-memo-limit",
  cleared: "archive-bulk-selection-cleared",
} as const;

const folderValue = (action: FolderAction) =>
  action === "keep" || action === "unfiled" ? action : `folder:${action.folderId}`;
const folderAction = (value: string): FolderAction =>
  value === "keep" || value === "unfiled" ? value : { folderId: value.slice("folder:".length) };

/** Follows the placeholder's left edge and width (resizes of the window and of the placeholder). */
function usePlaceholderBox(placeholder: HTMLElement | null) {
  const [box, setBox] = useState<{ left: number; width: number } | null>(null);
  useLayoutEffect(() => {
    if (!placeholder) return;
    const measure = () => {
      const rect = placeholder.getBoundingClientRect();
      setBox((old) =>
        old && old.left === rect.left && old.width === rect.width ? old : { left: rect.left, width: rect.width },
      );
    };
    measure();
    window.addEventListener("resize", measure);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    observer?.observe(placeholder);
    return () => {
      window.removeEventListener("resize", measure);
      observer?.disconnect();
    };
  }, [placeholder]);
  return box;
}

function useElementHeight(element: HTMLElement | null) {
  const [height, setHeight] = useState(0);
  useLayoutEffect(() => {
    if (!element) return;
    const measure = () => setHeight(element.getBoundingClientRect().height);
    measure();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    observer?.observe(element);
    return () => observer?.disconnect();
  }, [element]);
  return height;
}

/** Reports the distance from the bar's top edge to the window's bottom edge, on every resize of either. */
function useBottomCover(bar: HTMLElement | null, barHeight: number, onCoverChange?: (pixels: number) => void) {
  const report = useRef(onCoverChange);
  report.current = onCoverChange;
  useLayoutEffect(() => {
    if (!bar || barHeight <= 0) return;
    let last = -1;
    const measure = () => {
      const cover = Math.max(0, Math.ceil(window.innerHeight - bar.getBoundingClientRect().top));
      if (cover !== last) report.current?.((last = cover));
    };
    measure();
    window.addEventListener("resize", measure);
    return () => {
      window.removeEventListener("resize", measure);
      report.current?.(0);
    };
  }, [bar, barHeight]);
}

/**
 * The selection's sentence beside the count pill. It asks for room to read on two lines at most: where that and
 * the controls do not fit on one line, the controls go under it as a group. (Given no room of its own, it was
 * squeezed to the few pixels the controls left, its text running into them.)
 */
function SelectionSentence({ text }: { text: string }) {
  const [node, setNode] = useState<HTMLParagraphElement | null>(null);
  const [twoLines, setTwoLines] = useState<number | null>(null);
  useLayoutEffect(() => {
    if (!node) return;
    const measure = () => {
      const range = document.createRange();
      range.selectNodeContents(node);
      const rects = typeof range.getClientRects === "function" ? Array.from(range.getClientRects()) : [];
      // The text's width on one line is the sum of its line boxes' widths, however it is wrapped now; half of
      // it, and a word's slack, holds it on two lines.
      const line = rects.reduce((sum, rect) => sum + rect.width, 0);
      const next = line > 0 ? Math.ceil(line / 2 + line / 8) : null;
      setTwoLines((current) => (current === next ? current : next));
    };
    measure();
    // Hidden on small screens, it measures once it shows.
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    observer?.observe(node);
    return () => observer?.disconnect();
  }, [node, text]);
  const basis = twoLines === null ? "8rem" : `${twoLines}px`;
  return (
    <p
      ref={setNode}
      aria-live="polite"
      data-bulk-sentence=""
      className="hidden text-sm text-muted-foreground sm:block"
      style={{ flex: `1 1 ${basis}`, minWidth: `min(${basis}, 100%)` }}
    >
      {text}
    </p>
  );
}

export function BulkUpdateBar(props: BulkUpdateBarProps) {
  const { gateway, filter, folders, selection, timezone, total, onClearSelection, onApplied } = props;
  const { t, locale, formatNumber, formatDate } = useTranslation();
  const feedback = useFeedback();
  const [busy, setBusy] = useState<"preview" | "apply" | null>(null);
  const [editor, setEditor] = useState<"folder" | "memo" | null>(null);
  const [collapsed, setCollapsed] = useState(false);
  const [draft, setDraft] = useState<BulkDraft>(INITIAL_DRAFT);
  const [preview, setPreview] = useState<PreviewResult | null>(null);
  const [confirmOpen, setConfirmOpen] = useState(false);
  // The last apply's count of updated posts: its line is written at each render, in the current language.
  const [updatedCount, setUpdatedCount] = useState<number | null>(null);
  const [selectionCleared, setSelectionCleared] = useState(false);
  // The cleared note stands where the bar was while it holds the focus (`ClearedNote`).
  const [noteFloats, setNoteFloats] = useState(false);
  const [pendingFocus, setPendingFocus] = useState<string | null>(null);
  const generation = useRef(0);
  const openedBy = useRef<string>(IDS.folderAction);
  const bandBottom = useSyncExternalStore(props.band?.subscribe ?? noBand, () => props.band?.bottom ?? -1);

  const readiness = bulkReadiness(selection, total, draft);
  const update = buildUpdate(draft);

  // Any change of what a preview was made for makes it stale: a reply in flight is ignored.
  const inputsKey = JSON.stringify([update, filter ?? null, selection, timezone, total]);
  const seenKey = useRef(inputsKey);
  useLayoutEffect(() => {
    if (seenKey.current === inputsKey) return;
    seenKey.current = inputsKey;
    generation.current += 1;
    setBusy((current) => (current === "preview" ? null : current));
    setPreview(null);
    setConfirmOpen(false);
  }, [inputsKey]);

  const hasSelection = readiness.hasSelection;
  const hadSelection = useRef(hasSelection);
  useLayoutEffect(() => {
    if (hadSelection.current === hasSelection) return;
    hadSelection.current = hasSelection;
    if (hasSelection) {
      setSelectionCleared(false);
      setNoteFloats(false);
      setUpdatedCount(null);
    } else {
      setEditor(null);
      setCollapsed(false);
    }
  }, [hasSelection]);

  useEffect(() => {
    if (pendingFocus === null) return;
    // Never scrolled to: the bar floats in view, and so does the cleared note while it holds the focus, where the bar
    // was; its own place after the results lies far below, and scrolling there would lose the person's place.
    document.getElementById(pendingFocus)?.focus({ preventScroll: true });
    setPendingFocus(null);
  }, [pendingFocus]);

  const changeDraft = (next: Partial<BulkDraft>) => {
    setDraft((current) => ({ ...current, ...next }));
    setUpdatedCount(null);
  };

  const runPreview = async () => {
    if (!readiness.canPreview || busy !== null || update === null) return;
    generation.current += 1;
    const token = generation.current;
    setBusy("preview");
    setUpdatedCount(null);
    setPreview(null);
    setConfirmOpen(false);
    try {
      const reply = await gateway.previewBulkUpdate({ target: buildTarget(selection, filter, timezone), update });
      const result = readPreviewResult(reply);
      if (token === generation.current) setPreview(result);
    } catch (error) {
      if (token === generation.current) feedback.error({ description: messageText(error, t, t("bulk.previewError")) });
    } finally {
      if (token === generation.current) setBusy(null);
    }
  };

  const runApply = async () => {
    if (preview === null || busy !== null) return;
    setBusy("apply");
    setUpdatedCount(null);
    try {
      const reply = (await gateway.applyBulkUpdate({ previewId: preview.previewId })) as { updatedCount?: unknown };
      const count = typeof reply?.updatedCount === "number" ? reply.updatedCount : 0;
      setUpdatedCount(count);
      setPreview(null);
      setConfirmOpen(false);
      setDraft(INITIAL_DRAFT);
      setEditor(null);
      setCollapsed(false);
      onClearSelection();
      onApplied?.();
    } catch (error) {
      // The preview stays so the user may try again (or preview anew when it expired).
      feedback.error({ description: messageText(error, t, t("bulk.applyError")) });
    } finally {
      setBusy(null);
    }
  };

  const openEditor = (which: "folder" | "memo") => {
    openedBy.current = which === "folder" ? IDS.folderAction : IDS.memoAction;
    setEditor(which);
    setPendingFocus(which === "folder" ? IDS.folder : IDS.memoField);
  };
  const backToActions = useCallback(() => {
    setEditor(null);
    setPendingFocus(openedBy.current);
  }, []);
  const closeActions = () => {
    setEditor(null);
    setCollapsed(true);
    setPendingFocus(IDS.reopen);
  };
  const expand = () => {
    setCollapsed(false);
    setPendingFocus(IDS.folderAction);
  };
  const clearSelection = () => {
    setSelectionCleared(true);
    onClearSelection();
    setPendingFocus(IDS.cleared);
  };

  const onKeyDown = (event: ReactKeyboardEvent<HTMLElement>) => {
    if (event.key !== "Escape" || editor === null) return;
    event.preventDefault();
    event.stopPropagation();
    event.nativeEvent.stopImmediatePropagation();
    if (busy === null) backToActions();
  };

  const plural = useMemo(() => new Intl.PluralRules(locale), [locale]);
  const [placeholder, setPlaceholder] = useState<HTMLDivElement | null>(null);
  const [bar, setBar] = useState<HTMLDivElement | null>(null);
  const box = usePlaceholderBox(placeholder);
  const barHeight = useElementHeight(bar);
  // The editor scrolls within what the window leaves below the sticky band, less the bar's own row and padding
  // (grown by its editor, the bar stopped at no edge and covered the toolbar's controls and the column headers).
  const [editorNode, setEditorNode] = useState<HTMLDivElement | null>(null);
  const editorHeight = useElementHeight(editorNode);
  const barChrome = Math.max(0, Math.ceil(barHeight - editorHeight));
  const editorMaxHeight =
    bandBottom >= 0 && editorHeight > 0
      ? `min(55vh, 520px, calc(100dvh - ${Math.ceil(bandBottom) + barChrome}px - ${BAR_BOTTOM} - ${ROOM_BELOW_BAND}))`
      : "min(55vh, 520px)";
  useBottomCover(bar, barHeight, props.onCoverChange);

  if (typeof document === "undefined" || !document.body) return null;
  const completion = updatedCount === null ? null : t("bulk.applyComplete", { count: formatNumber(updatedCount) });

  if (!hasSelection) {
    if (completion !== null)
      return (
        <p role="status" data-bulk-completion="" className="py-2 text-sm">
          {completion}
        </p>
      );
    if (selectionCleared)
      return (
        <>
          <div ref={setPlaceholder} aria-hidden data-bulk-placeholder="" />
          <div
            data-bulk-cleared-place=""
            style={
              noteFloats
                ? {
                    position: "fixed",
                    bottom: BAR_BOTTOM,
                    left: box?.left ?? 0,
                    width: box?.width ?? "100%",
                    zIndex: LAYERS.APP_CHROME,
                  }
                : undefined
            }
            className={noteFloats ? "pointer-events-none flex justify-center px-2" : undefined}
          >
            <p
              id={IDS.cleared}
              role="status"
              tabIndex={-1}
              data-floating={noteFloats || undefined}
              onFocus={() => setNoteFloats(true)}
              onBlur={() => setNoteFloats(false)}
              className={
                noteFloats
                  ? "pointer-events-auto rounded-2xl border border-border bg-background px-4 py-3 text-sm shadow-lg outline-none focus:ring-2 focus:ring-ring-focus"
                  : "py-2 text-sm text-muted-foreground outline-none focus:ring-2 focus:ring-ring-focus"
              }
            >
              {t("bulk.selectionCleared")}
            </p>
          </div>
        </>
      );
    return null;
  }

  // The texts are made only while there is a selection to show them for.
  const counts = { count: formatNumber(readiness.selected), excluded: formatNumber(readiness.excluded) };
  const keys = summaryKeys(selection);
  const summary = t(plural.select(readiness.selected) === "one" ? keys.one : keys.other, counts);
  const pill = t(readiness.excluded > 0 ? "bulk.selectedExcludedCount" : "bulk.selectedCount", counts);
  const reviewCounts = preview
    ? t("bulk.reviewCounts", {
        matched: formatNumber(preview.matchedCount),
        changed: formatNumber(preview.changedCount),
        unchanged: formatNumber(preview.unchangedCount),
      })
    : "";
  const expires = preview
    ? t("bulk.snapshotExpires", {
        date: preview.expiresAt ? formatDate(preview.expiresAt, { dateStyle: "medium", timeStyle: "short" }) : "",
      })
    : "";

  const disabled = busy !== null;
  const pillView = (
    <span
      data-bulk-pill=""
      className="inline-flex shrink-0 items-center gap-1 rounded-full bg-primary/10 px-3 py-1 text-sm font-medium"
    >
      <Check aria-hidden className="size-4" />
      {pill}
    </span>
  );

  const floating = (
    <div
      ref={setBar}
      data-bulk-bar=""
      style={{
        position: "fixed",
        bottom: BAR_BOTTOM,
        left: box?.left ?? 0,
        width: box?.width ?? "100%",
        zIndex: LAYERS.APP_CHROME,
      }}
      className="pointer-events-none flex justify-center px-2"
    >
      <section
        role="region"
        aria-label={t("bulk.title")}
        // The page's notices, moving out of an open menu's way, keep clear of the bar too.
        data-notices-keep-clear=""
        onKeyDown={onKeyDown}
        className="pointer-events-auto w-full rounded-2xl border border-border bg-background/80 p-3 shadow-lg backdrop-blur-md backdrop-saturate-150"
        style={{ maxWidth: editor === null ? "42rem" : "48rem" }}
      >
        {collapsed ? (
          <div className="flex items-center gap-2">
            {pillView}
            <Button id={IDS.reopen} size="sm" variant="outline" intent="tertiary" onClick={expand}>
              {t("bulk.reopenActions")}
            </Button>
          </div>
        ) : (
          <div className="flex flex-col gap-3">
            <div className="flex flex-wrap items-center gap-2">
              {pillView}
              <SelectionSentence text={summary} />
              <div data-bulk-controls="" className="ml-auto flex flex-wrap items-center justify-end gap-2">
                <Button
                  id={IDS.folderAction}
                  size="sm"
                  variant="outline"
                  intent="tertiary"
                  disabled={disabled}
                  aria-controls={IDS.editor}
                  aria-expanded={editor === "folder"}
                  onClick={() => openEditor("folder")}
                >
                  {t("bulk.moveFolder")}
                </Button>
                <Button
                  id={IDS.memoAction}
                  size="sm"
                  variant="outline"
                  intent="tertiary"
                  disabled={disabled}
                  aria-controls={IDS.editor}
                  aria-expanded={editor === "memo"}
                  onClick={() => openEditor("memo")}
                >
                  {t("bulk.editMemo")}
                </Button>
                <Separator orientation="vertical" className="data-[orientation=vertical]:h-6" />
                <Button size="sm" variant="ghost" intent="tertiary" disabled={disabled} onClick={clearSelection}>
                  {t("bulk.clearSelection")}
                </Button>
                <Button
                  size="icon-sm"
                  variant="ghost"
                  intent="tertiary"
                  disabled={disabled}
                  aria-label={t("bulk.closeActions")}
                  onClick={closeActions}
                >
                  <X aria-hidden />
                </Button>
              </div>
            </div>
            {editor !== null && (
              <div
                id={IDS.editor}
                data-bulk-editor=""
                ref={setEditorNode}
                className="flex flex-col gap-3 overflow-y-auto"
                style={{ maxHeight: editorMaxHeight }}
              >
                <div className="flex items-center gap-2">
                  <Button size="sm" variant="ghost" intent="tertiary" disabled={disabled} onClick={backToActions}>
                    {t("bulk.backToActions")}
                  </Button>
                  <h2 className="flex-1 text-sm font-semibold">{t("bulk.title")}</h2>
                </div>
                <label className="flex flex-col gap-1 text-sm">
                  {t("bulk.folderAction")}
                  <NativeSelect
                    id={IDS.folder}
                    value={folderValue(draft.folder)}
                    onChange={(event) => changeDraft({ folder: folderAction(event.target.value) })}
                  >
                    <option value="keep">{t("bulk.keepFolder")}</option>
                    <option value="unfiled">{t("folders.unfiled")}</option>
                    {folders.map((folder) => (
                      <option key={folder.id} value={`folder:${folder.id}`}>
                        {folder.path}
                      </option>
                    ))}
                  </NativeSelect>
                </label>
                <label className="flex flex-col gap-1 text-sm">
                  {t("bulk.memoAction")}
                  <NativeSelect
                    id={IDS.memoField}
                    value={draft.memo}
                    onChange={(event) => changeDraft({ memo: event.target.value as MemoAction })}
                  >
                    <option value="keep">{t("bulk.keepMemo")}</option>
                    <option value="set">{t("bulk.setMemo")}</option>
                    <option value="clear">{t("bulk.clearMemo")}</option>
                  </NativeSelect>
                </label>
                {draft.memo === "set" && (
                  <label className="flex flex-col gap-1 text-sm">
                    {t("bulk.memoValue")}
                    <Textarea
                      id={IDS.memoValue}
                      rows={3}
                      maxLength={MEMO_MAX_CHARACTERS}
                      placeholder={t("bulk.memoValue")}
                      value={draft.memoText}
                      aria-invalid={!readiness.memoFits || undefined}
                      aria-describedby={readiness.memoFits ? undefined : IDS.memoLimit}
                      onChange={(event) => changeDraft({ memoText: event.target.value })}
                    />
                  </label>
                )}
                {!readiness.withinLimits && (
                  <p role="status" className="text-sm text-destructive-foreground">
                    {t("bulk.limitWarning")}
                  </p>
                )}
                <div>
                  <Button size="sm" disabled={!readiness.canPreview || disabled} onClick={() => void runPreview()}>
                    {busy === "preview" && <Spinner size="sm" label={t("common.loading")} />}
                    {t("bulk.previewChanges")}
                  </Button>
                </div>
                {!readiness.memoFits && (
                  <p id={IDS.memoLimit} role="status" className="text-sm text-destructive-foreground">
                    {t("bulk.memoLimitBytes", { bytes: formatNumber(MEMO_MAX_BYTES) })}
                  </p>
                )}
                {preview !== null && (
                  <section aria-label={t("bulk.reviewTitle")} data-bulk-review="" className="flex flex-col gap-2">
                    <h3 className="text-sm font-semibold">{t("bulk.reviewTitle")}</h3>
                    <p className="text-sm">{reviewCounts}</p>
                    <p className="text-sm text-muted-foreground">{expires}</p>
                    <div className="flex gap-2">
                      <Button size="sm" variant="outline" intent="tertiary" onClick={() => setPreview(null)}>
                        {t("common.cancel")}
                      </Button>
                      <Button
                        size="sm"
                        disabled={disabled || preview.changedCount === 0}
                        onClick={() => setConfirmOpen(true)}
                      >
                        {t("bulk.reviewAndApply")}
                      </Button>
                    </div>
                  </section>
                )}
                {completion !== null && (
                  <p role="status" data-bulk-completion="" className="text-sm">
                    {completion}
                  </p>
                )}
              </div>
            )}
          </div>
        )}
      </section>
    </div>
  );

  return (
    <>
      <div ref={setPlaceholder} aria-hidden data-bulk-placeholder="" style={{ height: barHeight + 32 }} />
      {createPortal(floating, document.body)}
      <ConfirmDialog
        open={confirmOpen && preview !== null}
        onOpenChange={setConfirmOpen}
        reviewCounts={reviewCounts}
        expires={expires}
        applying={busy === "apply"}
        applyLabel={t("bulk.applyChanges", { count: formatNumber(preview?.changedCount ?? 0) })}
        onApply={() => void runApply()}
      />
    </>
  );
}

function ConfirmDialog(props: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  reviewCounts: string;
  expires: string;
  applying: boolean;
  applyLabel: string;
  onApply: () => void;
}) {
  const { t } = useTranslation();
  return (
    <Dialog open={props.open} onOpenChange={(open) => !props.applying && props.onOpenChange(open)}>
      <DialogContent position="center" showCloseButton={false}>
        <DialogHeader>
          <DialogTitle>{t("bulk.confirmTitle")}</DialogTitle>
          <DialogDescription>{props.reviewCounts}</DialogDescription>
        </DialogHeader>
        <p className="px-6 text-sm text-muted-foreground">{props.expires}</p>
        <ToastHostSlot />
        <DialogFooter>
          <Button
            variant="outline"
            intent="tertiary"
            disabled={props.applying}
            onClick={() => props.onOpenChange(false)}
          >
            {t("common.cancel")}
          </Button>
          <Button disabled={props.applying} onClick={props.onApply}>
            {props.applying && <Spinner size="sm" label={t("common.loading")} />}
            {props.applyLabel}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
