import { quoted } from "./errors";
import { checkSemanticOperand } from "./operand";
import { MAX_CHILDREN, MAX_DEPTH_LIMIT, MAX_NODES, MAX_RULES, arityOf, isOperator } from "./operators";
import type {
  IssueCode,
  Registry,
  ResolvedProfile,
  ValidationIssue,
  ValidationProfile,
  ValidationResult,
} from "./types";
import { isValueSource } from "./value-source";

const DEFAULT_STRUCTURE = "l2";
const DEFAULT_MAX_DEPTH = MAX_DEPTH_LIMIT;

type Node = Record<string, unknown>;

class Walk {
  readonly issues: ValidationIssue[] = [];
  nodes = 0;
  rules = 0;
  /** Set once a limit is hit: nothing after that point is visited. */
  stopped = false;

  constructor(readonly registry: Registry) {}

  add(code: IssueCode, path: string, message: string): void {
    this.issues.push({ code, path, message });
  }

  /** Counts the node; false when it must not be checked. */
  enter(path: string): boolean {
    if (this.stopped) return false;
    this.nodes += 1;
    if (this.nodes > MAX_NODES) {
      this.add("limit-exceeded", path, `a filter accepts at most ${MAX_NODES} nodes`);
      this.stopped = true;
      return false;
    }
    return true;
  }
}

function asNode(value: unknown): Node | undefined {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Node) : undefined;
}

function isNonEmptyText(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

function hasOwn(node: Node, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(node, key);
}

function checkRule(walk: Walk, node: Node, path: string): void {
  walk.rules += 1;
  if (walk.rules > MAX_RULES) {
    walk.add("limit-exceeded", "root", `a filter accepts at most ${MAX_RULES} rules`);
    walk.stopped = true;
    return;
  }
  if (!isNonEmptyText(node.id)) walk.add("invalid-structure", path, "rule is missing an id");
  if (!isNonEmptyText(node.field)) {
    walk.add("unknown-field", `${path}.field`, "rule is missing a field");
    return;
  }
  const { field, operator } = node;
  if (!isOperator(operator)) {
    walk.add("unknown-operator", `${path}.operator`, `unknown operator ${quoted(operator)}`);
    return;
  }
  const definition = walk.registry.fields.get(field);
  if (!definition) {
    walk.add("unknown-field", `${path}.field`, `unknown field ${quoted(field)}`);
    return;
  }
  if (!definition.fieldType.operators.includes(operator)) {
    walk.add(
      "operator-not-allowed",
      `${path}.operator`,
      `operator ${quoted(operator)} is not allowed for field ${quoted(field)}`,
    );
    return;
  }
  if (hasOwn(node, "valueSource")) {
    const source = node.valueSource;
    if (!isValueSource(source)) {
      walk.add("invalid-value-source", `${path}.valueSource`, "dynamic value source is invalid");
      return;
    }
    const allowedKinds = definition.valueSources ?? [];
    const keyDeclared =
      source.kind !== "context" || (definition.contextValueOptions ?? []).some((option) => option.value === source.key);
    if (!allowedKinds.includes(source.kind) || !keyDeclared) {
      walk.add(
        "value-source-not-allowed",
        `${path}.valueSource`,
        `value source ${quoted(source.kind)} is not allowed for field ${quoted(field)}`,
      );
      return;
    }
    if (node.value !== null || arityOf(operator) === "none") {
      walk.add("invalid-value-source", `${path}.value`, "dynamic value sources must use a null value placeholder");
    }
    return;
  }
  const checked = checkSemanticOperand(definition, operator, node.value);
  if (!checked.ok) walk.add(checked.code, `${path}.value`, checked.message);
}

/** The checks every group gets; true when its children may be visited. */
function checkGroup(walk: Walk, node: Node, path: string): boolean {
  if (!isNonEmptyText(node.id)) walk.add("invalid-structure", path, "group is missing an id");
  const children = node.children;
  if (!Array.isArray(children) || children.length === 0) {
    walk.add("empty-group", path, "group must have at least one child");
    return false;
  }
  let visitable = true;
  if (children.length > MAX_CHILDREN) {
    walk.add("limit-exceeded", `${path}.children`, `a group accepts at most ${MAX_CHILDREN} children`);
    visitable = false;
  }
  if (hasOwn(node, "not")) walk.add("unsupported-negation", path, "group negation is not supported by grammar-A");
  return visitable;
}

function childPath(path: string, index: number): string {
  return `${path}.children.${index}`;
}

function visitTree(walk: Walk, value: unknown, path: string, depth: number, maxDepth: number): void {
  if (!walk.enter(path)) return;
  const node = asNode(value);
  const kind = node?.kind;
  if (node && kind === "rule") {
    checkRule(walk, node, path);
    return;
  }
  if (!node || kind !== "group") {
    walk.add("invalid-structure", path, "unknown node kind");
    return;
  }
  const visitable = checkGroup(walk, node, path);
  if (depth > maxDepth) {
    walk.add("limit-exceeded", path, `a filter accepts at most ${maxDepth} nested groups`);
    return;
  }
  if (!visitable) return;
  (node.children as unknown[]).forEach((child, index) => {
    visitTree(walk, child, childPath(path, index), depth + 1, maxDepth);
  });
}

function visitOrChild(walk: Walk, value: unknown, path: string): void {
  if (!walk.enter(path)) return;
  const node = asNode(value);
  if (node && node.kind === "rule") checkRule(walk, node, path);
  else if (node && node.kind === "group")
    walk.add("invalid-structure", path, "L2/CNF: an OR group may only contain rules, not nested groups");
  else walk.add("invalid-structure", path, "unknown node kind");
}

function visitAndChild(walk: Walk, value: unknown, path: string): void {
  if (!walk.enter(path)) return;
  const node = asNode(value);
  if (node && node.kind === "rule") {
    checkRule(walk, node, path);
    return;
  }
  if (!node || node.kind !== "group") {
    walk.add("invalid-structure", path, "unknown node kind");
    return;
  }
  if (node.combinator !== "or") {
    walk.add("invalid-structure", path, "L2/CNF: a nested group under the top-level AND must be an OR group");
    return;
  }
  if (!checkGroup(walk, node, path)) return;
  (node.children as unknown[]).forEach((child, index) => {
    visitOrChild(walk, child, childPath(path, index));
  });
}

function visitL2(walk: Walk, value: unknown): void {
  const path = "root";
  if (!walk.enter(path)) return;
  const node = asNode(value);
  if (node && node.kind === "rule") {
    checkRule(walk, node, path);
    return;
  }
  if (!node || node.kind !== "group") {
    walk.add("invalid-structure", path, "unknown node kind");
    return;
  }
  if (!checkGroup(walk, node, path)) return;
  const children = node.children as unknown[];
  if (node.combinator === "and") children.forEach((child, index) => visitAndChild(walk, child, childPath(path, index)));
  else if (node.combinator === "or")
    children.forEach((child, index) => visitOrChild(walk, child, childPath(path, index)));
  else walk.add("invalid-structure", path, `unknown combinator ${quoted(node.combinator)}`);
}

type ProfileOutcome = { ok: true; profile: ResolvedProfile } | { ok: false; issue: ValidationIssue };

/** Fills a profile's missing members with the defaults and checks what is given. */
export function resolveProfile(profile: ValidationProfile | undefined): ProfileOutcome {
  const structure = profile?.structure ?? DEFAULT_STRUCTURE;
  const maxDepth = profile?.maxDepth ?? DEFAULT_MAX_DEPTH;
  if (typeof maxDepth !== "number" || !Number.isInteger(maxDepth) || maxDepth < 0 || maxDepth > MAX_DEPTH_LIMIT) {
    return {
      ok: false,
      issue: { code: "limit-exceeded", path: "root", message: `tree depth must be between 0 and ${MAX_DEPTH_LIMIT}` },
    };
  }
  if (structure !== "tree" && structure !== "l2") {
    return {
      ok: false,
      issue: { code: "invalid-structure", path: "root", message: "unknown validation structure profile" },
    };
  }
  return { ok: true, profile: { structure, maxDepth } };
}

/**
 * Checks a filter against a registry. A given profile replaces the registry's
 * own as a whole. Never throws: every problem is an issue.
 */
export function validate(filter: unknown, registry: Registry, profile?: ValidationProfile): ValidationResult {
  const resolved = resolveProfile(profile ?? registry.validation);
  if (!resolved.ok) return { valid: false, issues: [resolved.issue] };
  if (filter === null) return { valid: true, issues: [] };
  const walk = new Walk(registry);
  if (resolved.profile.structure === "tree") visitTree(walk, filter, "root", 0, resolved.profile.maxDepth);
  else visitL2(walk, filter);
  return { valid: walk.issues.length === 0, issues: walk.issues };
}

/** 0 for no filter, 1 for a rule, the sum over the children for a group. */
export function countRules(filter: unknown): number {
  // Iterative, so a stored filter of any depth cannot exhaust the stack.
  let count = 0;
  const pending: unknown[] = [filter];
  while (pending.length > 0) {
    const node = asNode(pending.pop());
    if (!node) continue;
    if (node.kind === "rule") count += 1;
    else if (node.kind === "group" && Array.isArray(node.children))
      for (const child of node.children as unknown[]) pending.push(child);
  }
  return count;
}
