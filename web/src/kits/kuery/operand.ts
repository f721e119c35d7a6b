import { runDecode, runEncode } from "./codecs";
import { MAX_ENCODED_LENGTH, MAX_LIST_VALUES, operatorInfo } from "./operators";
import type { Arity, FieldDefinition } from "./types";

export type OperandFailure = {
  readonly ok: false;
  readonly code: "invalid-value" | "limit-exceeded";
  readonly message: string;
  /** The offending element of a list or range, when one is to blame. */
  readonly index?: number;
};

export type OperandResult<T> = { readonly ok: true; readonly value: T } | OperandFailure;

const ENCODED_TOO_LONG = `an encoded value accepts at most ${MAX_ENCODED_LENGTH} characters`;

function fail(message: string, index?: number, code: OperandFailure["code"] = "invalid-value"): OperandFailure {
  return index === undefined ? { ok: false, code, message } : { ok: false, code, message, index };
}

function isNullable(field: FieldDefinition): boolean {
  return field.fieldType.nullable === true;
}

function isListOperator(arity: Arity): boolean {
  return arity === "list";
}

function sizeCheck(arity: Arity, length: number): OperandFailure | undefined {
  if (length === 0) return fail("a list operator expects at least one value");
  if (length > MAX_LIST_VALUES)
    return fail(`a list operator accepts at most ${MAX_LIST_VALUES} values`, undefined, "limit-exceeded");
  if (arity === "range" && length !== 2) return fail("a range operator expects exactly two values");
  return undefined;
}

/**
 * Checks an operand as written in the query language and decodes it into the
 * value a rule holds. The operator must be a known one.
 */
export function checkEncodedOperand(
  field: FieldDefinition,
  operator: string,
  operand: unknown,
): OperandResult<unknown> {
  const info = operatorInfo(operator);
  if (!info) return fail(`unknown operator "${operator}"`);
  const arity = info.arity;
  const nullable = isNullable(field);
  if (arity === "none") {
    return operand === null || operand === ""
      ? { ok: true, value: null }
      : fail("a no-value operator does not accept an operand");
  }
  let elements: readonly unknown[];
  if (arity === "single") {
    if (operand === null && nullable && (operator === "eq" || operator === "ne")) {
      elements = [null];
    } else if (typeof operand === "string") {
      if (operand.length > MAX_ENCODED_LENGTH) return fail(ENCODED_TOO_LONG, undefined, "limit-exceeded");
      elements = [operand];
    } else {
      return fail("a scalar operator expects one text value");
    }
  } else {
    const nullsAllowed = nullable && isListOperator(arity);
    if (
      !Array.isArray(operand) ||
      !operand.every((element) => typeof element === "string" || (element === null && nullsAllowed))
    ) {
      return fail(`${arity} operator expects text values`);
    }
    const sized = sizeCheck(arity, operand.length);
    if (sized) return sized;
    for (const [index, element] of operand.entries()) {
      if (element === "") return fail(`${arity} values cannot be empty`, index);
      if (typeof element === "string" && element.length > MAX_ENCODED_LENGTH)
        return fail(ENCODED_TOO_LONG, index, "limit-exceeded");
    }
    elements = operand;
  }
  const decoded: unknown[] = [];
  for (const [index, element] of elements.entries()) {
    if (element === null) {
      if (nullable && (operator === "eq" || operator === "ne" || isListOperator(arity))) {
        decoded.push(null);
        continue;
      }
      return fail("null is not allowed for this operand", index);
    }
    const outcome = runDecode(field.fieldType.valueCodec, element as string);
    if (!outcome.ok) return fail(outcome.message, index);
    decoded.push(outcome.value);
  }
  return { ok: true, value: arity === "single" ? decoded[0] : decoded };
}

/** The encoded form of an operand: a text (or null) for single operators, a list otherwise. */
export type EncodedOperand = string | null | readonly (string | null)[];

/**
 * Checks the value a rule holds against its field and operator and encodes it
 * back to text. The operator must be a known one.
 */
export function checkSemanticOperand(
  field: FieldDefinition,
  operator: string,
  value: unknown,
): OperandResult<EncodedOperand> {
  const info = operatorInfo(operator);
  if (!info) return fail(`unknown operator "${operator}"`);
  const arity = info.arity;
  const nullable = isNullable(field);
  if (arity === "none") {
    return value === null ? { ok: true, value: null } : fail("a no-value operator does not accept an operand");
  }
  let elements: readonly unknown[];
  if (arity === "single") {
    if (value === null && !nullable) return fail("null is not allowed for this field");
    elements = [value];
  } else {
    if (!Array.isArray(value)) return fail(`${arity} operator expects an array value`);
    const sized = sizeCheck(arity, value.length);
    if (sized) return sized;
    elements = value;
  }
  const encoded: (string | null)[] = [];
  for (const [index, element] of elements.entries()) {
    if (element === null) {
      if (nullable && (operator === "eq" || operator === "ne")) return { ok: true, value: null };
      if (nullable && isListOperator(arity)) {
        encoded.push(null);
        continue;
      }
      return fail("null is not allowed for this operand", index);
    }
    const outcome = runEncode(field.fieldType.valueCodec, element);
    if (!outcome.ok) return fail(outcome.message, index);
    if (arity !== "single" && outcome.value === "") return fail(`${arity} values cannot be empty`, index);
    if (outcome.value.length > MAX_ENCODED_LENGTH) return fail(ENCODED_TOO_LONG, index, "limit-exceeded");
    encoded.push(outcome.value);
  }
  return { ok: true, value: arity === "single" ? (encoded[0] ?? null) : encoded };
}
