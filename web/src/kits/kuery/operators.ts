import type { Arity, OperatorId } from "./types";

export interface OperatorInfo {
  readonly id: OperatorId;
  readonly arity: Arity;
  /** Short form in the query language: "" writes the value bare, null writes "id:". */
  readonly sugar: string | null;
}

export const OPERATORS: readonly OperatorInfo[] = [
  { id: "between", arity: "range", sugar: "" },
  { id: "contains", arity: "single", sugar: null },
  { id: "eq", arity: "single", sugar: "" },
  { id: "gt", arity: "single", sugar: ">" },
  { id: "gte", arity: "single", sugar: ">=" },
  { id: "in", arity: "list", sugar: "" },
  { id: "isEmpty", arity: "none", sugar: null },
  { id: "isNotEmpty", arity: "none", sugar: null },
  { id: "isNotNull", arity: "none", sugar: null },
  { id: "isNull", arity: "none", sugar: null },
  { id: "like", arity: "single", sugar: "~" },
  { id: "lt", arity: "single", sugar: "<" },
  { id: "lte", arity: "single", sugar: "<=" },
  { id: "ne", arity: "single", sugar: "!" },
  { id: "nin", arity: "list", sugar: null },
];

const byId = new Map<string, OperatorInfo>(OPERATORS.map((info) => [info.id, info]));

export const OPERATOR_IDS: readonly OperatorId[] = OPERATORS.map((info) => info.id);

export function isOperator(value: unknown): value is OperatorId {
  return typeof value === "string" && byId.has(value);
}

export function operatorInfo(id: unknown): OperatorInfo | undefined {
  return typeof id === "string" ? byId.get(id) : undefined;
}

export function arityOf(id: unknown): Arity | undefined {
  return operatorInfo(id)?.arity;
}

/** Whether the operator takes an operand at all. */
export function takesOperand(id: unknown): boolean {
  const arity = arityOf(id);
  return arity !== undefined && arity !== "none";
}

/** Most values a list operand may hold. */
export const MAX_LIST_VALUES = 100;
/** Longest encoded value, in string units. */
export const MAX_ENCODED_LENGTH = 16384;
export const MAX_NODES = 908;
export const MAX_RULES = 100;
export const MAX_CHILDREN = 100;
export const MAX_DEPTH_LIMIT = 8;
