import type { Filter } from "../types";

export type TokenType = "lparen" | "rparen" | "or" | "condition";

export interface Token {
  readonly type: TokenType;
  readonly value: string;
  /** 0-based string-unit positions; end is exclusive. */
  readonly start: number;
  readonly end: number;
}

export type ParseErrorCode =
  | "empty-query"
  | "invalid-syntax"
  | "unexpected-token"
  | "limit-exceeded"
  | "unknown-field"
  | "unknown-operator"
  | "operator-not-allowed"
  | "invalid-value";

export interface ParseError {
  readonly code: ParseErrorCode;
  readonly position: number;
  readonly end: number;
  readonly path: string;
  readonly message: string;
}

export type ParseResult =
  { readonly ok: true; readonly filter: Filter } | { readonly ok: false; readonly error: ParseError };

/** Longest query text and canonical text, in string units. */
export const MAX_QUERY_LENGTH = 16384;
