import { describe, expect, test } from "vitest";
import { fixtureRegistry, group, rule, withoutIds } from "../__fixtures__/registry";
import type { Filter, FilterNode } from "../types";
import { parse } from "./parse";
import { print } from "./print";
import { quoteAsNeeded } from "./syntax";
import { tokenize } from "./tokenize";

const registry = fixtureRegistry();

const r = (id: string, field: string, operator: string, value: unknown): FilterNode =>
  ({ kind: "rule", id, field, operator, value }) as FilterNode;

describe("parsing", () => {
  test.each<[string, Filter]>([
    ["text:coffee", r("rule-0", "text", "eq", "coffee")],
    ["text:~cof", r("rule-0", "text", "like", "cof")],
    ["text:contains:cof", r("rule-0", "text", "contains", "cof")],
    ["text:!x", r("rule-0", "text", "ne", "x")],
    ['text:"a:b"', r("rule-0", "text", "eq", "a:b")],
    ['text:""', r("rule-0", "text", "eq", "")],
    ['text:"say \\"hi\\" \\\\ now"', r("rule-0", "text", "eq", 'say "hi" \\ now')],
    ["text:a\\b", r("rule-0", "text", "eq", "a\\b")],
    ["text:>=1,2", r("rule-0", "text", "gte", "1,2")],
    ["likes:>=5", r("rule-0", "likes", "gte", 5)],
    ["likes:<=5", r("rule-0", "likes", "lte", 5)],
    ["likes:>5", r("rule-0", "likes", "gt", 5)],
    ["likes:<-5.5", r("rule-0", "likes", "lt", -5.5)],
    ["likes:10..20", r("rule-0", "likes", "between", [10, 20])],
    ["likes:between:1..2", r("rule-0", "likes", "between", [1, 2])],
    ["likes:gt:3", r("rule-0", "likes", "gt", 3)],
    ["text:eq:v", r("rule-0", "text", "eq", "v")],
    ["platform:threads,instagram", r("rule-0", "platform", "in", ["threads", "instagram"])],
    ["platform:in:threads", r("rule-0", "platform", "in", ["threads"])],
    ["platform:nin:threads,instagram", r("rule-0", "platform", "nin", ["threads", "instagram"])],
    ['text:"a,b",c', r("rule-0", "text", "in", ["a,b", "c"])],
    ['text:"a..b"..c', r("rule-0", "text", "between", ["a..b", "c"])],
    ["text:isEmpty:", r("rule-0", "text", "isEmpty", null)],
    ["text:isNotNull:", r("rule-0", "text", "isNotNull", null)],
    ["(text:a)", { kind: "group", id: "group-1", combinator: "or", children: [r("rule-0", "text", "eq", "a")] }],
    [
      "  text:a\u3000likes:3\u00a0",
      {
        kind: "group",
        id: "group-2",
        combinator: "and",
        children: [r("rule-0", "text", "eq", "a"), r("rule-1", "likes", "eq", 3)],
      },
    ],
    [
      "text:1 (likes:2 OR platform:threads or text:x)",
      {
        kind: "group",
        id: "group-5",
        combinator: "and",
        children: [
          r("rule-0", "text", "eq", "1"),
          {
            kind: "group",
            id: "group-4",
            combinator: "or",
            children: [
              r("rule-1", "likes", "eq", 2),
              r("rule-2", "platform", "eq", "threads"),
              r("rule-3", "text", "eq", "x"),
            ],
          },
        ],
      },
    ],
    [
      "text:a(likes:1)",
      {
        kind: "group",
        id: "group-3",
        combinator: "and",
        children: [
          r("rule-0", "text", "eq", "a"),
          { kind: "group", id: "group-2", combinator: "or", children: [r("rule-1", "likes", "eq", 1)] },
        ],
      },
    ],
  ])("%s", (text, expected) => {
    expect(parse(text, registry)).toEqual({ ok: true, filter: expected });
  });

  const hundred = Array.from({ length: 100 }, (_, index) => `text:v${index}`).join(" ");
  const tooLong = `text:${"x".repeat(16380)}`;

  test.each<[string, string, number, number, string, string?]>([
    ["", "empty-query", 0, 0, "empty query"],
    [" \u3000 ", "empty-query", 0, 0, "empty query"],
    ["text:a OR likes:2", "unexpected-token", 7, 9, 'unexpected "OR"'],
    [") text:a", "unexpected-token", 0, 1, 'unexpected ")"'],
    ["(text:a likes:2)", "invalid-syntax", 8, 8, 'expected ")"'],
    ["((text:a))", "unexpected-token", 1, 2, "expected a condition"],
    ["(", "unexpected-token", 0, 0, "expected a condition"],
    ["( OR text:a)", "unexpected-token", 2, 4, "expected a condition"],
    ["(text:a", "invalid-syntax", 1, 1, 'expected ")"'],
    ["(text:a OR)", "unexpected-token", 10, 11, "expected a condition"],
    ["(text:a OR", "unexpected-token", 10, 10, "expected a condition"],
    ["Or", "invalid-syntax", 0, 2, 'expected field:value in "Or"'],
    [":x", "invalid-syntax", 0, 1, "empty field name"],
    ["text:(a)", "invalid-syntax", 5, 5, "empty value"],
    ["text:a,,b", "invalid-syntax", 7, 7, "empty value"],
    ["text:in:", "invalid-syntax", 8, 8, "empty value"],
    ["text:a:b", "unknown-operator", 5, 6, 'unknown operator "a"', "root.operator"],
    ["likes:10..20..30", "invalid-syntax", 6, 16, 'a range needs exactly "from..to"'],
    ["text:isEmpty:x", "invalid-syntax", 13, 14, "a no-value operator does not accept an operand"],
    ['"abc', "invalid-syntax", 0, 4, "unterminated quote"],
    ['text:"a b" "c', "invalid-syntax", 11, 13, "unterminated quote"],
    ['text:"a\\', "invalid-syntax", 7, 8, "dangling escape"],
    ['text:a"b"', "invalid-syntax", 6, 7, "a quoted value must start with a quote"],
    ['text:"a"b', "invalid-syntax", 7, 8, "unescaped quote"],
    ['text:"a\\nb"', "invalid-syntax", 7, 9, "only quote and backslash may be escaped"],
    ['text:"a\\"', "invalid-syntax", 5, 9, "unterminated quote"],
    ["colour:red", "unknown-field", 0, 6, 'unknown field "colour"', "root.field"],
    ["text:a colour:red", "unknown-field", 7, 13, 'unknown field "colour"', "root.children.1.field"],
    [
      "text:a (likes:1 OR colour:red)",
      "unknown-field",
      19,
      25,
      'unknown field "colour"',
      "root.children.1.children.1.field",
    ],
    [
      "platform:~thr",
      "operator-not-allowed",
      0,
      13,
      'operator "like" is not allowed for field "platform"',
      "root.operator",
    ],
    ["likes:abc", "invalid-value", 6, 9, 'invalid value for field "likes": expected a finite number', "root.value"],
    ["likes:1,x", "invalid-value", 8, 9, 'invalid value for field "likes": expected a finite number', "root.value"],
    ["likes:>=1,2", "invalid-value", 8, 11, 'invalid value for field "likes": expected a finite number', "root.value"],
    [
      `text:in:${Array.from({ length: 101 }, (_, index) => `v${index}`).join(",")}`,
      "limit-exceeded",
      8,
      10,
      'invalid value for field "text": a list operator accepts at most 100 values',
      "root.value",
    ],
    [
      `${hundred} text:last`,
      "limit-exceeded",
      hundred.length + 1,
      hundred.length + 10,
      "a filter accepts at most 100 rules",
    ],
    [tooLong, "limit-exceeded", 16384, 16385, "query text accepts at most 16384 characters"],
  ])("case %#: fails with %s", (text, code, position, end, message, path = "root") => {
    expect(parse(text, registry)).toEqual({ ok: false, error: { code, position, end, path, message } });
  });

  test("a text of exactly 16384 characters is read", () => {
    expect(parse(`text:${"x".repeat(16379)}`, registry).ok).toBe(true);
  });

  test("tokens keep their places in the text", () => {
    expect(tokenize('(a:"x y" OR b:1)\u2003c:2')).toEqual({
      ok: true,
      tokens: [
        { type: "lparen", value: "(", start: 0, end: 1 },
        { type: "condition", value: 'a:"x y"', start: 1, end: 8 },
        { type: "or", value: "OR", start: 9, end: 11 },
        { type: "condition", value: "b:1", start: 12, end: 15 },
        { type: "rparen", value: ")", start: 15, end: 16 },
        { type: "condition", value: "c:2", start: 17, end: 20 },
      ],
    });
  });
});

describe("printing", () => {
  const orGroup = group("or", [rule("likes", "gt", 1), rule("platform", "in", ["threads", "instagram"])]);
  test.each<[Filter, string]>([
    [rule("text", "eq", "coffee"), "text:coffee"],
    [rule("text", "eq", ""), 'text:""'],
    [rule("text", "eq", "a b"), 'text:"a b"'],
    [rule("text", "eq", "a\u3000b"), 'text:"a\u3000b"'],
    [rule("text", "eq", 'say "hi" \\'), 'text:"say \\"hi\\" \\\\"'],
    [rule("text", "eq", "a..b"), 'text:"a..b"'],
    [rule("text", "eq", "isNull"), "text:isNull"],
    [rule("text", "eq", "OR"), "text:OR"],
    [rule("text", "contains", "cof"), "text:contains:cof"],
    [rule("text", "contains", "a:b"), 'text:contains:"a:b"'],
    [rule("text", "like", "cof"), "text:~cof"],
    [rule("text", "ne", "x"), "text:!x"],
    [rule("text", "ne", "!x"), 'text:!"!x"'],
    [rule("likes", "gt", 1), "likes:>1"],
    [rule("likes", "gte", 1.5), "likes:>=1.5"],
    [rule("likes", "lt", -2), "likes:<-2"],
    [rule("likes", "lte", 0), "likes:<=0"],
    [rule("platform", "in", ["threads"]), "platform:in:threads"],
    [rule("platform", "in", ["threads", "instagram"]), "platform:threads,instagram"],
    [rule("platform", "nin", ["threads"]), "platform:nin:threads"],
    [rule("text", "in", ["a,b", "c d"]), 'text:"a,b","c d"'],
    [rule("likes", "between", [10, 20]), "likes:10..20"],
    [rule("text", "between", ["1.", ".2"]), 'text:"1."..".2"'],
    [rule("text", "isEmpty", null), "text:isEmpty:"],
    [rule("text", "isNotEmpty", null), "text:isNotEmpty:"],
    [rule("text", "isNull", null), "text:isNull:"],
    [rule("text", "isNotNull", null), "text:isNotNull:"],
    [group("and", [rule("text", "eq", "a"), orGroup]), "text:a (likes:>1 OR platform:threads,instagram)"],
    [orGroup, "(likes:>1 OR platform:threads,instagram)"],
    [group("or", [rule("text", "eq", "a")]), "(text:a)"],
  ])("%j prints as %s and reads back", (filter, text) => {
    expect(print(filter, registry)).toBe(text);
    const parsed = parse(text, registry);
    expect(parsed.ok && withoutIds(parsed.filter)).toEqual(withoutIds(filter));
  });

  // A negative zero is a zero as it enters the filter: "-0" would print as "0" and read back as another
  // record, which the generated round trip below used to find only by chance.
  test.each<[string, string, unknown]>([
    ["likes:-0", "likes:0", 0],
    ["likes:eq:-0", "likes:0", 0],
    ["likes:-0.0", "likes:0", 0],
    ["likes:>=-0", "likes:>=0", 0],
    ["likes:!-0e3", "likes:!0", 0],
    ["likes:<-1e-400", "likes:<0", 0],
    ["likes:-0..5", "likes:0..5", [0, 5]],
    ["likes:-0,-0", "likes:0,0", [0, 0]],
    ["likes:nin:-0", "likes:nin:0", [0]],
  ])("%s reads as zero, prints as %s and reads back the same", (text, canonical, value) => {
    const first = parse(text, registry);
    expect(first.ok && first.filter).toMatchObject({ kind: "rule", value });
    const values: unknown[] = first.ok && first.filter?.kind === "rule" ? [first.filter.value].flat() : [];
    expect(values.some((element) => Object.is(element, -0))).toBe(false);
    expect(print(first.ok ? first.filter : null, registry)).toBe(canonical);
    const second = parse(canonical, registry);
    expect(second.ok && withoutIds(second.filter)).toEqual(first.ok && withoutIds(first.filter));
  });

  test("an AND group with one child comes back as that child", () => {
    const text = print(group("and", [rule("text", "eq", "a")]), registry);
    expect(parse(text, registry)).toEqual({ ok: true, filter: r("rule-0", "text", "eq", "a") });
  });

  const awkward = [
    "",
    " ",
    "a b",
    '"',
    "\\",
    '\\"',
    "(x)",
    "a,b",
    "a:b",
    "!x",
    "<",
    "=",
    ">",
    "~",
    ">=",
    "a..b",
    ".",
    "..",
    "x.",
    "OR",
    "or",
    "naïve",
    "한국어 본문",
    "a\u3000b",
    "tab\there",
    "line\nbreak",
    "😀",
  ];
  test.each(awkward)("the value %j survives every single-value form", (value) => {
    for (const operator of ["eq", "ne", "contains", "like", "gt", "lte"]) {
      const filter = rule("text", operator, value);
      const parsed = parse(print(filter, registry), registry);
      expect(parsed.ok && withoutIds(parsed.filter)).toEqual(withoutIds(filter));
    }
    for (const [operator, operand] of [
      ["in", [value, "z"]],
      ["in", [value]],
      ["nin", [value, "z"]],
      ["between", [value, "z"]],
      ["between", ["z", value]],
    ] as const) {
      if (value === "") continue;
      const filter = rule("text", operator, operand);
      const parsed = parse(print(filter, registry), registry);
      expect(parsed.ok && withoutIds(parsed.filter)).toEqual(withoutIds(filter));
    }
  });

  test.each<[string, Filter, string]>([
    [
      "a dynamic value",
      rule("publishedAt", "gte", null, { valueSource: { kind: "relative-date", preset: "today", boundary: "since" } }),
      "dynamic value sources cannot be printed as grammar-A literals",
    ],
    ["a null scalar", rule("text", "eq", null), "grammar-A cannot represent a null scalar operand"],
    ["a null list element", rule("text", "in", ["a", null]), "encoded list must contain text values"],
    [
      "AND inside AND",
      group("and", [rule("text", "eq", "a"), group("and", [rule("text", "eq", "b")])]),
      "cannot print invalid filter: L2/CNF: a nested group under the top-level AND must be an OR group",
    ],
    ["an unknown field", rule("colour", "eq", "red"), 'cannot print invalid filter: unknown field "colour"'],
    ["a value the field refuses", rule("likes", "eq", "12"), "cannot print invalid filter: expected a finite number"],
    [
      "an overlong text",
      group("and", [rule("text", "eq", "x".repeat(9000)), rule("text", "eq", "y".repeat(9000))]),
      "canonical text accepts at most 16384 characters",
    ],
  ])("%s cannot be printed", (_, filter, message) => {
    expect(() => print(filter, registry)).toThrow(`[kuery] ${message}`);
  });

  test("quoting only where needed", () => {
    expect(["plain", "with space", "", "a-b_c.d", "a..b", "x~"].map(quoteAsNeeded)).toEqual([
      "plain",
      '"with space"',
      '""',
      "a-b_c.d",
      '"a..b"',
      '"x~"',
    ]);
  });
});
