import { isOperator, isValueSource, type Filter, type FilterNode, type Rule, type ValueSource } from "@/kits/kuery";
import { CONTROL_CHARACTER as CONTROL } from "@/generated/lists";
import { ARCHIVE_LIMITS, KIND_OPERATORS, archiveFieldKind, type ArchiveFieldKind } from "./fields";
import { readInstant } from "./instants";

const UUID = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-8][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}$/;
export function isUuid(value: unknown): value is string {
  return typeof value === "string" && UUID.test(value);
}

export function isValidNodeId(value: unknown): value is string {
  return (
    typeof value === "string" && value.length >= 1 && value.length <= ARCHIVE_LIMITS.idLength && !CONTROL.test(value)
  );
}

function isPlainText(value: unknown): value is string {
  return typeof value === "string" && value.length <= ARCHIVE_LIMITS.textLength && !CONTROL.test(value);
}

function hasExactKeys(node: object, keys: readonly string[]): boolean {
  const own = Object.keys(node);
  return own.length === keys.length && keys.every((key) => Object.prototype.hasOwnProperty.call(node, key));
}

const REFUSED = Symbol("refused");
type Refused = typeof REFUSED;

/**
 * The scalar as the archive keeps it: dates given as epoch milliseconds become
 * ISO text. A number whose text the archive could not read back (outside the
 * years 0000-9999, written with a signed six-digit year) is refused.
 */
function scalar(kind: ArchiveFieldKind, value: unknown): unknown | Refused {
  switch (kind) {
    case "number":
      // A negative zero becomes zero, as JSON writes it, so that a kept filter reads back the same.
      if (typeof value !== "number" || !Number.isFinite(value)) return REFUSED;
      return value === 0 ? 0 : value;
    case "date":
      if (typeof value === "number") {
        if (!Number.isFinite(value)) return REFUSED;
        const date = new Date(value);
        if (Number.isNaN(date.getTime())) return REFUSED;
        const text = date.toISOString();
        return readInstant(text) === undefined ? REFUSED : text;
      }
      return typeof value === "string" && readInstant(value) !== undefined ? value : REFUSED;
    case "text":
    case "option":
    case "folderSubtree":
      return isPlainText(value) ? value : REFUSED;
  }
}

function orderOf(kind: ArchiveFieldKind, value: unknown): number {
  if (kind === "date") return typeof value === "number" ? value : (readInstant(value as string) ?? Number.NaN);
  return value as number;
}

function normaliseValue(kind: ArchiveFieldKind, operator: string, value: unknown): unknown | Refused {
  if (operator === "isNull" || operator === "isNotNull" || operator === "isEmpty" || operator === "isNotEmpty") {
    return value === null ? null : REFUSED;
  }
  if (kind === "folderSubtree") return isUuid(value) ? value : REFUSED;
  if (operator === "in" || operator === "nin") {
    if (!Array.isArray(value) || value.length < 1 || value.length > ARCHIVE_LIMITS.listValues) return REFUSED;
    const list: unknown[] = [];
    for (const element of value) {
      const next = element === null ? null : scalar(kind, element);
      if (next === REFUSED) return REFUSED;
      list.push(next);
    }
    return list;
  }
  if (operator === "between") {
    if (!Array.isArray(value) || value.length !== 2 || value[0] === null || value[1] === null) return REFUSED;
    const from = scalar(kind, value[0]);
    const to = scalar(kind, value[1]);
    if (from === REFUSED || to === REFUSED) return REFUSED;
    if (kind === "number" || kind === "date") {
      const [low, high] = [orderOf(kind, from), orderOf(kind, to)];
      if (!(low <= high)) return REFUSED;
    }
    return [from, to];
  }
  if (value === null) return operator === "eq" || operator === "ne" ? null : REFUSED;
  return scalar(kind, value);
}

function sourceMatchesForm(field: string, operator: string, source: ValueSource): boolean {
  if (source.kind === "context")
    return field === "accountId" && operator === "in" && source.key === "selected-account-ids";
  if (field !== "publishedAt") return false;
  return (operator === "gte" && source.boundary === "since") || (operator === "lt" && source.boundary === "until");
}

function copySource(source: ValueSource): ValueSource {
  return source.kind === "context"
    ? { kind: "context", key: source.key }
    : { kind: "relative-date", preset: source.preset, boundary: source.boundary };
}

class Normaliser {
  private rules = 0;

  node(value: unknown, depth: number): FilterNode | Refused {
    if (depth > ARCHIVE_LIMITS.depth) return REFUSED;
    if (typeof value !== "object" || value === null || Array.isArray(value)) return REFUSED;
    const node = value as Record<string, unknown>;
    if (node.kind === "group") return this.group(node, depth);
    if (node.kind === "rule") return this.rule(node);
    return REFUSED;
  }

  private group(node: Record<string, unknown>, depth: number): FilterNode | Refused {
    if (!hasExactKeys(node, ["kind", "id", "combinator", "children"])) return REFUSED;
    const { id, combinator, children } = node;
    if (!isValidNodeId(id) || (combinator !== "and" && combinator !== "or")) return REFUSED;
    if (!Array.isArray(children) || children.length < 1 || children.length > 100) return REFUSED;
    const copies: FilterNode[] = [];
    for (const child of children) {
      const copy = this.node(child, depth + 1);
      if (copy === REFUSED) return REFUSED;
      copies.push(copy);
    }
    return { kind: "group", id, combinator, children: copies };
  }

  private rule(node: Record<string, unknown>): FilterNode | Refused {
    const dynamic = Object.prototype.hasOwnProperty.call(node, "valueSource");
    if (
      !hasExactKeys(
        node,
        dynamic
          ? ["kind", "id", "field", "operator", "value", "valueSource"]
          : ["kind", "id", "field", "operator", "value"],
      )
    )
      return REFUSED;
    const { id, field, operator, value } = node;
    if (
      !isValidNodeId(id) ||
      typeof field !== "string" ||
      field.length < 1 ||
      field.length > ARCHIVE_LIMITS.fieldLength
    )
      return REFUSED;
    const kind = archiveFieldKind(field);
    if (!kind || !isOperator(operator) || !KIND_OPERATORS[kind].includes(operator)) return REFUSED;
    this.rules += 1;
    if (this.rules > ARCHIVE_LIMITS.rules) return REFUSED;
    if (dynamic) {
      const source = node.valueSource;
      if (value !== null || !isValueSource(source) || !sourceMatchesForm(field, operator, source)) return REFUSED;
      const rule: Rule = { kind: "rule", id, field, operator, value: null, valueSource: copySource(source) };
      return rule;
    }
    const checked = normaliseValue(kind, operator, value);
    if (checked === REFUSED) return REFUSED;
    return { kind: "rule", id, field, operator, value: checked };
  }
}

function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length;
}

/**
 * The archive's copy of a filter read from the page address or storage, or
 * undefined when anything about it is wrong. null (no condition) stays null.
 */
export function normaliseArchiveFilter(filter: unknown): Filter | undefined {
  let json: string | undefined;
  try {
    json = JSON.stringify(filter);
  } catch {
    return undefined;
  }
  if (json === undefined || utf8Length(json) > ARCHIVE_LIMITS.jsonBytes) return undefined;
  if (filter === null) return null;
  const copy = new Normaliser().node(filter, 0);
  return copy === REFUSED ? undefined : copy;
}
