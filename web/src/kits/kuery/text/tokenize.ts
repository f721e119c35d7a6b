import { isWhiteSpace } from "./syntax";
import type { ParseError, Token } from "./types";

export type TokenizeResult = { ok: true; tokens: Token[] } | { ok: false; error: ParseError };

function syntaxError(message: string, position: number, end: number): TokenizeResult {
  return { ok: false, error: { code: "invalid-syntax", position, end, path: "root", message } };
}

/** Splits a query into parentheses, OR keywords and condition words. */
export function tokenize(text: string): TokenizeResult {
  const tokens: Token[] = [];
  let index = 0;
  while (index < text.length) {
    const char = text[index];
    if (isWhiteSpace(char)) {
      index += 1;
      continue;
    }
    if (char === "(" || char === ")") {
      tokens.push({ type: char === "(" ? "lparen" : "rparen", value: char, start: index, end: index + 1 });
      index += 1;
      continue;
    }
    const start = index;
    let inQuotes = false;
    let openedAt = -1;
    while (index < text.length) {
      const current = text[index];
      if (inQuotes) {
        if (current === "\\") {
          if (index + 1 >= text.length) return syntaxError("dangling escape", index, index + 1);
          index += 2;
          continue;
        }
        if (current === '"') inQuotes = false;
        index += 1;
        continue;
      }
      if (isWhiteSpace(current) || current === "(" || current === ")") break;
      if (current === '"') {
        inQuotes = true;
        openedAt = index;
      }
      index += 1;
    }
    if (inQuotes) return syntaxError("unterminated quote", openedAt, index);
    const word = text.slice(start, index);
    tokens.push({ type: word === "OR" || word === "or" ? "or" : "condition", value: word, start, end: index });
  }
  return { ok: true, tokens };
}
