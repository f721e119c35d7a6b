export { numberCodec, textCodec } from "./codecs";
export {
  appendChild,
  groupEntries,
  groupPathById,
  nodeAt,
  pathOf,
  placeGroup,
  placeRule,
  type PlacementProfile,
  pruneEmptyGroups,
  removeAt,
  type RulePlacement,
  setCombinator,
  updateAt,
  type GroupEntry,
  type NodePath,
} from "./edit";
export { KUERY_PREFIX, KueryError } from "./errors";
export { checkEncodedOperand, checkSemanticOperand, type EncodedOperand, type OperandResult } from "./operand";
export {
  MAX_CHILDREN,
  MAX_DEPTH_LIMIT,
  MAX_ENCODED_LENGTH,
  MAX_LIST_VALUES,
  MAX_NODES,
  MAX_RULES,
  OPERATOR_IDS,
  OPERATORS,
  arityOf,
  isOperator,
  operatorInfo,
  takesOperand,
  type OperatorInfo,
} from "./operators";
export { createRegistry, fieldDefinitionProblems, type CreateRegistryOptions } from "./registry";
export { resolve } from "./resolve";
export { parse } from "./text/parse";
export { print } from "./text/print";
export { isWhiteSpace, quoteAsNeeded } from "./text/syntax";
export { tokenize } from "./text/tokenize";
export {
  MAX_QUERY_LENGTH,
  type ParseError,
  type ParseErrorCode,
  type ParseResult,
  type Token,
  type TokenType,
} from "./text/types";
export type * from "./types";
export { countRules, validate } from "./validate";
export { isValueSource } from "./value-source";
