import {
  resolve,
  type Filter,
  type FilterNode,
  type Registry,
  type ResolutionContext,
  type Rule,
  type ValidationIssue,
} from "@/kits/kuery";
import { normaliseArchiveFilter } from "./normalise";
import { buildArchiveRegistry, folderFieldsInUse, metricNamesOf } from "./registry";
import { resolveRelativeDate } from "./relative-date";

export const SELECTED_ACCOUNTS_KEY = "selected-account-ids";

export function archiveContext(
  referenceTime: number,
  timeZone: string,
  selectedAccountIds: readonly string[],
): ResolutionContext {
  return {
    referenceTime,
    timeZone,
    contextValues: { [SELECTED_ACCOUNTS_KEY]: [...selectedAccountIds] },
    allowedContextKeys: [SELECTED_ACCOUNTS_KEY],
    resolveRelativeDate,
  };
}

/** The registry execution checks against: only the fields the filter itself needs beyond the fixed ones. */
export function executionRegistry(filter: Filter): Registry {
  return buildArchiveRegistry({
    accounts: [],
    metricList: [],
    folders: [],
    metricNames: metricNamesOf(filter, []),
    folderFieldsInUse: folderFieldsInUse(filter),
  });
}

export interface ExecutionReadiness {
  readonly ready: boolean;
  readonly filter: Filter;
  readonly referenceTime: number;
  readonly issues: readonly ValidationIssue[];
}

/** The filter the worker receives: normalised, with every dynamic value supplied. */
export function resolveForExecution(
  filter: unknown,
  timeZone: string,
  selectedAccountIds: readonly string[],
  referenceTime: number,
): ExecutionReadiness {
  if (filter === null || filter === undefined) return { ready: true, filter: null, referenceTime, issues: [] };
  const normalised = normaliseArchiveFilter(filter);
  if (normalised === undefined) {
    return {
      ready: false,
      filter: null,
      referenceTime,
      issues: [{ code: "invalid-value", path: "root", message: "Invalid archive filter definition." }],
    };
  }
  const resolved = resolve(
    normalised,
    executionRegistry(normalised),
    archiveContext(referenceTime, timeZone, selectedAccountIds),
  );
  if (!resolved.ok) return { ready: false, filter: null, referenceTime, issues: resolved.issues };
  return { ready: true, filter: resolved.filter, referenceTime, issues: [] };
}

/** The archive's checks on a builder draft, over and above the kit's own. */
export function validateForBuilder(
  filter: Filter,
  registry: Registry,
  timeZone: string,
  selectedAccountIds: readonly string[],
): ValidationIssue[] {
  if (filter === null || filter === undefined) return [];
  const normalised = normaliseArchiveFilter(filter);
  if (normalised === undefined)
    return [
      { code: "invalid-value", path: "root", message: "This value source is not supported for the selected operator." },
    ];
  const resolved = resolve(normalised, registry, archiveContext(0, timeZone, selectedAccountIds));
  return resolved.ok ? [] : resolved.issues.map((issue) => ({ ...issue, code: "invalid-value" }));
}

export const COMBINED_ID_PREFIX = "vaultnest-combined:";

/** Every given filter must match; absent ones are dropped, a single one comes back as it is. */
export function conjunction(...filters: readonly (Filter | undefined)[]): Filter {
  const present = filters.filter((filter): filter is FilterNode => filter !== null && filter !== undefined);
  if (present.length === 0) return null;
  if (present.length === 1) return present[0] as FilterNode;
  return {
    kind: "group",
    id: `${COMBINED_ID_PREFIX}${present.map((filter) => filter.id).join(":")}`,
    combinator: "and",
    children: present,
  };
}

export type FolderSelection =
  | { readonly kind: "all" }
  | { readonly kind: "unfiled" }
  | { readonly kind: "folder"; readonly folderId: string; readonly includeSubfolders: boolean };

export function folderSelectionRule(selection: FolderSelection): Rule | null {
  switch (selection.kind) {
    case "all":
      return null;
    case "unfiled":
      return { kind: "rule", id: "archive-folder-selection:unfiled", field: "folderId", operator: "eq", value: null };
    case "folder":
      return {
        kind: "rule",
        id: `archive-folder-selection:${selection.folderId}:${selection.includeSubfolders ? "tree" : "exact"}`,
        field: selection.includeSubfolders ? "folderSubtreeId" : "folderId",
        operator: "eq",
        value: selection.folderId,
      };
  }
}

export interface FolderLink {
  readonly id: string;
  readonly parentId?: string | null;
}

/** How many folders from this one up to the top, itself included; a looping chain is infinitely deep. */
export function folderDepth(folders: readonly FolderLink[], folderId: string): number {
  const byId = new Map(folders.map((folder) => [folder.id, folder]));
  const seen = new Set<string>();
  let current = byId.get(folderId);
  while (current) {
    if (seen.has(current.id)) return Number.POSITIVE_INFINITY;
    seen.add(current.id);
    current = current.parentId ? byId.get(current.parentId) : undefined;
  }
  return seen.size;
}
