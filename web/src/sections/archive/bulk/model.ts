// The bulk update's pure rules: what the bar's choices send, whom they target,
// and whether they may be previewed at all.
import { type PostSelection, selectionCounts, withinLimits } from "@/sections/archive/selection";

export const MEMO_MAX_BYTES = 10_000;
export const MEMO_MAX_CHARACTERS = 10_000;

export type FolderAction = "keep" | "unfiled" | { folderId: string };
export type MemoAction = "keep" | "set" | "clear";

export interface BulkDraft {
  folder: FolderAction;
  memo: MemoAction;
  memoText: string;
}

export const INITIAL_DRAFT: BulkDraft = Object.freeze({ folder: "keep", memo: "keep", memoText: "" });

export type BulkUpdate = {
  folder?: { operation: "move"; folderId: string | null };
  memo?: { operation: "set"; value: string } | { operation: "clear" };
};

export type BulkTarget =
  { kind: "filter"; filter: unknown; timezone: string; excludedPostIds: string[] } | { kind: "ids"; postIds: string[] };

export interface PreviewResult {
  previewId: string;
  matchedCount: number;
  changedCount: number;
  unchangedCount: number;
  expiresAt: string;
}

export const utf8Bytes = (text: string) => new TextEncoder().encode(text).length;

/** The update the draft asks for; null when both actions keep what is there. */
export function buildUpdate(draft: BulkDraft): BulkUpdate | null {
  const update: BulkUpdate = {};
  if (draft.folder !== "keep")
    update.folder = { operation: "move", folderId: draft.folder === "unfiled" ? null : draft.folder.folderId };
  if (draft.memo === "set") update.memo = { operation: "set", value: draft.memoText };
  if (draft.memo === "clear") update.memo = { operation: "clear" };
  return update.folder || update.memo ? update : null;
}

export function buildTarget(selection: PostSelection, filter: unknown, timezone: string): BulkTarget {
  return selection.kind === "query"
    ? { kind: "filter", filter: filter ?? null, timezone, excludedPostIds: [...selection.excludedPostIds] }
    : { kind: "ids", postIds: [...selection.postIds] };
}

export const memoFits = (draft: BulkDraft) => draft.memo !== "set" || utf8Bytes(draft.memoText) <= MEMO_MAX_BYTES;

export interface BulkReadiness {
  selected: number;
  excluded: number;
  hasSelection: boolean;
  hasChanges: boolean;
  withinLimits: boolean;
  memoFits: boolean;
  canPreview: boolean;
}

export function bulkReadiness(selection: PostSelection, total: number, draft: BulkDraft): BulkReadiness {
  const { selected, excluded } = selectionCounts(selection, total);
  const hasChanges = buildUpdate(draft) !== null;
  const limits = withinLimits(selection, total);
  const fits = memoFits(draft);
  return {
    selected,
    excluded,
    hasSelection: selected > 0,
    hasChanges,
    withinLimits: limits,
    memoFits: fits,
    canPreview: selected > 0 && hasChanges && limits && fits,
  };
}

/** The summary sentence's key (singular or plural chosen by the caller's plural rule). */
export function summaryKeys(selection: PostSelection): { one: string; other: string } {
  if (selection.kind === "explicit") return { one: "bulk.explicitSelectionOne", other: "bulk.explicitSelection" };
  return selection.excludedPostIds.length > 0
    ? { one: "bulk.querySelectionExcludedOne", other: "bulk.querySelectionExcluded" }
    : { one: "bulk.querySelectionOne", other: "bulk.querySelection" };
}

/** The preview reply as the bar reads it. */
export function readPreviewResult(value: unknown): PreviewResult {
  const reply = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  const count = (field: string) => (typeof reply[field] === "number" ? reply[field] : 0);
  if (typeof reply.previewId !== "string" || reply.previewId === "") throw "native.error.sidecarProtocol";
  return {
    previewId: reply.previewId,
    matchedCount: count("matchedCount"),
    changedCount: count("changedCount"),
    unchangedCount: count("unchangedCount"),
    expiresAt: typeof reply.expiresAt === "string" ? reply.expiresAt : "",
  };
}
