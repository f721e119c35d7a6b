// Generated texts and filters for the query language: parsing never throws
// anything but its positioned error, and printing a parsed filter gives the
// one canonical text, which parses back to the same filter.
import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { fixtureRegistry, withoutIds } from "../__fixtures__/registry";
import { parse } from "./parse";
import { print } from "./print";
import type { ParseErrorCode } from "./types";

const registry = fixtureRegistry();

const CODES: ParseErrorCode[] = [
  "empty-query",
  "invalid-syntax",
  "unexpected-token",
  "limit-exceeded",
  "unknown-field",
  "unknown-operator",
  "operator-not-allowed",
  "invalid-value",
];

// Values at the edges of the script's own types are drawn on purpose, not left
// to chance: -0, NaN and the infinities among numbers (and texts that read as
// them), lone surrogate halves among characters.
const loneSurrogate = fc.integer({ min: 0xd800, max: 0xdfff }).map((code) => String.fromCharCode(code));
const unit = fc.oneof(
  { weight: 6, arbitrary: fc.string({ minLength: 1, maxLength: 1 }) },
  { weight: 2, arbitrary: fc.string({ unit: "grapheme", minLength: 1, maxLength: 1 }) },
  loneSurrogate,
);
const edgeNumberTexts = fc.constantFrom(
  "-0",
  "-0.0",
  "+0",
  "-0e3",
  "-1e-400",
  "1e400",
  "-1e400",
  "NaN",
  "Infinity",
  "-Infinity",
  ".5",
  "5.",
);
// String(-0) is "0": write the sign, as a person typing it would.
const numberText = (value: number) => (Object.is(value, -0) ? "-0" : String(value));

// Texts built from the language's own pieces, so that most of them read.
const field = fc.constantFrom("text", "code", "likes", "platform", "publishedAt", "accountId", "nope", "TEXT");
const operator = fc.constantFrom(
  "",
  ">=",
  "<=",
  ">",
  "<",
  "!",
  "~",
  "contains:",
  "eq:",
  "ne:",
  "in:",
  "nin:",
  "between:",
  "isEmpty:",
  "isNull:",
  "isNotNull:",
  "gt:",
  "bogus:",
);
const word = fc.oneof(
  fc.constantFrom("coffee", "threads", "instagram", "1", "-5.5", "1e3", "0x10", "NaN", "2024-03-10", "a\\b", "東京"),
  fc.string({ unit, maxLength: 6 }),
  edgeNumberTexts,
);
const quoted = fc.string({ unit, maxLength: 8 }).map((text) => `"${text.replace(/\\/g, "\\\\").replace(/"/g, '\\"')}"`);
const operand = fc.oneof(
  word,
  quoted,
  fc.tuple(word, word).map(([a, b]) => `${a}..${b}`),
  fc.array(fc.oneof(word, quoted), { minLength: 2, maxLength: 3 }).map((items) => items.join(",")),
);
const number = fc.oneof(
  fc.integer({ min: -1000, max: 1000 }).map(String),
  fc.double({ noNaN: true, noDefaultInfinity: true, min: -1e6, max: 1e6 }).map(numberText),
  fc.double().map(numberText),
  edgeNumberTexts,
);
const textOperand = fc.oneof(word, quoted);
// Conditions that fit the field, so that most generated queries read.
const fitting = fc.oneof(
  fc.tuple(
    fc.constantFrom("text", "code"),
    fc.constantFrom("", "!", "~", "contains:", "eq:", "ne:", ">=", "<"),
    textOperand,
  ),
  fc.tuple(
    fc.constantFrom("text", "code"),
    fc.constantFrom("", "in:", "nin:"),
    fc.array(textOperand, { minLength: 2, maxLength: 3 }).map((items) => items.join(",")),
  ),
  fc.tuple(fc.constant("text"), fc.constantFrom("isEmpty:", "isNull:", "isNotNull:", "isNotEmpty:"), fc.constant("")),
  fc.tuple(fc.constant("likes"), fc.constantFrom("", ">=", "<=", ">", "<", "!", "eq:", "gt:"), number),
  fc.tuple(
    fc.constant("likes"),
    fc.constantFrom("", "between:"),
    fc.tuple(number, number).map(([a, b]) => (Number(a) <= Number(b) ? `${a}..${b}` : `${b}..${a}`)),
  ),
  fc.tuple(
    fc.constant("platform"),
    fc.constantFrom("", "in:", "nin:"),
    fc.constantFrom("threads", "instagram", "threads,instagram"),
  ),
  fc.tuple(fc.constant("publishedAt"), fc.constantFrom(">=", "<", ""), fc.constantFrom("2024-03-10T05:00:00.000Z")),
);
const condition = fc
  .oneof({ weight: 9, arbitrary: fitting }, fc.tuple(field, operator, operand))
  .map(([f, o, v]) => `${f}:${o}${v}`);
const and = fc.constantFrom(" ", "  ", "\u3000", "\t", "\u00a0");
const or = fc.constantFrom(" OR ", " or ", "  OR\t");
const join = (parts: string[], gaps: string[]) =>
  parts.map((part, i) => (i === 0 ? part : gaps[i - 1] + part)).join("");
// The language's shape: conditions joined by white space (and), each one a
// condition or a parenthesised list of conditions joined by OR.
const orGroup = fc
  .array(condition, { minLength: 1, maxLength: 3 })
  .chain((parts) =>
    fc.array(or, { minLength: parts.length - 1, maxLength: parts.length - 1 }).map((gaps) => `(${join(parts, gaps)})`),
  );
const query = fc
  .array(fc.oneof({ weight: 3, arbitrary: condition }, orGroup), { minLength: 1, maxLength: 4 })
  .chain((parts) =>
    fc.array(and, { minLength: parts.length - 1, maxLength: parts.length - 1 }).map((gaps) => join(parts, gaps)),
  );
// Near misses: a piece of a query cut out or repeated, or an OR or a
// parenthesis where the language has none.
const nearMiss = fc
  .tuple(query, fc.nat(), fc.nat(), fc.constantFrom("", "(", ")", " OR ", "OR", ":", '"', "\\", ".."))
  .map(([text, a, b, insert]) => {
    const from = a % (text.length + 1);
    const to = from + (b % 4);
    return text.slice(0, from) + insert + text.slice(to);
  });
const anyText = fc.oneof(
  query,
  nearMiss,
  fc.string({ maxLength: 40 }),
  fc.string({ unit: "grapheme" }),
  fc.string({ unit, maxLength: 40 }),
);

describe("the query language on generated input", () => {
  test("parse answers a filter or one positioned error inside the text, and never throws", () => {
    fc.assert(
      fc.property(anyText, (text) => {
        const result = parse(text, registry);
        if (result.ok) return;
        const { error } = result;
        expect(CODES).toContain(error.code);
        expect(error.position).toBeGreaterThanOrEqual(0);
        expect(error.position).toBeLessThanOrEqual(error.end);
        expect(error.end).toBeLessThanOrEqual(text.length);
        expect(typeof error.message).toBe("string");
      }),
      { numRuns: 500 },
    );
  });

  test("a parsed filter prints to its canonical text, which parses to the same filter and prints the same", () => {
    fc.assert(
      fc.property(fc.oneof(query, nearMiss), (text) => {
        const first = parse(text, registry);
        if (!first.ok || first.filter === null) return;
        const canonical = print(first.filter, registry);
        const second = parse(canonical, registry);
        expect(second.ok, canonical).toBe(true);
        if (!second.ok) return;
        expect(withoutIds(second.filter)).toEqual(withoutIds(first.filter));
        expect(print(second.filter, registry)).toBe(canonical);
      }),
      { numRuns: 500 },
    );
  });
});
