import type { Filter, FilterNode, Group, Rule } from "@/kits/kuery";
import { addCalendarDays, calendarDateOf, publicationRange, startOfCalendarDateMs } from "./dates";
import { readInstant } from "./instants";

export const QUICK_SEARCH_ID = "vaultnest-quick-search";
export const QUICK_ACCOUNTS_ID = "vaultnest-accounts";
export const QUICK_DATE_RANGE_ID = "vaultnest-date-range";
export const QUICK_DATE_SINCE_ID = `${QUICK_DATE_RANGE_ID}:since`;
export const QUICK_DATE_UNTIL_ID = `${QUICK_DATE_RANGE_ID}:until`;

export interface DateRange {
  /** Calendar dates, both days included. */
  readonly since: string;
  readonly until: string;
}

export function captionSearchRule(text: string): Rule | null {
  const trimmed = text.trim();
  return trimmed === "" ? null : { kind: "rule", id: QUICK_SEARCH_ID, field: "text", operator: "like", value: trimmed };
}

/** No rule for an empty list: that means every account. */
export function accountsRule(accountIds: readonly string[]): Rule | null {
  return accountIds.length === 0
    ? null
    : { kind: "rule", id: QUICK_ACCOUNTS_ID, field: "accountId", operator: "in", value: [...accountIds] };
}

export function publicationDatesGroup(range: DateRange | null, timeZone: string): Group | null {
  if (!range) return null;
  const computed = publicationRange(range.since, range.until, timeZone);
  if (!computed.ok) return null;
  const { publishedFromInclusive: from, publishedBeforeExclusive: before } = computed.filters;
  if (from === null || before === null) return null;
  return {
    kind: "group",
    id: QUICK_DATE_RANGE_ID,
    combinator: "and",
    children: [
      { kind: "rule", id: QUICK_DATE_SINCE_ID, field: "publishedAt", operator: "gte", value: from },
      { kind: "rule", id: QUICK_DATE_UNTIL_ID, field: "publishedAt", operator: "lt", value: before },
    ],
  };
}

export interface SplitFilter {
  readonly accountIds: string[];
  readonly captionSearch: string;
  readonly dateRange: DateRange | null;
  /** What is left for the builder as the advanced filter. */
  readonly filter: Filter;
}

type Recognised =
  | { readonly kind: "caption"; readonly node: FilterNode; readonly text: string }
  | { readonly kind: "accounts"; readonly node: FilterNode; readonly ids: string[] }
  | { readonly kind: "dates"; readonly node: FilterNode; readonly range: DateRange };

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function plainRule(value: unknown, field: string, operator: string): Record<string, unknown> | undefined {
  if (!isRecord(value) || value.kind !== "rule" || Object.prototype.hasOwnProperty.call(value, "valueSource"))
    return undefined;
  return value.field === field && value.operator === operator ? value : undefined;
}

/** The instant of a date bound, when it is the very start of its own day in the zone. */
function dayStart(value: unknown, timeZone: string): { instant: number; date: string } | undefined {
  const instant = typeof value === "string" ? readInstant(value) : undefined;
  if (instant === undefined) return undefined;
  const date = calendarDateOf(instant, timeZone);
  if (date === undefined || startOfCalendarDateMs(date, timeZone) !== instant) return undefined;
  return { instant, date };
}

function recognise(node: unknown, timeZone: string): Recognised | undefined {
  if (!isRecord(node)) return undefined;
  if (node.id === QUICK_SEARCH_ID) {
    const rule = plainRule(node, "text", "like");
    return rule && typeof rule.value === "string"
      ? { kind: "caption", node: node as unknown as FilterNode, text: rule.value }
      : undefined;
  }
  if (node.id === QUICK_ACCOUNTS_ID) {
    const rule = plainRule(node, "accountId", "in");
    const ids = rule?.value;
    return Array.isArray(ids) && ids.length > 0 && ids.every((id) => typeof id === "string")
      ? { kind: "accounts", node: node as unknown as FilterNode, ids: [...ids] }
      : undefined;
  }
  if (node.id === QUICK_DATE_RANGE_ID) {
    if (
      node.kind !== "group" ||
      node.combinator !== "and" ||
      !Array.isArray(node.children) ||
      node.children.length !== 2
    )
      return undefined;
    const children = node.children as unknown[];
    const since = children.find((child) => isRecord(child) && child.id === QUICK_DATE_SINCE_ID);
    const until = children.find((child) => isRecord(child) && child.id === QUICK_DATE_UNTIL_ID);
    const from = dayStart(plainRule(since, "publishedAt", "gte")?.value, timeZone);
    const before = dayStart(plainRule(until, "publishedAt", "lt")?.value, timeZone);
    const lastDay = before && addCalendarDays(before.date, -1);
    if (!from || !lastDay) return undefined;
    return { kind: "dates", node: node as unknown as FilterNode, range: { since: from.date, until: lastDay } };
  }
  return undefined;
}

function collect(node: unknown, timeZone: string, into: Recognised[]): void {
  const recognised = recognise(node, timeZone);
  if (recognised) {
    into.push(recognised);
    return;
  }
  if (isRecord(node) && node.kind === "group" && node.combinator === "and" && Array.isArray(node.children)) {
    for (const child of node.children as unknown[]) collect(child, timeZone, into);
  }
}

/** The filter without the given nodes; groups that lose nothing stay the same objects. */
function without(node: FilterNode, removed: ReadonlySet<FilterNode>): FilterNode | null {
  if (removed.has(node)) return null;
  if (node.kind !== "group") return node;
  let changed = false;
  const children: FilterNode[] = [];
  for (const child of node.children) {
    const next = without(child, removed);
    if (next !== child) changed = true;
    if (next) children.push(next);
  }
  if (!changed) return node;
  if (node.combinator === "and") {
    if (children.length === 0) return null;
    if (children.length === 1) return children[0] as FilterNode;
  }
  return { ...node, children };
}

/**
 * Takes a saved view's base filter apart into the three toolbar filters and
 * the rest. A quick filter counts only when its id occurs once among them, so
 * a duplicated one stays in the advanced filter rather than being half-shown.
 */
export function splitBaseFilter(stored: Filter, timeZone: string): SplitFilter {
  if (!stored) return { accountIds: [], captionSearch: "", dateRange: null, filter: null };
  const candidates: Recognised[] = [];
  collect(stored, timeZone, candidates);
  const idCounts = new Map<string, number>();
  for (const candidate of candidates) idCounts.set(candidate.node.id, (idCounts.get(candidate.node.id) ?? 0) + 1);
  const kept = candidates.filter((candidate) => idCounts.get(candidate.node.id) === 1);
  const caption = kept.find((candidate) => candidate.kind === "caption");
  const accounts = kept.find((candidate) => candidate.kind === "accounts");
  const dates = kept.find((candidate) => candidate.kind === "dates");
  return {
    accountIds: accounts?.kind === "accounts" ? accounts.ids : [],
    captionSearch: caption?.kind === "caption" ? caption.text : "",
    dateRange: dates?.kind === "dates" ? dates.range : null,
    filter: without(stored, new Set(kept.map((candidate) => candidate.node))),
  };
}
