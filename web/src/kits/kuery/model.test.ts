import { describe, expect, test } from "vitest";
import { fixtureFields, fixtureRegistry, group, rule } from "./__fixtures__/registry";
import { numberCodec, textCodec } from "./codecs";
import { appendChild, groupEntries, removeAt, setCombinator } from "./edit";
import { checkEncodedOperand, checkSemanticOperand } from "./operand";
import { OPERATORS, isOperator } from "./operators";
import { createRegistry } from "./registry";
import { resolve } from "./resolve";
import type { FieldDefinition, Filter, ResolutionContext, ValueCodec } from "./types";
import { countRules, validate } from "./validate";
import { isValueSource } from "./value-source";

const registry = fixtureRegistry();
const field = (name: string): FieldDefinition => registry.fields.get(name) as FieldDefinition;
const many = (count: number, make: (index: number) => unknown = (index) => `v${index}`) =>
  Array.from({ length: count }, (_, index) => make(index));

describe("operators", () => {
  test("the fifteen ids with their arities and short forms", () => {
    expect(OPERATORS.map((info) => [info.id, info.arity, info.sugar])).toEqual([
      ["between", "range", ""],
      ["contains", "single", null],
      ["eq", "single", ""],
      ["gt", "single", ">"],
      ["gte", "single", ">="],
      ["in", "list", ""],
      ["isEmpty", "none", null],
      ["isNotEmpty", "none", null],
      ["isNotNull", "none", null],
      ["isNull", "none", null],
      ["like", "single", "~"],
      ["lt", "single", "<"],
      ["lte", "single", "<="],
      ["ne", "single", "!"],
      ["nin", "list", null],
    ]);
    expect([isOperator("eq"), isOperator("EQ"), isOperator("toString"), isOperator(3)]).toEqual([
      true,
      false,
      false,
      false,
    ]);
  });
});

describe("semantic operand check (arity and nullable)", () => {
  test.each<[string, string, unknown, unknown]>([
    ["text", "eq", null, { ok: true, value: null }],
    ["text", "ne", null, { ok: true, value: null }],
    ["code", "eq", null, { code: "invalid-value", message: "null is not allowed for this field" }],
    ["text", "like", null, { code: "invalid-value", message: "null is not allowed for this operand", index: 0 }],
    ["text", "in", ["a", null], { ok: true, value: ["a", null] }],
    ["code", "in", ["a", null], { code: "invalid-value", message: "null is not allowed for this operand", index: 1 }],
    [
      "text",
      "between",
      ["a", null],
      { code: "invalid-value", message: "null is not allowed for this operand", index: 1 },
    ],
    ["text", "isNull", null, { ok: true, value: null }],
    ["text", "isNull", "x", { code: "invalid-value", message: "a no-value operator does not accept an operand" }],
    ["text", "in", "a", { code: "invalid-value", message: "list operator expects an array value" }],
    ["text", "between", "a", { code: "invalid-value", message: "range operator expects an array value" }],
    ["text", "in", [], { code: "invalid-value", message: "a list operator expects at least one value" }],
    ["text", "between", ["a"], { code: "invalid-value", message: "a range operator expects exactly two values" }],
    [
      "text",
      "between",
      ["a", "b", "c"],
      { code: "invalid-value", message: "a range operator expects exactly two values" },
    ],
    ["text", "in", many(100), { ok: true, value: many(100) }],
    ["text", "in", many(101), { code: "limit-exceeded", message: "a list operator accepts at most 100 values" }],
    ["text", "in", ["a", ""], { code: "invalid-value", message: "list values cannot be empty", index: 1 }],
    ["text", "between", ["", "b"], { code: "invalid-value", message: "range values cannot be empty", index: 0 }],
    ["text", "eq", "", { ok: true, value: "" }],
    ["text", "eq", "x".repeat(16384), { ok: true, value: "x".repeat(16384) }],
    [
      "text",
      "eq",
      "x".repeat(16385),
      { code: "limit-exceeded", message: "an encoded value accepts at most 16384 characters", index: 0 },
    ],
    ["likes", "eq", 12, { ok: true, value: "12" }],
    ["likes", "eq", "12", { code: "invalid-value", message: "expected a finite number", index: 0 }],
    ["likes", "gt", Number.NaN, { code: "invalid-value", message: "expected a finite number", index: 0 }],
    ["likes", "between", [1.5, 20], { ok: true, value: ["1.5", "20"] }],
    ["text", "eq", 5, { code: "invalid-value", message: "expected a text value", index: 0 }],
  ])("%s %s (case %#)", (name, operator, value, expected) => {
    const result = checkSemanticOperand(field(name), operator, value);
    expect(result).toEqual(
      expected && typeof expected === "object" && "ok" in expected ? expected : { ok: false, ...(expected as object) },
    );
  });
});

describe("encoded operand check", () => {
  test.each<[string, string, unknown, unknown]>([
    ["likes", "eq", "12", { ok: true, value: 12 }],
    ["likes", "eq", "1e3", { ok: true, value: 1000 }],
    ["likes", "eq", "", { code: "invalid-value", message: "expected a finite number", index: 0 }],
    ["likes", "eq", "abc", { code: "invalid-value", message: "expected a finite number", index: 0 }],
    ["text", "isNull", "", { ok: true, value: null }],
    ["text", "isNull", null, { ok: true, value: null }],
    ["text", "isNull", "x", { code: "invalid-value", message: "a no-value operator does not accept an operand" }],
    ["text", "eq", null, { ok: true, value: null }],
    ["code", "eq", null, { code: "invalid-value", message: "a scalar operator expects one text value" }],
    ["text", "gt", null, { code: "invalid-value", message: "a scalar operator expects one text value" }],
    [
      "text",
      "eq",
      "x".repeat(16385),
      { code: "limit-exceeded", message: "an encoded value accepts at most 16384 characters" },
    ],
    ["text", "in", [], { code: "invalid-value", message: "a list operator expects at least one value" }],
    ["text", "in", ["a", 5], { code: "invalid-value", message: "list operator expects text values" }],
    ["text", "between", ["a", null], { code: "invalid-value", message: "range operator expects text values" }],
    ["text", "in", ["a", null], { ok: true, value: ["a", null] }],
    ["code", "in", ["a", null], { code: "invalid-value", message: "list operator expects text values" }],
    ["text", "in", ["a", ""], { code: "invalid-value", message: "list values cannot be empty", index: 1 }],
    ["text", "in", many(101), { code: "limit-exceeded", message: "a list operator accepts at most 100 values" }],
    [
      "text",
      "between",
      ["a", "b", "c"],
      { code: "invalid-value", message: "a range operator expects exactly two values" },
    ],
    ["likes", "in", ["1", "x"], { code: "invalid-value", message: "expected a finite number", index: 1 }],
    [
      "text",
      "in",
      ["a", "x".repeat(16385)],
      { code: "limit-exceeded", message: "an encoded value accepts at most 16384 characters", index: 1 },
    ],
  ])("%s %s (case %#)", (name, operator, operand, expected) => {
    const result = checkEncodedOperand(field(name), operator, operand);
    expect(result).toEqual(
      expected && typeof expected === "object" && "ok" in expected ? expected : { ok: false, ...(expected as object) },
    );
  });

  test.each<[string, ValueCodec, string]>([
    [
      "a codec that answers later",
      { decode: async (text: string) => ({ ok: true, value: text }), encode: textCodec.encode } as never,
      "field codecs must decode synchronously",
    ],
    ["a codec without messages", { decode: () => ({ ok: false }), encode: textCodec.encode }, "invalid encoded value"],
    [
      "a codec that throws",
      {
        decode: () => {
          throw new Error("boom");
        },
        encode: textCodec.encode,
      },
      "invalid encoded value",
    ],
    [
      "a codec with its own message",
      { decode: () => ({ ok: false, messages: ["not a colour", "second"] }), encode: textCodec.encode },
      "not a colour",
    ],
  ])("%s", (_, valueCodec, message) => {
    const definition: FieldDefinition = { name: "x", fieldType: { type: "x", valueCodec, operators: ["eq"] } };
    expect(checkEncodedOperand(definition, "eq", "v")).toEqual({ ok: false, code: "invalid-value", message, index: 0 });
  });

  test("a codec that encodes later fails the semantic check", () => {
    const definition: FieldDefinition = {
      name: "x",
      fieldType: {
        type: "x",
        valueCodec: { decode: textCodec.decode, encode: async () => ({ ok: true, value: "v" }) } as never,
        operators: ["eq"],
      },
    };
    expect(checkSemanticOperand(definition, "eq", "v")).toMatchObject({
      ok: false,
      message: "field codecs must encode synchronously",
    });
  });

  test("numbers read and write with the script's own conversions", () => {
    expect(numberCodec.decode(" 0x10 ")).toEqual({ ok: true, value: 16 });
    expect(numberCodec.encode(-0)).toEqual({ ok: true, value: "0" });
    expect(numberCodec.decode("Infinity")).toMatchObject({ ok: false });
  });

  // -0 prints as "0" and JSON writes it as 0: a rule holding it would not read back as itself.
  test.each(["-0", "-0.0", "-0e5", " -0 ", "-1e-400"])("the text %j decodes to zero, not -0", (text) => {
    const decoded = numberCodec.decode(text) as { ok: true; value: number };
    expect(decoded.ok).toBe(true);
    expect(Object.is(decoded.value, 0)).toBe(true);
    expect(checkEncodedOperand(field("likes"), "in", [text, "1"])).toEqual({ ok: true, value: [0, 1] });
  });
});

type IssueRow = [string, string, string];
const issuesOf = (filter: unknown, profile?: { structure?: string; maxDepth?: number }) =>
  validate(filter, registry, profile as never).issues.map((issue): IssueRow => [issue.code, issue.path, issue.message]);

function chain(depth: number, leaf: unknown): unknown {
  let node = leaf;
  for (let level = depth; level >= 0; level -= 1)
    node = { kind: "group", id: `g${level}`, combinator: "and", children: [node] };
  return node;
}

describe("validation", () => {
  const good = rule("text", "eq", "coffee");
  const orOfRules = group("or", [rule("text", "eq", "a"), rule("likes", "gt", 3)]);

  test.each<[string, unknown, "tree" | "l2", IssueRow[]]>([
    ["no filter", null, "l2", []],
    ["a single rule", good, "l2", []],
    ["a group with one child (l2)", group("and", [good]), "l2", []],
    ["a group with one child (tree)", group("and", [good]), "tree", []],
    ["a root OR group of rules", orOfRules, "l2", []],
    ["an OR group under AND", group("and", [good, orOfRules]), "l2", []],
    [
      "AND inside AND (l2)",
      group("and", [good, group("and", [good])]),
      "l2",
      [["invalid-structure", "root.children.1", "L2/CNF: a nested group under the top-level AND must be an OR group"]],
    ],
    ["AND inside AND (tree)", group("and", [good, group("and", [good])]), "tree", []],
    [
      "a group inside an OR group",
      group("or", [good, group("or", [good])]),
      "l2",
      [["invalid-structure", "root.children.1", "L2/CNF: an OR group may only contain rules, not nested groups"]],
    ],
    [
      "an unknown combinator (l2)",
      group("xor", [good]),
      "l2",
      [["invalid-structure", "root", 'unknown combinator "xor"']],
    ],
    ["an unknown combinator (tree)", group("xor", [good]), "tree", []],
    ["an unknown node kind", { kind: "not-a-node" }, "tree", [["invalid-structure", "root", "unknown node kind"]]],
    ["a list as node", [good], "l2", [["invalid-structure", "root", "unknown node kind"]]],
    ["an empty group", group("and", []), "tree", [["empty-group", "root", "group must have at least one child"]]],
    [
      "a group without children",
      { kind: "group", id: "g", combinator: "and" },
      "l2",
      [["empty-group", "root", "group must have at least one child"]],
    ],
    [
      "a negated group",
      group("and", [good], { not: true }),
      "tree",
      [["unsupported-negation", "root", "group negation is not supported by grammar-A"]],
    ],
    [
      "a group without id",
      { kind: "group", combinator: "and", children: [good] },
      "l2",
      [["invalid-structure", "root", "group is missing an id"]],
    ],
    [
      "101 children",
      group(
        "or",
        many(101, () => good),
      ),
      "tree",
      [["limit-exceeded", "root.children", "a group accepts at most 100 children"]],
    ],
    [
      "a rule without id",
      { kind: "rule", field: "text", operator: "eq", value: "a" },
      "l2",
      [["invalid-structure", "root", "rule is missing an id"]],
    ],
    [
      "a rule without id or field",
      { kind: "rule", operator: "eq", value: "a" },
      "l2",
      [
        ["invalid-structure", "root", "rule is missing an id"],
        ["unknown-field", "root.field", "rule is missing a field"],
      ],
    ],
    [
      "an unknown operator",
      rule("text", "near", "a"),
      "l2",
      [["unknown-operator", "root.operator", 'unknown operator "near"']],
    ],
    ["an unknown field", rule("colour", "eq", "a"), "l2", [["unknown-field", "root.field", 'unknown field "colour"']]],
    [
      "an operator the field refuses",
      group("and", [good, rule("platform", "like", "t")]),
      "l2",
      [["operator-not-allowed", "root.children.1.operator", 'operator "like" is not allowed for field "platform"']],
    ],
    ["a bad value", rule("likes", "eq", "many"), "tree", [["invalid-value", "root.value", "expected a finite number"]]],
    [
      "a too long value",
      rule("text", "eq", "x".repeat(16385)),
      "tree",
      [["limit-exceeded", "root.value", "an encoded value accepts at most 16384 characters"]],
    ],
    ["a nullable eq null", rule("text", "eq", null), "l2", []],
    [
      "a nullable like null",
      rule("text", "like", null),
      "l2",
      [["invalid-value", "root.value", "null is not allowed for this operand"]],
    ],
    ["a null list element", rule("text", "in", ["a", null]), "l2", []],
    [
      "an invalid value source",
      rule("publishedAt", "gte", null, {
        valueSource: { kind: "relative-date", preset: "tomorrow", boundary: "since" },
      }),
      "tree",
      [["invalid-value-source", "root.valueSource", "dynamic value source is invalid"]],
    ],
    [
      "a value source the field does not list",
      rule("text", "eq", null, { valueSource: { kind: "context", key: "selected-account-ids" } }),
      "tree",
      [["value-source-not-allowed", "root.valueSource", 'value source "context" is not allowed for field "text"']],
    ],
    [
      "a context key the field does not declare",
      rule("accountId", "in", null, { valueSource: { kind: "context", key: "other" } }),
      "tree",
      [["value-source-not-allowed", "root.valueSource", 'value source "context" is not allowed for field "accountId"']],
    ],
    [
      "a value source with a value",
      rule("publishedAt", "gte", "2024-01-01", {
        valueSource: { kind: "relative-date", preset: "today", boundary: "since" },
      }),
      "tree",
      [["invalid-value-source", "root.value", "dynamic value sources must use a null value placeholder"]],
    ],
    [
      "a value source on a no-value operator",
      rule("publishedAt", "isNull", null, {
        valueSource: { kind: "relative-date", preset: "today", boundary: "since" },
      }),
      "tree",
      [["invalid-value-source", "root.value", "dynamic value sources must use a null value placeholder"]],
    ],
    [
      "a sound value source",
      rule("accountId", "in", null, { valueSource: { kind: "context", key: "selected-account-ids" } }),
      "l2",
      [],
    ],
  ])("%s (%s)", (_, filter, structure, expected) => {
    expect(issuesOf(filter, { structure })).toEqual(expected);
    expect(validate(filter, registry, { structure }).valid).toBe(expected.length === 0);
  });

  test.each<[number, number, IssueRow[]]>([
    [8, 8, []],
    [8, 9, [["limit-exceeded", `root${".children.0".repeat(9)}`, "a filter accepts at most 8 nested groups"]]],
    [0, 0, []],
    [0, 1, [["limit-exceeded", "root.children.0", "a filter accepts at most 0 nested groups"]]],
    [3, 4, [["limit-exceeded", `root${".children.0".repeat(4)}`, "a filter accepts at most 3 nested groups"]]],
  ])("tree depth %i: deepest group at depth %i", (maxDepth, depth, expected) => {
    expect(issuesOf(chain(depth, rule("text", "eq", "a")), { structure: "tree", maxDepth })).toEqual(expected);
  });

  test.each<[unknown, IssueRow[]]>([
    [{ structure: "tree", maxDepth: 9 }, [["limit-exceeded", "root", "tree depth must be between 0 and 8"]]],
    [{ structure: "tree", maxDepth: -1 }, [["limit-exceeded", "root", "tree depth must be between 0 and 8"]]],
    [{ structure: "tree", maxDepth: 2.5 }, [["limit-exceeded", "root", "tree depth must be between 0 and 8"]]],
    [{ structure: "forest" }, [["invalid-structure", "root", "unknown validation structure profile"]]],
  ])("profile %j is refused before anything else", (profile, expected) => {
    expect(issuesOf({ kind: "nonsense" }, profile as never)).toEqual(expected);
  });

  test("a given profile replaces the registry's; missing members take the defaults", () => {
    const treeRegistry = fixtureRegistry({ structure: "tree", maxDepth: 1 });
    const nested = group("and", [group("and", [rule("text", "eq", "a")])]);
    expect(validate(nested, treeRegistry).valid).toBe(true);
    expect(validate(nested, treeRegistry, {}).issues[0]?.message).toBe(
      "L2/CNF: a nested group under the top-level AND must be an OR group",
    );
    expect(validate(chain(2, rule("text", "eq", "a")), treeRegistry).issues[0]?.message).toBe(
      "a filter accepts at most 1 nested groups",
    );
  });

  test.each(["tree", "l2"] as const)("the 101st rule stops validation with one issue at root (%s)", (structure) => {
    const rules = many(101, (index) => ({ ...rule("text", "eq", `v${index}`), id: `r${index}` }));
    const first = { kind: "group", id: "first", combinator: "or", children: rules.slice(0, 60) };
    const second = { kind: "group", id: "second", combinator: "or", children: rules.slice(60) };
    expect(
      issuesOf(group("and", [first, second, { kind: "nonsense" }, rule("nope", "eq", "x")]), { structure }),
    ).toEqual([["limit-exceeded", "root", "a filter accepts at most 100 rules"]]);
    expect(issuesOf(group("and", [first, { kind: "nonsense" }, second]), { structure })).toEqual([
      ["invalid-structure", "root.children.1", "unknown node kind"],
      ["limit-exceeded", "root", "a filter accepts at most 100 rules"],
    ]);
    expect(issuesOf(group("and", [first, { ...second, children: rules.slice(60, 100) }]), { structure })).toEqual([]);
  });

  test("the 909th node stops validation at its own path", () => {
    // 100 groups of 9 empty groups each: 1001 nodes and no rule at all.
    const filter = group(
      "and",
      many(100, (outer) => ({
        kind: "group",
        id: `o${outer}`,
        combinator: "and",
        children: many(9, (inner) => ({ kind: "group", id: `i${outer}-${inner}`, combinator: "or", children: [] })),
      })),
    );
    const issues = issuesOf(filter, { structure: "tree" });
    expect(issues.at(-1)).toEqual([
      "limit-exceeded",
      "root.children.90.children.6",
      "a filter accepts at most 908 nodes",
    ]);
    // Nodes 1..908: the root, groups o0..o90, and every empty group before the mark.
    expect(issues.filter(([code]) => code === "empty-group")).toHaveLength(908 - 1 - 91);
    expect(issues.filter(([code]) => code === "limit-exceeded")).toHaveLength(1);
  });

  test("counting rules", () => {
    expect([
      countRules(null),
      countRules(rule("text", "eq", "a")),
      countRules(
        group("and", [
          rule("text", "eq", "a"),
          group("or", [rule("text", "eq", "b"), rule("text", "eq", "c")]),
          group("and", []),
        ]),
      ),
    ]).toEqual([0, 1, 3]);
  });

  test("value sources are recognised only in their exact shapes", () => {
    expect(
      [
        { kind: "relative-date", preset: "last-30-days", boundary: "until" },
        { kind: "relative-date", preset: "last-30-days" },
        { kind: "relative-date", preset: "last-30-days", boundary: "until", extra: 1 },
        { kind: "context", key: "k" },
        { kind: "context", key: "" },
        { kind: "context", key: "k".repeat(129) },
        { kind: "now" },
        null,
      ].map(isValueSource),
    ).toEqual([true, false, false, true, false, false, false, false]);
  });
});

describe("registry", () => {
  const codec = textCodec;
  test.each<[string, unknown, string]>([
    [
      "a field id with a colon",
      { name: "a:b", fieldType: { type: "t", valueCodec: codec, operators: ["eq"] } },
      "field ids must be grammar-safe",
    ],
    [
      "a field id starting with a digit",
      { name: "1a", fieldType: { type: "t", valueCodec: codec, operators: ["eq"] } },
      "field ids must be grammar-safe",
    ],
    [
      "an empty type id",
      { name: "a", fieldType: { type: "", valueCodec: codec, operators: ["eq"] } },
      "a field type needs a type id",
    ],
    [
      "no operators",
      { name: "a", fieldType: { type: "t", valueCodec: codec, operators: [] } },
      "a field type needs at least one operator",
    ],
    [
      "an unknown operator",
      { name: "a", fieldType: { type: "t", valueCodec: codec, operators: ["eq", "near"] } },
      "unknown kuery operator",
    ],
    [
      "context without keys",
      { name: "a", fieldType: { type: "t", valueCodec: codec, operators: ["eq"] }, valueSources: ["context"] },
      "context value sources need at least one declared context key",
    ],
    [
      "context with an empty key list",
      {
        name: "a",
        fieldType: { type: "t", valueCodec: codec, operators: ["eq"] },
        valueSources: ["context"],
        contextValueOptions: [],
      },
      "context value sources need at least one declared context key",
    ],
  ])("%s is refused", (_, definition, message) => {
    expect(() => createRegistry([definition as FieldDefinition])).toThrow(message);
    expect(() => createRegistry([definition as FieldDefinition])).toThrow(/^\[kuery\] /);
  });

  test("a repeated field id is refused; profiles default to l2 and depth 8", () => {
    expect(() => createRegistry([fixtureFields[0] as FieldDefinition, fixtureFields[0] as FieldDefinition])).toThrow(
      '[kuery] duplicate field id "text"',
    );
    expect(createRegistry([]).validation).toEqual({ structure: "l2", maxDepth: 8 });
    expect(createRegistry([], { validation: { structure: "tree" } }).validation).toEqual({
      structure: "tree",
      maxDepth: 8,
    });
    expect([...registry.fields.keys()]).toEqual(fixtureFields.map((definition) => definition.name));
    expect(registry.fields.get("constructor")).toBeUndefined();
  });

  test.each<[string, Record<string, unknown>, unknown]>([
    [
      "unknown field",
      { field: "colour", operator: "eq", value: "a" },
      { code: "unknown-field", path: "field", message: 'unknown field "colour"' },
    ],
    [
      "unknown operator",
      { field: "text", operator: "near", value: "a" },
      { code: "unknown-operator", path: "operator", message: 'unknown operator "near"' },
    ],
    [
      "operator not allowed",
      { field: "platform", operator: "like", value: "a" },
      {
        code: "operator-not-allowed",
        path: "operator",
        message: 'operator "like" is not allowed for field "platform"',
      },
    ],
    [
      "a number given as text",
      { field: "likes", operator: "eq", value: "12" },
      { code: "invalid-value", path: "value", message: 'invalid value for field "likes": expected a finite number' },
    ],
    [
      "too many values",
      { field: "text", operator: "in", value: many(101) },
      {
        code: "limit-exceeded",
        path: "value",
        message: 'invalid value for field "text": a list operator accepts at most 100 values',
      },
    ],
    [
      "an invalid source",
      { field: "publishedAt", operator: "gte", value: null, valueSource: { kind: "relative-date" } },
      { code: "invalid-value-source", path: "valueSource", message: "invalid dynamic value source" },
    ],
    [
      "a source the field refuses",
      {
        field: "text",
        operator: "eq",
        value: null,
        valueSource: { kind: "relative-date", preset: "today", boundary: "since" },
      },
      {
        code: "value-source-not-allowed",
        path: "valueSource",
        message: 'value source "relative-date" is not allowed for field "text"',
      },
    ],
    [
      "a source with a value",
      {
        field: "publishedAt",
        operator: "gte",
        value: "x",
        valueSource: { kind: "relative-date", preset: "today", boundary: "since" },
      },
      {
        code: "invalid-value-source",
        path: "value",
        message: "dynamic value sources must use a null value placeholder",
      },
    ],
  ])("createRule refuses %s", (_, input, issue) => {
    expect(registry.createRule(input as never)).toEqual({ ok: false, issue });
    expect(() => registry.rule(input as never)).toThrow(`[kuery] ${(issue as { message: string }).message}`);
  });

  test.each<[string, string, unknown, unknown]>([
    ["eq", "-0", -0, 0],
    ["gte", "-0", -0, 0],
    ["in", "[-0, 1]", [-0, 1], [0, 1]],
    ["between", "[-0, -0]", [-0, -0], [0, 0]],
    ["in", "[null, -0]", [null, -0], [null, 0]],
  ])("createRule makes %s %s a rule on zero", (operator, _, value, kept) => {
    const made = registry.rule({ field: "likes", operator, value });
    expect(made.value).toEqual(kept);
    const values: unknown[] = Array.isArray(made.value) ? made.value : [made.value];
    expect(values.some((element) => Object.is(element, -0))).toBe(false);
  });

  test("createRule keeps the given value itself when it holds no negative zero", () => {
    const list = [0, 1];
    expect(registry.rule({ field: "likes", operator: "in", value: list }).value).toBe(list);
  });

  test("createRule builds records in key order with fresh time-ordered ids", () => {
    const live = createRegistry(fixtureFields);
    const made = live.rule({ field: "likes", operator: "between", value: [1, 2] });
    expect(Object.keys(made)).toEqual(["kind", "id", "field", "operator", "value"]);
    expect(made.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    const dynamic = live.rule({
      field: "accountId",
      operator: "in",
      value: null,
      valueSource: { kind: "context", key: "selected-account-ids" },
    });
    expect(Object.keys(dynamic)).toEqual(["kind", "id", "field", "operator", "value", "valueSource"]);
    expect(live.rule({ field: "text", operator: "eq", value: "x" }).id).not.toBe(made.id);
  });
});

describe("resolution", () => {
  const relative = (preset: string, boundary: string) => ({ kind: "relative-date", preset, boundary });
  const context = (overrides: Partial<ResolutionContext> = {}): ResolutionContext => ({
    referenceTime: 1_700_000_000_000,
    timeZone: "UTC",
    contextValues: { "selected-account-ids": ["a1", "a2"] },
    allowedContextKeys: ["selected-account-ids"],
    resolveRelativeDate: (source, time) => ({ ok: true, value: `${source.preset}/${source.boundary}@${time}` }),
    ...overrides,
  });
  const accountsRule = rule("accountId", "in", null, { valueSource: { kind: "context", key: "selected-account-ids" } });
  const sinceRule = rule("publishedAt", "gte", null, { valueSource: relative("today", "since") });

  test.each<[string, unknown, Partial<ResolutionContext>, IssueRow[]]>([
    [
      "a declared key the execution does not allow",
      accountsRule,
      { allowedContextKeys: [] },
      [
        [
          "unresolved-value-source",
          "root.valueSource",
          'context key "selected-account-ids" is not allowed for this execution',
        ],
      ],
    ],
    [
      "no allowed-key list",
      accountsRule,
      { allowedContextKeys: undefined },
      [
        [
          "unresolved-value-source",
          "root.valueSource",
          'context key "selected-account-ids" is not allowed for this execution',
        ],
      ],
    ],
    [
      "context values that are not a plain object",
      accountsRule,
      { contextValues: new Map() as never },
      [["unresolved-value-source", "root.valueSource", "context values must be a plain object"]],
    ],
    [
      "a key without a value",
      accountsRule,
      { contextValues: {} },
      [["unresolved-value-source", "root.valueSource", 'context key "selected-account-ids" has no value']],
    ],
    [
      "a key the field does not declare",
      rule("accountId", "in", null, { valueSource: { kind: "context", key: "other" } }),
      {},
      [["value-source-not-allowed", "root.valueSource", 'value source "context" is not allowed for field "accountId"']],
    ],
    [
      "an empty resolved list",
      accountsRule,
      { contextValues: { "selected-account-ids": [] } },
      [["invalid-value", "root.value", "a list operator expects at least one value"]],
    ],
    [
      "a reference time that is not finite",
      sinceRule,
      { referenceTime: Number.NaN },
      [["unresolved-value-source", "root.valueSource", "reference time must be a finite epoch-millisecond value"]],
    ],
    [
      "no time zone",
      sinceRule,
      { timeZone: "" },
      [["unresolved-value-source", "root.valueSource", "relative dates need a timezone"]],
    ],
    [
      "a throwing resolver",
      sinceRule,
      {
        resolveRelativeDate: () => {
          throw new Error("x");
        },
      },
      [["unresolved-value-source", "root.valueSource", "relative date resolution failed"]],
    ],
    [
      "a resolver without ok",
      sinceRule,
      { resolveRelativeDate: () => ({ value: 1 }) as never },
      [["unresolved-value-source", "root.valueSource", "relative date resolver returned an invalid result"]],
    ],
    [
      "a resolver refusing with a message",
      sinceRule,
      { resolveRelativeDate: () => ({ ok: false, message: "no zone" }) },
      [["unresolved-value-source", "root.valueSource", "no zone"]],
    ],
    [
      "a resolver refusing without a message",
      sinceRule,
      { resolveRelativeDate: () => ({ ok: false }) as never },
      [["unresolved-value-source", "root.valueSource", "relative date resolution failed"]],
    ],
    [
      "an unknown field keeps no code of its own",
      rule("colour", "eq", "a"),
      {},
      [["invalid-value", "root.field", 'unknown field "colour"']],
    ],
    [
      "an invalid source in the first pass",
      rule("publishedAt", "gte", null, { valueSource: { kind: "later" } }),
      {},
      [["invalid-value-source", "root.valueSource", "dynamic value source is invalid"]],
    ],
    [
      "a resolved value the field refuses",
      sinceRule,
      { resolveRelativeDate: () => ({ ok: true, value: 5 }) },
      [["invalid-value", "root.value", "expected a text value"]],
    ],
  ])("%s", (_, filter, overrides, expected) => {
    const result = resolve(filter as Filter, registry, context(overrides));
    expect(result.ok).toBe(false);
    expect(result.ok ? [] : result.issues.map((issue) => [issue.code, issue.path, issue.message])).toEqual(expected);
  });

  test("every failing source is reported, not just the first", () => {
    const result = resolve(
      group("and", [accountsRule, sinceRule]),
      registry,
      context({ allowedContextKeys: [], referenceTime: Number.POSITIVE_INFINITY }),
    );
    expect(result.ok ? [] : result.issues.map((issue) => issue.path)).toEqual([
      "root.children.0.valueSource",
      "root.children.1.valueSource",
    ]);
  });

  test("resolved rules lose their source; untouched sub-trees stay the same objects", () => {
    const plain = group("or", [rule("text", "eq", "a"), rule("likes", "gt", 3)]);
    const filter = group("and", [plain, accountsRule, sinceRule]) as Filter;
    const result = resolve(filter, registry, context());
    expect(result.ok).toBe(true);
    if (!result.ok || result.filter?.kind !== "group") throw new Error("expected a group");
    expect(result.filter.children[0]).toBe(plain);
    expect(result.filter.children[1]).toEqual({
      kind: "rule",
      id: "r-accountId-in",
      field: "accountId",
      operator: "in",
      value: ["a1", "a2"],
    });
    expect(result.filter.children[2]).toEqual({
      kind: "rule",
      id: "r-publishedAt-gte",
      field: "publishedAt",
      operator: "gte",
      value: "today/since@1700000000000",
    });
    expect(Object.prototype.hasOwnProperty.call(result.filter.children[1], "valueSource")).toBe(false);
    expect(resolve(plain, registry, context())).toEqual({ ok: true, filter: plain });
    expect(resolve(null, registry, context())).toEqual({ ok: true, filter: null });
  });
});

describe("edits share untouched sub-trees", () => {
  const a = rule("text", "eq", "a");
  const b = rule("text", "eq", "b");
  const inner = { kind: "group", id: "inner", combinator: "or", children: [b] } as const;
  const side = { kind: "group", id: "side", combinator: "or", children: [rule("likes", "gt", 1)] } as const;
  const root = { kind: "group", id: "root", combinator: "and", children: [a, inner, side] } as Filter;

  test("removing the only child of a group removes the group, keeping its siblings", () => {
    const next = removeAt(root, [1, 0]);
    expect(next).toEqual({ ...root, children: [a, side] });
    if (next?.kind !== "group") throw new Error("expected a group");
    expect(next.children[0]).toBe(a);
    expect(next.children[1]).toBe(side);
    expect(removeAt(removeAt(removeAt(root, [0]), [0]), [0])).toBeNull();
  });

  test("groups that were already empty go too", () => {
    const withEmpty = {
      kind: "group",
      id: "r",
      combinator: "and",
      children: [a, { kind: "group", id: "e", combinator: "or", children: [] }, b],
    } as Filter;
    expect(removeAt(withEmpty, [2])).toEqual({ kind: "group", id: "r", combinator: "and", children: [a] });
  });

  test("combinators and appended children change only their own path", () => {
    const next = setCombinator(root, [1], "and");
    if (next?.kind !== "group" || root?.kind !== "group") throw new Error("expected groups");
    expect(next.children[1]).toEqual({ ...inner, combinator: "and" });
    expect(next.children[2]).toBe(side);
    expect(setCombinator(root, [1], "or")).toBe(root);
    const appended = appendChild(root, [2], a);
    if (appended?.kind !== "group") throw new Error("expected a group");
    expect(appended.children[1]).toBe(inner);
    expect((appended.children[2] as typeof side).children).toHaveLength(2);
    expect(root.children[2]).toBe(side);
    expect(side.children).toHaveLength(1);
  });

  test("group entries in pre-order with depth and ordinal", () => {
    expect(groupEntries(root).map((entry) => [entry.id, entry.depth, entry.ordinal, entry.path])).toEqual([
      ["root", 0, 1, []],
      ["inner", 1, 2, [1]],
      ["side", 1, 3, [2]],
    ]);
  });
});
