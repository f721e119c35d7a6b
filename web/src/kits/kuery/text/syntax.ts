const WHITE_SPACE = /^\p{White_Space}$/u;

/** Any character of the Unicode white-space class, the ideographic space included. */
export function isWhiteSpace(char: string | undefined): boolean {
  return char !== undefined && WHITE_SPACE.test(char);
}

const NEEDS_QUOTES = /[\p{White_Space}"\\(),:!<=>~]|\.\./u;

/**
 * The value as canonical text writes it: bare when that reads back unchanged,
 * else in double quotes with backslash and quote escaped.
 */
export function quoteAsNeeded(value: string): string {
  if (value !== "" && !NEEDS_QUOTES.test(value)) return value;
  return `"${value.replace(/["\\]/g, (char) => `\\${char}`)}"`;
}
