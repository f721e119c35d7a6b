import { quoted } from "./errors";
import type {
  Filter,
  FilterNode,
  IssueCode,
  Registry,
  ResolutionContext,
  ResolveResult,
  Rule,
  ValidationIssue,
} from "./types";
import { validate } from "./validate";
import { isValueSource } from "./value-source";

const KEPT_CODES = new Set<IssueCode>([
  "invalid-value",
  "invalid-value-source",
  "unresolved-value-source",
  "value-source-not-allowed",
]);

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const prototype: unknown = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

type Supplied = { ok: true; value: unknown } | { ok: false; message: string };

function supply(rule: Rule, context: ResolutionContext): Supplied {
  const source = rule.valueSource;
  if (!isValueSource(source)) return { ok: false, message: "dynamic value source is invalid" };
  if (source.kind === "context") {
    const allowed = context.allowedContextKeys;
    if (!Array.isArray(allowed) || !allowed.includes(source.key))
      return { ok: false, message: `context key ${quoted(source.key)} is not allowed for this execution` };
    if (!isPlainObject(context.contextValues)) return { ok: false, message: "context values must be a plain object" };
    if (!Object.prototype.hasOwnProperty.call(context.contextValues, source.key))
      return { ok: false, message: `context key ${quoted(source.key)} has no value` };
    return { ok: true, value: context.contextValues[source.key] };
  }
  const { referenceTime, timeZone } = context;
  if (typeof referenceTime !== "number" || !Number.isFinite(referenceTime))
    return { ok: false, message: "reference time must be a finite epoch-millisecond value" };
  if (typeof timeZone !== "string" || timeZone === "") return { ok: false, message: "relative dates need a timezone" };
  let result: unknown;
  try {
    result = context.resolveRelativeDate(source, referenceTime, timeZone);
  } catch {
    return { ok: false, message: "relative date resolution failed" };
  }
  if (typeof result !== "object" || result === null || typeof (result as { ok?: unknown }).ok !== "boolean") {
    return { ok: false, message: "relative date resolver returned an invalid result" };
  }
  const answer = result as { ok: boolean; value?: unknown; message?: unknown };
  if (!answer.ok)
    return {
      ok: false,
      message: typeof answer.message === "string" ? answer.message : "relative date resolution failed",
    };
  return { ok: true, value: answer.value };
}

function rebuild(
  node: FilterNode,
  path: string,
  registry: Registry,
  context: ResolutionContext,
  issues: ValidationIssue[],
): FilterNode {
  if (node.kind === "group") {
    let changed = false;
    const children = node.children.map((child, index) => {
      const next = rebuild(child, `${path}.children.${index}`, registry, context, issues);
      if (next !== child) changed = true;
      return next;
    });
    return changed ? { ...node, children } : node;
  }
  if (!Object.prototype.hasOwnProperty.call(node, "valueSource")) return node;
  if (!isValueSource(node.valueSource)) {
    issues.push({ code: "invalid-value", path: `${path}.valueSource`, message: "dynamic value source is invalid" });
    return node;
  }
  if (!registry.fields.has(node.field)) {
    issues.push({ code: "invalid-value", path: `${path}.field`, message: `unknown field ${quoted(node.field)}` });
    return node;
  }
  const supplied = supply(node, context);
  if (!supplied.ok) {
    issues.push({ code: "unresolved-value-source", path: `${path}.valueSource`, message: supplied.message });
    return node;
  }
  const resolved: Rule = {
    kind: "rule",
    id: node.id,
    field: node.field,
    operator: node.operator,
    value: supplied.value,
  };
  return resolved;
}

/**
 * Supplies every dynamic value from the context and checks the result again.
 * Sub-trees without dynamic values come back as the same objects.
 */
export function resolve(filter: Filter, registry: Registry, context: ResolutionContext): ResolveResult {
  const first = validate(filter, registry);
  if (!first.valid) {
    return {
      ok: false,
      issues: first.issues.map((issue) => (KEPT_CODES.has(issue.code) ? issue : { ...issue, code: "invalid-value" })),
    };
  }
  if (filter === null) return { ok: true, filter: null };
  const issues: ValidationIssue[] = [];
  const rebuilt = rebuild(filter, "root", registry, context, issues);
  if (issues.length > 0) return { ok: false, issues };
  const second = validate(rebuilt, registry);
  if (!second.valid) return { ok: false, issues: second.issues.map((issue) => ({ ...issue, code: "invalid-value" })) };
  return { ok: true, filter: rebuilt };
}
