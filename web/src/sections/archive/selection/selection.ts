// The post selection of the archive: either exactly some posts, or every post
// the current filter matches minus the ones the user unticked. The second form
// never lists the matching ids, so selecting 50,000 posts costs nothing here.

export type PostSelection =
  { kind: "explicit"; postIds: readonly string[] } | { kind: "query"; excludedPostIds: readonly string[] };

export type SelectionState = "none" | "partial" | "all";

export const EMPTY_SELECTION: PostSelection = Object.freeze({ kind: "explicit", postIds: Object.freeze([]) });
export const ALL_MATCHING: PostSelection = Object.freeze({ kind: "query", excludedPostIds: Object.freeze([]) });

export const SELECTION_LIMITS = {
  explicitIds: 5_000,
  querySelected: 50_000,
  excludedIds: 5_000,
} as const;

const unique = (ids: readonly string[]) => [...new Set(ids)];

export function isSelected(selection: PostSelection, postId: string): boolean {
  return selection.kind === "query" ? !selection.excludedPostIds.includes(postId) : selection.postIds.includes(postId);
}

export function hasSelection(selection: PostSelection): boolean {
  return selection.kind === "query" || selection.postIds.length > 0;
}

export function setPost(selection: PostSelection, postId: string, selected: boolean): PostSelection {
  if (selection.kind === "query") {
    const without = selection.excludedPostIds.filter((id) => id !== postId);
    return { kind: "query", excludedPostIds: selected ? without : [...without, postId] };
  }
  const without = selection.postIds.filter((id) => id !== postId);
  const postIds = selected ? [...without, postId] : without;
  return postIds.length === 0 ? EMPTY_SELECTION : { kind: "explicit", postIds };
}

export function selectionCounts(selection: PostSelection, total: number): { selected: number; excluded: number } {
  if (selection.kind === "explicit") return { selected: selection.postIds.length, excluded: 0 };
  const excluded = selection.excludedPostIds.length;
  return { selected: Math.max(0, total - excluded), excluded };
}

export function selectionState(selection: PostSelection, total: number): SelectionState {
  if (selectionCounts(selection, total).selected === 0) return "none";
  return selection.kind === "query" && selection.excludedPostIds.length === 0 ? "all" : "partial";
}

export function toggleAll(selection: PostSelection, total: number): PostSelection {
  return selectionState(selection, total) === "all" ? EMPTY_SELECTION : ALL_MATCHING;
}

export function selectPage(postIds: readonly string[]): PostSelection {
  return postIds.length === 0 ? EMPTY_SELECTION : { kind: "explicit", postIds: unique(postIds) };
}

/** Makes each id of a page selected exactly when it is in `wanted` (a painted range). */
export function reconcilePage(
  selection: PostSelection,
  pagePostIds: readonly string[],
  wanted: ReadonlySet<string>,
): PostSelection {
  let next = selection;
  for (const id of pagePostIds) {
    const want = wanted.has(id);
    if (isSelected(next, id) !== want) next = setPost(next, id, want);
  }
  return next;
}

export interface GridRowSelection {
  mode: string;
  base?: string;
  rowIds?: readonly string[];
  excludedRowIds?: readonly string[];
}

/** The post selection a grid's row selection stands for; null for other grid modes. */
export function fromGridSelection(value: GridRowSelection): PostSelection | null {
  if (value.mode !== "row") return null;
  if (value.base === "all-matching") return { kind: "query", excludedPostIds: unique(value.excludedRowIds ?? []) };
  const rowIds = value.rowIds ?? [];
  return rowIds.length === 0 ? EMPTY_SELECTION : { kind: "explicit", postIds: unique(rowIds) };
}

export function selectionCommand(name: string): PostSelection {
  return name === "select-all" ? ALL_MATCHING : EMPTY_SELECTION;
}

/** Whether a bulk update may target this selection. */
export function withinLimits(selection: PostSelection, total: number): boolean {
  if (selection.kind === "explicit") return selection.postIds.length <= SELECTION_LIMITS.explicitIds;
  const { selected, excluded } = selectionCounts(selection, total);
  return selected <= SELECTION_LIMITS.querySelected && excluded <= SELECTION_LIMITS.excludedIds;
}
