import { quoted } from "../errors";
import { checkEncodedOperand } from "../operand";
import { MAX_RULES, operatorInfo } from "../operators";
import type { FilterNode, OperatorId, Registry } from "../types";
import { tokenize } from "./tokenize";
import { MAX_QUERY_LENGTH, type ParseError, type ParseErrorCode, type ParseResult, type Token } from "./types";

interface ValueSpan {
  readonly text: string;
  readonly start: number;
  readonly end: number;
}

interface ParsedRule {
  readonly kind: "rule";
  readonly id: string;
  readonly field: string;
  readonly fieldEnd: number;
  readonly operator: OperatorId;
  readonly arity: "none" | "single" | "list" | "range";
  readonly values: readonly ValueSpan[];
  readonly start: number;
  readonly end: number;
}

interface ParsedGroup {
  readonly kind: "group";
  readonly id: string;
  readonly combinator: "and" | "or";
  readonly children: readonly ParsedNode[];
}

type ParsedNode = ParsedRule | ParsedGroup;

class ParseFailure {
  constructor(readonly error: ParseError) {}
}

function failAt(code: ParseErrorCode, message: string, position: number, end: number, path = "root"): never {
  throw new ParseFailure({ code, position, end, path, message });
}

/** Index of the first separator outside double quotes; inside quotes a backslash takes the next character. */
function indexOutside(text: string, separator: string): number {
  let inQuotes = false;
  for (let index = 0; index < text.length; index += 1) {
    const char = text[index];
    if (inQuotes) {
      if (char === "\\") index += 1;
      else if (char === '"') inQuotes = false;
      continue;
    }
    if (char === '"') inQuotes = true;
    else if (text.startsWith(separator, index)) return index;
  }
  return -1;
}

function splitOutside(text: string, separator: string, offset: number): ValueSpan[] {
  const parts: ValueSpan[] = [];
  let rest = text;
  let restStart = offset;
  for (;;) {
    const at = indexOutside(rest, separator);
    if (at < 0) break;
    parts.push({ text: rest.slice(0, at), start: restStart, end: restStart + at });
    rest = rest.slice(at + separator.length);
    restStart += at + separator.length;
  }
  parts.push({ text: rest, start: restStart, end: restStart + rest.length });
  return parts;
}

/** Reads one written value: bare as it is, or quoted with \" and \\ as the only escapes. */
function readValue(span: ValueSpan): ValueSpan {
  const { text, start } = span;
  if (text === "") failAt("invalid-syntax", "empty value", start, start);
  if (text[0] !== '"') {
    const quote = text.indexOf('"');
    if (quote >= 0)
      failAt("invalid-syntax", "a quoted value must start with a quote", start + quote, start + quote + 1);
    return span;
  }
  let value = "";
  for (let index = 1; index < text.length; index += 1) {
    const char = text[index] as string;
    if (char === "\\") {
      const next = text[index + 1];
      if (next === undefined) break;
      if (next !== '"' && next !== "\\")
        failAt("invalid-syntax", "only quote and backslash may be escaped", start + index, start + index + 2);
      value += next;
      index += 1;
      continue;
    }
    if (char === '"') {
      if (index !== text.length - 1) failAt("invalid-syntax", "unescaped quote", start + index, start + index + 1);
      return { text: value, start, end: span.end };
    }
    value += char;
  }
  return failAt("invalid-syntax", "a quoted value must end with a quote", start, span.end);
}

const SHORT_OPERATORS: readonly [string, OperatorId][] = [
  [">=", "gte"],
  ["<=", "lte"],
  [">", "gt"],
  ["<", "lt"],
  ["!", "ne"],
  ["~", "like"],
];

function readByArity(operator: OperatorId, rest: ValueSpan): { arity: ParsedRule["arity"]; values: ValueSpan[] } {
  const arity = operatorInfo(operator)?.arity ?? "single";
  switch (arity) {
    case "none":
      if (rest.text !== "")
        failAt("invalid-syntax", "a no-value operator does not accept an operand", rest.start, rest.end);
      return { arity, values: [] };
    case "single":
      return { arity, values: [readValue(rest)] };
    case "list":
      return { arity, values: splitOutside(rest.text, ",", rest.start).map(readValue) };
    case "range": {
      const parts = splitOutside(rest.text, "..", rest.start);
      if (parts.length !== 2)
        failAt("invalid-syntax", `a range needs exactly ${quoted("from..to")}`, rest.start, rest.end);
      return { arity, values: parts.map(readValue) };
    }
  }
}

class Parser {
  private counter = 0;
  private rules = 0;

  constructor(private readonly tokens: readonly Token[]) {}

  private nextId(kind: "rule" | "group"): string {
    const id = `${kind}-${this.counter}`;
    this.counter += 1;
    return id;
  }

  private condition(token: Token): ParsedRule {
    this.rules += 1;
    if (this.rules > MAX_RULES)
      failAt("limit-exceeded", `a filter accepts at most ${MAX_RULES} rules`, token.start, token.end);
    const text = token.value;
    const colon = text.indexOf(":");
    if (colon < 0) failAt("invalid-syntax", `expected field:value in ${quoted(text)}`, token.start, token.end);
    if (colon === 0) failAt("invalid-syntax", "empty field name", token.start, token.start + 1);
    const field = text.slice(0, colon);
    const operandStart = token.start + colon + 1;
    const operand = text.slice(colon + 1);
    let operator: OperatorId;
    let read: { arity: ParsedRule["arity"]; values: ValueSpan[] };
    const short = SHORT_OPERATORS.find(([prefix]) => operand.startsWith(prefix));
    if (short) {
      const [prefix, id] = short;
      operator = id;
      read = {
        arity: "single",
        values: [
          readValue({ text: operand.slice(prefix.length), start: operandStart + prefix.length, end: token.end }),
        ],
      };
    } else {
      const named = indexOutside(operand, ":");
      if (named >= 0) {
        const name = operand.slice(0, named);
        const info = operatorInfo(name);
        if (!info)
          failAt(
            "unknown-operator",
            `unknown operator ${quoted(name)}`,
            operandStart,
            operandStart + named,
            "root.operator",
          );
        operator = info.id;
        read = readByArity(operator, {
          text: operand.slice(named + 1),
          start: operandStart + named + 1,
          end: token.end,
        });
      } else if (indexOutside(operand, "..") >= 0) {
        operator = "between";
        read = readByArity(operator, { text: operand, start: operandStart, end: token.end });
      } else if (indexOutside(operand, ",") >= 0) {
        operator = "in";
        read = readByArity(operator, { text: operand, start: operandStart, end: token.end });
      } else {
        operator = "eq";
        read = { arity: "single", values: [readValue({ text: operand, start: operandStart, end: token.end })] };
      }
    }
    return {
      kind: "rule",
      id: this.nextId("rule"),
      field,
      fieldEnd: token.start + colon,
      operator,
      arity: read.arity,
      values: read.values,
      start: token.start,
      end: token.end,
    };
  }

  parse(): ParsedNode {
    const { tokens } = this;
    if (tokens.length === 0) failAt("empty-query", "empty query", 0, 0);
    const items: ParsedNode[] = [];
    let index = 0;
    const conditionAfter = (previous: Token): ParsedRule => {
      const next = tokens[index];
      if (!next)
        failAt(
          "unexpected-token",
          "expected a condition",
          previous.type === "lparen" ? 0 : previous.end,
          previous.type === "lparen" ? 0 : previous.end,
        );
      if (next.type !== "condition") failAt("unexpected-token", "expected a condition", next.start, next.end);
      index += 1;
      return this.condition(next);
    };
    while (index < tokens.length) {
      const token = tokens[index] as Token;
      if (token.type === "condition") {
        index += 1;
        items.push(this.condition(token));
        continue;
      }
      if (token.type !== "lparen")
        failAt("unexpected-token", `unexpected ${quoted(token.value)}`, token.start, token.end);
      index += 1;
      const children: ParsedRule[] = [conditionAfter(token)];
      for (;;) {
        const next = tokens[index];
        if (!next) failAt("invalid-syntax", `expected ${quoted(")")}`, token.end, token.end);
        if (next.type === "rparen") {
          index += 1;
          break;
        }
        if (next.type !== "or") failAt("invalid-syntax", `expected ${quoted(")")}`, next.start, next.start);
        index += 1;
        children.push(conditionAfter(next));
      }
      items.push({ kind: "group", id: this.nextId("group"), combinator: "or", children });
    }
    if (items.length === 1) return items[0] as ParsedNode;
    return { kind: "group", id: this.nextId("group"), combinator: "and", children: items };
  }
}

function convert(node: ParsedNode, path: string, registry: Registry): FilterNode {
  if (node.kind === "group") {
    return {
      kind: "group",
      id: node.id,
      combinator: node.combinator,
      children: node.children.map((child, index) => convert(child, `${path}.children.${index}`, registry)),
    };
  }
  const definition = registry.fields.get(node.field);
  if (!definition)
    failAt("unknown-field", `unknown field ${quoted(node.field)}`, node.start, node.fieldEnd, `${path}.field`);
  if (!definition.fieldType.operators.includes(node.operator)) {
    failAt(
      "operator-not-allowed",
      `operator ${quoted(node.operator)} is not allowed for field ${quoted(node.field)}`,
      node.start,
      node.end,
      `${path}.operator`,
    );
  }
  const texts = node.values.map((value) => value.text);
  const operand = node.arity === "none" ? "" : node.arity === "single" ? (texts[0] ?? "") : texts;
  const checked = checkEncodedOperand(definition, node.operator, operand);
  if (!checked.ok) {
    const culprit = node.values[checked.index ?? 0];
    failAt(
      checked.code,
      `invalid value for field ${quoted(node.field)}: ${checked.message}`,
      culprit?.start ?? node.start,
      culprit?.end ?? node.end,
      `${path}.value`,
    );
  }
  return { kind: "rule", id: node.id, field: node.field, operator: node.operator, value: checked.value };
}

/**
 * Reads a query text into a filter. Problems with the text are results; any
 * other failure (a faulty registry, say) propagates.
 */
export function parse(text: string, registry: Registry): ParseResult {
  if (text.length > MAX_QUERY_LENGTH) {
    return {
      ok: false,
      error: {
        code: "limit-exceeded",
        position: MAX_QUERY_LENGTH,
        end: text.length,
        path: "root",
        message: `query text accepts at most ${MAX_QUERY_LENGTH} characters`,
      },
    };
  }
  const tokens = tokenize(text);
  if (!tokens.ok) return tokens;
  try {
    const parsed = new Parser(tokens.tokens).parse();
    return { ok: true, filter: convert(parsed, "root", registry) };
  } catch (caught) {
    if (caught instanceof ParseFailure) return { ok: false, error: caught.error };
    throw caught;
  }
}
