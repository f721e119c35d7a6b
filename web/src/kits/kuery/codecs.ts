import type { CodecResult, ValueCodec } from "./types";

export const textCodec: ValueCodec = {
  decode: (text) => ({ ok: true, value: text }),
  encode: (value) =>
    typeof value === "string" ? { ok: true, value } : { ok: false, messages: ["expected a text value"] },
};

/**
 * A number as a filter holds it: a negative zero becomes zero. The two match
 * the same posts, but "-0" prints as "0" and JSON writes it as 0, so a filter
 * holding -0 would not read back as the same record.
 */
export function unsignedZero<T>(value: T): T {
  return (typeof value === "number" && value === 0 ? 0 : value) as T;
}

/** The value with every negative zero (its own, or an element's) made zero; the same object when it holds none. */
export function withoutNegativeZero<T>(value: T): T {
  if (Object.is(value, -0)) return 0 as T;
  if (Array.isArray(value) && value.some((element) => Object.is(element, -0)))
    return value.map((element: unknown) => unsignedZero(element)) as T;
  return value;
}

export const numberCodec: ValueCodec = {
  decode: (text) => {
    // Number("") and Number("  ") are 0; a blank operand must not silently mean zero.
    if (text.trim() === "") return { ok: false, messages: ["expected a finite number"] };
    const value = Number(text);
    return Number.isFinite(value)
      ? { ok: true, value: unsignedZero(value) }
      : { ok: false, messages: ["expected a finite number"] };
  },
  encode: (value) =>
    typeof value === "number" && Number.isFinite(value)
      ? { ok: true, value: String(value) }
      : { ok: false, messages: ["expected a finite number"] },
};

export type CodecOutcome<T> = { ok: true; value: T } | { ok: false; message: string };

function isThenable(value: unknown): boolean {
  return (
    (typeof value === "object" || typeof value === "function") &&
    value !== null &&
    typeof (value as { then?: unknown }).then === "function"
  );
}

function settle<T>(run: () => CodecResult<T>, fallback: string, asyncMessage: string): CodecOutcome<T> {
  let result: unknown;
  try {
    result = run();
  } catch {
    return { ok: false, message: fallback };
  }
  if (isThenable(result)) {
    // A pending answer is never awaited; keep a rejected promise from surfacing as unhandled.
    (result as Promise<unknown>).then(undefined, () => undefined);
    return { ok: false, message: asyncMessage };
  }
  if (typeof result !== "object" || result === null) return { ok: false, message: fallback };
  const settled = result as CodecResult<T>;
  if (settled.ok === true) return { ok: true, value: settled.value };
  const first: unknown = Array.isArray(settled.messages) ? settled.messages[0] : undefined;
  return { ok: false, message: typeof first === "string" && first !== "" ? first : fallback };
}

/** Runs a codec's decode; a throwing, malformed or asynchronous answer counts as a failure. */
export function runDecode(codec: ValueCodec, text: string): CodecOutcome<unknown> {
  return settle(() => codec.decode(text), "invalid encoded value", "field codecs must decode synchronously");
}

export function runEncode(codec: ValueCodec, value: unknown): CodecOutcome<string> {
  const outcome = settle(() => codec.encode(value), "invalid semantic value", "field codecs must encode synchronously");
  if (outcome.ok && typeof outcome.value !== "string") return { ok: false, message: "invalid semantic value" };
  return outcome;
}
